// One request's allowance of time and memory, shared by every engine and decoder the request runs.
// The generator opens a RequestBudget at the start of each request; engines ask for what is left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace vs {

// A thumbnailer runs on every file a file manager shows. These figures were chosen so that one
// request ends and stays small whatever the input: the heaviest corpus document renders in well
// under a second and under 100 MB, so 20 s and 512 MB leave a wide margin for real documents
// while a hostile one is stopped long before it can hold up a file manager or the machine.
constexpr std::chrono::milliseconds requestWallTime { 20000 };
constexpr std::uint64_t requestMemoryBytes = 512ull << 20;
// Address space an engine child process gets at least, even when this process is already large.
// poppler and gs render the corpus documents within 64 MB of address space; the floor leaves them room
// for heavier real documents. It can take a request past its total only when this process already
// holds over 320 MB with the room for the engine's answer, which the decoded-pixel limits below keep
// it from.
constexpr std::uint64_t minimumChildMemoryBytes = 192ull << 20;

// Decoded raster pictures are bounded by what the request can show: 16 times its pixels, never
// fewer than 16 million (a 4000 x 4000 embedded preview still decodes for a 256-pixel thumbnail)
// and never more than the absolute cap of the image module.
constexpr std::int64_t minimumDecodedPixels = 16'000'000;
constexpr std::int64_t decodedPixelsPerShownPixel = 16;

// The host's own reading of a document's bytes (its metadata, the pictures it embeds) runs in the host
// process, where nothing can stop it from outside: the process that answers requests bounds itself.
// The memory is RLIMIT_DATA (what the heap and private mappings may take; the code and the shared
// libraries are not counted), the request's memory plus room for the stacks of `threads` threads, so
// that an allocation past it fails (nothing for that document) instead of taking the machine.
// The limit stays on what the process starts; an engine's own limit is lower. False when refused.
bool limitProcessMemory(std::uint64_t memoryBytes = requestMemoryBytes, unsigned threads = 0);

// Where a request also has engines, the host's own reading is ended this long after the request's
// deadline, so that an engine still drawing is stopped at that deadline first and answered as such.
constexpr std::chrono::milliseconds hostDeadlineGrace { 1000 };

// For a process that answers one request: when wallTime has passed, it writes `line` (a whole line)
// to `descriptor` (the standard error or output) and ends with status 1, whatever it is doing; its
// engines end with it. Armed again, the deadline moves; disarmProcessDeadline ends it (before the
// answer is written, so that an answer is written whole or not at all).
void armProcessDeadline(std::string const& line, int descriptor = 2, std::chrono::milliseconds wallTime = requestWallTime);
void disarmProcessDeadline();

class RequestBudget {
public:
    // shownPixels: how many pixels the request's picture can have (0 when not known). wallTime and
    // memoryBytes are the request's allowance; only tests give others.
    explicit RequestBudget(double shownPixels = 0, std::chrono::milliseconds wallTime = requestWallTime,
        std::uint64_t memoryBytes = requestMemoryBytes);
    ~RequestBudget();
    RequestBudget(RequestBudget const&) = delete;
    RequestBudget& operator=(RequestBudget const&) = delete;

private:
    bool m_outermost { false };
};

// What a process has mapped (as RLIMIT_AS counts it) and what of that is resident, in bytes, as
// /proc/PID/statm says; zeros when it cannot be read (a process that has exited).
struct ProcessMemory {
    std::uint64_t mapped { 0 };
    std::uint64_t resident { 0 };
};
ProcessMemory processMemory(pid_t process = 0); // 0: this process

// When the current request's time runs out; a full allowance from now outside any request.
std::chrono::steady_clock::time_point requestDeadline();
// The most pixels one decoded raster may have in the current request.
std::int64_t requestDecodedPixelLimit();
// The address-space limit for an engine started now: the request's memory less what this process
// already holds and the room it will take for the engine's answer while the engine runs, never
// below minimumChildMemoryBytes. The host and its engine together then stay within the request.
std::uint64_t childMemoryLimit(std::uint64_t answerRoom = 0);

}
