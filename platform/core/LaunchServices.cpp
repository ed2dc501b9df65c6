// Document kinds from shared-mime-info's files: globs2, generic-icons, the per-type XML comments and
// the source packages.
#include "platform/core/LaunchServices.h"

#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <sstream>

namespace vs {

namespace {

constexpr std::uint64_t maximumDatabaseFileSize = 16u << 20;
constexpr std::size_t maximumPackageCount = 256;
constexpr int defaultGlobWeight = 50;

// The types this system serves, by their canonical MIME type.
DocumentType const* servedTypeForMimeType(std::string const& mimeType)
{
    auto const* type = documentTypeForMimeType(mimeType);
    return type && type->mimeType == mimeType ? type : nullptr;
}

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::optional<std::string> builtInMimeTypeForName(std::string const& name)
{
    if (auto const* type = documentTypeForExtension(pathExtension(name)))
        return std::string(type->mimeType);
    return std::nullopt;
}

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
        if (entity == "amp")
            result += '&';
        else if (entity == "lt")
            result += '<';
        else if (entity == "gt")
            result += '>';
        else if (entity == "quot")
            result += '"';
        else if (entity == "apos")
            result += '\'';
        else
            result += "&" + entity + ";";
        position = semicolon;
    }
    return result;
}

// A MIME type names a file below the database directory only when it is "media/subtype".
bool isPlainMimeType(std::string const& mimeType)
{
    auto slash = mimeType.find('/');
    return slash != std::string::npos && slash > 0 && slash + 1 < mimeType.size()
        && mimeType.find('/', slash + 1) == std::string::npos && mimeType.find("..") == std::string::npos
        && mimeType[0] != '.';
}

// The first <comment> without xml:lang in text: the English one.
std::optional<std::string> englishComment(std::string const& text)
{
    std::size_t position = 0;
    while ((position = text.find("<comment", position)) != std::string::npos) {
        std::size_t close = text.find('>', position);
        if (close == std::string::npos)
            break;
        std::string tag = text.substr(position, close - position);
        std::size_t end = text.find("</comment>", close);
        if (end == std::string::npos)
            break;
        if (tag.find("xml:lang") == std::string::npos
            && (tag.size() == 8 || std::isspace(static_cast<unsigned char>(tag[8]))))
            return decodeXmlText(text.substr(close + 1, end - close - 1));
        position = end;
    }
    return std::nullopt;
}

// The value of attribute name in the text of one start tag ("glob pattern=\"*.ai\" weight=\"60\"/").
std::optional<std::string> attributeValue(std::string const& tag, std::string const& name)
{
    std::size_t position = 0;
    while ((position = tag.find(name, position)) != std::string::npos) {
        std::size_t after = position + name.size();
        bool startsWord = position > 0 && std::isspace(static_cast<unsigned char>(tag[position - 1]));
        std::size_t cursor = after;
        while (cursor < tag.size() && std::isspace(static_cast<unsigned char>(tag[cursor])))
            ++cursor;
        if (startsWord && cursor < tag.size() && tag[cursor] == '=') {
            ++cursor;
            while (cursor < tag.size() && std::isspace(static_cast<unsigned char>(tag[cursor])))
                ++cursor;
            if (cursor < tag.size() && (tag[cursor] == '"' || tag[cursor] == '\'')) {
                std::size_t end = tag.find(tag[cursor], cursor + 1);
                if (end == std::string::npos)
                    return std::nullopt;
                return decodeXmlText(tag.substr(cursor + 1, end - cursor - 1));
            }
        }
        position = after;
    }
    return std::nullopt;
}

std::string withoutXmlComments(std::string const& text)
{
    std::string result;
    std::size_t copied = 0;
    std::size_t start;
    while ((start = text.find("<!--", copied)) != std::string::npos) {
        result.append(text, copied, start - copied);
        std::size_t end = text.find("-->", start + 4);
        if (end == std::string::npos)
            return result;
        copied = end + 3;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

// The start tags named element within text, as the text between "<element" and ">".
std::vector<std::string> startTags(std::string const& text, std::string const& element)
{
    std::vector<std::string> tags;
    std::string opening = "<" + element;
    std::size_t position = 0;
    while ((position = text.find(opening, position)) != std::string::npos) {
        std::size_t after = position + opening.size();
        std::size_t close = text.find('>', after);
        if (close == std::string::npos)
            break;
        if (after < text.size()
            && (std::isspace(static_cast<unsigned char>(text[after])) || text[after] == '/' || text[after] == '>'))
            tags.push_back(text.substr(after, close - after));
        position = close;
    }
    return tags;
}

std::optional<std::uint64_t> modificationSeconds(std::string const& path)
{
    auto attributes = fileAttributesAtPath(path, true);
    if (!attributes || !attributes->modificationDate)
        return std::nullopt;
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(attributes->modificationDate->time_since_epoch()).count());
}

}

