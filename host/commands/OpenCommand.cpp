// vistrel open FILE...: what a double-click on a document runs (the "Vistrel Preview" desktop entry).
// The previews are written by `vistrel preview` under ${XDG_CACHE_HOME:-~/.cache}/vistrel/previews/,
// and each page it prints is handed to the person's browser through `gio open`, else `xdg-open`.
// Every program is run from an argument vector, never through a shell: a document's name is only
// ever one argument, whatever it holds.
#include "host/commands/Commands.h"
#include "host/shared/Files.h"
#include "host/shared/Options.h"
#include "host/shared/Terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace host {

namespace {

// The program's path on PATH, or nothing.
std::optional<std::string> programOnPath(std::string const& name)
{
    char const* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty()) {
            std::string candidate = folder + "/" + name;
            struct stat status { };
            if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs the program with exactly these arguments; its standard output goes to outputTo when one is
// given (the write end of a pipe), its errors to errorsTo when one is. Returns the child, or -1.
pid_t startProgram(std::vector<std::string> arguments, int outputTo = -1, int errorsTo = -1)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        if (outputTo >= 0) {
            ::dup2(outputTo, STDOUT_FILENO);
            ::close(outputTo);
        }
        if (errorsTo >= 0)
            ::dup2(errorsTo, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

int statusOf(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Hands one page to the browser: gio open first, xdg-open when gio is not there or could not open it.
// Without a display no browser can show it, and one that refuses to start says so in its own words
// after ours: either way the person gets one line with the address to open.
bool openInBrowser(std::string const& url)
{
    char const* x11 = std::getenv("DISPLAY");
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) {
        report("no display: open this URL: " + url);
        return false;
    }
    std::vector<std::vector<std::string>> openers;
    if (auto gio = programOnPath("gio"))
        openers.push_back({ *gio, "open", url });
    if (auto xdgOpen = programOnPath("xdg-open"))
        openers.push_back({ *xdgOpen, url });
    if (openers.empty()) {
        report("neither gio nor xdg-open is installed: open this URL: " + url);
        return false;
    }
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto const& opener : openers) {
        pid_t child = startProgram(opener, -1, quiet);
        if (child > 0 && statusOf(child) == 0) {
            if (quiet >= 0)
                ::close(quiet);
            return true;
        }
    }
    if (quiet >= 0)
        ::close(quiet);
    report("the browser did not start: open this URL: " + url);
    return false;
}

}

int runOpen(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments, {}, error);
    if (!line) {
        report(error);
        return 2;
    }
    if (line->operands.empty()) {
        report("open needs at least one FILE");
        return 2;
    }
    auto folder = previewsFolder();
    if (!folder) {
        report("open needs HOME or XDG_CACHE_HOME to know where to write the previews");
        return 1;
    }
    std::error_code made;
    fs::create_directories(*folder, made);
    if (made) {
        report("cannot make " + *folder + ": " + made.message());
        return 1;
    }

    // The previews are written by the preview command of this very program, one run for all the
    // documents (two of the same name get NAME and NAME-2); its warnings go straight to our stderr,
    // the page addresses it prints come through the pipe.
    std::error_code ignored;
    std::string self = fs::read_symlink("/proc/self/exe", ignored).string();
    std::vector<std::string> preview { self, "preview", "-o", *folder, "--" };
    for (auto const& operand : line->operands)
        preview.push_back(pathFromArgument(operand));
    int pipeEnds[2];
    if (self.empty() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        report("cannot run the preview command");
        return 1;
    }
    // Both ends are closed on exec; the write end survives as standard output (dup2 clears the flag).
    pid_t child = startProgram(preview, pipeEnds[1]);
    ::close(pipeEnds[1]);
    std::string printed;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        printed.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    int status = child > 0 ? statusOf(child) : 1;

    std::size_t opened = 0;
    for (std::size_t from = 0; from < printed.size();) {
        std::size_t end = printed.find('\n', from);
        std::string url = printed.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? printed.size() : end + 1;
        if (!url.starts_with("file://"))
            continue;
        writeOutput(url + "\n");
        if (openInBrowser(url))
            ++opened;
        else
            status = 1;
    }
    if (opened == 0 && status == 0)
        status = 1;
    return status;
}

}
