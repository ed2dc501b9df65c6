// Content types of files.
#include "host/shared/ContentTypes.h"

#include "host/shared/Terminal.h"

#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace host {

std::optional<std::string> contentTypeForExtension(std::string const& extension)
{
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "ai")
        return "com.adobe.illustrator.ai-image";
    if (lower == "eps" || lower == "epsf" || lower == "epsi")
        return "com.adobe.encapsulated-postscript";
    if (lower == "indd" || lower == "indt")
        return "com.adobe.indesign.indd-document";
    if (lower == "inx")
        return "com.adobe.indesign.inx-interchange";
    if (lower == "fh11")
        return "com.macromedia.freehand.fh11-image";
    return std::nullopt;
}

std::optional<std::string> contentTypeForContents(std::string const& head)
{
    static unsigned char const dosEPS[] = { 0xC5, 0xD0, 0xD3, 0xC6 };
    static unsigned char const inDesign[] = { 0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
        0xFE, 0x74, 0xB7, 0x1D };
    if (head.size() >= sizeof inDesign && std::memcmp(head.data(), inDesign, sizeof inDesign) == 0)
        return "com.adobe.indesign.indd-document";
    if (head.size() >= sizeof dosEPS && std::memcmp(head.data(), dosEPS, sizeof dosEPS) == 0)
        return "com.adobe.encapsulated-postscript";
    if (head.rfind("%!PS-Adobe-", 0) == 0) {
        std::string firstLine = head.substr(0, head.find_first_of("\r\n"));
        if (firstLine.find(" EPSF") != std::string::npos)
            return "com.adobe.encapsulated-postscript";
        return std::nullopt;
    }
    if (head.rfind("%PDF", 0) == 0) {
        // Illustrator's PDF-based documents name their creator and carry its private data.
        for (char const* marker : { "Adobe Illustrator", "AIPrivateData", "AIPDFPrivateData", "illustrator" }) {
            if (head.find(marker) != std::string::npos)
                return "com.adobe.illustrator.ai-image";
        }
    }
    return std::nullopt;
}

std::optional<std::string> contentTypeForFile(std::string const& path)
{
    if (auto type = contentTypeForExtension(vs::pathExtension(path)))
        return type;
    auto handle = vs::FileHandle::forReadingAtPath(path);
    return contentTypeForContents(handle.readDataOfLength(65536));
}

std::optional<std::string> resolveContentType(std::string const& path, std::optional<std::string> const& forced)
{
    if (forced)
        return forced;
    if (auto type = contentTypeForFile(path))
        return type;
    report(path + ": not a document type Vistrel Pro reads (use -c TYPE to say which it is)");
    return std::nullopt;
}

}
