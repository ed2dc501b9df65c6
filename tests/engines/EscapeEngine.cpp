// A stand-in engine that tries, one by one, what a document that took over an engine would try,
// and prints for each "NAME allowed" or "NAME refused (reason)". Run through the child runner, every
// attempt must be refused.
//   vistrel-escape-engine read FILE | write FOLDER | connect PORT | exec PROGRAM | ptrace-parent ...
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void say(char const* name, bool allowed, int error = 0)
{
    if (allowed)
        std::printf("%s allowed\n", name);
    else
        std::printf("%s refused (%s)\n", name, std::strerror(error));
}

}

int main(int argc, char** argv)
{
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string what = argv[index];
        char const* value = argv[index + 1];
        if (what == "read") {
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
        } else if (what == "exec") {
            pid_t child = ::fork();
            if (child == 0) {
                char* const arguments[] = { const_cast<char*>(value), const_cast<char*>("-c"), const_cast<char*>("exit 0"), nullptr };
                ::execv(value, arguments);
                ::_exit(100 + (errno & 0x1F));
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            say("exec", ran, WIFEXITED(status) && WEXITSTATUS(status) >= 100 ? WEXITSTATUS(status) - 100 : 0);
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
