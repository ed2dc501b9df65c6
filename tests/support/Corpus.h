// The real documents in tests/corpus.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace test {

// A document of tests/corpus; a test that names one that is not there fails, it never skips.
inline std::string corpusPath(std::string const& relative)
{
    std::string path = std::string(VISTREL_CORPUS_DIR) + "/" + relative;
    if (!std::filesystem::exists(path))
        ADD_FAILURE() << "test document missing: " << path;
    return path;
}

}
