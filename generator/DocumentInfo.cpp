// The document facts that `vistrel info` shows: the metadata functions run on one file, as JSON.
#include "DocumentInfo.h"

#include "DocumentPages.h"
#include "DscComments.h"
#include "PageText.h"
#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/core/DocumentTypes.h"
#include "platform/core/ResourceFork.h"
#include "platform/core/TextEncoding.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace vs;

namespace {

// A list the document gives, or null where it says nothing of it: unknown is not none.
Value arrayOfRecords(std::optional<RecordList> records)
{
    if (!records)
        return Value();
    Array array;
    array.reserve(records->size());
    for (auto& record : *records)
        array.emplace_back(std::move(record));
    return Value(std::move(array));
}

// A tint is a number, as the colour values are ("100.000000" is 100); one that is no number is left
// out rather than read as 0.
Value swatchesWithNumericTints(Value swatches)
{
    if (auto* list = swatches.array()) {
        for (auto& swatch : *list) {
            auto* record = swatch.dictionary();
            if (!record)
                continue;
            auto tint = record->find("tint");
            if (tint == record->end() || !tint->second.string())
                continue;
            std::string const text = *tint->second.string();
            char* end = nullptr;
            double const value = std::strtod(text.c_str(), &end);
            if (!text.empty() && end && *end == '\0' && std::isfinite(value))
                tint->second = Value(value);
            else
                record->erase(tint);
        }
    }
    return swatches;
}

// The separation plates (the swatches that are plates) and the spot colours, by name; null where
// the document gives no swatch list.
std::pair<Value, Value> platesAndSpotColors(std::optional<RecordList> const& swatches)
{
    if (!swatches)
        return { Value(), Value() };
    Array plates, spots;
    for (auto const& swatch : *swatches) {
        auto name = stringFor(swatch, "swatchName");
        if (!name)
            continue;
        auto segment = stringFor(swatch, "segment");
        if (segment == "Plate" || segment == "PlateAndColor")
            plates.emplace_back(*name);
        auto type = stringFor(swatch, "type");
        if (type && (*type == "SPOT" || *type == "Spot" || *type == "spot"))
            spots.emplace_back(*name);
    }
    return { Value(std::move(plates)), Value(std::move(spots)) };
}

}

