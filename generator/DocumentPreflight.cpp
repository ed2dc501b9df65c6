// The document facts with what a printer checks before printing: which fonts are not installed on
// this machine and which linked files are nowhere to be found. Asking fontconfig loads its font
// list, so this is an entry point of its own, apart from the facts.
#include "DocumentInfo.h"

#include "PageText.h"
#include "Vistrel.h"

#include <map>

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
    // Each face is checked: a family row is installed only when every face of it the document lists
    // is, and names those that are not. Where the document gives no font list the count is unknown.
    Value missingFonts;
    std::map<std::string, Array> missingByFamily;
    if (auto* faces = arrayMember(object, "fontFaces")) {
        int missing = 0;
        for (auto& face : *faces) {
            auto* record = face.dictionary();
            if (!record)
                continue;
            bool installed = VSFontIsInstalled(*record);
            (*record)["installed"] = Value(installed);
            if (installed)
                continue;
            ++missing;
            if (auto substitute = VSFontSubstitute(*record))
                (*record)["substitute"] = Value(*substitute);
            auto family = stringFor(*record, "fontFamily");
            auto name = stringFor(*record, "fontName");
            missingByFamily[family.value_or(name.value_or(std::string()))].emplace_back(name.value_or(std::string()));
        }
        missingFonts = Value(missing);
    }
    if (auto* fonts = arrayMember(object, "fonts")) {
        for (auto& font : *fonts) {
            auto* record = font.dictionary();
            if (!record)
                continue;
            auto family = stringFor(*record, "fontFamily");
            auto name = stringFor(*record, "fontName");
            auto faces = missingByFamily.find(family.value_or(name.value_or(std::string())));
            bool installed = faces == missingByFamily.end();
            (*record)["installed"] = Value(installed);
            if (!installed) {
                (*record)["missingFaces"] = Value(faces->second);
                if (auto substitute = VSFontSubstitute(*record))
                    (*record)["substitute"] = Value(*substitute);
            }
        }
    }
    Value missingLinks;
    if (auto* images = arrayMember(object, "images")) {
        int missing = 0;
        for (auto& image : *images) {
            if (auto* record = image.dictionary()) {
                auto found = VSLinkedFile(
                    decodeXMLReferences(stringFor(*record, "imagePath").value_or(std::string())), path);
                (*record)["found"] = Value(found.path.has_value());
                (*record)["foundPath"] = found.path ? Value(*found.path) : Value();
                if (found.nameDiffersInCase)
                    (*record)["nameDiffersInCase"] = Value(true);
                missing += !found.path;
            }
        }
        missingLinks = Value(missing);
    }
    object.emplace_back("missingFonts", missingFonts);
    object.emplace_back("missingLinks", missingLinks);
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
        // The picture's run lists a PDF's fonts where the metadata has none, so it comes first;
        // preflight without it asks the engine for them alone.
        std::optional<bool> pictureFound;
        if (options & VistrelDocumentInfoPicture) {
            appendPictureFacts(object, path, contentType);
            pictureFound = arrayMember(object, "pictureSize") != nullptr;
        } else if ((options & VistrelDocumentInfoPreflight) && documentIsPDF(path, contentType)) {
            appendPDFFonts(object, path);
        }
        if (options & VistrelDocumentInfoPreflight)
            appendPreflightFacts(object, path);
        appendDocumentWarning(object, path, contentType, pictureFound);
        decodeDocumentText(object);
        return copyJSON(object);
    } catch (...) {
        return nullptr;
    }
}
