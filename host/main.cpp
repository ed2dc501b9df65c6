// vistrel: previews, thumbnails and facts of print design documents through the Vistrel Pro generator.
#include "BundleLoader.h"
#include "Commands.h"
#include "EngineAhead.h"
#include "Options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <malloc.h>
#include <unistd.h>

namespace {

using CommandEntry = int (*)(int count, char** values);

// The drawing commands' module sits beside the core library: lib/ in the build tree, ../lib/vistrel
// when installed.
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

// After a drawing command or info, the process ends without running finalizers and destructors one
// by one (about a millisecond for the drawing libraries' forty, a tenth of a small thumbnail; half a
// millisecond of an info request's six): they hold nothing that must outlive the process, and what
// we wrote is flushed first. Output that could not be written (a full disk) makes a successful
// command fail: the answer is lost, and a script must not take it for given.
[[noreturn]] void endAfterFlushing(int status)
{
    std::cout.flush();
    bool const written = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written && status == 0) {
        host::report(std::string("cannot write the output: ") + std::strerror(errno));
        status = 1;
    }
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

void usage(std::ostream& out)
{
    out << host::usageText({});
}

// The version the generator bundle states in its Info.plist.
int printVersion()
{
    auto bundle = host::Generator::bundleForContentType("com.adobe.illustrator.ai-image");
    auto const* info = bundle ? bundle->infoDictionary() : nullptr;
    auto const* version = info ? vs::find(*info, "CFBundleShortVersionString") : nullptr;
    if (!version || !version->string()) {
        host::report("no generator bundle found, so no version to tell");
        return 1;
    }
    std::cout << "vistrel " << *version->string() << std::endl;
    return 0;
}

bool asksForHelp(host::Arguments const& arguments)
{
    for (auto const& argument : arguments) {
        if (argument == "--")
            return false;
        if (argument == "-h" || argument == "--help")
            return true;
    }
    return false;
}

}

int main(int argc, char** argv)
{
    // Large texts (a metadata packet and the lists cut from it, a decoded picture) stay in the heap
    // when freed: the next document in a folder reuses pages already mapped instead of faulting in
    // fresh zeroed ones. The windows themselves have their own reused range (ReadBytes).
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
    if (argc < 2) {
        usage(std::cerr);
        return 2;
    }
    std::string command = argv[1];
    host::Arguments arguments(argv + 2, argv + argc);
    try {
        if (command == "-h" || command == "--help" || command == "help") {
            usage(std::cout);
            return 0;
        }
        if (command == "--version" || command == "-V")
            return printVersion();
        // settings reads its own arguments, --help included.
        if (command == "settings")
            return host::runSettings(arguments);
        bool known = command == "preview" || command == "thumbnail" || command == "info" || command == "install"
            || command == "uninstall";
        if (known && asksForHelp(arguments)) {
            std::cout << host::usageText(command);
            return 0;
        }
        if (command == "preview")
            endAfterFlushing(runDrawingCommand("vistrelRunPreview", argc, argv));
        if (command == "thumbnail") {
            int status = 0;
            {
                host::EngineAhead ahead(arguments);
                status = runDrawingCommand("vistrelRunThumbnail", argc, argv);
            }
            endAfterFlushing(status);
        }
        if (command == "info") {
            // The picture and preflight need the image libraries and fontconfig: the drawing module's.
            bool drawing = std::find(arguments.begin(), arguments.end(), "--picture") != arguments.end()
                || std::find(arguments.begin(), arguments.end(), "--preflight") != arguments.end();
            if (drawing)
                endAfterFlushing(runDrawingCommand("vistrelRunInfo", argc, argv));
            endAfterFlushing(host::runInfo(arguments));
        }
        if (command == "install")
            return host::runInstall(arguments);
        if (command == "uninstall")
            return host::runUninstall(arguments);
    } catch (std::exception const& error) {
        host::report(error.what());
        return 1;
    }
    host::report("unknown command " + command);
    usage(std::cerr);
    return 2;
}
