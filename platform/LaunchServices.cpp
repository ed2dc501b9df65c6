// Document kinds from shared-mime-info's files: globs2, generic-icons and the per-type XML comments.
#include "platform/LaunchServices.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fnmatch.h>
#include <mutex>
#include <sstream>
#include <vector>

namespace vs {

namespace {

// One line of globs2, "weight:type:pattern" with an optional flags field.
struct Glob {
    int weight;
    std::string mimeType;
    std::string pattern;
    bool caseSensitive;
};

std::string lowercase(std::string text)
{
    // The cast to unsigned char keeps tolower defined for bytes at or above 0x80.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Reads every directory's globs2 once, thread-safely through call_once, up to 16 MiB each, and
// appends entries in directory order. Comment lines and lines with fewer than three fields are
// skipped. The weight comes from atoi, so a field that is not a number counts as 0. Example:
// "50:image/png:*.png" gives weight 50, case-insensitive.
std::vector<Glob> const& globs()
{
    static std::vector<Glob> all;
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto const& directory : mimeDatabaseDirectories()) {
            auto text = readWholeFile(directory + "/globs2", 16u << 20);
            if (!text)
                continue;
            std::istringstream lines(*text);
            std::string line;
            while (std::getline(lines, line)) {
                if (line.empty() || line[0] == '#')
                    continue;
                std::vector<std::string> fields;
                std::size_t start = 0;
                for (;;) {
                    std::size_t colon = line.find(':', start);
                    fields.push_back(line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
                    if (colon == std::string::npos)
                        break;
                    start = colon + 1;
                }
                if (fields.size() < 3)
                    continue;
                bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
                all.push_back({ std::atoi(fields[0].c_str()), fields[1], fields[2], caseSensitive });
            }
        }
    });
    return all;
}

// A type such as image/png is looked up as <dir>/image/png.xml. The first directory that has the
// file wins, and the result is empty when none does. Names containing ".." are refused, so a type
// cannot step out of the database.
std::string typeFileText(std::string const& mimeType)
{
    if (mimeType.find("..") != std::string::npos)
        return {};
    for (auto const& directory : mimeDatabaseDirectories()) {
        if (auto text = readWholeFile(directory + "/" + mimeType + ".xml", 4u << 20))
            return *text;
    }
    return {};
}

// Decodes only the five named XML entities. Others, such as numeric ones, are kept as written, and
// a '&' with no ';' after it copies the rest of the text unchanged.
std::string decodeXmlText(std::string const& text)
{
    std::string result;
    for (std::size_t position = 0; position < text.size(); ++position) {
        if (text[position] != '&') {
            result += text[position];
            continue;
        }
        std::size_t semicolon = text.find(';', position);
        if (semicolon == std::string::npos) {
            result += text.substr(position);
            break;
        }
        std::string entity = text.substr(position + 1, semicolon - position - 1);
        if (entity == "amp") result += '&';
        else if (entity == "lt") result += '<';
        else if (entity == "gt") result += '>';
        else if (entity == "quot") result += '"';
        else if (entity == "apos") result += '\'';
        else result += "&" + entity + ";";
        position = semicolon;
    }
    return result;
}

}

// Lists the user's mime directory first, from XDG_DATA_HOME or else HOME, then each absolute entry
// of XDG_DATA_DIRS or its default, then /usr/share/mime if it is not already there. Example: with
// HOME=/h and no XDG variables, the list is /h/.local/share/mime, /usr/local/share/mime,
// /usr/share/mime.
std::vector<std::string> mimeDatabaseDirectories()
{
    std::vector<std::string> directories;
    char const* dataHome = std::getenv("XDG_DATA_HOME");
    char const* home = std::getenv("HOME");
    if (dataHome && dataHome[0] == '/')
        directories.push_back(std::string(dataHome) + "/mime");
    else if (home && home[0] == '/')
        directories.push_back(std::string(home) + "/.local/share/mime");
    char const* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Using <= lets a list ending in ':' reach its empty last entry, which the emptiness check
    // then skips.
    while (start <= list.size()) {
        std::size_t colon = list.find(':', start);
        std::string directory = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!directory.empty() && directory[0] == '/')
            directories.push_back(directory + "/mime");
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (std::find(directories.begin(), directories.end(), "/usr/share/mime") == directories.end())
        directories.push_back("/usr/share/mime");
    return directories;
}

// Matches only the file name, not its directory. The highest weight wins. Ties go to the longer
// pattern, and further ties to the first match, since the comparison is strict. At equal weight,
// "a.tar.gz" picks *.tar.gz over *.gz. With no match the result is application/octet-stream.
std::string mimeTypeForPath(std::string const& path)
{
    std::string name = lastPathComponent(path);
    std::string lowerName = lowercase(name);
    Glob const* best = nullptr;
    for (auto const& glob : globs()) {
        bool matches = glob.caseSensitive ? fnmatch(glob.pattern.c_str(), name.c_str(), 0) == 0
                                          : fnmatch(lowercase(glob.pattern).c_str(), lowerName.c_str(), 0) == 0;
        if (!matches)
            continue;
        if (!best || glob.weight > best->weight || (glob.weight == best->weight && glob.pattern.size() > best->pattern.size()))
            best = &glob;
    }
    return best ? best->mimeType : "application/octet-stream";
}

// Returns the first <comment> whose tag carries no xml:lang attribute, with its entities decoded.
// A missing type file leaves the text empty, so the result is nullopt.
std::optional<std::string> commentForMimeType(std::string const& mimeType)
{
    std::string text = typeFileText(mimeType);
    std::size_t position = 0;
    while ((position = text.find("<comment", position)) != std::string::npos) {
        std::size_t close = text.find('>', position);
        if (close == std::string::npos)
            break;
        std::string tag = text.substr(position, close - position);
        std::size_t end = text.find("</comment>", close);
        if (end == std::string::npos)
            break;
        if (tag.find("xml:lang") == std::string::npos)
            return decodeXmlText(text.substr(close + 1, end - close - 1));
        position = end;
    }
    return std::nullopt;
}

// nullopt for a path that does not exist. Directories are always "Folder". Everything else gets
// its MIME type's comment.
std::optional<std::string> LSCopyKindStringForPath(std::string const& path)
{
    bool isDirectory = false;
    if (!fileExistsAtPath(path, isDirectory))
        return std::nullopt;
    if (isDirectory)
        return std::string("Folder");
    return commentForMimeType(mimeTypeForPath(path));
}

// The first directory whose generic-icons file has a line for exactly this type wins. Checking
// that the colon sits at mimeType.size() stops a type from matching a longer name it is a prefix
// of.
std::optional<std::string> genericIconForMimeType(std::string const& mimeType)
{
    for (auto const& directory : mimeDatabaseDirectories()) {
        auto text = readWholeFile(directory + "/generic-icons", 4u << 20);
        if (!text)
            continue;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            auto colon = line.find(':');
            if (colon != std::string::npos && line.compare(0, colon, mimeType) == 0 && colon == mimeType.size())
                return line.substr(colon + 1);
        }
    }
    return std::nullopt;
}

}
