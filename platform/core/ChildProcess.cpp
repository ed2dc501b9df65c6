// Child processes with a deadline and a memory limit. vfork + setrlimit + execve rather than
// posix_spawn, which cannot set a limit in the child. vfork, as posix_spawn itself does, because
// copying the page tables of a host that has loaded the drawing libraries costs more than the
// engine's own start: between vfork and exec the child shares our memory, so it only makes system
// calls on what was prepared before, and every signal stays blocked until its mask is reset.
#include "platform/core/ChildProcess.h"

#include "platform/core/Budget.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Heap.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vs {

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& string : strings)
        result.push_back(string.data());
    result.push_back(nullptr);
    return result;
}

// What the child does between vfork and exec, on values prepared before it: system calls only.
struct ChildSetup {
    int input, output, error;
    // The output goes to descriptor 3, standard output to /dev/null: the preloaded execution fence
    // moves it back (ExecutionFence.h), so that an engine the fence did not reach answers nothing.
    bool outputThroughFence;
    bool rewindInput;
    std::uint64_t memoryLimit;
    char const* program;
    char* const* argv;
    char* const* envp;
    PreparedContainment const* containment; // null: not contained
};

[[noreturn]] void becomeProgram(ChildSetup const& setup)
{
    // dup2 clears close-on-exec on the copies, so only 0, 1 and 2 reach the program.
    if (::dup2(setup.input, 0) < 0 || ::dup2(setup.output, 1) < 0 || ::dup2(setup.error, 2) < 0)
        ::_exit(127);
    if (setup.outputThroughFence
        && (::dup2(1, executionFenceOutput) < 0 || ::fcntl(executionFenceOutput, F_SETFD, 0) < 0 || ::dup2(2, 1) < 0))
        ::_exit(127);
    if (setup.rewindInput)
        ::lseek(0, 0, SEEK_SET);
    if (setup.memoryLimit > 0) {
        rlimit limit { rlim_t(setup.memoryLimit), rlim_t(setup.memoryLimit) };
        ::setrlimit(RLIMIT_AS, &limit);
    }
    rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    // An engine never outlives us: one started ahead may not be waited for if we are killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A handler of ours would run on our memory: every caught signal goes back to its default,
    // as does SIGPIPE, which the engines expect.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL
            && (current.sa_handler != SIG_IGN || signal == SIGPIPE))
            ::sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Last, so that nothing above is refused: from here on the fence holds, across exec.
    if (setup.containment && !setup.containment->enter())
        ::_exit(127);
    ::execve(setup.program, setup.argv, setup.envp);
    ::_exit(127);
}

// Waits for the child on a thread of its own; false when no thread could be started.
bool reapWhenItEnds(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    try {
        std::thread([child, deadline] {
            Descriptor exited(int(::syscall(SYS_pidfd_open, child, 0)));
            auto now = std::chrono::steady_clock::now();
            if (exited.get() >= 0 && now < deadline) {
                pollfd descriptor { exited.get(), POLLIN, 0 };
                ::poll(&descriptor, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1);
            }
            // Gone by now, or past the deadline; where the kernel has no process descriptors, killed
            // at once (it has closed its output and has nothing left to do).
            if (::waitpid(child, nullptr, WNOHANG) == 0) {
                ::kill(child, SIGKILL);
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
            }
        }).detach();
        return true;
    } catch (std::system_error const&) {
        return false;
    }
}

}

std::vector<std::string> engineEnvironment()
{
    static char const* const kept[] = { "HOME", "LANG", "LANGUAGE", "TZ", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
        "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "GLIBC_TUNABLES",
        "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" };
    std::vector<std::string> environment { "PATH=/usr/bin:/bin" };
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        std::string_view name = variable.substr(0, variable.find('='));
        if (name.rfind("LC_", 0) == 0 || std::any_of(std::begin(kept), std::end(kept), [&](char const* known) { return name == known; }))
            environment.emplace_back(variable);
    }
    return environment;
}

