#include "host/shared/HostFence.h"

#include "host/shared/BundleLoader.h"
#include "host/shared/Files.h"

#include "platform/core/Containment.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/Ghostscript.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host {

namespace {

// Made as a private temporary folder, so that a signal that stops the host removes it too.
std::unique_ptr<vs::PrivateTemporaryFolder> temporaryFolder;

std::string environmentFolder(char const* variable, char const* belowHome)
{
    if (char const* value = std::getenv(variable); value && *value == '/')
        return value;
    char const* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) + "/" + belowHome : std::string();
}

// The folder a path is written in, or the nearest of its ancestors that exists (a rule needs an
// existing folder; the command makes the rest).
std::string nearestExistingFolder(fs::path path)
{
    std::error_code error;
    path = fs::absolute(path, error);
    while (!path.empty()) {
        if (fs::is_directory(path, error))
            return path.string();
        if (path == path.parent_path())
            break;
        path = path.parent_path();
    }
    return {};
}

// Where a named output goes: its folder (temporary files are made beside it, then renamed), and,
// when it is a link to a file elsewhere (a descriptor's path), the target's folder too.
void addOutputFile(vs::ContainmentRules& rules, std::string const& path)
{
    // A descriptor's name (/dev/stdout, /proc/self/fd/N): that file alone, never a folder of devices.
    if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) {
        rules.writable.push_back(path);
        return;
    }
    rules.writable.push_back(nearestExistingFolder(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path()));
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    if (!error)
        rules.writable.push_back(target.parent_path().string());
}

// An option's value, given as "--name VALUE" or "--name=VALUE"; the index of the next argument.
bool optionValue(Arguments const& arguments, std::size_t& index, std::initializer_list<char const*> names, std::string& value)
{
    std::string const& argument = arguments[index];
    for (char const* name : names) {
        std::string_view option(name);
        if (argument == option && index + 1 < arguments.size()) {
            value = arguments[++index];
            return true;
        }
        if (option.size() > 2 && argument.size() > option.size() && argument.compare(0, option.size(), option) == 0
            && argument[option.size()] == '=') {
            value = argument.substr(option.size() + 1);
            return true;
        }
    }
    return false;
}

