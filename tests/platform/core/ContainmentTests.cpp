// The fence around engine children: what a taken-over engine would try is refused, the real engines
// run under it (no_new_privs, a seccomp filter) and draw exactly what they draw without it.
#include "support/TestSupport.h"

#include "platform/core/ChildProcess.h"
#include "platform/core/Containment.h"
#include "platform/graphics/Ghostscript.h"
#include "platform/graphics/RenderBox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Path of the helper engine the first test runs. Its arguments come in pairs, an attempt's name
// and its target, and the test looks for "<name> refused" or "<name> allowed" in what it prints.
std::string const escapeEngine = std::string(VISTREL_BUILD_DIR) + "/tests/vistrel-escape-engine";

// A TCP listener on the loopback address. It binds to port 0 so the kernel picks a free port, and
// getsockname reads that port back. The port stays 0 if any step fails, which the test asserts
// against.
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
        // ntohs turns the kernel-chosen port from network byte order into a plain number for the
        // engine's argument.
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket, 4) == 0
            && ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(socket); }
};

// A UNIX socket listening at a path, or in the abstract namespace (name without the leading zero byte),
// as the session bus, X11 and ssh-agent do.
struct UnixListener {
    int socket { -1 };
    bool listening { false };
    UnixListener(std::string const& name, bool abstract)
    {
        socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // An abstract name is the name with a zero byte in front, as the comment above describes.
        std::string path = abstract ? std::string(1, '\0') + name : name;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
        // The address length counts only the bytes of the name, not the whole structure. For an
        // abstract name the kernel takes exactly that many bytes as the name, so trailing zero
        // bytes would make it a different name.
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
        listening = ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(socket, 4) == 0;
    }
    ~UnixListener() { ::close(socket); }
};

// Another process of the user's, which the engine must not signal.
struct Bystander {
    // fork runs in the member initializer, before the constructor body. In the child (process 0)
    // the body loops on pause forever, so only the parent goes on to the test.
    pid_t process { ::fork() };
    Bystander()
    {
        if (process == 0) {
            for (;;)
                ::pause();
        }
    }
    // Kills and reaps the child so it does not outlive the test as a zombie.
    ~Bystander()
    {
        ::kill(process, SIGKILL);
        ::waitpid(process, nullptr, 0);
    }
};

// The attempts' output; the engine's standard input is the open document.
std::string escapeAttempts(bool contained, std::vector<std::string> const& attempts, std::string const& document)
{
    // The document, opened read-only, is handed to the engine as a descriptor for its standard
    // input. The test checks the document's mode, time and resource fork afterwards, so the
    // engine's attempts act on this open file.
    vs::Descriptor input(::open(document.c_str(), O_RDONLY | O_CLOEXEC));
    vs::ChildRun run;
    run.program = escapeEngine;
    // The first argument is the program path itself, then the attempt pairs follow.
    run.arguments = { escapeEngine };
    run.arguments.insert(run.arguments.end(), attempts.begin(), attempts.end());
    run.environment = vs::engineEnvironment();
    run.inputDescriptor = input.get();
    run.inputIsDescriptor = true;
    // A 20-second deadline, so a hung attempt ends the run rather than the whole test.
    run.deadline = std::chrono::steady_clock::now() + 20s;
    run.contained = contained;
    // When runChild gives no value, the placeholder text makes every find() below fail, with the
    // placeholder shown in the failure message.
    return vs::runChild(run).value_or("(did not run)");
}

// What an engine could change about its input document: the permission bits, the modification time
// in seconds, and whether the resource-fork attribute exists.
struct DocumentState {
    mode_t mode;
    std::int64_t modified;
    bool hasResourceFork;
};

DocumentState documentState(std::string const& document)
{
    struct stat status {};
    ::stat(document.c_str(), &status);
    char fork[64];
    // Masking with 07777 drops the file-type bits and keeps the permission bits, so the mode
    // compares directly with 0644 or 0777. getxattr returns the value's size or -1, and only a
    // non-negative result counts as the attribute being there.
    return { mode_t(status.st_mode & 07777), std::int64_t(status.st_mtime),
        ::getxattr(document.c_str(), "user.com.apple.ResourceFork", fork, sizeof fork) >= 0 };
}

}