MimeDatabase::MimeDatabase(std::vector<std::string> directories)
    : m_directories(std::move(directories))
{
    for (auto const& directory : m_directories) {
        readCompiledGlobs(directory);
        // A package newer than the compiled globs (or one without any) has not been compiled yet.
        auto compiledAt = modificationSeconds(directory + "/globs2");
        std::vector<std::string> packages;
        std::error_code error;
        std::filesystem::directory_iterator entries(directory + "/packages", error);
        for (; !error && entries != std::filesystem::directory_iterator() && packages.size() < maximumPackageCount;
             entries.increment(error)) {
            std::string path = entries->path().string();
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0)
                packages.push_back(path);
        }
        std::sort(packages.begin(), packages.end());
        for (auto const& package : packages) {
            auto packageAt = modificationSeconds(package);
            if (compiledAt && packageAt && *packageAt <= *compiledAt)
                continue;
            if (auto text = readWholeFile(package, maximumDatabaseFileSize))
                readPackage(*text);
        }
    }
}

MimeDatabase const& MimeDatabase::shared()
{
    static MimeDatabase const database(mimeDatabaseDirectories());
    return database;
}

void MimeDatabase::readCompiledGlobs(std::string const& directory)
{
    auto text = readWholeFile(directory + "/globs2", maximumDatabaseFileSize);
    if (!text)
        return;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // weight:type:pattern[:flags[:…]]
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            std::size_t colon = line.find(':', start);
            fields.push_back(line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        if (fields.size() < 3 || fields[1].empty() || fields[2].empty())
            continue;
        int weight = defaultGlobWeight;
        std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), weight);
        bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
        m_globs.push_back({ weight, fields[1], caseSensitive ? fields[2] : lowercase(fields[2]), caseSensitive });
    }
}

void MimeDatabase::readPackage(std::string const& source)
{
    std::string text = withoutXmlComments(source);
    std::size_t position = 0;
    while ((position = text.find("<mime-type", position)) != std::string::npos) {
        std::size_t startClose = text.find('>', position);
        if (startClose == std::string::npos)
            break;
        std::string startTag = text.substr(position + 10, startClose - position - 10);
        std::size_t end = text.find("</mime-type>", startClose);
        std::string body
            = text.substr(startClose + 1, end == std::string::npos ? std::string::npos : end - startClose - 1);
        position = end == std::string::npos ? text.size() : end;
        auto mimeType = attributeValue(startTag, "type");
        if (!mimeType || !isPlainMimeType(*mimeType))
            continue;
        auto& type = m_packageTypes[*mimeType];
        if (auto comment = englishComment(body))
            type.comment = *comment;
        for (auto const& tag : startTags(body, "generic-icon")) {
            if (auto name = attributeValue(tag, "name"))
                type.genericIcon = *name;
        }
        for (auto const& tag : startTags(body, "glob")) {
            auto pattern = attributeValue(tag, "pattern");
            if (!pattern || pattern->empty())
                continue;
            int weight = defaultGlobWeight;
            if (auto weightText = attributeValue(tag, "weight"))
                std::from_chars(weightText->data(), weightText->data() + weightText->size(), weight);
            bool caseSensitive = attributeValue(tag, "case-sensitive").value_or("") == "true";
            m_globs.push_back({ weight, *mimeType, caseSensitive ? *pattern : lowercase(*pattern), caseSensitive });
        }
    }
}

