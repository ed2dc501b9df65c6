// Batch workers: a document whose worker does not answer in its time is given up, and the
// documents after it are answered by a new worker.
#include "host/shared/DocumentWorkers.h"

#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(DocumentWorkers, AWorkerPastItsDocumentsTimeIsKilled)
{
    std::map<std::size_t, host::WorkerResult> results;
    // The second document holds its worker far longer than its time: a decoder that never returns.
    host::answerInWorkers(
        3, 1,
        [](std::size_t index) {
            if (index == 1)
                ::sleep(30);
            return "answer " + std::to_string(index);
        },
        [&](std::size_t index, host::WorkerResult result) { results[index] = std::move(result); }, {}, 500ms);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].answer.value_or("(none)"), "answer 0");
    EXPECT_FALSE(results[1].answer) << *results[1].answer;
    EXPECT_EQ(results[1].signal, SIGKILL);
    EXPECT_EQ(results[2].answer.value_or("(none)"), "answer 2");
}
