#include "host/shared/DocumentWorkers.h"

#include "platform/core/DescriptorIO.h"
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {



// A worker's life: an index in, its answer's length and bytes out, until the channel closes.
[[noreturn]] void serve(int channel, std::function<std::string(std::size_t)> const& answer, WorkerLife const& life)
{
    if (life.starts)
        life.starts();
    std::uint64_t index = 0;
    while (vs::readWhole(channel, &index, sizeof index)) {
        std::string bytes;
        try {
            bytes = answer(std::size_t(index));
        } catch (std::exception const&) {
            if (life.ends)
                life.ends();
            ::_exit(1);
        }
        std::uint64_t length = bytes.size();
        if (!vs::writeWhole(channel, &length, sizeof length) || !vs::writeWhole(channel, bytes.data(), bytes.size()))
            break;
        // What the document's request freed goes back, so that the next one's engines get the same
        // room as in a process of its own.
        ::malloc_trim(0);
    }
    if (life.ends)
        life.ends();
    std::fflush(nullptr);
    ::_exit(0);
}

struct Worker {
    pid_t process { -1 };
    vs::Descriptor channel;
    std::optional<std::size_t> current;
    std::chrono::steady_clock::time_point deadline; // of the current document
    std::string received;
    std::uint64_t expected { 0 };
    bool lengthKnown { false };
};

}

void answerInWorkers(std::size_t count, unsigned workers, std::function<std::string(std::size_t index)> const& answer,
    std::function<void(std::size_t index, WorkerResult result)> const& take, WorkerLife const& life,
    std::chrono::milliseconds timeLimit)
{
    std::vector<Worker> running;
    std::size_t next = 0;
    // The workers' temporary files (their engines' private folders) go in a folder of the batch's own,
    // removed at its end: a worker that a document brings down cannot remove its own.
    vs::PrivateTemporaryFolder temporary("vistrel-batch");

    auto start = [&]() -> bool {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        std::fflush(nullptr); // a worker must not write our buffered output again
        pid_t process = ::fork();
        if (process < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
        if (process == 0) {
            ::close(ends[0]);
            for (auto& other : running)
                ::close(other.channel.release());
            if (!temporary.path().empty())
                ::setenv("TMPDIR", temporary.path().c_str(), 1);
            serve(ends[1], answer, life);
        }
        ::close(ends[1]);
        Worker worker;
        worker.process = process;
        worker.channel.reset(ends[0]);
        running.push_back(std::move(worker));
        return true;
    };
    // The worker has ended (or its channel broke): its document, if it had one, gets no answer.
    auto end = [&](Worker& worker) {
        worker.channel.reset();
        int status = 0;
        while (::waitpid(worker.process, &status, 0) < 0 && errno == EINTR) { }
        if (worker.current)
            take(*worker.current, WorkerResult { std::nullopt, WIFSIGNALED(status) ? WTERMSIG(status) : 0 });
        worker.current.reset();
        worker.process = -1;
    };
    auto give = [&](Worker& worker) {
        std::uint64_t index = next++;
        worker.current = std::size_t(index);
        worker.deadline = std::chrono::steady_clock::now() + timeLimit;
        worker.received.clear();
        worker.lengthKnown = false;
        if (!vs::writeWhole(worker.channel.get(), &index, sizeof index))
            end(worker);
    };

    while (next < count || std::any_of(running.begin(), running.end(), [](Worker const& worker) { return worker.current.has_value(); })) {
        std::erase_if(running, [](Worker const& worker) { return worker.process < 0; });
        // As many workers as there are documents left for idle ones, up to `workers`.
        std::size_t idle = std::size_t(std::count_if(running.begin(), running.end(), [](Worker const& worker) { return !worker.current; }));
        while (running.size() < workers && idle < count - next && start())
            ++idle;
        if (running.empty()) {
            // No worker can be made: what is left gets no answer.
            for (; next < count; ++next)
                take(next, WorkerResult {});
            break;
        }
        for (auto& worker : running)
            if (!worker.current && next < count && worker.process > 0)
                give(worker);
        // A worker past its document's deadline is killed; the wait ends at the soonest deadline.
        auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> soonest;
        bool killed = false;
        for (auto& worker : running) {
            if (worker.process < 0 || !worker.current)
                continue;
            if (now >= worker.deadline) {
                ::kill(worker.process, SIGKILL);
                end(worker);
                killed = true;
            } else if (!soonest || worker.deadline < *soonest) {
                soonest = worker.deadline;
            }
        }
        if (killed)
            continue; // a new worker takes the documents left
        std::vector<pollfd> ready;
        for (auto const& worker : running)
            ready.push_back(pollfd { worker.channel.get(), POLLIN, 0 });
        int timeout = soonest ? int(std::chrono::duration_cast<std::chrono::milliseconds>(*soonest - now).count()) + 1 : -1;
        if (::poll(ready.data(), ready.size(), timeout) < 0 && errno != EINTR)
            break;
        for (std::size_t at = 0; at < running.size(); ++at) {
            Worker& worker = running[at];
            if (worker.process < 0 || !(ready[at].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            ssize_t got = ::read(worker.channel.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || !worker.current) {
                end(worker);
                continue;
            }
            worker.received.append(buffer, std::size_t(got));
            if (!worker.lengthKnown && worker.received.size() >= sizeof worker.expected) {
                std::memcpy(&worker.expected, worker.received.data(), sizeof worker.expected);
                worker.received.erase(0, sizeof worker.expected);
                worker.lengthKnown = true;
            }
            if (worker.lengthKnown && worker.received.size() >= worker.expected) {
                std::size_t index = *worker.current;
                worker.current.reset();
                take(index, WorkerResult { std::move(worker.received), 0 });
                worker.received.clear();
            }
        }
    }
    // Closing the channels ends the workers.
    for (auto& worker : running) {
        if (worker.process < 0)
            continue;
        worker.channel.reset();
        while (::waitpid(worker.process, nullptr, 0) < 0 && errno == EINTR) { }
    }
}

}