std::optional<StartedChild> startChild(ChildRun const& run)
{
    if (run.program.empty() || run.arguments.empty() || std::chrono::steady_clock::now() >= run.deadline)
        return std::nullopt;
    std::vector<std::string> arguments = run.arguments, environment = run.environment;
    bool outputThroughFence = false;
    if (run.contained) {
        // An engine not ours gets the execution filter from the library preloaded into it, and its
        // output through that library.
        auto preload = executionFencePreload(run.program);
        if (!preload)
            return std::nullopt;
        if (!preload->empty()) {
            environment.insert(environment.end(), preload->begin(), preload->end());
            environment.push_back(std::string(executionFenceOutputVariable) + "=" + std::to_string(executionFenceOutput));
            outputThroughFence = true;
        }
    }
    std::vector<char*> argv = pointers(arguments), envp = pointers(environment);

    // stdin is a socket so that writing after the child has gone away fails with EPIPE, not a signal.
    Descriptor childInput, writeEnd;
    if (run.inputIsDescriptor) {
        if (run.inputDescriptor < 0)
            return std::nullopt;
    } else {
        int toChild[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0)
            return std::nullopt;
        childInput.reset(toChild[0]);
        writeEnd.reset(toChild[1]);
    }
    int fromChild[2];
    if (::pipe2(fromChild, O_CLOEXEC) != 0)
        return std::nullopt;
    Descriptor readEnd(fromChild[0]), childOutput(fromChild[1]);
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Descriptor nullOutput(devNull);
    if (devNull < 0)
        return std::nullopt;
    std::optional<PreparedContainment> containment;
    if (run.contained)
        containment.emplace(engineRules(run.program, run.writableFolder));
    ChildSetup const setup { run.inputIsDescriptor ? run.inputDescriptor : childInput.get(), childOutput.get(), nullOutput.get(),
        outputThroughFence, run.inputIsDescriptor, run.memoryLimit, run.program.c_str(), argv.data(), envp.data(),
        containment ? &*containment : nullptr };

    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t child = ::vfork();
    if (child == 0)
        becomeProgram(setup);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0)
        return std::nullopt;
    StartedChild started;
    started.m_processID = child;
    started.m_output = std::move(readEnd);
    started.m_input = std::move(writeEnd);
    if (started.m_input.get() >= 0)
        ::fcntl(started.m_input.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(started.m_output.get(), F_SETFL, O_NONBLOCK);
    return started;
}

std::optional<std::string> collectChild(StartedChild& started, ChildRun const& run)
{
    if (!started.running())
        return std::nullopt;
    pid_t const child = started.m_processID;
    Descriptor& readEnd = started.m_output;
    Descriptor& writeEnd = started.m_input;

    if (run.heapToPrefault)
        prefaultHeap(run.heapToPrefault);
    std::string output;
    // Room for the answer taken at once (what the caller expects, else up to 16 MiB): pages are only
    // touched as the answer fills them, and it is not copied to ever larger buffers while it grows.
    std::size_t const room = run.expectedOutput ? run.expectedOutput : run.maximumOutput;
    output.reserve(std::min({ room, run.maximumOutput, std::size_t(16) << 20 }));
    std::uint64_t written = 0;
    std::string chunk;
    std::size_t chunkPosition = 0;
    bool killed = false;
    auto kill = [&] {
        ::kill(child, SIGKILL);
        killed = true;
    };
    while (readEnd.get() >= 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= run.deadline) {
            kill();
            break;
        }
        if (writeEnd.get() >= 0 && chunkPosition == chunk.size()) {
            if (written >= run.inputLength) {
                writeEnd.reset(); // end of input for the child
            } else {
                std::size_t size = std::size_t(std::min<std::uint64_t>(run.inputLength - written, 1 << 16));
                if (run.inputBytes) {
                    chunk.assign(*run.inputBytes, std::size_t(run.inputOffset + written), size);
                } else {
                    chunk.resize(size);
                    ssize_t count = ::pread(run.inputDescriptor, chunk.data(), size, off_t(run.inputOffset + written));
                    chunk.resize(count > 0 ? std::size_t(count) : 0);
                    if (count <= 0)
                        writeEnd.reset();
                }
                chunkPosition = 0;
            }
        }
        pollfd descriptors[2] = { { readEnd.get(), POLLIN, 0 }, { writeEnd.get(), POLLOUT, 0 } };
        int timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(run.deadline - now).count()) + 1;
        int ready = ::poll(descriptors, writeEnd.get() >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) {
            kill();
            break;
        }
        if (writeEnd.get() >= 0 && (descriptors[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t count = ::send(writeEnd.get(), chunk.data() + chunkPosition, chunk.size() - chunkPosition, MSG_NOSIGNAL);
            if (count > 0) {
                chunkPosition += std::size_t(count);
                written += std::uint64_t(count);
            } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                writeEnd.reset(); // the child stopped reading; what it wrote so far still counts
            }
        }
        if (descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
            if (count > 0) {
                output.append(buffer, std::size_t(count));
                if (output.size() > run.maximumOutput) {
                    kill();
                    break;
                }
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                readEnd.reset();
            }
        }
    }
    writeEnd.reset();
    readEnd.reset();
    if (!killed && run.answerIsWhole && run.answerIsWhole(output) && reapWhenItEnds(child, run.deadline)) {
        started.m_processID = -1;
        return output;
    }
    // The child closes its output when it exits; wait for it, within the deadline. Its process
    // descriptor becomes readable the moment it has exited (where the kernel has them; else it is
    // asked again every 200 µs): the end of a small thumbnail is a millisecond or two.
    Descriptor exited(killed ? -1 : int(::syscall(SYS_pidfd_open, child, 0)));
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &status, killed ? 0 : WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        auto now = std::chrono::steady_clock::now();
        if (now >= run.deadline) {
            kill();
        } else if (done == 0 && exited.get() >= 0) {
            pollfd descriptor { exited.get(), POLLIN, 0 };
            ::poll(&descriptor, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(run.deadline - now).count()) + 1);
        } else if (done == 0) {
            ::usleep(200);
        }
    }
    started.m_processID = -1;
    if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