std::optional<std::string> MimeDatabase::mimeTypeForName(std::string const& name) const
{
    std::string lowerName = lowercase(name);
    Glob const* best = nullptr;
    for (auto const& glob : m_globs) {
        char const* candidate = glob.caseSensitive ? name.c_str() : lowerName.c_str();
        if (fnmatch(glob.pattern.c_str(), candidate, 0) != 0)
            continue;
        if (!best || glob.weight > best->weight
            || (glob.weight == best->weight && glob.pattern.size() > best->pattern.size()))
            best = &glob;
    }
    if (!best)
        return std::nullopt;
    return best->mimeType;
}

std::optional<std::string> MimeDatabase::commentForMimeType(std::string const& mimeType) const
{
    // A directory may know the type without describing it (a package that only adds extensions to a
    // type another defines): the first directory that describes it does, as in GLib.
    if (isPlainMimeType(mimeType)) {
        for (auto const& directory : m_directories) {
            auto text = readWholeFile(directory + "/" + mimeType + ".xml", 4u << 20);
            if (auto comment = text ? englishComment(*text) : std::nullopt)
                return comment;
        }
    }
    auto found = m_packageTypes.find(mimeType);
    if (found != m_packageTypes.end() && found->second.comment)
        return found->second.comment;
    return std::nullopt;
}

std::optional<std::string> MimeDatabase::genericIconForMimeType(std::string const& mimeType) const
{
    for (auto const& directory : m_directories) {
        auto text = readWholeFile(directory + "/generic-icons", 4u << 20);
        if (!text)
            continue;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            auto colon = line.find(':');
            if (colon == mimeType.size() && line.compare(0, colon, mimeType) == 0)
                return line.substr(colon + 1);
        }
    }
    auto found = m_packageTypes.find(mimeType);
    if (found != m_packageTypes.end() && found->second.genericIcon)
        return found->second.genericIcon;
    return std::nullopt;
}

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

std::string mimeTypeForPath(std::string const& path, MimeDatabase const& database)
{
    std::string name = lastPathComponent(path);
    if (auto type = database.mimeTypeForName(name))
        return *type;
    return builtInMimeTypeForName(name).value_or("application/octet-stream");
}

std::string mimeTypeForPath(std::string const& path) { return mimeTypeForPath(path, MimeDatabase::shared()); }

std::optional<std::string> commentForMimeType(std::string const& mimeType, MimeDatabase const& database)
{
    if (auto comment = database.commentForMimeType(mimeType))
        return comment;
    if (auto const* type = servedTypeForMimeType(mimeType))
        return std::string(type->description);
    return std::nullopt;
}

std::optional<std::string> commentForMimeType(std::string const& mimeType)
{
    return commentForMimeType(mimeType, MimeDatabase::shared());
}

std::optional<std::string> mimeTypeForContents(std::string const& head)
{
    if (auto const* type = documentTypeForContents(head))
        return std::string(type->mimeType);
    if (startsWithPostScript(head))
        return "application/postscript";
    if (startsWithPDFHeader(head))
        return "application/pdf";
    return std::nullopt;
}

std::optional<std::string> LSCopyKindStringForPath(std::string const& path, MimeDatabase const& database)
{
    bool isDirectory = false;
    if (!fileExistsAtPath(path, isDirectory))
        return std::nullopt;
    if (isDirectory)
        return std::string("Folder");
    std::string name = lastPathComponent(path);
    auto mimeType = database.mimeTypeForName(name);
    if (!mimeType)
        mimeType = builtInMimeTypeForName(name);
    if (!mimeType)
        mimeType = mimeTypeForContents(FileHandle::forReadingAtPath(path).readDataOfLength(documentSniffBytes));
    if (mimeType) {
        if (auto comment = commentForMimeType(*mimeType, database))
            return comment;
    }
    return std::string("Document");
}

std::optional<std::string> LSCopyKindStringForPath(std::string const& path)
{
    return LSCopyKindStringForPath(path, MimeDatabase::shared());
}

std::optional<std::string> genericIconForMimeType(std::string const& mimeType, MimeDatabase const& database)
{
    if (auto icon = database.genericIconForMimeType(mimeType))
        return icon;
    if (auto const* type = servedTypeForMimeType(mimeType))
        return std::string(type->genericIcon);
    return std::nullopt;
}

std::optional<std::string> genericIconForMimeType(std::string const& mimeType)
{
    return genericIconForMimeType(mimeType, MimeDatabase::shared());
}

}
