// The document facts that `vistrel info` shows: the metadata functions run on one file, as JSON.
#include "DocumentInfo.h"

#include "DocumentPages.h"
#include "PageText.h"
#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/core/ResourceFork.h"

#include <cstdlib>
#include <cstring>

using namespace vs;

namespace {

Value arrayOfRecords(std::optional<RecordList> records)
{
    Array array;
    if (records) {
        array.reserve(records->size());
        for (auto& record : *records)
            array.emplace_back(std::move(record));
    }
    return Value(std::move(array));
}

}

// One member per fact, in the order a reader expects; a new fact is one more line here.
OrderedObject documentFactsAsWritten(std::string const& path, std::string const& contentType)
{
    FileHandle fileHandle = FileHandle::forReadingAtPath(path);
    auto scanner = AuxilaryScannerFromFileHandle(fileHandle, &contentType);
    auto creatorTool = CreatorToolFromAuxilaryScanner(scanner.get());
    auto pages = PagesFromAuxilaryScanner(scanner.get());
    OrderedObject object {
        { "file", Value(path) },
        { "contentType", Value(contentType) },
        { "hasMetadata", Value(scanner != nullptr) },
        { "pdfCompatible", Value(PDFCompatibleFromAuxiliaryScanner(scanner.get())) },
        { "creatorTool", creatorTool ? Value(*creatorTool) : Value() },
    };
    setPageFacts(object, pages.count, pages.sizes);
    object.insert(object.end(), {
        { "fonts", arrayOfRecords(ParseFontsFromAuxilaryScanner(scanner.get())) },
        { "images", arrayOfRecords(ParseImagesFromAuxilaryScanner(scanner.get())) },
        { "swatches", arrayOfRecords(ParseColorsFromAuxilaryScanner(scanner.get(), &contentType)) },
    });
    return object;
}

OrderedObject documentFacts(std::string const& path, std::string const& contentType)
{
    OrderedObject object = documentFactsAsWritten(path, contentType);
    appendDocumentWarning(object, path, contentType, std::nullopt);
    decodeDocumentText(object);
    return object;
}

void decodeDocumentText(OrderedObject& object)
{
    for (auto& [name, value] : object) {
        if (name == "creatorTool" && value.string()) {
            value = Value(decodeXMLReferences(*value.string()));
        } else if ((name == "fonts" || name == "images" || name == "swatches") && value.array()) {
            for (auto& record : *value.array()) {
                auto* entries = record.dictionary();
                if (!entries)
                    continue;
                for (auto& [key, field] : *entries) {
                    if (key != "foundPath" && field.string())
                        field = Value(decodeXMLReferences(*field.string()));
                }
            }
        }
    }
}

namespace {

// Where a file that claims to be PDF or PostScript says so: at its start, or (PDF) within its first
// kilobyte, which is as far as PDF readers look past a preamble.
bool startsAsPDFOrPostScript(std::string_view head)
{
    constexpr std::string_view dosEPSHeader = "\xC5\xD0\xD3\xC6";
    if (head.substr(0, 4) == "%!PS" || head.substr(0, 4) == dosEPSHeader)
        return true;
    return head.find("%PDF-") != std::string_view::npos;
}

}

std::optional<std::string> documentWarning(std::string const& path, std::string const& contentType,
    std::optional<bool> hasMetadata, std::optional<bool> pictureFound)
{
    std::string const emptyOrDamaged = "looks empty or damaged: no metadata and no picture found";
    FileHandle fileHandle = FileHandle::forReadingAtPath(path);
    std::uint64_t const size = fileHandle.seekToEndOfFile();
    if (size == 0)
        return emptyOrDamaged;
    if (VSutiIsIllustrator(&contentType)) {
        fileHandle.seekToFileOffset(0);
        if (!startsAsPDFOrPostScript(fileHandle.readDataOfLength(1024)))
            return std::string("not an Illustrator file: neither PDF nor PostScript");
    }
    if (pictureFound == true)
        return std::nullopt;
    if (!pictureFound) {
        // Without the preview's answer, only a type whose pictures all come from its metadata or its
        // resource fork is known to have none.
        bool const inDesign = VSutiIsInDesign(&contentType) || VSutiIsInDesignINX(&contentType);
        if (!inDesign || resourceForkBytesAtPath(path))
            return std::nullopt;
    }
    if (!hasMetadata) {
        FileHandle metadataHandle = FileHandle::forReadingAtPath(path);
        hasMetadata = AuxilaryStringFromFileHandle(metadataHandle, &contentType).has_value();
    }
    if (*hasMetadata)
        return std::nullopt;
    return emptyOrDamaged;
}

void appendDocumentWarning(OrderedObject& object, std::string const& path, std::string const& contentType,
    std::optional<bool> pictureFound)
{
    std::optional<bool> hasMetadata;
    for (auto const& [name, value] : object) {
        if (name == "hasMetadata")
            hasMetadata = value.boolValue();
    }
    if (auto warning = documentWarning(path, contentType, hasMetadata, pictureFound))
        object.emplace_back("warning", Value(*warning));
}

char* copyJSON(OrderedObject const& object)
{
    std::string json = jsonFromObject(object);
    char* copy = static_cast<char*>(std::malloc(json.size() + 1));
    if (copy)
        std::memcpy(copy, json.c_str(), json.size() + 1);
    return copy;
}

// A JSON object of the document's facts, allocated with malloc (free it with VistrelFreeDocumentInfo);
// null when an argument is missing or memory ran out. A file that cannot be read reads as one
// without metadata.
extern "C" __attribute__((visibility("default"))) char* VistrelCopyDocumentInfoJSON(char const* path, char const* contentType) noexcept
{
    if (!path || !contentType)
        return nullptr;
    try {
        return copyJSON(documentFacts(path, contentType));
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) void VistrelFreeDocumentInfo(char* info) noexcept
{
    std::free(info);
}
