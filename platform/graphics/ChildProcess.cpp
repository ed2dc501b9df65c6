// Child processes with a deadline and a memory limit. fork + setrlimit + execve rather than
// posix_spawn, which cannot set a limit in the child; between fork and exec the child only makes
// async-signal-safe calls, as the parent may have other threads.
#include "platform/graphics/ChildProcess.h"

#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

}

std::optional<std::string> runChild(ChildRun const& run)
{
    if (run.program.empty() || run.arguments.empty() || std::chrono::steady_clock::now() >= run.deadline)
        return std::nullopt;
    std::vector<std::string> arguments = run.arguments, environment = run.environment;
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
    int inputForChild = run.inputIsDescriptor ? run.inputDescriptor : childInput.get();

    pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // dup2 clears close-on-exec on the copies, so only 0, 1 and 2 reach the program.
        if (::dup2(inputForChild, 0) < 0 || ::dup2(childOutput.get(), 1) < 0 || ::dup2(nullOutput.get(), 2) < 0)
            ::_exit(127);
        if (run.inputIsDescriptor)
            ::lseek(0, 0, SEEK_SET);
        if (run.memoryLimit > 0) {
            rlimit limit { rlim_t(run.memoryLimit), rlim_t(run.memoryLimit) };
            ::setrlimit(RLIMIT_AS, &limit);
        }
        rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(run.program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    childInput.reset();
    childOutput.reset();
    nullOutput.reset();
    if (writeEnd.get() >= 0)
        ::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);

    std::string output;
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
    // The child closes its output when it exits; wait for it, within the deadline.
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &status, killed ? 0 : WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= run.deadline)
            kill();
        else if (done == 0)
            ::usleep(1000);
    }
    if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

}
