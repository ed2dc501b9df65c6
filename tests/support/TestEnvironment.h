// Test helpers: a temporary folder that becomes HOME and XDG_DATA_HOME, and the built bundle.
#pragma once

#include "support/Corpus.h"

#include <filesystem>
#include <string>

namespace test {

// A fresh folder, removed when the object goes; while it lives HOME and XDG_DATA_HOME point into it.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path dataHome() const { return m_path / "data"; }
    std::filesystem::path preferencesFile() const;

private:
    std::filesystem::path m_path;
    std::string m_oldHome;
    std::string m_oldDataHome;
    bool m_hadHome { false };
    bool m_hadDataHome { false };
};

void writeFile(std::filesystem::path const& path, std::string const& bytes);
std::string readFile(std::filesystem::path const& path);

// text as one word of a shell command line: in single quotes, each quote in it closed and reopened.
std::string shellQuoted(std::string const& text);

// A greyscale JPEG of width x height, its left half black and its right half white.
std::string halvesJPEG(int width, int height);

// The bundle the build made, registered as loaded so the generator finds its resources.
std::string builtBundlePath();
void registerBuiltBundle();

}
