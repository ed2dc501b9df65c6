// Font, image-link and swatch rows of the page: each section's row block repeated per record.
//
// Every value of a record is XMP text from the document: its XML character references are decoded
// before it is shown or used as a path, and it is HTML-escaped where it enters the page, so that a
// document's text never becomes markup. The records themselves keep the values as read.
//
// Rows are built within what is left of the request's time: once it is spent, the remaining rows
// get a blank square where their icon or chip would be, and fonts are no longer looked up, so that a
// document of thousands of records after a picture that took all the time still ends at the deadline.
#include "GeneratePreviewForURL.h"
#include "NSScanner-PDFExtensions.h"
#include "PageText.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/core/Bundle.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/Workspace.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>

using namespace vs;

namespace {

struct RowSection {
    char const* openingTag;
    char const* closingTag;
};

constexpr RowSection fontSection { "<vs_fontRow>", "</vs_fontRow>" };
constexpr RowSection imageSection { "<vs_imageRow>", "</vs_imageRow>" };
constexpr RowSection colorSection { "<vs_colorRow>", "</vs_colorRow>" };

// The first block of the section in the template, as the page holds it; nothing when the template
// has no complete block or its pattern is empty.
std::optional<std::string> findRowBlock(Scanner& templateScanner, RowSection const& section)
{
    templateScanner.setScanLocation(0);
    std::string pattern;
    if (!scanPastString(templateScanner, section.openingTag, nullptr, false)
        || !templateScanner.scanUpToString(section.closingTag, &pattern)
        || !templateScanner.scanString(section.closingTag)
        || pattern.empty())
        return std::nullopt;
    return std::string(section.openingTag) + pattern + section.closingTag;
}

void placeRows(std::string& page, std::string const& block, std::string rows, RowSection const& section)
{
    replaceMarker(rows, section.openingTag, "");
    replaceMarker(rows, section.closingTag, "");
    replaceMarker(page, block, rows);
}

// A record's value as it may stand in the page: references decoded, then escaped.
std::string pageText(std::string const& value)
{
    return escapeHTML(decodeXMLReferences(value));
}

std::string pageTextFor(Dictionary const& record, char const* key)
{
    auto value = stringFor(record, key);
    return value ? pageText(*value) : std::string();
}

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Title of an icon whose record lacks the value that chose it.
constexpr char const* unknownTitle = "Unknown";

std::string fontTypeIconName(std::optional<std::string> const& fontType)
{
    if (fontType == "Type 1")
        return "fontTypeIcon16Type1";
    if (fontType == "TrueType")
        return "fontTypeIcon16TrueType";
    if (fontType == "Open Type" || fontType == "OpenTypeCFF")
        return "fontTypeIcon16OpenType";
    return "fontTypeIcon16Unknown";
}

std::string swatchTypeIconFile(std::optional<std::string> const& type)
{
    std::string lower = type ? lowercased(*type) : std::string();
    if (lower == "process")
        return "colorTypeIcon16PROCESS.png";
    if (lower == "global")
        return "colorTypeIcon16GLOBAL.png";
    if (lower == "spot")
        return "colorTypeIcon16SPOT.png";
    return "unknownIcon16.png";
}

std::string colorSpaceIconFile(std::optional<std::string> const& mode)
{
    std::string lower = mode ? lowercased(*mode) : std::string();
    if (lower == "rgb")
        return "colorSpaceIcon16RGB.png";
    if (lower == "cmyk")
        return "colorSpaceIcon16CMYK.png";
    if (lower == "gray")
        return "colorSpaceIcon16GRAY.png";
    if (lower == "lab")
        return "colorSpaceIcon16LAB.png";
    return "unknownIcon16.png";
}

std::string smallIconFragment(std::string const& file, std::optional<std::string> const& title)
{
    return "<img src=\"" + file + "\" width=\"16\" height=\"16\" border=\"0\" title=\""
        + (title ? pageText(*title) : std::string(unknownTitle)) + "\"/>";
}

std::string iconFragment(std::string const& source, Size size, std::string const& escapedTitle)
{
    return "<img src=\"" + source + "\" width=\"" + std::to_string(int(size.width)) + "\" height=\""
        + std::to_string(int(size.height)) + "\" border=\"0\" title=\"" + escapedTitle
        + "\"/><img src=\"spacer.png\" width=\"8\" height=\"8\"/>";
}

std::string attachmentIconFragment(char const* prefix, int index, Size size, std::string const& escapedTitle)
{
    return iconFragment("cid:" + std::string(prefix) + std::to_string(index) + ".tiff", size, escapedTitle);
}

// In place of an icon or chip once the request's time is spent: a blank square of the same size. The
// title stays, as the page's script compares it with the file name to mark a missing file.
std::string placeholderIconFragment(Size size, std::string const& escapedTitle)
{
    return iconFragment("spacer.png", size, escapedTitle);
}

bool requestTimeLeft() { return std::chrono::steady_clock::now() < requestDeadline(); }

ImagePtr bundleImage(char const* name)
{
    auto bundle = Bundle::bundleWithIdentifier(VSGeneratorBundleIdentifier);
    auto path = bundle ? bundle->pathForResource(name, "png") : std::nullopt;
    return path ? Image::fromPNGFile(*path) : nullptr;
}

// The bundle's fallback icon at 16 by 16 points; null when the bundle lacks it.
ImagePtr fallbackIcon()
{
    ImagePtr icon = bundleImage("unknownIcon16");
    if (icon) {
        icon->setScalesWhenResized(true);
        icon->setSize({ 16, 16 });
    }
    return icon;
}

// Row images carry a second representation at two pixels per point, which HiDPI screens show
// instead; the first one stays the image as the row names it.
constexpr float detailScale = 2;

// `source` drawn at detailScale pixels per point of `size`; null without a source.
ImagePtr detailedImage(ImagePtr const& source, Size size)
{
    if (!source)
        return nullptr;
    ImagePtr detail = Image::withSize({ size.width * detailScale, size.height * detailScale });
    if (!detail)
        return nullptr;
    detail->draw(*source, { 0, 0, size.width * detailScale, size.height * detailScale },
        { 0, 0, source->size().width, source->size().height }, CompositingOperation::Copy, 1.0f);
    detail->setSize(size);
    return detail;
}

// The fallback icon's own 2x drawing, when the bundle has one.
ImagePtr detailedFallbackIcon() { return detailedImage(bundleImage("unknownIcon16@2x"), { 16, 16 }); }

std::optional<std::string> tiffWithDetail(ImagePtr const& image, ImagePtr const& detail)
{
    if (!image)
        return std::nullopt;
    if (detail)
        if (auto both = tiffRepresentationWithDetail(*image, *detail))
            return both;
    return image->tiffRepresentation();
}

// The swatch chip: the colour wherever the mask is opaque, the background behind it. Without a
// mask the chip is a plain 16 by 16 square of the colour; without a background nothing is behind.
ImagePtr swatchChip(Color const& color, ImagePtr const& mask, ImagePtr const& background)
{
    Size size = mask ? mask->size() : Size { 16, 16 };
    ImagePtr chip = Image::withSize(size);
    if (!chip)
        return nullptr;
    Rect whole { 0, 0, size.width, size.height };
    if (mask) {
        chip->draw(*mask, whole, whole, CompositingOperation::SourceOver, 1.0f);
        chip->fill(whole, color, CompositingOperation::SourceIn);
    } else {
        chip->fill(whole, color, CompositingOperation::Copy);
    }
    if (background)
        chip->draw(*background, whole, whole, CompositingOperation::DestinationOver, 1.0f);
    return chip;
}

}

