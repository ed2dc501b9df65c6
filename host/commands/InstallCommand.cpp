// vistrel install [--user | --prefix DIR], vistrel uninstall [--user | --prefix DIR]
// Installs the host, the platform library and the PDF engine, the generator bundle where the
// plug-in looks for its installed copy, the desktop thumbnailer entry, the "Open With" desktop entry
// and the MIME types the shared MIME database lacks. The whole install is laid out under one root:
//   ROOT/bin/vistrel, ROOT/lib/vistrel/*.so, ROOT/share/QuickLook/Vistrel Pro.qlgenerator,
//   ROOT/share/thumbnailers/vistrel.thumbnailer, ROOT/share/mime/packages/vistrel-mime.xml,
//   ROOT/share/applications/vistrel-preview.desktop, and when it was built the KDE thumbnail plug-in
//   in ROOT/lib/<multiarch>/qt5/plugins/kf5/thumbcreator/ (where KF5 looks for ROOT /usr),
//   ROOT/share/vistrel/ (the data files again, so that an installed copy can install itself).
// install lists what it wrote in ROOT/share/vistrel/installed-files; uninstall removes exactly that.
// The binaries' run paths ($ORIGIN/../lib/vistrel, $ORIGIN/../../../../../lib/vistrel) depend on it.
#include "host/commands/Commands.h"
#include "host/shared/Terminal.h"
#include "host/shared/Files.h"
#include "host/shared/Options.h"

#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host {

