// Engines run as child processes: started with an address-space limit, fed their input, their
// output read back, and killed when they pass the deadline or write more than allowed. A child
// that is killed, crashes or exits non-zero gives nothing; the caller never hangs.
#pragma once

#include "platform/core/Containment.h"
#include "platform/core/FileSystem.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <optional>
#include <string>
#include <utility>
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
    // Every child is an engine and runs contained (Containment.h): it may write only in writableFolder
    // (none when empty). Turned off only to show what the fence stops.
    std::string writableFolder;
    bool contained { true };
    std::size_t maximumOutput { 256u << 20 };
    // What the answer will take at most when the caller knows it (0 when not): room for it is kept
    // at once. A small answer's room then comes from the heap, whose pages the next buffers of the
    // request reuse once the answer is freed, instead of a mapping of its own that is given back.
    std::size_t expectedOutput { 0 };
    // Heap the caller fills once the answer is in, the answer's own room included (0 for none):
    // its pages are mapped in bulk before the child's first byte is read, while the child still
    // works, so that the request's last steps do not stop at a page fault for each of them.
    std::size_t heapToPrefault { 0 };
    // For a child whose answer shows by itself that it is whole (its length is in its header): an
    // answer this accepts is taken the moment the child closes its output, and the child is left to
    // finish exiting on its own (reaped on a thread of its own, killed at the deadline). A process
    // that has mapped fifty libraries takes a millisecond to be torn down.
    std::function<bool(std::string const& output)> answerIsWhole;
};

// What of this process's environment an engine sees: where fonts, fontconfig's settings and caches
// and temporary files are (HOME, the XDG folders, TMPDIR), the locale, and the tunables of the C
// library and the sanitizers; nothing else (no tokens, no proxies, no preload).
std::vector<std::string> engineEnvironment();

// A child that has been started and whose output has not been collected yet. Dropped, it is
// killed and reaped: no child outlives its owner.
class StartedChild {
public:
    StartedChild() = default;
    // Takes over a child started elsewhere in this process, with the read end of its output.
    StartedChild(int processID, int outputDescriptor) : m_processID(processID), m_output(outputDescriptor) { }
    StartedChild(StartedChild&& other) noexcept;
    StartedChild& operator=(StartedChild&& other) noexcept;
    StartedChild(StartedChild const&) = delete;
    StartedChild& operator=(StartedChild const&) = delete;
    ~StartedChild() { stop(); }

    bool running() const { return m_processID > 0; }
    int processID() const { return m_processID; }
    int outputDescriptor() const { return m_output.get(); }
    // Kills and reaps the child, if there is one.
    void stop();
    // Hands the child and its output descriptor over (see the constructor); this owner forgets them.
    std::pair<int, int> release();
    // Our end of the child's standard input, for whoever feeds it instead of collectChild.
    Descriptor takeInput() { return std::move(m_input); }

private:
    friend std::optional<StartedChild> startChild(ChildRun const& run);
    friend std::optional<std::string> collectChild(StartedChild& child, ChildRun const& run);
    int m_processID { -1 };
    Descriptor m_output;
    Descriptor m_input; // our end of the child's standard input, when we feed it
};

// Starts run's program; its input is fed and its output read by collectChild.
std::optional<StartedChild> startChild(ChildRun const& run);
// Feeds the child its input and reads its output until it exits or run's deadline or output limit
// is passed: the output when it exited with status 0 in time (or closed its output after a whole
// answer, see answerIsWhole), nothing otherwise. The child is reaped either way.
std::optional<std::string> collectChild(StartedChild& child, ChildRun const& run);
// startChild, then collectChild.
std::optional<std::string> runChild(ChildRun const& run);

// An engine started ahead. A host that knows early which document a request will draw (the
// thumbnailer is given one file and a size) may start the engine for it while the libraries and
// the generator are still loading, and offer it here. The library takes the offer only for the same
// document (the same file, unchanged) and the same arguments; the input is the part of the document
// at offset, length bytes (the whole file: 0 and its size).
struct EngineOffer {
    StartedChild child;
    std::vector<std::string> arguments; // after the program's name
    struct stat document {};
    std::uint64_t offset { 0 }, length { 0 };
};
// Offers the engine; an earlier offer not taken is stopped.
void offerEngineStartedAhead(EngineOffer offer);
// Stops the engine offered, unless it was taken.
void withdrawEngineStartedAhead();
bool engineStartedAheadIsOffered();
// The child offered for run (the same arguments after the program's name, the same input from the
// same document), if there is one. Its input is the host's to give. It runs under run's memoryLimit
// from then on; one that already holds more is stopped, not taken.
std::optional<StartedChild> takeEngineStartedAhead(ChildRun const& run);

}
