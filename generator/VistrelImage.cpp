// Document picture selection: the first source that gives a picture for the document's type, then
// fitted into the preview box or laid over the thumbnail background colour.
#include "NSImage-AIPreviewExtensions.h"
#include "PictureSources.h"
#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/core/DocumentTypes.h"
#include "platform/core/Screen.h"
#include "platform/graphics/ImageIO.h"

#include <algorithm>

using namespace vs;

namespace {

constexpr std::uint64_t freehandImageOffset = 92;
constexpr std::size_t freehandImageLength = 786432;

// The last resort renders whatever the size; a file larger than any real document is refused, since
// an engine may read all of it (a sparse file of many gigabytes reads as zeros for minutes).
constexpr std::uint64_t maximumRenderFallbackBytes = 2ull << 30;

// The document rendered whole, straight at the pixel size it will be shown at (see renderBox). A
// render that gives nothing is remembered: it, not a missing picture, is then why there is none.
ImagePtr renderDocument(std::string const& path, RenderBox box, bool& renderFailed)
{
    ImagePtr image = imageWithContentsOfFile(path, box);
    if (!image)
        renderFailed = true;
    return image;
}

std::string_view whyNoPicture(bool renderFailed)
{
    if (!renderFailed)
        return noEmbeddedPicture;
    return std::chrono::steady_clock::now() >= requestDeadline() ? engineOutOfTime : engineFailed;
}

// Where a rendered picture will be shown: the preview's box on the main screen at its scale, the
// thumbnail's maximum size, or (no box: the picture's facts only) a small check that it renders.
RenderBox renderBox(float maxWidth, float maxHeight, bool preview)
{
    if (maxWidth > 0 && maxHeight > 0)
        return RenderBox { maxWidth, maxHeight, preview ? mainScreenBackingScaleFactor() : 1.0 };
    constexpr float factsBox = 64;
    return RenderBox { factsBox, factsBox, 1.0 };
}

// Illustrator documents saved PDF-compatible are PDF files from their first byte; their metadata,
// which says so too, may lie beyond the part of the file that is searched for it.
bool startsAsPDF(std::string const& path)
{
    return startsWithPDFHeader(FileHandle::forReadingAtPath(path).readDataOfLength(pdfHeader.size()));
}

// The PDF marker, else the %AI7_Thumbnail comment, in the Illustrator text block.
ImagePtr imageFromIllustratorText(std::string block, std::string const& path, bool mayRender, RenderBox box,
    std::optional<PictureSource>& source, bool& renderFailed)
{
    Scanner scanner(std::move(block));
    if (mayRender) {
        std::string const marker = "%_1 /Bool (kAIParametersPDFCompatibility)";
        if (scanner.scanUpToString(marker) && scanner.scanString(marker)) {
            if (ImagePtr image = renderDocument(path, box, renderFailed)) {
                source = PictureSource::Render;
                return image;
            }
        }
    }
    scanner.setScanLocation(0);
    std::int32_t width = 0, height = 0, bitsPerPixel = 0;
    std::string hexText;
    // The data lines may end in CR, LF or CR LF: the scanner skips any of them before the data, and
    // the decoder drops those within it.
    if (!scanner.scanUpToString("%AI7_Thumbnail:") || !scanner.scanString("%AI7_Thumbnail:") || !scanner.scanInt(&width)
        || !scanner.scanInt(&height) || !scanner.scanInt(&bitsPerPixel) || !scanner.scanUpToString("Hex Bytes")
        || !scanner.scanString("Hex Bytes") || !scanner.scanUpToString("%%End", &hexText))
        return nullptr;
    ImagePtr image = imageWithThumbnailDataString(hexText, width, height, bitsPerPixel);
    if (image)
        source = PictureSource::Ai7Thumbnail;
    return image;
}

void layOverBackground(Image& image)
{
    Dictionary settings = VSUserDefaults();
    auto name = stringFor(settings, imageBackgroundColorName);
    if (name && *name == imageBackgroundColorNameNone)
        return;
    float level = 1.0f;
    if (name && *name == imageBackgroundColorNameGray)
        level = 0.5f;
    else if (name && *name == imageBackgroundColorNameBlack)
        level = 0.0f;
    Size size = image.size();
    image.fill(Rect { 0, 0, size.width, size.height }, Color::deviceRGB(level, level, level, 1.0f), CompositingOperation::DestinationOver);
}

void fitIntoBox(Image& image, float maxWidth, float maxHeight)
{
    if (!(maxWidth > 0) || !(maxHeight > 0))
        return;
    Size size = image.size();
    if (size.width == maxWidth && size.height == maxHeight)
        return;
    float widthScale = maxWidth / size.width, heightScale = maxHeight / size.height;
    float scale = float(std::min(double(widthScale), double(heightScale)));
    image.setScalesWhenResized(true);
    image.setSize(Size { scale * size.width, scale * size.height });
}

}

