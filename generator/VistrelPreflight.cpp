// Preflight: whether a document's linked files and fonts are on this machine.
#include "Vistrel.h"

#include "PageText.h"

#include "platform/core/FileSystem.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/UnicodeNames.h"

#include <array>
#include <filesystem>

using namespace vs;

namespace {

bool isRegularFile(std::string const& path)
{
    bool isDirectory = false;
    return fileExistsAtPath(path, isDirectory) && !isDirectory;
}

// A name that stays inside the folder it is appended to.
bool isPlainName(std::string const& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The file name and its folder's name in a recorded path, split at any of the separators.
std::pair<std::string, std::string> nameAndFolderName(std::string const& path, std::string_view separators)
{
    std::size_t end = path.find_last_not_of(separators);
    if (end == std::string::npos)
        return {};
    std::size_t nameStart = path.find_last_of(separators, end);
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::string name = path.substr(nameStart, end + 1 - nameStart);
    if (nameStart == 0)
        return { name, {} };
    std::size_t folderEnd = path.find_last_not_of(separators, nameStart - 1);
    if (folderEnd == std::string::npos)
        return { name, {} };
    std::size_t folderStart = path.find_last_of(separators, folderEnd);
    folderStart = folderStart == std::string::npos ? 0 : folderStart + 1;
    return { name, path.substr(folderStart, folderEnd + 1 - folderStart) };
}

// The file in folder whose name is name's once both are in composed form, or, when none is, the one
// whose name differs from it only in case (caseDiffers then says so); a plain name only.
std::optional<std::string> fileNamedAlike(std::string const& folder, std::string const& name, bool& caseDiffers)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return std::nullopt;
    std::string const composed = composedName(name);
    std::string const folded = caseFoldedName(name);
    std::optional<std::string> differingInCase;
    // A folder of links is small; past this many entries the look-up stops rather than read them all.
    int budget = 100000;
    for (auto const& entry : entries) {
        if (--budget < 0)
            break;
        std::string const entryName = entry.path().filename().string();
        if (composedName(entryName) == composed) {
            std::string const path = stringByAppendingPathComponent(folder, entryName);
            if (isRegularFile(path)) {
                caseDiffers = false;
                return path;
            }
        } else if (!differingInCase && caseFoldedName(entryName) == folded) {
            std::string const path = stringByAppendingPathComponent(folder, entryName);
            if (isRegularFile(path))
                differingInCase = path;
        }
    }
    if (differingInCase)
        caseDiffers = true;
    return differingInCase;
}

}

std::optional<std::string> VSLinkedFilePath(std::string const& recordedPath, std::string const& documentPath)
{
    return VSLinkedFile(recordedPath, documentPath).path;
}

VSFoundLink VSLinkedFile(std::string const& recordedPath, std::string const& documentPath)
{
    if (recordedPath.empty())
        return {};
    // A relative path (PostScript comments name included files so) is the document's, never the
    // process's working folder's.
    bool const relative = !recordedPath.starts_with('/');
    if (!relative && fileExistsAtPath(recordedPath))
        return { recordedPath, false };
    if (documentPath.empty())
        return {};

    // A job travels as a folder: the document, its links beside it or in "Links", or in a folder
    // named as the one the designer linked from. Paths recorded on Windows separate with "\", those
    // of classic Mac OS ("Macintosh HD:Art:logo.eps") with ":".
    std::string const documentFolder = stringByDeletingLastPathComponent(documentPath);
    std::array<std::string_view, 3> const separatorSets { "/", "/\\", ":" };
    // Each place is tried under the recorded name first, then under a name that reads the same
    // (another Unicode form, then another case): the first pass costs no folder listing.
    std::vector<std::pair<std::string, std::string>> places;
    for (std::size_t index = 0; index < separatorSets.size(); ++index) {
        if (index == 1 && recordedPath.find('\\') == std::string::npos)
            continue;
        if (index == 2
            && (recordedPath.find(':') == std::string::npos || recordedPath.find_first_of("/\\") != std::string::npos))
            continue;
        auto [name, folderName] = nameAndFolderName(recordedPath, separatorSets[index]);
        if (!isPlainName(name))
            continue;
        std::vector<std::string> folders { documentFolder, stringByAppendingPathComponent(documentFolder, "Links") };
        if (isPlainName(folderName) && folderName != "Links")
            folders.push_back(stringByAppendingPathComponent(documentFolder, folderName));
        for (auto const& folder : folders) {
            std::string const candidate = stringByAppendingPathComponent(folder, name);
            if (isRegularFile(candidate))
                return { candidate, false };
            places.emplace_back(folder, name);
        }
    }
    for (auto const& [folder, name] : places) {
        bool caseDiffers = false;
        if (auto found = fileNamedAlike(folder, name, caseDiffers))
            return { *found, caseDiffers };
    }
    return {};
}

bool VSFontIsInstalled(Dictionary const& fontInfo)
{
    std::string postScriptName = decodeXMLReferences(stringFor(fontInfo, "fontName").value_or(std::string()));
    std::string family = decodeXMLReferences(stringFor(fontInfo, "fontFamily").value_or(std::string()));
    // The record keeps no face name; a PostScript name's suffix is the style ("MyriadPro-Regular").
    std::size_t dash = postScriptName.rfind('-');
    std::string style = dash == std::string::npos ? std::string() : postScriptName.substr(dash + 1);
    return fontIsInstalled(postScriptName, family, style);
}

std::optional<std::string> VSFontSubstitute(Dictionary const& fontInfo)
{
    std::string family = decodeXMLReferences(stringFor(fontInfo, "fontFamily").value_or(std::string()));
    if (family.empty()) {
        // A PostScript name alone ("Helvetica-Bold") names its family before the style.
        std::string postScriptName = decodeXMLReferences(stringFor(fontInfo, "fontName").value_or(std::string()));
        family = postScriptName.substr(0, postScriptName.find('-'));
    }
    return fontSubstitute(family);
}