void buildFontRows(std::string& page, Scanner& templateScanner, RecordList const& fonts, Dictionary const& settings,
    RecordList const* faces)
{
    if (fonts.empty()) {
        replaceMarker(page, "/*vs_fontFaces*/", "");
        return;
    }
    auto block = findRowBlock(templateScanner, fontSection);
    if (!block)
        return;
    auto const* wysiwygSetting = find(settings, showWYSIWYGFontsInPreview);
    bool wysiwyg = wysiwygSetting && wysiwygSetting->boolValue();

    // Every face is looked up (each look-up lists the installed fonts; past the request's time a face
    // counts as installed, as a row then says nothing), and the faces not installed are kept by family.
    auto familyOf = [](Dictionary const& font) {
        return stringFor(font, "fontFamily").value_or(stringFor(font, "fontName").value_or(std::string()));
    };
    RecordList const& allFaces = faces ? *faces : fonts;
    std::map<std::string, std::vector<std::string>> missingByFamily;
    std::map<std::string, int> facesByFamily;
    std::vector<std::string> missingNames;
    for (auto const& face : allFaces) {
        ++facesByFamily[familyOf(face)];
        if (!requestTimeLeft() || VSFontIsInstalled(face))
            continue;
        std::string name = stringFor(face, "fontName").value_or(std::string());
        missingByFamily[familyOf(face)].push_back(name);
        missingNames.push_back(name);
    }
    std::string facesScript;
    if (faces) {
        facesScript = "fontFaces = { total: " + std::to_string(allFaces.size()) + ", missing: [";
        for (std::size_t index = 0; index < missingNames.size(); ++index)
            facesScript += (index ? ", '" : "'") + scriptStringText(decodeXMLReferences(missingNames[index])) + "'";
        facesScript += "] };";
    }
    replaceMarker(page, "/*vs_fontFaces*/", facesScript);

    std::string rows;
    for (auto const& font : fonts) {
        std::string row = *block;
        auto fontType = stringFor(font, "fontType");
        std::string fontName = pageTextFor(font, "fontName");
        std::string begin, end;
        if (wysiwyg) {
            begin = "<span title=\"" + fontName + "\"><font face=\"" + fontName + "\">";
            end = "</font></span>";
        }
        std::string icon = "<img src=\"" + fontTypeIconName(fontType) + ".png\" width=\"16\" height=\"16\" align=\"baseline\" title=\""
            + (fontType ? pageText(*fontType) : std::string(unknownTitle)) + "\"/><img src=\"spacer.png\" width=\"8\" height=\"8\"/>";
        replaceMarker(row, "<vs_fontRowIcon/>", icon);
        replaceMarker(row, "<vs_fontRowFamily/>", pageTextFor(font, "fontFamily"));
        replaceMarker(row, "<vs_fontRowName/>", fontName);
        replaceMarker(row, "<vs_fontWYSIWYGbegin/>", begin);
        replaceMarker(row, "<vs_fontWYSIWYGend/>", end);
        // A family of one face missing is "Not Installed"; of several, the row names those missing.
        // What fontconfig draws instead is named too: a printer must know both.
        std::string status;
        auto missing = missingByFamily.find(familyOf(font));
        if (missing != missingByFamily.end()) {
            int const count = facesByFamily[familyOf(font)];
            std::string note = escapeHTML(localizedString("Not Installed"));
            if (count > 1) {
                note = std::to_string(missing->second.size()) + " of " + std::to_string(count) + " faces not installed: ";
                for (std::size_t index = 0; index < missing->second.size(); ++index)
                    note += (index ? ", " : "") + pageText(missing->second[index]);
            }
            status = "<span class=\"missingNote\">" + note + "</span>";
            if (auto substitute = VSFontSubstitute(font))
                status += "<span class=\"substituteNote\">substituted by " + escapeHTML(*substitute) + "</span>";
        }
        replaceMarker(row, "<vs_fontRowStatus/>", status);
        rows += row;
    }
    placeRows(page, *block, std::move(rows), fontSection);
}