std::optional<std::string> runChild(ChildRun const& run)
{
    auto child = startChild(run);
    return child ? collectChild(*child, run) : std::nullopt;
}

namespace {

std::mutex offerLock;
std::optional<EngineOffer> offered;

bool sameFile(struct stat const& one, struct stat const& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_size == other.st_size
        && one.st_mtim.tv_sec == other.st_mtim.tv_sec && one.st_mtim.tv_nsec == other.st_mtim.tv_nsec;
}

}

void offerEngineStartedAhead(EngineOffer offer)
{
    std::lock_guard lock(offerLock);
    offered = std::move(offer);
}

void withdrawEngineStartedAhead()
{
    std::lock_guard lock(offerLock);
    offered.reset();
}

bool engineStartedAheadIsOffered()
{
    std::lock_guard lock(offerLock);
    return offered.has_value();
}

std::optional<StartedChild> takeEngineStartedAhead(ChildRun const& run)
{
    std::lock_guard lock(offerLock);
    if (!offered || run.inputDescriptor < 0 || run.inputBytes || run.arguments.empty())
        return std::nullopt;
    struct stat document {};
    if (::fstat(run.inputDescriptor, &document) != 0 || !sameFile(document, offered->document))
        return std::nullopt;
    std::uint64_t offset = run.inputOffset, length = run.inputLength;
    if (run.inputIsDescriptor) {
        offset = 0;
        length = std::uint64_t(document.st_size);
    }
    if (offset != offered->offset || length != offered->length
        || !std::equal(run.arguments.begin() + 1, run.arguments.end(), offered->arguments.begin(), offered->arguments.end()))
        return std::nullopt;
    StartedChild child = std::move(offered->child);
    offered.reset();
    // Started before the request, by a process that had loaded nothing yet, it was allowed nearly all
    // of the request's memory: it gets the limit of the run instead. One that already holds more is
    // stopped (dropped here), and the caller starts its own. One that has exited (ESRCH) holds nothing.
    if (run.memoryLimit > 0) {
        rlimit limit { rlim_t(run.memoryLimit), rlim_t(run.memoryLimit) };
        if ((::prlimit(child.processID(), RLIMIT_AS, &limit, nullptr) != 0 && errno != ESRCH)
            || processMemory(child.processID()).mapped > run.memoryLimit)
            return std::nullopt;
    }
    return child;
}

StartedChild::StartedChild(StartedChild&& other) noexcept
    : m_processID(std::exchange(other.m_processID, -1))
    , m_output(std::move(other.m_output))
    , m_input(std::move(other.m_input))
{
}

StartedChild& StartedChild::operator=(StartedChild&& other) noexcept
{
    if (this != &other) {
        stop();
        m_processID = std::exchange(other.m_processID, -1);
        m_output = std::move(other.m_output);
        m_input = std::move(other.m_input);
    }
    return *this;
}

void StartedChild::stop()
{
    m_input.reset();
    m_output.reset();
    if (m_processID <= 0)
        return;
    ::kill(m_processID, SIGKILL);
    while (::waitpid(m_processID, nullptr, 0) < 0 && errno == EINTR) { }
    m_processID = -1;
}

std::pair<int, int> StartedChild::release()
{
    m_input.reset();
    return { std::exchange(m_processID, -1), m_output.release() };
}

}
