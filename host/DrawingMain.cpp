// vistrel-draw: the drawing host. The vistrel command becomes this program (exec, same arguments) for
// the commands that draw and for settings; it loads the drawing commands' module only then, and
// takes over the engine the command started ahead for a thumbnail. It decodes document bytes itself,
// so it enters its fence (HostFence.h) before it loads the commands or reads a document.
#include "host/commands/Commands.h"
#include "host/shared/Terminal.h"
#include "host/shared/Files.h"
#include "host/shared/EngineAhead.h"
#include "host/shared/HostFence.h"

#include <algorithm>
#include <dlfcn.h>
#include <malloc.h>
#include <string>

namespace {

using CommandEntry = int (*)(int count, char** values);

// The drawing commands' module sits beside this program: lib/ in the build tree, lib/vistrel when
// installed.
CommandEntry drawingCommand(char const* name)
{
    std::string path = host::drawingLibraryFile("libvistrel_commands.so");
    if (path.empty()) {
        host::report("the drawing commands' module libvistrel_commands.so is missing");
        return nullptr;
    }
    // Lazily bound: the module is linked with no undefined symbol, and binding all of the drawing
    // libraries' symbols up front would cost the thumbnail several milliseconds of its start.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        char const* reason = ::dlerror();
        host::report(reason ? reason : path);
        return nullptr;
    }
    if (auto entry = reinterpret_cast<CommandEntry>(::dlsym(module, name)))
        return entry;
    host::report(path + ": no " + name);
    return nullptr;
}

int runDrawingCommand(char const* name, int argc, char** argv)
{
    CommandEntry entry = drawingCommand(name);
    return entry ? entry(argc - 2, argv + 2) : 1;
}

// Enters the host's fence; false (said) when the kernel refused a step.
bool enterFence(std::string const& command, host::Arguments const& arguments)
{
    if (host::enterHostFence(command, arguments))
        return true;
    host::report("cannot enter the drawing host's fence (no_new_privs, seccomp, Landlock)");
    return false;
}

// Runs the command inside the host's fence: its status.
int runFenced(char const* name, std::string const& command, host::Arguments const& arguments, int argc, char** argv)
{
    return enterFence(command, arguments) ? runDrawingCommand(name, argc, argv) : 1;
}

// Ends with status once the host's temporary folder is gone.
[[noreturn]] void end(int status)
{
    host::leaveHostFence();
    host::endAfterFlushing(status);
}
}

int main(int argc, char** argv)
{
    // As in the command: freed large texts stay in the heap for the next document. Pictures too:
    // a page's picture and its copies (up to 32 MiB each, the most malloc lets the heap serve)
    // fill heap the library has mapped in bulk while the engine drew.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    std::string command = argc >= 2 ? argv[1] : "";
    host::Arguments arguments(argv + std::min(argc, 2), argv + argc);
    try {
        if (command == "settings")
            end(runFenced("vistrelRunSettings", command, arguments, argc, argv));
        if (command == "preview")
            end(runFenced("vistrelRunPreview", command, arguments, argc, argv));
        if (command == "info")
            end(runFenced("vistrelRunInfo", command, arguments, argc, argv));
        if (command == "thumbnail") {
            // The fence first: the engine started ahead is then inside it, where the host may still
            // stop it (Landlock refuses signals to processes outside the fence).
            if (!enterFence(command, arguments))
                end(1);
            int status = 0;
            {
                host::EngineAhead ahead(arguments);
                status = runDrawingCommand("vistrelRunThumbnail", argc, argv);
            }
            end(status);
        }
    } catch (std::exception const& error) {
        host::report(error.what());
        end(1);
    }
    host::report("the drawing host runs preview, thumbnail, info and settings as the vistrel command asks, not \"" + command + "\"");
    return 2;
}