void buildImageRows(std::string& page, Scanner& templateScanner, RecordList const& images,
    PreviewAttachments& attachments, std::string const& documentPath)
{
    if (images.empty())
        return;
    auto block = findRowBlock(templateScanner, imageSection);
    if (!block)
        return;

    // Finished icons by the type of file they stand for (empty for a missing file): thousands of links
    // of a few types cost a few theme look-ups and drawings, not one each.
    struct RowIcon {
        std::optional<std::string> tiff;
        Size size;
    };
    std::map<std::string, RowIcon> iconsByType;
    auto rowIcon = [&iconsByType](std::optional<std::string> const& foundPath) -> RowIcon const& {
        std::string type = foundPath ? iconTypeForFile(*foundPath) : std::string();
        auto known = iconsByType.find(type);
        if (known != iconsByType.end())
            return known->second;
        ImagePtr icon = foundPath ? iconForType(type) : nullptr;
        ImagePtr detail;
        if (icon) {
            icon->setScalesWhenResized(true);
            icon->setSize({ 16, 16 });
            detail = detailedImage(icon, { 16, 16 });
        } else {
            icon = fallbackIcon();
            detail = detailedFallbackIcon();
        }
        RowIcon made { tiffWithDetail(icon, detail), icon ? icon->size() : Size { 16, 16 } };
        return iconsByType.emplace(std::move(type), std::move(made)).first->second;
    };

    std::string rows;
    int imageIndex = 0;
    for (auto const& image : images) {
        std::string row = *block;
        // The path as a file path: its references decoded, so "R&amp;D.psd" is found as "R&D.psd".
        std::string recordedPath = decodeXMLReferences(stringFor(image, "imagePath").value_or(std::string()));
        auto found = VSLinkedFile(recordedPath, documentPath);
        auto const& foundPath = found.path;
        replaceMarker(row, "<vs_imageRowName/>",
            pageTextFor(image, "imageName")
                + (found.nameDiffersInCase ? "<span class=\"caseNote\">name differs in case</span>" : ""));
        // The path column says where the file is; the path the document recorded stays its tooltip.
        replaceMarker(row, "<vs_imageRowPath/>",
            foundPath && *foundPath != recordedPath ? escapeHTML(*foundPath) : pageTextFor(image, "imagePath"));
        replaceMarker(row, "<vs_imageRowRecordedPath/>", pageTextFor(image, "imagePath"));
        std::string title = foundPath ? lastPathComponent(*foundPath) : localizedString("File Missing");
        if (!requestTimeLeft()) {
            replaceMarker(row, "<vs_imageRowIcon/>", placeholderIconFragment({ 16, 16 }, escapeHTML(title)));
        } else if (auto const& icon = rowIcon(foundPath); icon.tiff) {
            attachments.add("vs_imageIcon" + std::to_string(imageIndex) + ".tiff", *icon.tiff);
            replaceMarker(row, "<vs_imageRowIcon/>", attachmentIconFragment("vs_imageIcon", imageIndex, icon.size, escapeHTML(title)));
            ++imageIndex;
        }
        rows += row;
    }
    placeRows(page, *block, std::move(rows), imageSection);
}