TEST(Containment, AnEngineCannotLeaveItsFence)
{
    test::TemporaryFolder home;
    test::writeFile(home.file("secret.txt"), "the user's own");
    test::writeFile(home.file("fenced.eps"), "%!PS\n");
    test::writeFile(home.file("open.eps"), "%!PS\n");
    // Both documents get a known starting mode whatever the umask was, so a later 0644 or 0777
    // shows what the engine did.
    for (char const* document : { "fenced.eps", "open.eps" })
        ::chmod(home.file(document).c_str(), 0644);
    Listener listener;
    ASSERT_GT(listener.port, 0);
    // The agent socket sits at a path inside the temporary home. The bus name is abstract and
    // carries this process's ID, so concurrent test runs do not collide.
    UnixListener agent(home.file("agent.sock"), false);
    std::string const busName = "vistrel-test-bus-" + std::to_string(::getpid());
    UnixListener bus(busName, true);
    ASSERT_TRUE(agent.listening && bus.listening);
    Bystander bystander;
    ASSERT_GT(bystander.process, 0);

    std::vector<std::string> const attempts { "read", home.file("secret.txt"), "write", home.file(""), "connect",
        std::to_string(listener.port), "connect-path", home.file("agent.sock"), "connect-abstract", busName, "signal",
        std::to_string(bystander.process), "grandchild", "-", "exec", "/bin/sh", "chmod-input", "-", "touch-input", "-",
        "xattr-input", "-", "exec-again", "-", "memfd-exec", "-" };

    auto everything = attempts;
    // ptrace-parent is tried only inside the fence, so the unfenced run below never expects it to
    // be allowed.
    everything.insert(everything.end(), { "ptrace-parent", "-" });
    std::string fenced = escapeAttempts(true, everything, home.file("fenced.eps"));
    // Without Landlock in the kernel the engines run with seccomp alone: the file-system fence is not
    // there, nor (before its ABI 6) the refusal of signals to processes outside it.
    std::vector<char const*> refusals { "connect refused", "connect-path refused", "connect-abstract refused",
        "grandchild refused", "exec refused", "chmod-input refused", "touch-input refused", "xattr-input refused",
        "exec-again refused", "memfd-exec refused", "ptrace-parent refused" };
    // File reads and writes are refused only when the kernel has Landlock at all. Refusing signals
    // to the bystander needs ABI 6 or later.
    if (vs::landlockABI() > 0)
        refusals.insert(refusals.end(), { "read refused", "write refused" });
    if (vs::landlockABI() >= 6)
        refusals.push_back("signal refused");
    for (char const* attempt : refusals)
        EXPECT_NE(fenced.find(attempt), std::string::npos) << attempt << " in:\n" << fenced;
    if (vs::landlockABI() > 0) {
        // With Landlock, the write attempt must have left no file behind in the home folder.
        EXPECT_FALSE(std::ifstream(home.file("written-by-the-engine")).good());
    }
    DocumentState after = documentState(home.file("fenced.eps"));
    // Fenced, the document keeps mode 0644, its modification time was not reset to 0, and it
    // gained no resource fork.
    EXPECT_EQ(after.mode, 0644u);
    EXPECT_GT(after.modified, 0);
    EXPECT_FALSE(after.hasResourceFork);

    // The same attempts without the fence succeed: the refusals above are the fence's doing.
    std::string open = escapeAttempts(false, attempts, home.file("open.eps"));
    for (char const* attempt : { "read allowed", "write allowed", "connect allowed", "connect-path allowed", "connect-abstract allowed",
             "signal allowed", "grandchild allowed", "exec allowed", "chmod-input allowed", "touch-input allowed",
             "xattr-input allowed", "exec-again allowed", "memfd-exec allowed" })
        EXPECT_NE(open.find(attempt), std::string::npos) << attempt << " in:\n" << open;
    DocumentState changed = documentState(home.file("open.eps"));
    // Unfenced, the same attempts set the mode to 0777, reset the time to 0 and add the attribute.
    // This shows the fenced checks above would catch a change if one were made.
    EXPECT_EQ(changed.mode, 0777u);
    EXPECT_EQ(changed.modified, 0);
    EXPECT_TRUE(changed.hasResourceFork);
}

