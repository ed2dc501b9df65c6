// A document's pages as its metadata tells them: how many, how large, and the page thumbnails an
// InDesign document keeps. Metadata only: the facts read these without any image library.
#pragma once

#include "platform/core/Geometry.h"
#include "platform/core/Json.h"
#include "platform/core/Scanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DocumentPages {
    std::optional<std::int64_t> count; // xmpTPg:NPages
    std::vector<vs::Size> sizes;       // in points, one per page where known
};

// xmpTPg:NPages, and xmpTPg:MaxPageSize as the one page's size when the document has one page (of
// several pages it is only the largest).
DocumentPages PagesFromAuxilaryScanner(vs::Scanner* scanner);

// One xmp:PageInfo entry: the page's number and its thumbnail's Base64 text as written.
struct PageThumbnailText {
    std::int64_t pageNumber { 0 };
    std::string base64;
};
// The page thumbnails in xmp:PageInfo, in the order written; entries without a page number or an
// image are left out.
std::vector<PageThumbnailText> PageThumbnailsFromAuxilaryScanner(vs::Scanner* scanner);

// A size in points in the two measures a person reads: "595.3 x 841.9 pt (210 x 297 mm, A4)", the
// paper's name when it is one, in either orientation.
std::string pageSizeText(vs::Size size);
// "A4", "Letter landscape"...; empty when the size is no paper's.
std::string paperName(vs::Size size);

// "pageCount" (null when unknown) and "pageSizes" ([[width, height], ...] in points) for the facts.
void setPageFacts(vs::OrderedObject& object, std::optional<std::int64_t> count, std::vector<vs::Size> const& sizes);
