// The preview request: the page from the template, its markers and rows, and its attachments.
#pragma once

#include "Vistrel.h"

#include "platform/graphics/Image.h"
#include "platform/graphics/Pdf.h"
#include "platform/core/QuickLook.h"
#include "platform/core/Scanner.h"
#include "platform/core/Value.h"

#include <optional>
#include <string>
#include <vector>

vs::OSStatus GeneratePreviewForURL(void* thisInterface, vs::QLPreviewRequestRef preview, vs::CFURLRef url,
    vs::CFStringRef contentTypeUTI, vs::CFDictionaryRef options);
void CancelPreviewGeneration(void* thisInterface, vs::QLPreviewRequestRef preview);

// The attachment names and records, in the order added (the n-th name names the n-th record).
struct PreviewAttachments {
    PreviewAttachments();
    void add(std::string name, std::string const& tiffData);
    std::vector<std::string> names;
    std::vector<vs::Dictionary> records;
};

// A record of MIME type "image/tiff" and the TIFF data.
vs::Dictionary attachmentRecord(std::string const& tiffData);

// What one preview request makes; page is absent when the template could not be read.
struct PreviewContent {
    std::optional<std::string> page;
    PreviewAttachments attachments;
};
// The request's work, up to handing the result over. Nothing when the gate refuses the type.
std::optional<PreviewContent> makePreviewContent(vs::CFURLRef url, vs::CFStringRef contentTypeUTI, vs::CFDictionaryRef options);

// The document's icon attachment: its workspace icon drawn at 48 by 48 points, as TIFF.
std::optional<std::string> iconAttachmentData(std::string const& path);

// The box a preview picture is fitted into: nine tenths of the screen in each dimension.
vs::CGSize previewPictureBox(vs::Rect screenFrame);

// The template, read from the generator bundle: UTF-16 when it starts with a byte-order mark, else UTF-8.
std::optional<std::string> readPreviewTemplate();
std::optional<std::string> readTemplateText(std::string const& path);

// File information markers: name, kind and size; then the dates, version and update link.
void fillFileNameKindAndSizeMarkers(std::string& page, std::string const& path);
void fillDateVersionAndUpdateMarkers(std::string& page, std::string const& path);
std::string _numberOfBytesToFileSizeString(std::uint64_t bytes);
// The document's file: address, for the page's Open link: "<vs_fileURL/>".
void fillFileURLMarker(std::string& page, std::string const& path);
std::string fileURLForPath(std::string const& path);

// Script switches: the double-click group and the section switches, filled before any document text
// or file name enters the page, so that none can be taken for a marker.
void fillDoubleClickMarkers(std::string& page, vs::Dictionary const& settings);
// Tells the page's script whether the picture is one flat colour (a blank page), "/*vs_pictureIsBlank*/",
// and its size in pixels for the summary line, "/*vs_pictureSize*/".
void fillPictureMarker(std::string& page, vs::Image const* picture);
// Text inside a single-quoted script string: a quote, a backslash or markup cannot end the string or
// the script element.
std::string scriptStringText(std::string const& text);
void fillSectionSwitches(std::string& page, vs::Dictionary const& settings, RecordList const* fonts,
    RecordList const* images, RecordList const* swatches);

// Rows: each section's block in the template repeated per record.
// faces: every face the document lists, where the rows keep one per family; a family's row says which
// of its faces are not installed, and the page's script gets the faces' count. Without it each row
// is its own face.
void buildFontRows(std::string& page, vs::Scanner& templateScanner, RecordList const& fonts, vs::Dictionary const& settings,
    RecordList const* faces = nullptr);
// A link whose file is not at its recorded path is looked for in the job folder beside documentPath
// (none when it is empty); the path column then shows where it was found.
void buildImageRows(std::string& page, vs::Scanner& templateScanner, RecordList const& images,
    PreviewAttachments& attachments, std::string const& documentPath = std::string());
void buildColorRows(std::string& page, vs::Scanner& templateScanner, RecordList const& swatches, PreviewAttachments& attachments);

// The page strip of a document of several pages: its page count and the pictures of its first pages
// (null where a page has none), fitted into pageStripBox points.
constexpr float pageStripBox = 160;
struct PageStrip {
    std::int64_t count { 0 };
    std::vector<vs::ImagePtr> pictures;
    std::vector<vs::Size> sizes; // in points, where the document gives them
};
// From the pages the PDF engine drew with the picture (at the strip's size already), else an InDesign
// document's page thumbnails, each drawn down to the strip's size at scale pixels per point as it is
// decoded; nothing for a document of fewer than two pages.
std::optional<PageStrip> pageStripOf(std::optional<vs::PDFPages> const& drawn, vs::Scanner* metadata, bool inDesign, double scale);
// "<vs_pageStripStyle/>" and "<vs_pageStrip/>": the strip's style and section, an attachment
// "PageN.tiff" per page picture at scale pixels per point; both empty without a strip.
void fillPageStrip(std::string& page, std::optional<PageStrip> const& strip, PreviewAttachments& attachments, double scale);

// The main bundle's string table entry for an English text (the text itself without a translation).
std::string localizedString(std::string const& english);
