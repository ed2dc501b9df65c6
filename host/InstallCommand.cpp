// vistrel install [--user] [--prefix DIR]
// Installs the host, the platform library and the PDF engine, the generator bundle where the
// plug-in looks for its installed copy, the desktop thumbnailer entry and the MIME types the shared
// MIME database lacks. The whole install is laid out under one root:
//   ROOT/bin/vistrel, ROOT/lib/vistrel/*.so, ROOT/share/QuickLook/Vistrel Pro.qlgenerator,
//   ROOT/share/thumbnailers/vistrel.thumbnailer, ROOT/share/mime/packages/vistrel-mime.xml,
//   ROOT/share/vistrel/ (the data files again, so that an installed copy can install itself).
// The binaries' run paths ($ORIGIN/../lib/vistrel, $ORIGIN/../../../../../lib/vistrel) depend on it.
#include "Commands.h"

#include "platform/core/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host {

namespace {

char const* const bundleName = "Vistrel Pro.qlgenerator";
char const* const libraryNames[] = { "libvistrel_graphics.so", "libvistrel_core.so", "vistrel-pdf", "libvistrel_commands.so" };

fs::path executablePath()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

// The first of the candidates that exists.
std::optional<fs::path> firstExisting(std::initializer_list<fs::path> candidates)
{
    for (auto const& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> readText(fs::path const& path)
{
    return vs::readWholeFile(path.string(), 1 << 20);
}

bool writeText(fs::path const& path, std::string const& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

std::string replaced(std::string text, std::string const& marker, std::string const& value)
{
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;)
        text.replace(at, marker.size(), value);
    return text;
}

bool runProgram(std::vector<std::string> arguments)
{
    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}

int runInstall(Arguments const& arguments)
{
    bool user = false;
    std::optional<fs::path> prefix;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--user") {
            user = true;
        } else if (arguments[index] == "--prefix" && index + 1 < arguments.size()) {
            prefix = fs::absolute(arguments[++index]);
        } else {
            report("usage: vistrel install [--user | --prefix DIR]");
            return 2;
        }
    }
    if (user && prefix) {
        report("--user and --prefix cannot be used together");
        return 2;
    }

    // Where to install. The user's data folder is the plug-in's user Library folder; the root is the
    // folder above it, ~/.local by default.
    fs::path share;
    if (user) {
        auto libraries = vs::librarySearchPaths(vs::NSUserDomainMask);
        if (libraries.empty()) {
            report("--user needs HOME or XDG_DATA_HOME");
            return 1;
        }
        share = libraries.front();
    } else {
        share = prefix.value_or("/usr/local") / "share";
    }
    fs::path root = share.parent_path();
    fs::path binFolder = root / "bin", libFolder = root / "lib" / "vistrel";

    // What to install: from the build tree (libraries in lib/, bundle beside the executable, data in
    // ../data) or from an installed copy.
    fs::path executable = executablePath();
    fs::path here = executable.parent_path();
    auto sourceLibraries = firstExisting({ here / "lib" / libraryNames[0], here.parent_path() / "lib" / "vistrel" / libraryNames[0] });
    auto sourceBundle = firstExisting({ here / bundleName, here.parent_path() / "share" / "QuickLook" / bundleName });
    auto sourceData = firstExisting({ here.parent_path() / "data" / "vistrel.thumbnailer", here.parent_path() / "share" / "vistrel" / "vistrel.thumbnailer" });
    if (executable.empty() || !sourceLibraries || !sourceBundle || !sourceData) {
        report("cannot find the files to install beside " + executable.string() + " (run the vistrel of a build or of an install)");
        return 1;
    }
    fs::path dataFolder = sourceData->parent_path();
    auto thumbnailer = readText(dataFolder / "vistrel.thumbnailer");
    auto mimeTypes = readText(dataFolder / "vistrel-mime.xml");
    if (!thumbnailer || !mimeTypes) {
        report("cannot read vistrel.thumbnailer and vistrel-mime.xml in " + dataFolder.string());
        return 1;
    }

    std::error_code error;
    auto step = [&](std::string const& what) {
        if (!error)
            return true;
        report("cannot install " + what + ": " + error.message());
        return false;
    };
    auto const overwrite = fs::copy_options::overwrite_existing;
    fs::path installedExecutable = binFolder / "vistrel";
    fs::path bundleFolder = share / "QuickLook" / bundleName;
    for (auto const& folder : { binFolder, libFolder, share / "QuickLook", share / "thumbnailers", share / "mime" / "packages", share / "vistrel" }) {
        fs::create_directories(folder, error);
        if (!step(folder.string()))
            return 1;
    }
    if (fs::equivalent(executable, installedExecutable, error)) {
        report("this copy is already installed at " + installedExecutable.string());
        return 1;
    }
    error.clear();
    // A running binary cannot be overwritten in place; replace it by removing the old one first.
    fs::remove(installedExecutable, error);
    fs::copy_file(executable, installedExecutable, overwrite, error);
    if (!step(installedExecutable.string()))
        return 1;
    for (char const* name : libraryNames) {
        fs::remove(libFolder / name, error);
        fs::copy_file(sourceLibraries->parent_path() / name, libFolder / name, overwrite, error);
        if (!step((libFolder / name).string()))
            return 1;
    }
    fs::remove_all(bundleFolder, error);
    fs::copy(*sourceBundle, bundleFolder, fs::copy_options::recursive, error);
    if (!step(bundleFolder.string()))
        return 1;
    std::string entry = replaced(*thumbnailer, "@BINDIR@", binFolder.string());
    fs::path entryPath = share / "thumbnailers" / "vistrel.thumbnailer";
    fs::path mimePath = share / "mime" / "packages" / "vistrel-mime.xml";
    if (!writeText(entryPath, entry) || !writeText(mimePath, *mimeTypes) || !writeText(share / "vistrel" / "vistrel.thumbnailer", *thumbnailer)
        || !writeText(share / "vistrel" / "vistrel-mime.xml", *mimeTypes)) {
        report("cannot write the thumbnailer entry and MIME types under " + share.string());
        return 1;
    }

    std::cout << "installed " << installedExecutable.string() << "\n"
              << "          " << libFolder.string() << "/\n"
              << "          " << bundleFolder.string() << "\n"
              << "          " << entryPath.string() << "\n"
              << "          " << mimePath.string() << std::endl;
    if (!runProgram({ "update-mime-database", (share / "mime").string() }))
        report("update-mime-database did not run; file managers learn the InDesign and FreeHand types once it has");
    if (user) {
        std::cout << "note: GNOME Files runs thumbnailers in a sandbox that shows only /usr, so it cannot see this\n"
                     "      per-user install and shows no thumbnails from it; other file managers can. For GNOME,\n"
                     "      install for everyone with `sudo vistrel install`."
                  << std::endl;
    }
    return 0;
}

}
