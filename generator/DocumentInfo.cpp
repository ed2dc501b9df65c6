// The document facts that `vistrel info` shows: the metadata functions run on one file, as JSON.
#include "DocumentInfo.h"

#include "Vistrel.h"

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
OrderedObject documentFacts(std::string const& path, std::string const& contentType)
{
    FileHandle fileHandle = FileHandle::forReadingAtPath(path);
    auto scanner = AuxilaryScannerFromFileHandle(fileHandle, &contentType);
    auto creatorTool = CreatorToolFromAuxilaryScanner(scanner.get());
    return {
        { "file", Value(path) },
        { "contentType", Value(contentType) },
        { "hasMetadata", Value(scanner != nullptr) },
        { "pdfCompatible", Value(PDFCompatibleFromAuxiliaryScanner(scanner.get())) },
        { "creatorTool", creatorTool ? Value(*creatorTool) : Value() },
        { "fonts", arrayOfRecords(ParseFontsFromAuxilaryScanner(scanner.get())) },
        { "images", arrayOfRecords(ParseImagesFromAuxilaryScanner(scanner.get())) },
        { "swatches", arrayOfRecords(ParseColorsFromAuxilaryScanner(scanner.get(), &contentType)) },
    };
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
