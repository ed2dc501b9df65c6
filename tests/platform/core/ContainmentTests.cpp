// The fence around engine children: what a taken-over engine would try is refused, the real engines
// run under it (no_new_privs, a seccomp filter) and draw exactly what they draw without it.
#include "support/TestSupport.h"

#include "platform/core/ChildProcess.h"
#include "platform/core/Containment.h"
#include "platform/graphics/Ghostscript.h"
#include "platform/graphics/RenderBox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::string const escapeEngine = std::string(VISTREL_BUILD_DIR) + "/tests/vistrel-escape-engine";

struct Listener {
    int socket { -1 };
    int port { 0 };
    Listener()
    {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket, 4) == 0
            && ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(socket); }
};

std::string escapeAttempts(bool contained, std::vector<std::string> const& attempts)
{
    vs::ChildRun run;
    run.program = escapeEngine;
    run.arguments = { escapeEngine };
    run.arguments.insert(run.arguments.end(), attempts.begin(), attempts.end());
    run.environment = vs::engineEnvironment();
    run.deadline = std::chrono::steady_clock::now() + 20s;
    run.contained = contained;
    return vs::runChild(run).value_or("(did not run)");
}

}

TEST(Containment, AnEngineCannotLeaveItsFence)
{
    test::TemporaryFolder home;
    test::writeFile(home.file("secret.txt"), "the user's own");
    Listener listener;
    ASSERT_GT(listener.port, 0);
    std::vector<std::string> const attempts { "read", home.file("secret.txt"), "write", home.file(""), "connect",
        std::to_string(listener.port), "exec", "/bin/sh" };

    auto everything = attempts;
    everything.insert(everything.end(), { "ptrace-parent", "-" });
    std::string fenced = escapeAttempts(true, everything);
    // Without Landlock in the kernel the engines run with seccomp alone: the file-system fence is not there.
    std::vector<char const*> refusals { "connect refused", "ptrace-parent refused" };
    if (vs::landlockABI() > 0)
        refusals.insert(refusals.end(), { "read refused", "write refused", "exec refused" });
    for (char const* attempt : refusals)
        EXPECT_NE(fenced.find(attempt), std::string::npos) << attempt << " in:\n" << fenced;
    if (vs::landlockABI() > 0) {
        EXPECT_FALSE(std::ifstream(home.file("written-by-the-engine")).good());
    }

    // The same attempts without the fence succeed: the refusals above are the fence's doing.
    std::string open = escapeAttempts(false, attempts);
    for (char const* attempt : { "read allowed", "write allowed", "connect allowed", "exec allowed" })
        EXPECT_NE(open.find(attempt), std::string::npos) << attempt << " in:\n" << open;
}

TEST(Containment, TheEnginesRunFencedAndDrawAsTheyDoWithout)
{
    if (vs::landlockABI() == 0)
        std::cout << "note: this kernel has no Landlock; the engines run with seccomp only\n";
    EXPECT_NE(vs::containmentSummary().find("seccomp"), std::string::npos) << vs::containmentSummary();

    std::string const pdfEngine = std::string(VISTREL_BUILD_DIR) + "/lib/vistrel-pdf";
    std::string const gs = vs::ghostscriptPath();
    vs::RenderBox box { 300, 300, 1.0 };
    struct Case {
        std::string document;
        bool postScript;
    } const cases[] = {
        { "ai/BlueSquare.ai", false }, { "ai/fixture-adobe-illustrator.pdf", false },
        { "eps/tiger.eps", true }, { "eps/BlueSquare.eps", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.document);
        std::optional<std::string> drawn[2];
        for (bool contained : { false, true }) {
            vs::Descriptor file(::open(test::corpusPath(c.document.c_str()).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_GE(file.get(), 0);
            vs::ChildRun run;
            std::optional<vs::PrivateTemporaryFolder> temporary;
            if (c.postScript) {
                temporary.emplace(vs::ghostscriptFolderName);
                run.program = gs;
                run.arguments = vs::ghostscriptArguments(gs, 72, 72);
                run.environment = vs::ghostscriptEnvironment(temporary->path());
                run.writableFolder = temporary->path();
            } else {
                auto [width, height, scale] = vs::pdfEngineArguments(box);
                run.program = pdfEngine;
                run.arguments = { pdfEngine, width, height, scale };
                run.environment = vs::engineEnvironment();
            }
            run.inputDescriptor = file.get();
            run.inputIsDescriptor = true;
            run.deadline = std::chrono::steady_clock::now() + 30s;
            run.contained = contained;
            auto child = vs::startChild(run);
            ASSERT_TRUE(child);
            if (contained) {
                // Read while it works (or before it is reaped): what the kernel says it runs under.
                std::ifstream proc("/proc/" + std::to_string(child->processID()) + "/status");
                std::string status((std::istreambuf_iterator<char>(proc)), std::istreambuf_iterator<char>());
                EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
                EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
            }
            drawn[contained] = vs::collectChild(*child, run);
        }
        ASSERT_TRUE(drawn[0]);
        ASSERT_TRUE(drawn[1]) << "the engine drew nothing inside its fence";
        EXPECT_TRUE(*drawn[0] == *drawn[1]) << "fenced, the engine drew something else";
    }
}
