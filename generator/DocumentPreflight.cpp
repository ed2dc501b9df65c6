// The document facts with what a printer checks before printing: which fonts are not installed on
// this machine and which linked files are nowhere to be found. Asking fontconfig loads its font
// list, so this is an entry point of its own, apart from the facts.
#include "DocumentInfo.h"

#include "PageText.h"
#include "Vistrel.h"

using namespace vs;

namespace {

Array* arrayMember(OrderedObject& object, std::string const& key)
{
    for (auto& [name, value] : object) {
        if (name == key)
            return value.array();
    }
    return nullptr;
}

}

void appendPreflightFacts(OrderedObject& object, std::string const& path)
{
    int missingFonts = 0;
    if (auto* fonts = arrayMember(object, "fonts")) {
        for (auto& font : *fonts) {
            if (auto* record = font.dictionary()) {
                bool installed = VSFontIsInstalled(*record);
                (*record)["installed"] = Value(installed);
                missingFonts += !installed;
            }
        }
    }
    int missingLinks = 0;
    if (auto* images = arrayMember(object, "images")) {
        for (auto& image : *images) {
            if (auto* record = image.dictionary()) {
                auto foundPath = VSLinkedFilePath(
                    decodeXMLReferences(stringFor(*record, "imagePath").value_or(std::string())), path);
                (*record)["found"] = Value(foundPath.has_value());
                (*record)["foundPath"] = foundPath ? Value(*foundPath) : Value();
                missingLinks += !foundPath;
            }
        }
    }
    object.emplace_back("missingFonts", Value(missingFonts));
    object.emplace_back("missingLinks", Value(missingLinks));
}

// The facts with the preflight answers (VistrelDocumentInfoPreflight) and the picture
// (VistrelDocumentInfoPicture), as JSON allocated with malloc (free it with VistrelFreeDocumentInfo);
// null when an argument is missing or memory ran out.
extern "C" __attribute__((visibility("default"))) char* VistrelCopyDocumentInfoWithOptionsJSON(
    char const* path, char const* contentType, unsigned options) noexcept
{
    if (!path || !contentType)
        return nullptr;
    try {
        // Preflight reads the document's text as written (it decodes what it looks up itself).
        OrderedObject object = documentFactsAsWritten(path, contentType);
        if (options & VistrelDocumentInfoPreflight)
            appendPreflightFacts(object, path);
        std::optional<bool> pictureFound;
        if (options & VistrelDocumentInfoPicture) {
            appendPictureFacts(object, path, contentType);
            pictureFound = arrayMember(object, "pictureSize") != nullptr;
        }
        appendDocumentWarning(object, path, contentType, pictureFound);
        decodeDocumentText(object);
        return copyJSON(object);
    } catch (...) {
        return nullptr;
    }
}
