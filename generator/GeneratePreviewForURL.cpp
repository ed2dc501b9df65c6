// The preview request driver.
#include "GeneratePreviewForURL.h"
#include "DscComments.h"
#include "PageText.h"

#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/core/Bundle.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Screen.h"
#include "platform/core/TextEncoding.h"
#include "platform/graphics/Workspace.h"

using namespace vs;

PreviewAttachments::PreviewAttachments()
{
    names.reserve(10);
    records.reserve(10);
}

void PreviewAttachments::add(std::string name, std::string const& tiffData)
{
    names.push_back(std::move(name));
    records.push_back(attachmentRecord(tiffData));
}

Dictionary attachmentRecord(std::string const& tiffData)
{
    Dictionary record;
    record[kQLPreviewPropertyMIMETypeKey] = Value("image/tiff");
    record[kQLPreviewPropertyAttachmentDataKey] = Value(Data(tiffData.begin(), tiffData.end()));
    return record;
}

std::string localizedString(std::string const& english)
{
    auto bundle = Bundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(english, "", "") : english;
}

std::optional<std::string> iconAttachmentData(std::string const& path)
{
    auto icon = iconForFile(path);
    auto image = Image::withSize({ 48, 48 });
    if (!icon || !image)
        return std::nullopt;
    image->draw(*icon, { 0, 0, 48, 48 }, { 0, 0, icon->size().width, icon->size().height }, CompositingOperation::Copy, 1.0f);
    image->setScalesWhenResized(true);
    // A second representation at two pixels per point for HiDPI screens; the first stays 48 by 48.
    if (auto detail = Image::withSize({ 96, 96 })) {
        detail->draw(*icon, { 0, 0, 96, 96 }, { 0, 0, icon->size().width, icon->size().height }, CompositingOperation::Copy, 1.0f);
        detail->setSize({ 48, 48 });
        if (auto both = tiffRepresentationWithDetail(*image, *detail))
            return both;
    }
    return image->tiffRepresentation();
}

CGSize previewPictureBox(Rect screenFrame)
{
    return CGSize { static_cast<float>(double(screenFrame.width) * 0.9), static_cast<float>(double(screenFrame.height) * 0.9) };
}

std::optional<std::string> readTemplateText(std::string const& path)
{
    // Our template is UTF-8 (the page reaches the browser as UTF-8); a UTF-16 template says so by its BOM.
    auto bytes = readWholeFile(path, 16u << 20);
    if (!bytes)
        return std::nullopt;
    if (auto text = utf8FromUTF16(*bytes))
        return text;
    return bytes;
}

std::optional<std::string> readPreviewTemplate()
{
    auto bundle = Bundle::bundleWithIdentifier(VSGeneratorBundleIdentifier);
    if (!bundle)
        return std::nullopt;
    auto path = bundle->pathForResource("MainPreview", "html");
    if (!path)
        return std::nullopt;
    return readTemplateText(*path);
}

