// Document picture selection: the first source that gives a picture for the document's type, then
// fitted into the preview box or laid over the thumbnail background colour.
#include "NSImage-AIPreviewExtensions.h"
#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/graphics/ImageIO.h"

#include <algorithm>

using namespace vs;

namespace {

constexpr std::uint64_t freehandImageOffset = 92;
constexpr std::size_t freehandImageLength = 786432;

ImagePtr renderDocument(std::string const& path)
{
    return imageWithContentsOfFile(path);
}

// The PDF marker, else the %AI7_Thumbnail comment, in the Illustrator text block.
ImagePtr imageFromIllustratorText(std::string block, std::string const& path, bool mayRender, std::string& source)
{
    Scanner scanner(std::move(block));
    if (mayRender) {
        std::string const marker = "%_1 /Bool (kAIParametersPDFCompatibility)";
        if (scanner.scanUpToString(marker) && scanner.scanString(marker)) {
            if (ImagePtr image = renderDocument(path)) {
                source = "render";
                return image;
            }
        }
    }
    scanner.setScanLocation(0);
    std::int32_t width = 0, height = 0, bitsPerPixel = 0;
    std::string hexText;
    if (!scanner.scanUpToString("%AI7_Thumbnail:") || !scanner.scanString("%AI7_Thumbnail:") || !scanner.scanInt(&width)
        || !scanner.scanInt(&height) || !scanner.scanInt(&bitsPerPixel) || !scanner.scanUpToString("Hex Bytes")
        || !scanner.scanString("Hex Bytes\r") || !scanner.scanUpToString("\r%%End", &hexText))
        return nullptr;
    ImagePtr image = imageWithThumbnailDataString(hexText, width, height, bitsPerPixel);
    if (image)
        source = "ai7-thumbnail";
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
    std::uint64_t fileSizeThreshold, bool preview, std::string* sourceName)
{
    std::string source;
    if (sourceName)
        sourceName->clear();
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

    ImagePtr image;
    if (illustrator) {
        if (mayRender && PDFCompatibleFromAuxiliaryScanner(scanner.get())) {
            image = renderDocument(path);
            source = "render";
        }
    } else if (inDesign || interchange) {
        // InDesign documents are never rendered whole.
    } else if (freehand) {
        fileHandle.seekToFileOffset(freehandImageOffset);
        image = imageWithData(fileHandle.readDataOfLength(freehandImageLength));
        source = "freehand-data";
    } else if (eps) {
        if (mayRender) {
            image = renderDocument(path);
            source = "render";
        }
    }

    if (!image && scanner) {
        image = PreviewImageFromAuxilaryScanner(scanner.get());
        source = "xmp-thumbnail";
    }

    if (!image && illustrator) {
        fileHandle.seekToFileOffset(0);
        image = imageFromIllustratorText(fileHandle.readDataOfLength(VSIllustratorTextBlockSize), path, mayRender, source);
    }

    if (!image) {
        image = imageWithResourceForkAtPath(path);
        source = "resource-fork";
        if (!image && illustrator) {
            image = renderDocument(path);
            source = "render-fallback";
        }
        if (!image)
            return nullptr;
    }

    if (preview)
        fitIntoBox(*image, maxWidth, maxHeight);
    else
        layOverBackground(*image);
    if (sourceName)
        *sourceName = source;
    return image;
}

ImagePtr VSImageFromInfo(CFURLRef url, CFStringRef contentTypeUTI, CFDictionaryRef options, float maxWidth, float maxHeight,
    std::uint64_t fileSizeThreshold, bool preview)
{
    return VSImageFromInfoWithSource(url, contentTypeUTI, options, maxWidth, maxHeight, fileSizeThreshold, preview, nullptr);
}
