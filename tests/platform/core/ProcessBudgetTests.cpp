// The bounds a process that reads documents itself keeps: its memory, a deadline that ends it with its
// line, and documents read on threads given up one by one at their own deadlines.
#include "host/shared/AnswersInOrder.h"
#include "platform/core/Budget.h"
#include "platform/core/XmpReader.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vs;
using namespace std::chrono_literals;

namespace {

struct Ended {
    int status; // the exit status, or -1 for a signal
    long peakKB;
    std::string said; // what the child wrote on its standard error
};

// Runs body in a child whose standard error is kept; body's result is its exit status.
template<typename Body>
Ended inChild(Body body)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return { -2, 0, {} };
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::dup2(pipe[1], STDERR_FILENO);
        ::_exit(body());
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[512];
    for (ssize_t read; (read = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(read));
    ::close(pipe[0]);
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss, said };
}

}

TEST(ProcessBudget, AReadingPastTheProcessMemoryGivesNothingAndTheProcessGoesOn)
{
    // Long names over many items, read with no bound on their paths: the toolkit would build 3.6 GB.
    std::string const name = "xmp:" + std::string(4000, 'n');
    std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                       "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";
    for (int level = 1; level < 32; ++level)
        text += "<" + name + " rdf:parseType=\"Resource\">";
    text += "<" + name + "><rdf:Bag>";
    for (int item = 0; item < 28000; ++item)
        text += "<rdf:li/>";
    text += "</rdf:Bag>";
    for (int level = 0; level < 32; ++level)
        text += "</" + name + ">";
    text += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    XmpLimits unbounded;
    unbounded.pathText = SIZE_MAX;

    auto ended = inChild([&] {
        if (!limitProcessMemory(256u << 20))
            return 3;
        auto read = readXmpPacket(text, unbounded);
        // The process goes on: the next reading is as it always is.
        auto next = readXmpPacket("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                  "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"a\"/>"
                                  "</rdf:RDF></x:xmpmeta>");
        return read.ok() ? 1 : next.ok() && next.value().size() == 1 ? 0 : 2;
    });
    EXPECT_EQ(ended.status, 0) << ended.said;
    EXPECT_LT(ended.peakKB, 320l << 10);
}

TEST(ProcessBudget, AProcessPastItsDeadlineEndsWithItsLine)
{
    auto late = inChild([] {
        armProcessDeadline("vistrel: a.eps: reading it took longer than 0.2 s\n", STDERR_FILENO, 200ms);
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
        return 0;
    });
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.said, "vistrel: a.eps: reading it took longer than 0.2 s\n");

    // Disarmed, it says nothing.
    auto answered = inChild([] {
        armProcessDeadline("late\n", STDERR_FILENO, 100ms);
        disarmProcessDeadline();
        ::usleep(300'000);
        return 0;
    });
    EXPECT_EQ(answered.status, 0);
    EXPECT_EQ(answered.said, "");
}

TEST(AnswersInOrder, ADocumentReadTooLongIsGivenUpAndTheOthersGoOn)
{
    // Document 1 never ends; the thread reading it is left to itself (its promise is never kept).
    auto* never = new std::promise<void>();
    auto const neverEnds = never->get_future().share();
    std::vector<std::pair<std::size_t, host::Answer>> delivered;
    bool gaveUp = host::answerInOrder(
        5, 2, 300ms,
        [&](std::size_t index) {
            if (index == 1)
                neverEnds.wait();
            if (index == 3)
                throw std::runtime_error("unreadable");
            return host::Answer { "a" + std::to_string(index), std::nullopt };
        },
        [&](std::size_t index, host::Answer const& answer) { delivered.emplace_back(index, answer); }, "late");
    EXPECT_TRUE(gaveUp);
    ASSERT_EQ(delivered.size(), 5u);
    for (std::size_t index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(delivered[index].first, index);
        auto const& answer = delivered[index].second;
        if (index == 1)
            EXPECT_EQ(answer.error, "late");
        else if (index == 3)
            EXPECT_EQ(answer.error, "unreadable");
        else
            EXPECT_EQ(answer.json, "a" + std::to_string(index));
    }

    // None given up: every thread joined, every answer its own.
    delivered.clear();
    EXPECT_FALSE(host::answerInOrder(
        3, 8, 300ms, [](std::size_t index) { return host::Answer { std::to_string(index), std::nullopt }; },
        [&](std::size_t index, host::Answer const& answer) { delivered.emplace_back(index, answer); }, "late"));
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[2].second.json, "2");
}
