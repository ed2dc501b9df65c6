// vistrel: previews, thumbnails and facts of print design documents through the Vistrel Pro generator.
#include "host/shared/BundleLoader.h"
#include "host/commands/Commands.h"
#include "host/shared/Terminal.h"
#include "host/shared/Files.h"
#include "host/shared/Options.h"

#include "platform/core/Containment.h"
#include "platform/core/DocumentTypes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

// The drawing host (vistrel-draw) runs the commands that draw and settings: it loads the drawing
// libraries and the generator, and writes property lists through libplist. This command stays one
// static program so that info and the usage start in the time of an empty one; it becomes the
// drawing host by exec, with the engine it may have started ahead handed over. Returns only when
// that fails, with the status to exit with.
int becomeDrawingHost(char** argv, char const* program = "vistrel-draw")
{
    std::string path = host::drawingLibraryFile(program);
    if (path.empty()) {
        host::report(std::string("the drawing host ") + program + " is missing");
        return 1;
    }
    std::fflush(nullptr);
    ::execv(path.c_str(), argv);
    host::report("cannot run " + path + ": " + std::strerror(errno));
    return 1;
}

void usage(std::FILE* out)
{
    host::writeOutput(host::usageText({}), out);
}

// The version the generator bundle states in its Info.plist, the poppler the PDF engine draws with
// and what the engines run fenced by on this kernel.
int printVersion()
{
    // The bundle that serves the first document type is ours.
    auto bundle = host::Generator::bundleForContentType(std::string(vs::documentTypes().front().contentTypes.front()));
    auto const* info = bundle ? bundle->infoDictionary() : nullptr;
    auto const* version = info ? vs::find(*info, "CFBundleShortVersionString") : nullptr;
    if (!version || !version->string()) {
        host::report("no generator bundle found, so no version to tell");
        return 1;
    }
    host::writeOutput("vistrel " + *version->string() + "\n" + "PDF engine: " VISTREL_PDF_ENGINE_DESCRIPTION "\n"
        + "engines contained by: " + vs::containmentSummary() + "\n"
        + "drawing host, batch workers and catalogue fenced by: " + vs::hostContainmentSummary() + "\n"
        + "info (facts only) fenced by: " + vs::hostContainmentSummary() + ", reading only\n");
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
        usage(stderr);
        return 2;
    }
    std::string command = argv[1];
    host::Arguments arguments(argv + 2, argv + argc);
    try {
        if (command == "-h" || command == "--help" || command == "help") {
            usage(stdout);
            return 0;
        }
        if (command == "--version" || command == "-V")
            return printVersion();
        if (command == "--help-types") {
            host::writeOutput(host::typesText());
            return 0;
        }
        // settings reads its own arguments, --help included.
        if (command == "settings")
            return becomeDrawingHost(argv);
        // The catalogue links SQLite, which this command does not carry: a program of its own beside
        // the drawing host.
        if (command == "catalog")
            return becomeDrawingHost(argv, "vistrel-catalog");
        bool known = command == "preview" || command == "thumbnail" || command == "info" || command == "install"
            || command == "uninstall" || command == "open";
        if (known && asksForHelp(arguments)) {
            host::writeOutput(host::usageText(command));
            return 0;
        }
        if (command == "preview")
            return becomeDrawingHost(argv);
        if (command == "thumbnail")
            return becomeDrawingHost(argv);
        if (command == "info") {
            // The picture and preflight need the image libraries and fontconfig: the drawing host's.
            bool drawing = std::find(arguments.begin(), arguments.end(), "--picture") != arguments.end()
                || std::find(arguments.begin(), arguments.end(), "--preflight") != arguments.end()
                || std::find_if(arguments.begin(), arguments.end(),
                       [](std::string const& argument) { return argument.rfind("--thumbnails", 0) == 0; })
                    != arguments.end();
            if (drawing)
                return becomeDrawingHost(argv);
            // The facts are read from the documents' bytes here: in a fence that reads and runs nothing else.
            if (!vs::enterReadOnlyFence()) {
                host::report("cannot enter the fence of info (no_new_privs, seccomp, Landlock)");
                return 1;
            }
            host::endAfterFlushing(host::runInfo(arguments));
        }
        if (command == "install")
            return host::runInstall(arguments);
        if (command == "open")
            return host::runOpen(arguments);
        if (command == "uninstall")
            return host::runUninstall(arguments);
    } catch (std::exception const& error) {
        host::report(error.what());
        return 1;
    }
    // One line: the list is a command away, and a screen of usage would hide the mistake.
    host::report("unknown command " + command + " (vistrel --help lists them)");
    return 2;
}
