// Every kind of process that reads document bytes runs fenced: the drawing host, a batch's worker,
// the engines they start, and the facts command. Each is caught while it works (a slow PostScript
// document keeps the host and the worker waiting on their engine; the facts command waits on an
// output pipe nobody reads) and the kernel's word on it read from /proc/PID/status.
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string const vistrel = std::string(VISTREL_BUILD_DIR) + "/vistrel";

// A document gs works on for seconds before it draws anything.
char const slowPostScript[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n"
                              "/t0 realtime def { realtime t0 sub 6000 gt { exit } if } loop\n"
                              "0 0 1 setrgbcolor 0 0 100 100 rectfill showpage\n";

// vistrel with the arguments, its output into a pipe of one page that is never read.
struct Running {
    pid_t process { -1 };
    int output { -1 };
    Running(std::vector<std::string> arguments, std::string const& home)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        output = ends[0];
        arguments.insert(arguments.begin(), vistrel);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment { "HOME=" + home, "PATH=/usr/bin:/bin", "TMPDIR=" + home };
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&process, vistrel.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            process = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
    }
    ~Running()
    {
        if (process > 0) {
            ::kill(process, SIGKILL);
            ::waitpid(process, nullptr, 0);
        }
        ::close(output);
    }
};

// A /proc file (whose size says nothing) read to its end; empty when the process is gone.
std::string procFile(pid_t process, std::string const& name)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string statusOf(pid_t process) { return procFile(process, "status"); }

bool fenced(std::string const& status)
{
    return status.find("NoNewPrivs:\t1") != std::string::npos && status.find("Seccomp:\t2") != std::string::npos;
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::string const list = procFile(parent, "task/" + std::to_string(parent) + "/children");
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(' ', at);
        std::string number = list.substr(at, end - at);
        if (!number.empty())
            children.push_back(pid_t(std::stoi(number)));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return children;
}

// The chain of first children below process, depth deep, once each of them is fenced; empty when
// that did not come within ten seconds.
std::vector<pid_t> fencedChain(pid_t process, std::size_t depth)
{
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        std::vector<pid_t> chain { process };
        while (chain.size() <= depth) {
            auto children = childrenOf(chain.back());
            if (children.empty())
                break;
            chain.push_back(children.front());
        }
        if (chain.size() == depth + 1 && std::all_of(chain.begin(), chain.end(), [](pid_t each) { return fenced(statusOf(each)); }))
            return chain;
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

}

TEST(ProcessFence, TheHostTheWorkersTheEnginesTheCatalogueAndTheFactsCommandRunFenced)
{
    test::TemporaryFolder home;
    fs::create_directories(home.file("documents"));
    test::writeFile(home.file("documents/slow.eps"), slowPostScript);

    {
        SCOPED_TRACE("thumbnail: the drawing host and its engine");
        Running thumbnail({ "thumbnail", home.file("documents/slow.eps"), home.file("slow.png") }, home.path());
        ASSERT_GT(thumbnail.process, 0);
        auto chain = fencedChain(thumbnail.process, 1);
        ASSERT_EQ(chain.size(), 2u) << statusOf(thumbnail.process);
        EXPECT_NE(procFile(chain[0], "comm").find("vistrel-draw"), std::string::npos);
        // Inside the host's fence, the engine still goes with the host: the fence lets the host
        // signal what it started, its death included.
        ::kill(thumbnail.process, SIGKILL);
        ::waitpid(thumbnail.process, nullptr, 0);
        thumbnail.process = -1;
        auto until = std::chrono::steady_clock::now() + 5s;
        while (::kill(chain[1], 0) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(::kill(chain[1], 0), 0) << "the engine outlived the drawing host";
    }
    {
        SCOPED_TRACE("info --thumbnails: the drawing host, its worker and the worker's engine");
        Running batch({ "info", "--json", "-r", "-j", "1", "--thumbnails", home.file("thumbnails"), home.file("documents") }, home.path());
        ASSERT_GT(batch.process, 0);
        auto chain = fencedChain(batch.process, 2);
        ASSERT_EQ(chain.size(), 3u) << statusOf(batch.process);
    }
    {
        SCOPED_TRACE("catalog update --thumbnails: the catalogue, its worker and the worker's engine");
        Running catalog({ "catalog", "update", "--db", home.file("catalog.sqlite"), "-j", "1", "--thumbnails",
                            home.file("catalog-thumbnails"), home.file("documents") },
            home.path());
        ASSERT_GT(catalog.process, 0);
        auto chain = fencedChain(catalog.process, 2);
        ASSERT_EQ(chain.size(), 3u) << statusOf(catalog.process);
        EXPECT_NE(procFile(chain[0], "comm").find("vistrel-catalog"), std::string::npos);
    }
    {
        SCOPED_TRACE("info: the facts command");
        // More facts than the pipe holds: the command waits, fenced, to write the rest.
        for (int copy = 0; copy < 40; ++copy)
            fs::copy_file(test::corpusPath("eps/BlueSquare.eps"), home.file("documents/copy-" + std::to_string(copy) + ".eps"));
        Running facts({ "info", "--json", "-r", "-j", "1", home.file("documents") }, home.path());
        ASSERT_GT(facts.process, 0);
        auto chain = fencedChain(facts.process, 0);
        ASSERT_EQ(chain.size(), 1u) << statusOf(facts.process);
        EXPECT_EQ(procFile(facts.process, "comm"), "vistrel\n");
    }
}
