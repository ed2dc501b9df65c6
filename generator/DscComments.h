// The facts a PostScript document states in its structuring comments ("%%Creator:", "%%DocumentFonts:"...),
// for EPS and PostScript-based Illustrator files that carry no XMP metadata or leave a list out of it.
#pragma once

#include "DocumentPages.h"
#include "Vistrel.h"

#include "platform/core/Geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DscCustomColor {
    std::string name; // as written, one character per byte
    std::optional<std::array<float, 4>> cmyk; // 0 to 1, from %%CMYKCustomColor
    std::optional<std::array<float, 3>> rgb; // 0 to 1, from %%RGBCustomColor
    bool used { false }; // listed in %%DocumentCustomColors: the document prints it
};

// Values are the comments' text as written, one byte per character, PostScript strings' parentheses
// and escapes removed; every list holds distinct entries in the order first written.
struct DscComments {
    std::optional<std::string> creator, title, creationDate, forWhom;
    std::vector<std::string> fonts;
    std::vector<std::string> files;
    std::vector<std::string> processColors;
    std::vector<DscCustomColor> customColors;
    std::optional<vs::Rect> boundingBox; // %%HiResBoundingBox when it agrees with %%BoundingBox, else that
    std::optional<std::int64_t> pages;
};

// At most this many entries in one list and bytes in one value: a document that writes more is
// read up to there.
constexpr std::size_t DscListLimit = 4096;
constexpr std::size_t DscValueLimit = 1024;

// The comments of a PostScript text: the header's from its first line to %%EndComments (or the first
// line that is no comment), the trailer's for values deferred with "(atend)" (the last %%Trailer of
// tail), "%%+" lines continuing the comment before them, and %%IncludeFile lines anywhere in head.
// head is the document's start, tail its end (they may overlap or be the same text).
DscComments readDscComments(std::string_view head, std::string_view tail);

// The comments of an EPS or PostScript-based Illustrator document, read from the metadata windows
// (the PostScript section of a DOS EPS binary); nothing for other types and for files that are
// not PostScript.
std::optional<DscComments> DscCommentsFromFileHandle(vs::FileHandle& fileHandle, vs::CFStringRef contentTypeUTI);

// The comments as the metadata parsers' records, each value as the element search would take it
// from the same text written in XMP (XML-escaped, one character per byte where those keep it so).
// Fonts: one record per name, the family the name up to its first hyphen. Images: one per distinct
// path. Swatches: the process colours as plate records (Cyan, Magenta, Yellow, Black), then the
// custom colours as spot colours with their values, "PlateAndColor" for those the document uses
// (each is a separation plate of its own), "Color" for those it only defines.
RecordList FontsFromDscComments(DscComments const& comments);
RecordList ImagesFromDscComments(DscComments const& comments);
RecordList SwatchesFromDscComments(DscComments const& comments);

// Text as the metadata would write it: "&", "<" and ">" as XML references.
std::string xmlEscapedText(std::string_view text);
// The page count (%%Pages, else one for a document with a box) and, for one page, its size.
DocumentPages PagesFromDscComments(DscComments const& comments);

// The metadata's list, or the comments' in its place where the metadata has no element of the
// property (AuxilaryStringHasElementsOf) and gave nothing for it. Nothing at all when neither says
// anything of the list: the metadata holds no container of it (an empty list there is an answer)
// and the comments name none.
std::optional<RecordList> FontsWithDscFallback(
    std::optional<RecordList> fonts, vs::Scanner* metadata, DscComments const* comments);
std::optional<RecordList> ImagesWithDscFallback(
    std::optional<RecordList> images, vs::Scanner* metadata, DscComments const* comments);
std::optional<RecordList> SwatchesWithDscFallback(
    std::optional<RecordList> swatches, vs::Scanner* metadata, DscComments const* comments);
