// vistrel: previews, thumbnails and facts of print design documents through the Vistrel Pro generator.
#include "BundleLoader.h"
#include "Commands.h"
#include "Options.h"

#include <algorithm>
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
    char executable[4096];
    ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    std::string folder = length > 0 ? std::string(executable, std::size_t(length)) : std::string();
    folder = folder.substr(0, folder.rfind('/'));
    std::string error;
    for (char const* relative : { "/lib/libvistrel_commands.so", "/../lib/vistrel/libvistrel_commands.so" }) {
        std::string path = folder + relative;
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            char const* reason = ::dlerror();
            error = reason ? reason : path;
            continue;
        }
        if (auto entry = reinterpret_cast<CommandEntry>(::dlsym(module, name)))
            return entry;
        error = path + ": no " + name;
    }
    host::report(error.empty() ? "the drawing commands' module libvistrel_commands.so is missing" : error);
    return nullptr;
}

int runDrawingCommand(char const* name, int argc, char** argv)
{
    CommandEntry entry = drawingCommand(name);
    return entry ? entry(argc - 2, argv + 2) : 1;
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
    // Metadata windows are 512 KiB: kept in the heap when freed, the next window (of this document or
    // the next one in a folder) reuses pages already mapped instead of faulting in fresh zeroed ones.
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
            return runDrawingCommand("vistrelRunPreview", argc, argv);
        if (command == "thumbnail")
            return runDrawingCommand("vistrelRunThumbnail", argc, argv);
        if (command == "info") {
            // The picture and preflight need the image libraries and fontconfig: the drawing module's.
            bool drawing = std::find(arguments.begin(), arguments.end(), "--picture") != arguments.end()
                || std::find(arguments.begin(), arguments.end(), "--preflight") != arguments.end();
            return drawing ? runDrawingCommand("vistrelRunInfo", argc, argv) : host::runInfo(arguments);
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