// One member per fact, in the order a reader expects; a new fact is one more line here. What the
// metadata leaves out (it has no element of it) the PostScript comments may tell.
OrderedObject documentFactsAsWritten(std::string const& path, std::string const& contentType)
{
    FileHandle fileHandle = FileHandle::forReadingAtPath(path);
    auto scanner = AuxilaryScannerFromFileHandle(fileHandle, &contentType);
    auto const comments = DscCommentsFromFileHandle(fileHandle, &contentType);
    DscComments const* dsc = comments ? &*comments : nullptr;
    auto creatorTool = CreatorToolFromAuxilaryScanner(scanner.get());
    if (!creatorTool && dsc && dsc->creator
        && !(scanner && AuxilaryStringHasElementsOf(scanner->string(), MetadataProperty::CreatorTool)))
        creatorTool = utf8FromLatin1(xmlEscapedText(*dsc->creator));
    auto pages = PagesFromAuxilaryScanner(scanner.get());
    if (!pages.count && pages.sizes.empty() && dsc)
        pages = PagesFromDscComments(*dsc);
    OrderedObject object {
        { "file", Value(path) },
        { "contentType", Value(contentType) },
        { "hasMetadata", Value(scanner != nullptr) },
        { "pdfCompatible", Value(PDFCompatibleFromAuxiliaryScanner(scanner.get())) },
        { "creatorTool", creatorTool ? Value(*creatorTool) : Value() },
    };
    // The comments' other texts, where the document states them.
    if (dsc) {
        for (auto const& [key, text] : { std::pair { "title", &dsc->title },
                 std::pair { "creationDate", &dsc->creationDate }, std::pair { "for", &dsc->forWhom } }) {
            if (*text)
                object.emplace_back(key, Value(redecodedUTF8(xmlEscapedText(**text))));
        }
    }
    setPageFacts(object, pages.count, pages.sizes);
    auto fonts = FontsWithDscFallback(ParseFontsFromAuxilaryScanner(scanner.get()), scanner.get(), dsc);
    // Every face, where the rows keep one per family; the comments name faces already.
    auto faces = fonts ? FontsWithDscFallback(ParseFontFacesFromAuxilaryScanner(scanner.get()), scanner.get(), dsc)
                       : std::nullopt;
    auto swatches = SwatchesWithDscFallback(
        ParseColorsFromAuxilaryScanner(scanner.get(), &contentType), scanner.get(), dsc);
    auto [plates, spotColors] = platesAndSpotColors(swatches);
    object.insert(object.end(),
        {
            { "fonts", arrayOfRecords(std::move(fonts)) },
            { "fontFaces", arrayOfRecords(std::move(faces)) },
            { "images",
                arrayOfRecords(
                    ImagesWithDscFallback(ParseImagesFromAuxilaryScanner(scanner.get()), scanner.get(), dsc)) },
            { "swatches", swatchesWithNumericTints(arrayOfRecords(std::move(swatches))) },
            { "plates", std::move(plates) },
            { "spotColors", std::move(spotColors) },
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
        if ((name == "creatorTool" || name == "title" || name == "creationDate" || name == "for") && value.string()) {
            value = Value(decodeXMLReferences(*value.string()));
        } else if ((name == "plates" || name == "spotColors") && value.array()) {
            for (auto& entry : *value.array()) {
                if (entry.string())
                    entry = Value(decodeXMLReferences(*entry.string()));
            }
        } else if ((name == "fonts" || name == "fontFaces" || name == "images" || name == "swatches") && value.array()) {
            for (auto& record : *value.array()) {
                auto* entries = record.dictionary();
                if (!entries)
                    continue;
                for (auto& [key, field] : *entries) {
                    if (key != "foundPath" && key != "substitute" && field.string())
                        field = Value(decodeXMLReferences(*field.string()));
                    else if (key == "missingFaces" && field.array())
                        for (auto& name : *field.array())
                            if (name.string())
                                name = Value(decodeXMLReferences(*name.string()));
                }
            }
        }
    }
}

namespace {

// What the first bytes of a file named as the type must show for it to be one, by the type table's
// signatures: Illustrator's PDF or PostScript (PDF within its first kilobyte, as far as PDF readers
// look past a preamble), PostScript for an EPS (a "%!" file without "EPSF" is still drawn as one, and
// so is one that opens with any other comment),
// XML with InDesign's processing instruction for an interchange document. Nothing when they do.
std::optional<std::string> contentMismatch(std::string_view head, std::string const& contentType)
{
    if (VSutiIsIllustrator(&contentType)) {
        if (!pdfHeaderOffset(head) && !startsWithPostScript(head))
            return std::string("not an Illustrator file: neither PDF nor PostScript");
    } else if (VSutiIsEPS(&contentType)) {
        auto const* eps = documentTypeForContentType(contentType);
        if (eps && contentsShowType(*eps, head))
            return std::nullopt;
        // What gs reads as PostScript although it lacks the header: a file that opens with a comment
        // ("%%!PS-Adobe", "%%BoundingBox", a banner of "%"), after blank space or a Control-D.
        std::string_view text = head;
        while (!text.empty()
            && (text.front() == '\x04' || text.front() == ' ' || text.front() == '\t' || text.front() == '\r'
                || text.front() == '\n'))
            text.remove_prefix(1);
        if (!startsWithPostScript(head) && !(text.starts_with('%') && !startsWithPDFHeader(text)))
            return std::string("not PostScript");
    } else if (VSutiIsInDesignINX(&contentType)) {
        // A byte-order mark may stand before the XML declaration.
        if (head.starts_with("\xEF\xBB\xBF"))
            head.remove_prefix(3);
        auto const* interchange = documentTypeForContentType(contentType);
        if (interchange && !contentsShowType(*interchange, head))
            return std::string("not an InDesign interchange document");
    }
    return std::nullopt;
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
    fileHandle.seekToFileOffset(0);
    if (auto mismatch = contentMismatch(fileHandle.readDataOfLength(documentSniffBytes), contentType))
        return mismatch;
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