void buildColorRows(std::string& page, Scanner& templateScanner, RecordList const& swatches, PreviewAttachments& attachments)
{
    if (swatches.empty())
        return;
    auto block = findRowBlock(templateScanner, colorSection);
    if (!block)
        return;
    ImagePtr mask = bundleImage("swatchForegroundMask");
    ImagePtr background = bundleImage("swatchBackground");
    // The 2x chip is drawn from the 2x mask and background, when the bundle has both.
    ImagePtr detailedMask = bundleImage("swatchForegroundMask@2x");
    ImagePtr detailedBackground = bundleImage("swatchBackground@2x");

    std::string rows;
    int swatchIndex = 0;
    for (auto const& swatch : swatches) {
        std::string row = *block;
        replaceMarker(row, "<vs_colorRowName/>", pageTextFor(swatch, "swatchName"));

        ImagePtr chip, detail;
        if (!requestTimeLeft()) {
            replaceMarker(row, "<vs_colorRowIcon/>",
                placeholderIconFragment(mask ? mask->size() : Size { 16, 16 }, escapeHTML(ColorDescriptionFromSwatchInfo(swatch))));
        } else if (auto color = ColorFromSwatchInfo(swatch)) {
            chip = swatchChip(*color, mask, background);
            if (chip && mask && detailedMask && detailedBackground
                && detailedMask->size() == Size { mask->size().width * detailScale, mask->size().height * detailScale }) {
                detail = swatchChip(*color, detailedMask, detailedBackground);
                if (detail)
                    detail->setSize(chip->size());
            }
        } else {
            chip = fallbackIcon();
            detail = detailedFallbackIcon();
        }
        auto tiff = tiffWithDetail(chip, detail);
        if (tiff) {
            attachments.add("vs_colorIcon" + std::to_string(swatchIndex) + ".tiff", *tiff);
            replaceMarker(row, "<vs_colorRowIcon/>",
                attachmentIconFragment("vs_colorIcon", swatchIndex, chip->size(), escapeHTML(ColorDescriptionFromSwatchInfo(swatch))));
        }

        replaceMarker(row, "<vs_colorRowColorTypeIcon/>", smallIconFragment(swatchTypeIconFile(stringFor(swatch, "type")), stringFor(swatch, "type")));
        replaceMarker(row, "<vs_colorRowIndex/>", "vs_colorRowIndex" + std::to_string(swatchIndex));
        replaceMarker(row, "<vs_colorRowSegmentType/>", "vs_segment" + pageTextFor(swatch, "segment"));
        replaceMarker(row, "<vs_colorRowColorSpaceIcon/>", smallIconFragment(colorSpaceIconFile(stringFor(swatch, "mode")), stringFor(swatch, "mode")));
        rows += row;
        ++swatchIndex;
    }
    placeRows(page, *block, std::move(rows), colorSection);
}
