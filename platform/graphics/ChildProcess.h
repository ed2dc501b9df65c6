// Engines run as child processes: started with an address-space limit, fed their input, their
// output read back, and killed when they pass the deadline or write more than allowed. A child
// that is killed, crashes or exits non-zero gives nothing; the caller never hangs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vs {

struct ChildRun {
    std::string program;
    std::vector<std::string> arguments; // argv[0] included
    std::vector<std::string> environment;
    // The child's standard input: bytes in memory, a stretch of an open file written through a
    // socket, or (inputIsDescriptor) the open file itself, so that the child can seek in it.
    std::string const* inputBytes { nullptr };
    int inputDescriptor { -1 };
    std::uint64_t inputOffset { 0 };
    std::uint64_t inputLength { 0 };
    bool inputIsDescriptor { false };
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t memoryLimit { 0 }; // RLIMIT_AS; 0 for none
    std::size_t maximumOutput { 256u << 20 };
};

// The child's standard output when it exits with status 0 in time; nothing otherwise.
std::optional<std::string> runChild(ChildRun const& run);

}