vs::ContainmentRules rulesFor(std::string const& command, Arguments const& arguments)
{
    vs::ContainmentRules rules;
    rules.readable = vs::systemReadableFolders();
    // What the host loads and reads of its own: the libraries and engines, the generator bundles, the
    // preferences, icons and MIME data, fonts, and folders shared by other programs' data.
    rules.readable.push_back(commandFolder());
    rules.readable.push_back(vs::stringByDeletingLastPathComponent(drawingLibraryFile("vistrel-draw")));
    for (auto const& folder : generatorSearchFolders())
        rules.readable.push_back(folder);
    std::string const data = environmentFolder("XDG_DATA_HOME", ".local/share");
    for (char const* below : { "/Preferences", "/icons", "/mime", "/QuickLook" })
        rules.readable.push_back(data + below);
    rules.readable.push_back(environmentFolder("HOME", "") + "/.icons");
    // The process's own /proc entries, its workers' and its engines' (whose numbers are not known
    // yet): each reads its own memory figures. Landlock keeps other processes' memory, maps and
    // environment out of reach, as it refuses tracing them.
    rules.readable.push_back("/proc");
    // How many processors there are, for the number of workers.
    rules.readable.push_back("/sys/devices/system/cpu");
    rules.readable.push_back("/sys/kernel/mm/transparent_hugepage");
    // The engines' standard error.
    rules.writable.push_back("/dev/null");
    rules.readable.push_back("/usr/local");
    rules.readable.push_back("/var/lib");
    rules.readable.push_back("/var/cache");
    for (char const* shared : { "XDG_DATA_DIRS", "XDG_CONFIG_DIRS" }) {
        std::string_view folders = std::getenv(shared) ? std::getenv(shared) : "";
        while (!folders.empty()) {
            auto colon = folders.find(':');
            std::string folder(folders.substr(0, colon));
            folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
            if (!folder.empty() && folder.front() == '/')
                rules.readable.push_back(folder);
        }
    }

    // The engines and their dynamic loader.
    for (std::string const& engine : { vs::ghostscriptPath(), drawingLibraryFile("vistrel-pdf"), drawingLibraryFile("vistrel-ps") }) {
        if (engine.empty())
            continue;
        auto engineRules = vs::engineRules(engine);
        rules.executable.insert(rules.executable.end(), engineRules.executable.begin(), engineRules.executable.end());
        rules.readable.insert(rules.readable.end(), engineRules.readable.begin(), engineRules.readable.end());
    }

    // The documents (and their folders: a resource fork is a sidecar beside its document) and the outputs.
    std::vector<std::string> positional;
    bool cache = false;
    bool outputNamed = false;
    // The catalogue's database: SQLite writes its journal, WAL and shared-memory files beside it.
    std::string catalogFile = environmentFolder("XDG_DATA_HOME", ".local/share") + "/vistrel/catalog.sqlite";
    bool optionsEnd = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string const& argument = arguments[index];
        std::string value;
        if (optionsEnd || argument.empty() || argument.front() != '-' || argument == "-") {
            positional.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (command == "preview" && optionValue(arguments, index, { "-o", "--output" }, value)) {
            rules.writable.push_back(nearestExistingFolder(value));
            outputNamed = true;
        } else if ((command == "info" || command == "catalog") && optionValue(arguments, index, { "--thumbnails" }, value)) {
            rules.writable.push_back(nearestExistingFolder(value));
        } else if (command == "catalog" && optionValue(arguments, index, { "--db" }, value)) {
            catalogFile = value;
        } else if (argument == "--cache") {
            cache = true;
        } else {
            // Other options' values are not paths; reading one that happens to be is harmless.
            optionValue(arguments, index, { "-s", "--size", "-c", "--content-type", "-j", "--jobs", "--shard", "--screen", "--scale" }, value);
        }
    }
    if (command == "catalog") {
        std::error_code error;
        rules.writable.push_back(nearestExistingFolder(fs::absolute(catalogFile, error).parent_path().string()));
    }
    if (command == "preview" && !outputNamed) {
        // Where previews go unless told otherwise (the preview command makes the folder).
        if (auto previews = previewsFolder())
            rules.writable.push_back(nearestExistingFolder(*previews));
    }
    if (command == "thumbnail" && cache)
        rules.writable.push_back(nearestExistingFolder(environmentFolder("XDG_CACHE_HOME", ".cache") + "/thumbnails"));
    else if (command == "thumbnail" && positional.size() == 2)
        addOutputFile(rules, positional.back()), positional.pop_back();
    if (command == "settings") {
        // The preferences file is written where it lives, a link's target included.
        rules.writable.push_back(nearestExistingFolder(data + "/Preferences"));
        addOutputFile(rules, data + "/Preferences/org.vistrel.VistrelPro.plist");
    }
    for (auto const& path : positional) {
        std::error_code error;
        fs::path absolute = fs::absolute(path, error);
        rules.readable.push_back(absolute.string());
        rules.readable.push_back(absolute.parent_path().string());
    }
    return rules;
}

}

bool enterHostFence(std::string const& command, Arguments const& arguments)
{
    // A temporary folder of the host's own, the only one it writes in besides its outputs: the engines'
    // private folders and a batch's folder are made in it.
    char const* base = std::getenv("TMPDIR");
    std::string parent = base && base[0] == '/' ? base : "/tmp";
    temporaryFolder = std::make_unique<vs::PrivateTemporaryFolder>("vistrel-draw");
    if (temporaryFolder->path().empty())
        return false;
    ::setenv("TMPDIR", temporaryFolder->path().c_str(), 1);
    vs::ContainmentRules rules = rulesFor(command, arguments);
    rules.writable.push_back(temporaryFolder->path());
    rules.removable.push_back(parent);
    std::erase_if(rules.writable, [](std::string const& folder) { return folder.empty(); });
    // Each rule costs the start a few system calls: a folder inside another one read is left out.
    auto& readable = rules.readable;
    std::erase_if(readable, [](std::string const& folder) { return folder.empty() || folder.front() != '/'; });
    std::sort(readable.begin(), readable.end());
    readable.erase(std::unique(readable.begin(), readable.end()), readable.end());
    std::vector<std::string> kept;
    std::string enclosing; // the last folder kept that holds what follows it in order
    for (auto const& folder : readable) {
        // A name with ".." in it may lead anywhere (through a link): it is always kept.
        if (folder.find("/..") != std::string::npos) {
            kept.push_back(folder);
            continue;
        }
        bool inside = !enclosing.empty() && folder.compare(0, enclosing.size(), enclosing) == 0
            && (folder.size() == enclosing.size() || folder[enclosing.size()] == '/' || enclosing == "/");
        if (inside)
            continue;
        kept.push_back(folder);
        enclosing = folder;
    }
    readable = std::move(kept);
    std::sort(rules.executable.begin(), rules.executable.end());
    rules.executable.erase(std::unique(rules.executable.begin(), rules.executable.end()), rules.executable.end());
    return vs::enterHostFence(rules);
}

void leaveHostFence()
{
    temporaryFolder.reset();
}

}