namespace {

char const* const bundleName = "Vistrel Pro.qlgenerator";
char const* const kdePluginName = "vistrelthumbnail.so";
fs::path kdePluginFolder(fs::path const& root)
{
    return root / "lib" / VISTREL_LIBRARY_ARCHITECTURE / "qt5" / "plugins" / "kf5" / "thumbcreator";
}
char const* const libraryNames[] = { "libvistrel_graphics.so", "libvistrel_facts.so", "libvistrel_core.so", "vistrel-pdf", "vistrel-ps", "libvistrel_fence.so", "libvistrel_commands.so", "vistrel-draw", "vistrel-catalog" };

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

// Replaced whole, never written through a link, every write checked to its close; a failure is reported.
bool writeText(fs::path const& path, std::string const& text)
{
    if (auto problem = writeFileByRenaming(path.string(), text, 0644)) {
        report(*problem);
        return false;
    }
    return true;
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

// The share folder of the install that --user or --prefix DIR names (/usr/local/share by default);
// 0 when found, else the exit status after reporting.
int shareFolderOf(Arguments const& arguments, char const* command, fs::path& share, bool& user)
{
    std::string error;
    auto line = parseCommandLine(arguments, { { nullptr, "--user", nullptr }, { nullptr, "--prefix", "DIR" } }, error);
    if (!line || !line->operands.empty()) {
        report(line ? std::string(command) + " takes no FILE" : error);
        report(std::string("usage: vistrel ") + command + " [--user | --prefix DIR]");
        return 2;
    }
    user = line->has("--user");
    auto prefix = line->value("--prefix");
    if (user && prefix) {
        report("--user and --prefix cannot be used together");
        return 2;
    }
    // The user's data folder is the plug-in's user Library folder; the root is the folder above it,
    // ~/.local by default.
    if (user) {
        auto libraries = vs::librarySearchPaths(vs::NSUserDomainMask);
        if (libraries.empty()) {
            report("--user needs HOME or XDG_DATA_HOME");
            return 1;
        }
        share = libraries.front();
    } else {
        share = fs::absolute(prefix.value_or("/usr/local")) / "share";
    }
    return 0;
}

// What install wrote, one "KIND PATH" a line: "file", "tree" (a folder and all in it) or "folder"
// (made by install, removed by uninstall when it is empty again), so that uninstall removes exactly that.
fs::path manifestPath(fs::path const& share)
{
    return share / "vistrel" / "installed-files";
}

// The folders that creating folder will make, outermost first.
std::vector<fs::path> missingFolders(fs::path const& folder)
{
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
        missing.insert(missing.begin(), at);
        if (at == at.parent_path())
            break;
    }
    return missing;
}

// The lines of a desktop-entry text (a .thumbnailer), the value of one key, and the text with that
// key's value changed.
std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::optional<std::string> entryValue(std::string const& text, std::string const& key)
{
    for (auto const& line : linesOf(text)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

std::string withEntryValue(std::string const& text, std::string const& key, std::string const& value)
{
    std::string changed;
    for (auto const& line : linesOf(text)) {
        bool isKey = line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
        changed += (isKey ? key + "=" + value : line) + "\n";
    }
    return changed;
}

// A desktop entry's string value, as the Desktop Entry Specification escapes it ("\\" for a backslash,
// "\n", "\t", "\r"), and back, as GKeyFile reads it ("\s" is a space).
std::string escapedEntryString(std::string const& text)
{
    std::string escaped;
    for (char character : text) {
        switch (character) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

std::string unescapedEntryString(std::string const& text)
{
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            plain += text[at];
            continue;
        }
        char const next = text[++at];
        plain += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return plain;
}

// One argument of an Exec key: an argument holding any of the specification's reserved characters is
// double-quoted, with '"', '`', '$' and '\\' escaped by a backslash inside (which GLib's
// g_shell_parse_argv, what GNOME reads a .thumbnailer's Exec with, undoes too); a '%' is "%%" anywhere.
std::string execArgument(std::string const& argument)
{
    bool reserved = argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string quoted = reserved ? "\"" : "";
    for (char character : argument) {
        if (reserved && (character == '"' || character == '`' || character == '$' || character == '\\'))
            quoted += '\\';
        quoted += character;
        if (character == '%')
            quoted += '%';
    }
    return reserved ? quoted + "\"" : quoted;
}

// An entry's text with the program's place filled: TryExec names the file, a string value; Exec runs it,
// a quoted argument inside a string value.
std::string withProgram(std::string const& text, fs::path const& program)
{
    std::string const marker = "@BINDIR@/vistrel";
    std::string filled;
    for (auto const& line : linesOf(text)) {
        std::string value = line.starts_with("Exec=") ? escapedEntryString(execArgument(program.string()))
                                                      : escapedEntryString(program.string());
        auto at = line.find(marker);
        filled += (at == std::string::npos ? line : line.substr(0, at) + value + line.substr(at + marker.size())) + "\n";
    }
    return filled;
}

std::vector<std::string> split(std::string const& text, char separator)
{
    std::vector<std::string> items;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(separator, start);
        std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty())
            items.push_back(item);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return items;
}

// Whether the program an entry's TryExec names is there: file managers pass over an entry whose is not.
bool thumbnailerCanRun(std::string const& entry)
{
    auto value = entryValue(entry, "TryExec");
    if (!value)
        return true;
    auto program = std::optional<std::string>(unescapedEntryString(*value));
    if (program->find('/') != std::string::npos)
        return ::access(program->c_str(), X_OK) == 0;
    char const* path = std::getenv("PATH");
    for (auto const& folder : split(path ? path : "/usr/local/bin:/usr/bin:/bin", ':')) {
        if (::access((folder + "/" + *program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Of types, those a thumbnailer in the system's data folders serves (XDG_DATA_DIRS, as GLib reads it),
// each with the first entry that serves it; userShare, where a per-user install goes, is not one of them.
std::map<std::string, fs::path> systemThumbnailers(std::vector<std::string> const& types, fs::path const& userShare)
{
    char const* variable = std::getenv("XDG_DATA_DIRS");
    std::string folders = variable && *variable ? variable : "/usr/local/share/:/usr/share/";
    std::map<std::string, fs::path> served;
    std::error_code error;
    for (fs::path share : split(folders, ':')) {
        if (fs::equivalent(share, userShare, error))
            continue;
        std::vector<fs::path> entries;
        for (auto const& file : fs::directory_iterator(share / "thumbnailers", error)) {
            if (file.path().extension() == ".thumbnailer")
                entries.push_back(file.path());
        }
        std::sort(entries.begin(), entries.end());
        for (auto const& file : entries) {
            auto text = readText(file);
            if (!text || !thumbnailerCanRun(*text))
                continue;
            for (auto const& type : split(entryValue(*text, "MimeType").value_or(""), ';')) {
                if (std::find(types.begin(), types.end(), type) != types.end() && !served.count(type))
                    served.emplace(type, file);
            }
        }
    }
    return served;
}

std::string joined(std::vector<std::string> const& items)
{
    std::string text;
    for (auto const& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

}

int runInstall(Arguments const& arguments)
{
    fs::path share;
    bool user = false;
    if (int status = shareFolderOf(arguments, "install", share, user))
        return status;
    fs::path root = share.parent_path();
    fs::path binFolder = root / "bin", libFolder = root / "lib" / "vistrel";

    // What to install: from the build tree (libraries in lib/, bundle beside the executable, data in
    // data/, as the build writes it) or from an installed copy.
    fs::path executable = executablePath();
    fs::path here = executable.parent_path();
    auto sourceLibraries = firstExisting({ here / "lib" / libraryNames[0], here.parent_path() / "lib" / "vistrel" / libraryNames[0] });
    auto sourceBundle = firstExisting({ here / bundleName, here.parent_path() / "share" / "QuickLook" / bundleName });
    auto sourceData = firstExisting({ here / "data" / "vistrel.thumbnailer", here.parent_path() / "share" / "vistrel" / "vistrel.thumbnailer" });
    if (executable.empty() || !sourceLibraries || !sourceBundle || !sourceData) {
        report("cannot find the files to install beside " + executable.string() + " (run the vistrel of a build or of an install)");
        return 1;
    }
    fs::path dataFolder = sourceData->parent_path();
    // Only when built (KF5's KIO was there): else there is no KDE plug-in to install.
    auto sourceKdePlugin = firstExisting({ here / "kde" / kdePluginName, kdePluginFolder(here.parent_path()) / kdePluginName });
    auto thumbnailer = readText(dataFolder / "vistrel.thumbnailer");
    auto mimeTypes = readText(dataFolder / "vistrel-mime.xml");
    auto desktopEntry = readText(dataFolder / "vistrel-preview.desktop");
    if (!thumbnailer || !mimeTypes || !desktopEntry) {
        report("cannot read vistrel.thumbnailer, vistrel-mime.xml and vistrel-preview.desktop in " + dataFolder.string());
        return 1;
    }

    std::string entry = withProgram(*thumbnailer, binFolder / "vistrel");
    // GNOME takes a per-user thumbnailer before a system-wide one for the same type and runs it in a
    // sandbox that shows only /usr, where a program under the home folder is not: per-user, ours
    // would take away every thumbnail a system-wide thumbnailer gives. So a per-user install serves
    // only the types no system-wide thumbnailer serves, and none when they all have one.
    std::vector<std::string> types = split(entryValue(entry, "MimeType").value_or(""), ';');
    std::map<std::string, fs::path> servedElsewhere;
    if (user)
        servedElsewhere = systemThumbnailers(types, share);
    // An alias goes with its type: the desktop asks by the type, so a thumbnailer for it serves the alias.
    auto typeOf = [](std::string const& name) {
        auto const* known = vs::documentTypeForMimeType(name);
        return known ? std::string(known->mimeType) : name;
    };
    for (auto const& type : types) {
        if (!servedElsewhere.count(type) && servedElsewhere.count(typeOf(type)))
            servedElsewhere.emplace(type, servedElsewhere[typeOf(type)]);
    }
    std::vector<std::string> ownTypes, otherTypes;
    for (auto const& type : types)
        (servedElsewhere.count(type) ? otherTypes : ownTypes).push_back(type);
    bool const writeEntry = !ownTypes.empty();
    if (!otherTypes.empty() && writeEntry) {
        std::string list;
        for (auto const& type : ownTypes)
            list += type + ";";
        entry = withEntryValue(entry, "MimeType", list);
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
    std::vector<std::string> manifest;
    std::vector<fs::path> folders { binFolder, libFolder, share / "QuickLook", share / "mime" / "packages", share / "vistrel",
        share / "applications" };
    if (writeEntry)
        folders.push_back(share / "thumbnailers");
    fs::path kdePluginPath = kdePluginFolder(root) / kdePluginName;
    if (sourceKdePlugin)
        folders.push_back(kdePluginPath.parent_path());
    for (auto const& folder : folders) {
        for (auto const& missing : missingFolders(folder))
            manifest.push_back("folder " + missing.string());
        fs::create_directories(folder, error);
        if (!step(folder.string()))
            return 1;
    }
    if (fs::exists(installedExecutable, error) && fs::equivalent(executable, installedExecutable, error)) {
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
    if (sourceKdePlugin) {
        fs::remove(kdePluginPath, error);
        fs::copy_file(*sourceKdePlugin, kdePluginPath, overwrite, error);
        if (!step(kdePluginPath.string()))
            return 1;
    }
    fs::remove_all(bundleFolder, error);
    fs::copy(*sourceBundle, bundleFolder, fs::copy_options::recursive, error);
    if (!step(bundleFolder.string()))
        return 1;
    fs::path entryPath = share / "thumbnailers" / "vistrel.thumbnailer";
    fs::path mimePath = share / "mime" / "packages" / "vistrel-mime.xml";
    fs::path desktopPath = share / "applications" / "vistrel-preview.desktop";

    if (!writeEntry) {
        // An entry an earlier per-user install wrote would still be preferred: it goes.
        auto earlier = readText(manifestPath(share));
        if (earlier && earlier->find("file " + entryPath.string() + "\n") != std::string::npos) {
            fs::remove(entryPath, error);
            if (earlier->find("folder " + entryPath.parent_path().string() + "\n") != std::string::npos
                && fs::is_empty(entryPath.parent_path(), error))
                fs::remove(entryPath.parent_path(), error);
            error.clear();
        }
    }
    if ((writeEntry && !writeText(entryPath, entry)) || !writeText(mimePath, *mimeTypes)
        || !writeText(share / "vistrel" / "vistrel.thumbnailer", *thumbnailer) || !writeText(share / "vistrel" / "vistrel-mime.xml", *mimeTypes)
        || !writeText(desktopPath, withProgram(*desktopEntry, binFolder / "vistrel"))
        || !writeText(share / "vistrel" / "vistrel-preview.desktop", *desktopEntry))
        return 1;
    manifest.push_back("file " + installedExecutable.string());
    for (char const* name : libraryNames)
        manifest.push_back("file " + (libFolder / name).string());
    manifest.push_back("tree " + bundleFolder.string());
    if (sourceKdePlugin)
        manifest.push_back("file " + kdePluginPath.string());
    if (writeEntry)
        manifest.push_back("file " + entryPath.string());
    for (auto const& path : { mimePath, desktopPath, share / "vistrel" / "vistrel.thumbnailer", share / "vistrel" / "vistrel-mime.xml",
             share / "vistrel" / "vistrel-preview.desktop" })
        manifest.push_back("file " + path.string());
    std::string manifestText;
    for (auto const& entry : manifest)
        manifestText += entry + "\n";
    if (!writeText(manifestPath(share), manifestText))
        return 1;

    writeOutput("installed " + installedExecutable.string() + "\n"
        + "          " + libFolder.string() + "/\n"
        + "          " + bundleFolder.string() + "\n"
        + (writeEntry ? "          " + entryPath.string() + "\n" : std::string())
        + "          " + mimePath.string() + "\n"
        + "          " + desktopPath.string() + "\n"
        + (sourceKdePlugin ? "          " + kdePluginPath.string() + "\n" : std::string()));
    // Qt looks for plug-ins in its own folder under /usr and in QT_PLUGIN_PATH only.
    if (sourceKdePlugin && root != "/usr") {
        writeOutput("note: KDE finds the thumbnail plug-in when QT_PLUGIN_PATH names "
            + kdePluginPath.parent_path().parent_path().parent_path().string() + "\n");
    }
    std::fflush(stdout); // before update-mime-database writes beside it
    if (!runProgram({ "update-mime-database", (share / "mime").string() }))
        report("update-mime-database did not run; file managers learn the InDesign and FreeHand types once it has");
    if (user && !otherTypes.empty()) {
        // Which system-wide entries serve which of our types, one line each.
        std::map<fs::path, std::vector<std::string>> byEntry;
        for (auto const& type : otherTypes) {
            bool typeListed = typeOf(type) != type && std::find(otherTypes.begin(), otherTypes.end(), typeOf(type)) != otherTypes.end();
            if (!typeListed)
                byEntry[servedElsewhere[type]].push_back(type);
        }
        std::string serving;
        for (auto const& [path, served] : byEntry)
            serving += "      " + path.string() + ": " + joined(served) + "\n";
        writeOutput(std::string(writeEntry ? "note: the per-user thumbnailer leaves out the types a system-wide one already serves:\n"
                                           : "note: no per-user thumbnailer: a system-wide one already serves these types:\n")
            + serving
            + "      GNOME Files would take a per-user thumbnailer first and cannot run it (its sandbox shows only\n"
              "      /usr), so it would lose those thumbnails.\n");
    }
    if (user && writeEntry) {
        writeOutput("note: Xfce uses the per-user thumbnailer (KDE reads no .thumbnailer file: it uses the plug-in);\n"
                    "      GNOME Files runs thumbnailers in a sandbox that shows only /usr and cannot run it:\n"
                    "      for GNOME, install system-wide with `sudo vistrel install`.\n");
    }
    return 0;
}

int runUninstall(Arguments const& arguments)
{
    fs::path share;
    bool user = false;
    if (int status = shareFolderOf(arguments, "uninstall", share, user))
        return status;
    fs::path root = share.parent_path();
    auto manifestText = readText(manifestPath(share));
    if (!manifestText) {
        report("no install found under " + root.string() + " (" + manifestPath(share).string() + " is missing)");
        return 1;
    }
    std::vector<fs::path> files, trees, folders;
    std::size_t start = 0;
    while (start < manifestText->size()) {
        std::size_t end = manifestText->find('\n', start);
        std::string entry = manifestText->substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? manifestText->size() : end + 1;
        auto space = entry.find(' ');
        if (space == std::string::npos)
            continue;
        fs::path path = entry.substr(space + 1);
        // The list is ours, but it is a file on disk: only paths inside the install's root are removed.
        auto relative = path.lexically_relative(root);
        if (!path.is_absolute() || relative.empty() || *relative.begin() == "..")
            continue;
        std::string kind = entry.substr(0, space);
        (kind == "file" ? files : kind == "tree" ? trees : folders).push_back(path);
    }
    files.push_back(manifestPath(share));

    int status = 0;
    std::error_code error;
    auto removed = [&](fs::path const& path) {
        if (error && error != std::errc::no_such_file_or_directory) {
            report("cannot remove " + path.string() + ": " + error.message());
            status = 1;
        }
        error.clear();
    };
    for (auto const& path : files) {
        fs::remove(path, error);
        removed(path);
    }
    for (auto const& path : trees) {
        // Only a real folder: a link there is removed, never followed.
        if (fs::is_symlink(path, error))
            fs::remove(path, error);
        else
            fs::remove_all(path, error);
        removed(path);
    }
    // The MIME database is rebuilt without our types, or goes with the folder install made for it.
    fs::path mime = share / "mime";
    bool mimeMadeByInstall = std::find(folders.begin(), folders.end(), mime) != folders.end();
    bool otherPackages = !fs::is_empty(mime / "packages", error);
    error.clear();
    if (mimeMadeByInstall && !otherPackages) {
        fs::remove_all(mime, error);
        removed(mime);
    } else if (fs::exists(mime / "packages", error) && !runProgram({ "update-mime-database", mime.string() })) {
        report("update-mime-database did not run; the MIME database under " + mime.string() + " still names our types");
    }
    // Folders install made, innermost first, each only when nothing else lives in it now.
    std::sort(folders.begin(), folders.end(), [](fs::path const& a, fs::path const& b) { return a.string().size() > b.string().size(); });
    for (auto const& folder : folders) {
        if (fs::is_directory(folder, error) && fs::is_empty(folder, error))
            fs::remove(folder, error);
        error.clear();
    }
    writeOutput("uninstalled " + root.string() + "/bin/vistrel and what came with it\n");
    return status;
}

}
