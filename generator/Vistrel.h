// Document pictures, metadata text and its parsers, and swatch colours.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/Image.h"
#include "platform/core/QuickLook.h"
#include "platform/core/Scanner.h"
#include "platform/core/Value.h"

#include "generator/PictureSources.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A parser's records; every string value is UTF-8 text (values "as read" hold one character per
// document byte, each written as its own code point).
using RecordList = std::vector<vs::Dictionary>;

// The four process plates, in printing order, and the swatch record of one that a document's plate
// list (its metadata's or its PostScript comments') names.
struct ProcessPlate {
    char const* name;
    float cyan, magenta, yellow, black;
};
inline constexpr ProcessPlate processPlates[] = {
    { "Cyan", 100, 0, 0, 0 },
    { "Magenta", 0, 100, 0, 0 },
    { "Yellow", 0, 0, 100, 0 },
    { "Black", 0, 0, 0, 100 },
};
vs::Dictionary processPlateRecord(ProcessPlate const& plate);

namespace vs {
struct PDFFont;
}

// The document's picture, from the first source that gives one for its type; fitted into the
// maximum size when preview is true, else laid over the background colour setting.
vs::ImagePtr VSImageFromInfo(vs::CFURLRef url, vs::CFStringRef contentTypeUTI, vs::CFDictionaryRef options,
    float maxWidth, float maxHeight, std::uint64_t fileSizeThreshold, bool preview);
// The same, also saying in choice (when not null) which source gave the picture, or why none did.
vs::ImagePtr VSImageFromInfoWithSource(vs::CFURLRef url, vs::CFStringRef contentTypeUTI, vs::CFDictionaryRef options,
    float maxWidth, float maxHeight, std::uint64_t fileSizeThreshold, bool preview, PictureChoice* choice);
// Bytes of an Illustrator document searched for its PDF marker and thumbnail comment, from byte 0:
// the head, where PostScript-based documents keep the comment, and the stretch past the metadata
// windows, where PDF-based ones keep their private data.
constexpr std::size_t VSIllustratorTextBlockSize = 1310720;

// Metadata text: the XMP element found in the file's bounded windows. Text is one character per byte.
constexpr std::size_t VSMetadataWindowSize = 524288;
std::optional<std::string> AuxilaryStringFromFileHandle(vs::FileHandle& fileHandle, vs::CFStringRef contentTypeUTI);
std::unique_ptr<vs::Scanner> AuxilaryScannerFromFileHandle(vs::FileHandle& fileHandle, vs::CFStringRef contentTypeUTI);
std::optional<std::vector<std::string>> AuxilaryStringsFromFileHandle(vs::FileHandle& fileHandle);
std::int32_t CreatorVersionFromScanner(vs::Scanner* scanner);

// What the metadata says about, for deciding whether a fallback reading may answer for it.
enum class MetadataProperty { Fonts, Images, Colorants, PlateNames, Thumbnail, CreatorTool, Format };
// Whether the metadata text holds an element the element search reads for the property (one of
// its fields, by the tag names the search looks for, ignoring case), whatever the search then makes
// of it. A fallback reading (the RDF second reading, the PostScript comments) answers for a property
// only when there is none: where the search sees the elements and its rules give nothing, nothing is
// the answer.
bool AuxilaryStringHasElementsOf(std::string_view metadataText, MetadataProperty property);

// Parsers over the metadata scanner; nothing without a scanner.
std::optional<RecordList> ParseFontsFromAuxilaryScanner(vs::Scanner* scanner);
// Every face the metadata lists (ParseFontsFromAuxilaryScanner keeps the first of each family).
// The fonts a PDF's pages use, as the PDF engine lists them, as font records: every face, or the
// first of each family.
RecordList FontRecordsFromPDFFonts(std::vector<vs::PDFFont> const& fonts, bool onePerFamily);
std::optional<RecordList> ParseFontFacesFromAuxilaryScanner(vs::Scanner* scanner);
std::optional<RecordList> ParseImagesFromAuxilaryScanner(vs::Scanner* scanner);
std::optional<RecordList> ParseColorsFromAuxilaryScanner(vs::Scanner* scanner, vs::CFStringRef contentTypeUTI);

// Where a linked file is on this machine: the recorded path (XML references decoded) when it is
// absolute and a file is there; else the first regular file of the same name in the job folder that came with the
// document: the document's own folder, its "Links" folder, then the folder named as the recorded path's last folder,
// beside the document. Nothing when the file is in none of these. In each of those folders a name that
// is the same once both are in Unicode's composed form (Mac file servers and zip files store "ü"
// decomposed) is the same name; failing that, one that differs only in case is taken, and
// nameDiffersInCase says so.
struct VSFoundLink {
    std::optional<std::string> path;
    bool nameDiffersInCase = false;
};
VSFoundLink VSLinkedFile(std::string const& recordedPath, std::string const& documentPath);
std::optional<std::string> VSLinkedFilePath(std::string const& recordedPath, std::string const& documentPath);
// Whether the font of a font record is installed on this machine: by its PostScript name
// ("fontName"), else by its family and the style that ends the PostScript name.
bool VSFontIsInstalled(vs::Dictionary const& fontInfo);
// The family fontconfig draws in place of a font that is not installed, where it names one for it.
std::optional<std::string> VSFontSubstitute(vs::Dictionary const& fontInfo);

vs::ImagePtr PreviewImageFromAuxilaryScanner(vs::Scanner* scanner);
// The Base64 text of the first metadata thumbnail, character references for line breaks turned
// into carriage returns; what PreviewImageFromAuxilaryScanner decodes.
std::optional<std::string> PreviewImageStringFromAuxilaryScanner(vs::Scanner* scanner);
std::optional<std::string> CreatorToolFromAuxilaryScanner(vs::Scanner* scanner);
bool PDFCompatibleFromAuxiliaryScanner(vs::Scanner* scanner);

// Swatch colours.
std::optional<vs::Color> ColorFromSwatchInfo(vs::Dictionary const& swatchInfo);
std::string ColorDescriptionFromSwatchInfo(vs::Dictionary const& swatchInfo);
std::string HexStringFromColor(vs::Color const& color);
