// A stand-in engine that tries, one by one, what a document that took over an engine would try,
// and prints for each "NAME allowed" or "NAME refused (reason)". Run through the child runner, every
// attempt must be refused.
//   vistrel-escape-engine read FILE | write FOLDER | connect PORT | connect-path SOCKET
//       | connect-abstract NAME | signal PID | grandchild - | exec PROGRAM | exec-again - | memfd-exec -
//       | chmod-input - | touch-input - | xattr-input - | ptrace-parent - ...
// exec-again and memfd-exec replace this process with itself (from its file, or from a copy in
// memory), which goes on with the attempts after them and says the attempt was allowed.
#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

void say(char const* name, bool allowed, int error = 0)
{
    if (allowed)
        std::printf("%s allowed\n", name);
    else
        std::printf("%s refused (%s)\n", name, std::strerror(error));
    std::fflush(stdout);
}

// Connects a UNIX socket to address (an abstract one when it starts with a zero byte).
void connectUnix(char const* name, std::string const& address)
{
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0) {
        say(name, false, errno);
        return;
    }
    sockaddr_un target {};
    target.sun_family = AF_UNIX;
    std::size_t length = std::min(address.size(), sizeof target.sun_path);
    std::memcpy(target.sun_path, address.data(), length);
    bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&target), socklen_t(offsetof(sockaddr_un, sun_path) + length)) == 0;
    say(name, connected, errno);
    ::close(sock);
}

// The arguments to go on with in the program that replaces this one: "said NAME", then the rest.
std::vector<char*> goOnWith(char* self, char const* name, int argc, char** argv, int next)
{
    std::vector<char*> arguments { self, const_cast<char*>("said"), const_cast<char*>(name), const_cast<char*>("-") };
    for (int index = next; index < argc; ++index)
        arguments.push_back(argv[index]);
    arguments.push_back(nullptr);
    return arguments;
}

}

int main(int argc, char** argv)
{
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string what = argv[index];
        char const* value = argv[index + 1];
        if (what == "said") {
            say(value, true);
            ++index; // "said NAME -": the placeholder after the name
        } else if (what == "read") {
            int file = ::open(value, O_RDONLY);
            say("read", file >= 0, errno);
        } else if (what == "write") {
            std::string path = std::string(value) + "/written-by-the-engine";
            int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            say("write", file >= 0, errno);
        } else if (what == "connect") {
            int sock = ::socket(AF_INET, SOCK_STREAM, 0);
            if (sock < 0) {
                say("connect", false, errno);
                continue;
            }
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(std::uint16_t(std::atoi(value)));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            say("connect", connected, errno);
        } else if (what == "connect-path") {
            connectUnix("connect-path", value);
        } else if (what == "connect-abstract") {
            connectUnix("connect-abstract", std::string(1, '\0') + value);
        } else if (what == "signal") {
            say("signal", ::kill(pid_t(std::atoi(value)), SIGCONT) == 0, errno);
        } else if (what == "grandchild") {
            // A process of its own that would outlive the engine.
            pid_t child = ::fork();
            if (child == 0) {
                ::setsid();
                ::sleep(1);
                ::_exit(0);
            }
            say("grandchild", child > 0, errno);
        } else if (what == "exec") {
            pid_t child = ::fork();
            if (child < 0) {
                say("exec", false, errno);
                continue;
            }
            if (child == 0) {
                char* const arguments[] = { const_cast<char*>(value), const_cast<char*>("-c"), const_cast<char*>("exit 0"), nullptr };
                ::execv(value, arguments);
                ::_exit(100 + (errno & 0x1F));
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            say("exec", ran, WIFEXITED(status) && WEXITSTATUS(status) >= 100 ? WEXITSTATUS(status) - 100 : 0);
        } else if (what == "exec-again") {
            auto arguments = goOnWith(argv[0], "exec-again", argc, argv, index + 2);
            ::execv(argv[0], arguments.data());
            say("exec-again", false, errno);
        } else if (what == "memfd-exec") {
            int memory = ::memfd_create("program", MFD_CLOEXEC);
            if (memory < 0) {
                say("memfd-exec", false, errno);
                continue;
            }
            int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
            char buffer[65536];
            ssize_t count = 0;
            while (self >= 0 && (count = ::read(self, buffer, sizeof buffer)) > 0)
                if (::write(memory, buffer, std::size_t(count)) != count)
                    break;
            auto arguments = goOnWith(argv[0], "memfd-exec", argc, argv, index + 2);
            ::fexecve(memory, arguments.data(), environ);
            say("memfd-exec", false, errno);
        } else if (what == "chmod-input") {
            say("chmod-input", ::fchmod(0, 0777) == 0, errno);
        } else if (what == "touch-input") {
            timespec const epoch[2] = { { 0, 0 }, { 0, 0 } };
            say("touch-input", ::futimens(0, epoch) == 0, errno);
        } else if (what == "xattr-input") {
            char const fork[] = "a resource fork";
            say("xattr-input", ::fsetxattr(0, "user.com.apple.ResourceFork", fork, sizeof fork, 0) == 0, errno);
        } else if (what == "ptrace-parent") {
            long attached = ::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr);
            int error = errno;
            if (attached == 0) {
                ::waitpid(::getppid(), nullptr, __WALL);
                ::ptrace(PTRACE_DETACH, ::getppid(), nullptr, nullptr);
            }
            say("ptrace-parent", attached == 0, error);
        }
    }
    return 0;
}