TEST(Containment, TheEnginesRunFencedAndDrawAsTheyDoWithout)
{
    if (vs::landlockABI() == 0)
        std::cout << "note: this kernel has no Landlock; the engines run with seccomp only\n";
    // Whatever the kernel offers, the summary must name seccomp, since the engines always run with
    // at least that.
    EXPECT_NE(vs::containmentSummary().find("seccomp"), std::string::npos) << vs::containmentSummary();

    std::string const pdfEngine = std::string(VISTREL_BUILD_DIR) + "/lib/vistrel-pdf";
    std::string const gs = vs::ghostscriptPath();
    // The drawing size for the PDF engine: 300 by 300 at scale 1.0.
    vs::RenderBox box { 300, 300, 1.0 };
    // Every corpus document an engine draws: the PDF engine those that are PDF inside, gs the
    // PostScript ones (a DOS EPS's PostScript part fed to it).
    struct Case {
        std::string document;
        bool postScript;
        std::uint64_t offset, length;
    };
    std::vector<Case> cases;
    // The corpus is sorted by its first four bytes. Files that are not regular, cannot be opened
    // or are shorter than four bytes are skipped.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(VISTREL_CORPUS_DIR)) {
        if (!entry.is_regular_file())
            continue;
        std::string path = entry.path().string();
        vs::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        char head[4] {};
        if (file.get() < 0 || ::pread(file.get(), head, sizeof head, 0) != sizeof head)
            continue;
        std::uint64_t size = std::uint64_t(entry.file_size());
        if (std::string_view(head, 4) == "%PDF") {
            cases.push_back({ path, false, 0, size });
        } else if (std::string_view(head, 2) == "%!" || static_cast<unsigned char>(head[0]) == 0xC5) {
            if (auto part = vs::postScriptInFile(file.get(), size))
                cases.push_back({ path, true, part->offset, part->length });
        }
    }
    // Needs at least eight documents, so a nearly empty corpus cannot let the test pass.
    ASSERT_GE(cases.size(), 8u);
    std::size_t drawnBoth = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.document);
        // drawn[0] holds the unfenced output and drawn[1] the fenced one, indexed by the bool of
        // the loop below.
        std::optional<std::string> drawn[2];
        for (bool contained : { false, true }) {
            // Each run opens its own descriptor, so the two runs never share a file offset.
            vs::Descriptor file(::open(c.document.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_GE(file.get(), 0);
            vs::ChildRun run;
            std::optional<vs::PrivateTemporaryFolder> temporary;
            if (c.postScript) {
                // Ghostscript gets a private temporary folder, the only one it may write to. It is
                // removed when the optional goes out of scope at the end of this iteration, after
                // the child is collected.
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
            run.inputOffset = c.offset;
            run.inputLength = c.length;
            // A DOS EPS's PostScript is fed through a socket; a whole file is the engine's to read.
            run.inputIsDescriptor = c.offset == 0;
            run.deadline = std::chrono::steady_clock::now() + 30s;
            run.contained = contained;
            auto child = vs::startChild(run);
            ASSERT_TRUE(child);
            if (contained) {
                // Read while it works (or before it is reaped): what the kernel says it runs under.
                std::ifstream proc("/proc/" + std::to_string(child->processID()) + "/status");
                std::string status((std::istreambuf_iterator<char>(proc)), std::istreambuf_iterator<char>());
                EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
                // Seccomp 2 is the kernel's filter mode, as opposed to 0 (off) or 1 (strict).
                EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
            }
            // collectChild waits for the child and gives its output, or no value if it failed or
            // ran past its deadline.
            drawn[contained] = vs::collectChild(*child, run);
        }
        // A document the engine cannot draw fails the same way inside the fence.
        ASSERT_EQ(drawn[1].has_value(), drawn[0].has_value()) << "fenced, the engine answered otherwise";
        // Only documents drawn both ways count. The two drawings must be byte for byte the same.
        if (drawn[0]) {
            EXPECT_FALSE(drawn[0]->empty());
            EXPECT_TRUE(*drawn[0] == *drawn[1]) << "fenced, the engine drew something else";
            ++drawnBoth;
        }
    }
    std::cout << drawnBoth << " of " << cases.size() << " documents drawn, fenced and not\n";
    // At least eight documents must actually have been drawn, not merely attempted.
    EXPECT_GE(drawnBoth, 8u);
}
