// Answers in order on threads, each document within its deadline.
#include "host/shared/AnswersInOrder.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace host {

namespace {

    // Shared with the threads, which may outlive the call when one is given up.
    struct Answers {
        // Each vector holds one slot per document, indexed by its place in the list.
        explicit Answers(std::size_t count)
            : ready(count)
            , started(count)
            , givenUp(count)
        {
        }
        std::mutex mutex;
        std::condition_variable changed;
        // An answer waits here until the delivering loop takes it out and resets the slot.
        std::vector<std::optional<Answer>> ready;
        // Stays empty until a worker claims the document, so no deadline runs before its reading
        // starts.
        std::vector<std::optional<std::chrono::steady_clock::time_point>> started;
        std::vector<bool> givenUp;
        // The next index a worker claims, handed out only under the mutex.
        std::size_t next { 0 };
    };

    // Turns an exception into that document's error, so one failing document cannot end its thread
    // or the others' answers.
    Answer answerCatching(std::function<Answer(std::size_t)> const& answer, std::size_t index)
    {
        try {
            return answer(index);
        } catch (std::bad_alloc const&) {
            return { {}, std::string("reading it needed more memory than a document may take") };
        } catch (std::exception const& error) {
            return { {}, std::string(error.what()) };
        }
    }

}

bool answerInOrder(std::size_t count, unsigned workers, std::chrono::milliseconds wallTime,
    std::function<Answer(std::size_t)> const& answer, std::function<void(std::size_t, Answer const&)> const& deliver,
    std::string const& late)
{
    // Held through a shared pointer because detached threads keep using this state after the call
    // returns.
    auto shared = std::make_shared<Answers>(count);
    // The function objects are copied: a thread given up keeps its own.
    auto work = [shared, answer] {
        for (;;) {
            std::size_t at;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->next >= shared->ready.size())
                    return;
                at = shared->next++;
                // Stamped under the lock when claimed, so the deadline counts from the start of
                // reading rather than from when the loop reaches the document.
                shared->started[at] = std::chrono::steady_clock::now();
            }
            // Wakes the delivering loop if it is waiting untimed for this document to start.
            shared->changed.notify_all();
            Answer answered = answerCatching(answer, at);
            {
                std::lock_guard lock(shared->mutex);
                // A given-up document already holds `late`, or was delivered and reset; a late
                // answer must not refill its slot.
                if (!shared->givenUp[at])
                    shared->ready[at] = std::move(answered);
            }
            shared->changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    // At least one thread and no more than there are documents: count 3 with workers 8 gives 3;
    // count 0 gives 1, which exits at once.
    workers = std::max(1u, std::min<unsigned>(workers, unsigned(count)));
    for (unsigned index = 0; index < workers; ++index)
        threads.emplace_back(work);
    bool anyGivenUp = false;
    for (std::size_t at = 0; at < count; ++at) {
        std::unique_lock lock(shared->mutex);
        auto isReady = [&] { return shared->ready[at].has_value(); };
        while (!isReady()) {
            if (!shared->started[at]) {
                shared->changed.wait(lock);
                continue;
            }
            // The predicate form returns false only when the deadline passed with no answer:
            // started at t with 30 s, it gives up at t + 30 s.
            if (!shared->changed.wait_until(lock, *shared->started[at] + wallTime, isReady)) {
                shared->givenUp[at] = true;
                shared->ready[at] = Answer { {}, late };
                anyGivenUp = true;
                // A replacement keeps the number of working threads while the stuck one runs on.
                threads.emplace_back(work);
            }
        }
        Answer answered = std::move(*shared->ready[at]);
        shared->ready[at].reset();
        // Unlocked before deliver so workers can store answers while it writes.
        lock.unlock();
        deliver(at, answered);
    }
    for (auto& thread : threads) {
        // Joining would wait on a stuck thread, so after any give-up every thread is detached.
        if (anyGivenUp)
            thread.detach();
        else
            thread.join();
    }
    return anyGivenUp;
}

}