std::optional<PreviewContent> makePreviewContent(CFURLRef url, CFStringRef contentTypeUTI, CFDictionaryRef options)
{
    if (!VSShouldProcessUTI(contentTypeUTI))
        return std::nullopt;
    Dictionary settings = VSUserDefaults();
    auto setting = [&settings](char const* key) -> Value const& {
        static Value const none;
        auto const* value = find(settings, key);
        return value ? *value : none;
    };
    float thresholdMegabytes = setting(preferEmbeddedPreviewForPreviewFileSizeThreshold).floatValue();

    CGSize box = previewPictureBox(mainScreenFrame());
    std::uint64_t threshold = VSFileSizeThresholdFromMegabytes(thresholdMegabytes);
    // Everything the request renders and decodes shares one allowance of time and memory.
    double scale = mainScreenBackingScaleFactor();
    RequestBudget budget(double(box.width) * double(box.height) * scale * scale);

    // A document the PDF engine draws also gives its pages, drawn for the page strip in the same run.
    std::optional<PDFPages> drawnPages;
    ImagePtr picture;
    {
        PDFPagesRequest pagesRequest(maximumStripPages, RenderBox { pageStripBox, pageStripBox, scale });
        picture = VSImageFromInfo(url, contentTypeUTI, options, box.width, box.height, threshold, true);
        drawnPages = pagesRequest.pages();
    }

    std::string path = url ? url->path : std::string();
    bool showFonts = setting(showFontsInPreview).boolValue();
    bool showImages = setting(showImageLinksInPreview).boolValue();
    bool showColors = setting(showColorSwatchesInPreview).boolValue();

    PreviewContent content;
    // The picture has the device pixels of the screen it is shown on (its TIFF says how many per point).
    std::optional<std::string> pictureData = picture ? picture->tiffRepresentation(scale) : std::nullopt;
    std::optional<std::string> iconData = iconAttachmentData(path);
    if (pictureData)
        content.attachments.add("Preview.tiff", *pictureData);
    if (iconData)
        content.attachments.add("Icon.tiff", *iconData);

    content.page = readPreviewTemplate();
    // Without a template every marker step below finds nothing to change.
    std::string page = content.page.value_or(std::string());

    FileHandle fileHandle = FileHandle::forReadingAtPath(path);
    std::unique_ptr<Scanner> metadataScanner = AuxilaryScannerFromFileHandle(fileHandle, contentTypeUTI);
    // What the metadata has no element of, a PostScript document's comments may list.
    std::optional<DscComments> comments;
    if (showFonts || showImages || showColors)
        comments = DscCommentsFromFileHandle(fileHandle, contentTypeUTI);
    DscComments const* dsc = comments ? &*comments : nullptr;
    std::optional<RecordList> fonts, faces, images, swatches;
    if (showFonts) {
        fonts = FontsWithDscFallback(ParseFontsFromAuxilaryScanner(metadataScanner.get()), metadataScanner.get(), dsc);
        if (fonts)
            faces = FontsWithDscFallback(
                ParseFontFacesFromAuxilaryScanner(metadataScanner.get()), metadataScanner.get(), dsc);
        // Without a font list in the metadata, the fonts the PDF engine found drawing the pages.
        if (!fonts && drawnPages && !drawnPages->fonts.empty()) {
            fonts = FontRecordsFromPDFFonts(drawnPages->fonts, true);
            faces = FontRecordsFromPDFFonts(drawnPages->fonts, false);
        }
    }
    if (showImages)
        images
            = ImagesWithDscFallback(ParseImagesFromAuxilaryScanner(metadataScanner.get()), metadataScanner.get(), dsc);
    if (showColors)
        swatches = SwatchesWithDscFallback(
            ParseColorsFromAuxilaryScanner(metadataScanner.get(), contentTypeUTI), metadataScanner.get(), dsc);
    auto strip = pageStripOf(drawnPages, metadataScanner.get(), VSutiIsInDesign(contentTypeUTI) || VSutiIsInDesignINX(contentTypeUTI), scale);
    drawnPages.reset();

    // Every marker only the template holds is filled while the page is still the template alone: a
    // marker is found wherever its text stands, and a name in the document may spell one.
    fillDateVersionAndUpdateMarkers(page, path);
    fillDoubleClickMarkers(page, settings);
    fillPictureMarker(page, picture.get());
    fillPageStrip(page, strip, content.attachments, scale);
    fillSectionSwitches(page, settings, fonts ? &*fonts : nullptr, images ? &*images : nullptr, swatches ? &*swatches : nullptr);
    // The font rows tell the faces' count; without rows there is none to tell.
    if (!fonts || fonts->empty())
        replaceMarker(page, "/*vs_fontFaces*/", "");

    // Then the file's name and address and the document's rows.
    fillFileNameKindAndSizeMarkers(page, path);
    fillFileURLMarker(page, path);
    Scanner templateScanner(page);
    if (fonts)
        buildFontRows(page, templateScanner, *fonts, settings, faces ? &*faces : nullptr);
    if (images)
        buildImageRows(page, templateScanner, *images, content.attachments, path);
    if (swatches)
        buildColorRows(page, templateScanner, *swatches, content.attachments);

    if (content.page)
        content.page = std::move(page);
    return content;
}

OSStatus GeneratePreviewForURL(void*, QLPreviewRequestRef preview, CFURLRef url, CFStringRef contentTypeUTI, CFDictionaryRef options)
{
    try {
        auto content = makePreviewContent(url, contentTypeUTI, options);
        if (!content)
            return 0;
        Dictionary attachments;
        for (std::size_t index = 0; index < content->attachments.names.size(); ++index)
            attachments[content->attachments.names[index]] = Value(content->attachments.records[index]);
        Dictionary properties;
        properties[kQLPreviewPropertyAttachmentsKey] = Value(std::move(attachments));
        std::string contentType = kUTTypeHTML;
        QLPreviewRequestSetDataRepresentation(preview, content->page ? &*content->page : nullptr, &contentType, properties);
    } catch (...) {
        // A request never fails towards Quick Look; out of memory simply means no preview.
    }
    return 0;
}

void CancelPreviewGeneration(void*, QLPreviewRequestRef)
{
}