ImagePtr VSImageFromInfoWithSource(CFURLRef url, CFStringRef contentTypeUTI, CFDictionaryRef, float maxWidth, float maxHeight,
    std::uint64_t fileSizeThreshold, bool preview, PictureChoice* choice)
{
    std::optional<PictureSource> source;
    bool renderFailed = false;
    if (choice)
        *choice = PictureChoice { std::nullopt, noEmbeddedPicture };
    if (!url)
        return nullptr;
    std::string const& path = url->path;
    FileHandle fileHandle = FileHandle::forReadingAtPath(path);

    bool illustrator = VSutiIsIllustrator(contentTypeUTI);
    bool inDesign = VSutiIsInDesign(contentTypeUTI), interchange = VSutiIsInDesignINX(contentTypeUTI);
    bool eps = VSutiIsEPS(contentTypeUTI), freehand = VSutiIsFreehand(contentTypeUTI);
    std::unique_ptr<Scanner> scanner;
    if (illustrator || inDesign || interchange || eps)
        scanner = AuxilaryScannerFromFileHandle(fileHandle, contentTypeUTI);

    auto attributes = fileAttributesAtPath(path, true);
    std::uint64_t fileSize = attributes ? attributes->fileSize : 0;
    bool mayRender = fileSize <= fileSizeThreshold; // a file exactly at the threshold is still rendered
    RenderBox box = renderBox(maxWidth, maxHeight, preview);

    ImagePtr image;
    if (illustrator) {
        if (mayRender && (PDFCompatibleFromAuxiliaryScanner(scanner.get()) || startsAsPDF(path))) {
            image = renderDocument(path, box, renderFailed);
            source = PictureSource::Render;
        }
    } else if (inDesign || interchange) {
        // InDesign documents are never rendered whole.
    } else if (freehand) {
        fileHandle.seekToFileOffset(freehandImageOffset);
        image = imageWithData(fileHandle.readDataOfLength(freehandImageLength));
        source = PictureSource::FreehandData;
    } else if (eps) {
        if (mayRender) {
            image = renderDocument(path, box, renderFailed);
            source = PictureSource::Render;
        }
    }

    if (!image && scanner) {
        image = PreviewImageFromAuxilaryScanner(scanner.get());
        source = PictureSource::XmpThumbnail;
    }

    if (!image && illustrator) {
        fileHandle.seekToFileOffset(0);
        image = imageFromIllustratorText(fileHandle.readDataOfLength(VSIllustratorTextBlockSize), path, mayRender, box, source, renderFailed);
    }

    if (!image) {
        image = imageWithResourceForkAtPath(path);
        source = PictureSource::ResourceFork;
        if (!image && eps) {
            // The same kind of preview a Mac EPS keeps in its resource fork, in a DOS EPS's header.
            image = imageWithDOSEPSPreviewAtPath(path);
            source = PictureSource::EpsPreview;
        }
        if (!image && illustrator && fileSize <= maximumRenderFallbackBytes) {
            image = renderDocument(path, box, renderFailed);
            source = PictureSource::RenderFallback;
        }
        if (!image) {
            if (choice)
                choice->error = whyNoPicture(renderFailed);
            return nullptr;
        }
    }

    if (preview) {
        fitIntoBox(*image, maxWidth, maxHeight);
    } else {
        // A vector picture was drawn for the thumbnail's size and takes that size (an embedded
        // raster keeps its own: it is never enlarged).
        if (image->isVector())
            fitIntoBox(*image, maxWidth, maxHeight);
        layOverBackground(*image);
    }
    if (choice)
        *choice = PictureChoice { source, {} };
    return image;
}

ImagePtr VSImageFromInfo(CFURLRef url, CFStringRef contentTypeUTI, CFDictionaryRef options, float maxWidth, float maxHeight,
    std::uint64_t fileSizeThreshold, bool preview)
{
    return VSImageFromInfoWithSource(url, contentTypeUTI, options, maxWidth, maxHeight, fileSizeThreshold, preview, nullptr);
}
