// Preview folders for the browser tests: the bundle's template filled with hand-made font, image-link
// and swatch records, written by the host's preview writer. With VISTREL_BROWSER_FIXTURES set, the
// folders are kept there for scripts/test-browser.sh; otherwise they go to a temporary folder.
#include "GeneratePreviewForURL.h"
#include "PageText.h"
#include "host/shared/PreviewWriter.h"
#include "VistrelUtilities.h"

#include "support/InstalledFont.h"

#include "platform/core/Bundle.h"
#include "platform/graphics/Workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vs;
namespace fs = std::filesystem;

namespace {

// The order matters: main indexes its pictures array with int(scenario.picture), so Poster picks
// poster(), Blank picks blankPage() and None picks the null entry.
enum class Picture { Poster, Blank, None };

// One preview folder to write. A list left as nullopt keeps that section out of pageFor's row
// building, while an empty list is still handed over. The scenarios table fills these fields in
// declaration order and leaves trailing ones at their defaults.
struct Scenario {
    std::string name;
    Dictionary settings;
    std::optional<RecordList> fonts;
    std::optional<RecordList> images;
    std::optional<RecordList> swatches;
    Picture picture = Picture::Poster;
    bool singleFile = false;
    // Every face the document lists, where the font rows keep one per family.
    std::optional<RecordList> faces = std::nullopt;
};

// The keys are the field names the row builders read, such as fontName, imagePath or swatchName.
Dictionary record(std::initializer_list<std::pair<std::string const, Value>> entries) { return Dictionary(entries); }

// Starts from VSDefaults so every setting not named here keeps its default; only the double-click
// warning, the swatch mode and the image background differ between scenarios.
Dictionary settingsWith(bool warn, int swatchMode, char const* background)
{
    Dictionary settings = VSDefaults();
    settings[warnAboutDoubleClicksInPreview] = Value(warn);
    settings[illustratorColorSwatchModeInPreview] = Value(swatchMode);
    settings[imageBackgroundColorName] = Value(background);
    return settings;
}

// The settings that leave the linked images out of the page.
Dictionary withLinksHidden(Dictionary settings)
{
    settings[showImageLinksInPreview] = Value(false);
    return settings;
}

// The second and third records carry markup, a quote and text already escaped as entities; main
// checks that the script text never reaches the page unescaped.
RecordList fonts()
{
    return { record({ { "fontName", "MyriadPro-Regular" }, { "fontFamily", "Myriad Pro" }, { "fontType", "OpenTypeCFF" } }),
        record({ { "fontName", "<script>window.injected=1</script>" }, { "fontFamily", "Quote \" & Co" }, { "fontType", "TrueType" } }),
        record({ { "fontName", "DejaVuSerif-Bold" }, { "fontFamily", "R&amp;D Serif &#233;dition" }, { "fontType", "Type 1" } }) };
}

// The first name is already XML-escaped and its path is the file main writes under links; only
// that first path points at a file the test creates.
RecordList images(std::string const& existingXMLPath)
{
    return { record({ { "imageName", "R&amp;D Logo.psd" }, { "imagePath", existingXMLPath } }),
        record({ { "imageName", "Product Shot.tif" }, { "imagePath", "/Volumes/Studio/Links/Product Shot.tif" } }) };
}

// Five swatches across RGB, CMYK and GRAY, one name with markup, and two incomplete ones: Paper
// gives only cyan, and Mystery is HSB with no type and no components.
RecordList colorSwatches()
{
    return { record({ { "swatchName", "Warm Orange" }, { "segment", "Color" }, { "mode", "RGB" }, { "type", "PROCESS" }, { "red", 246 },
                 { "green", 138 }, { "blue", 30 } }),
        record({ { "swatchName", "Sky <b>Blue</b>" }, { "segment", "Color" }, { "mode", "CMYK" }, { "type", "GLOBAL" }, { "cyan", 72.5f },
            { "magenta", 18.0f }, { "yellow", 0.0f }, { "black", 0.0f } }),
        record({ { "swatchName", "Mid Grey" }, { "segment", "Color" }, { "mode", "GRAY" }, { "type", "PROCESS" }, { "gray", 128 } }),
        record({ { "swatchName", "Paper" }, { "segment", "Color" }, { "mode", "CMYK" }, { "type", "PROCESS" }, { "cyan", 0.0f } }),
        record({ { "swatchName", "Mystery" }, { "segment", "Color" }, { "mode", "HSB" } }) };
}

// Four process plates, then a LAB spot colour in the PlateAndColor segment, then the five colour
// swatches appended, giving ten records in that order.
RecordList plateSwatches()
{
    RecordList list;
    struct {
        char const* name;
        float cyan, magenta, yellow, black;
    } const plates[] = { { "Cyan", 100, 0, 0, 0 }, { "Magenta", 0, 100, 0, 0 }, { "Yellow", 0, 0, 100, 0 }, { "Black", 0, 0, 0, 100 } };
    for (auto const& plate : plates)
        list.push_back(record({ { "swatchName", plate.name }, { "segment", "Plate" }, { "mode", "CMYK" }, { "type", "PROCESS" },
            { "cyan", plate.cyan }, { "magenta", plate.magenta }, { "yellow", plate.yellow }, { "black", plate.black } }));
    list.push_back(record({ { "swatchName", "PANTONE 021 C" }, { "segment", "PlateAndColor" }, { "mode", "LAB" }, { "type", "SPOT" },
        { "tint", "100.000000" }, { "L", 64.0f }, { "A", 59 }, { "B", 84 } }));
    for (auto const& swatch : colorSwatches())
        list.push_back(swatch);
    return list;
}

// Returns null if the image cannot be made; main asserts it is not.
ImagePtr blankPage()
{
    // An empty document: one white page.
    auto picture = Image::withSize({ 420, 595 });
    if (picture)
        picture->fill({ 0, 0, 420, 595 }, Color::deviceWhite(1, 1), CompositingOperation::Copy);
    return picture;
}

ImagePtr poster()
{
    // A stand-in for the document's picture: a poster-like layout in a few flat colours.
    auto picture = Image::withSize({ 720, 480 });
    if (!picture)
        return nullptr;
    picture->fill({ 0, 0, 720, 480 }, Color::deviceRGB(0.97f, 0.95f, 0.9f, 1), CompositingOperation::Copy);
    picture->fill({ 40, 40, 640, 250 }, Color::deviceCMYK(0, 0.6f, 0.95f, 0, 1), CompositingOperation::SourceOver);
    picture->fill({ 40, 310, 300, 40 }, Color::deviceCMYK(0.9f, 0.7f, 0, 0.1f, 1), CompositingOperation::SourceOver);
    picture->fill({ 40, 370, 460, 18 }, Color::deviceWhite(0.35f, 1), CompositingOperation::SourceOver);
    picture->fill({ 40, 400, 380, 18 }, Color::deviceWhite(0.55f, 1), CompositingOperation::SourceOver);
    picture->fill({ 560, 310, 120, 120 }, Color::deviceRGB(0.2f, 0.6f, 0.35f, 0.85f), CompositingOperation::SourceOver);
    return picture;
}

// Fills the fixed markers first, then builds one Scanner over the page and shares it among the
// three row builders. Without a font list the font-face marker is emptied. fillSectionSwitches is
// given null for each absent list. If the template cannot be read, an empty page is returned after
// a failed expectation.
std::string pageFor(Scenario const& scenario, std::string const& documentPath, Image const* picture, PreviewAttachments& attachments)
{
    auto page = readPreviewTemplate();
    EXPECT_TRUE(page);
    if (!page)
        return {};
    fillFileNameKindAndSizeMarkers(*page, documentPath);
    fillFileURLMarker(*page, documentPath);
    fillDateVersionAndUpdateMarkers(*page, documentPath);
    fillDoubleClickMarkers(*page, scenario.settings);
    fillPictureMarker(*page, picture);
    Scanner templateScanner(*page);
    if (scenario.fonts)
        buildFontRows(*page, templateScanner, *scenario.fonts, scenario.settings, scenario.faces ? &*scenario.faces : nullptr);
    else
        replaceMarker(*page, "/*vs_fontFaces*/", "");
    if (scenario.images)
        buildImageRows(*page, templateScanner, *scenario.images, attachments, documentPath);
    if (scenario.swatches)
        buildColorRows(*page, templateScanner, *scenario.swatches, attachments);
    fillSectionSwitches(*page, scenario.settings, scenario.fonts ? &*scenario.fonts : nullptr,
        scenario.images ? &*scenario.images : nullptr, scenario.swatches ? &*scenario.swatches : nullptr);
    return *page;
}

}

TEST(BrowserFixture, WritesPreviewFoldersForTheBrowserTests)
{
    // Registered so that the preview writers below can find the built bundle.
    auto bundle = Bundle::bundleWithPath(std::string(VISTREL_BUILD_DIR) + "/Vistrel Pro.qlgenerator");
    ASSERT_TRUE(bundle);
    Bundle::registerLoadedBundle(bundle);

    char const* kept = std::getenv("VISTREL_BROWSER_FIXTURES");
    // A non-empty VISTREL_BROWSER_FIXTURES keeps the folders; otherwise they go to a temporary
    // folder named after the process id and are removed at the end.
    fs::path output = kept && *kept ? fs::path(kept) : fs::temp_directory_path() / ("vistrel-fixtures-" + std::to_string(::getpid()));
    fs::create_directories(output / "links");
    fs::path linked = output / "links" / "R&D Logo.psd";
    // Any content would do; the file has to exist so that the first image record links to a real
    // file.
    std::ofstream(linked) << "8BPS";
    std::string linkedXML = linked.string();
    // Only the first '&' is escaped, so "…/links/R&D Logo.psd" becomes "…/links/R&amp;D Logo.psd",
    // matching the already-escaped form of the image names.
    linkedXML.replace(linkedXML.find('&'), 1, "&amp;");

    // A preflight: a family with one installed face of three, Helvetica (which fontconfig draws with a
    // stand-in when it has one), a link whose file differs from it in case, and no swatch list at all.
    auto installed = test::anyInstalledFont();
    ASSERT_TRUE(installed);
    RecordList const preflightFonts { record({ { "fontName", installed->postScriptName }, { "fontFamily", installed->family } }),
        record({ { "fontName", "Helvetica" }, { "fontFamily", "Helvetica" } }) };
    // The installed face is listed with two invented faces of the same family, so that family has
    // one installed face out of three, followed by Helvetica.
    RecordList const preflightFaces { preflightFonts[0],
        record({ { "fontName", "VistrelNoSuch-VistrelHairline" }, { "fontFamily", installed->family } }),
        record({ { "fontName", "VistrelNoSuch-VistrelShadow" }, { "fontFamily", installed->family } }), preflightFonts[1] };
    // Name and path differ from the written file only in case and folder.
    RecordList const caseLinks { record({ { "imageName", "r&amp;d logo.PSD" }, { "imagePath", "/Volumes/Studio/links/r&amp;d logo.PSD" } }) };

    std::vector<Scenario> const scenarios = {
        { "preflight", settingsWith(true, 1, "White"), preflightFonts, caseLinks, std::nullopt, Picture::Poster, false, preflightFaces },
        { "plates", settingsWith(true, 1, "Gray"), fonts(), images(linkedXML), plateSwatches() },
        { "color-segment", withLinksHidden(settingsWith(true, 2, "None")), fonts(), std::nullopt, plateSwatches() },
        { "colors-only", settingsWith(false, 2, "Black"), RecordList { fonts()[0] }, std::nullopt, colorSwatches() },
        { "empty", settingsWith(true, 1, "White"), RecordList {}, RecordList {}, RecordList {} },
        { "blank", settingsWith(true, 1, "White"), RecordList {}, RecordList {}, RecordList {}, Picture::Blank },
        { "no-picture", settingsWith(true, 1, "Gray"), fonts(), std::nullopt, colorSwatches(), Picture::None },
        { "single", settingsWith(true, 1, "Gray"), fonts(), images(linkedXML), plateSwatches(), Picture::Poster, true },
    };
    // Same order as Picture; the null entry serves Picture::None.
    ImagePtr const pictures[] = { poster(), blankPage(), nullptr };
    ASSERT_TRUE(pictures[0] && pictures[1]);
    for (auto const& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        std::string documentPath = (output / (scenario.name + ".ai")).string();
        // A bare header is enough: the file only has to exist for the icon and the name, kind,
        // size and date markers.
        std::ofstream(documentPath) << "%PDF-1.4\n";
        auto icon = iconAttachmentData(documentPath);
        ASSERT_TRUE(icon);
        Image const* picture = pictures[int(scenario.picture)].get();
        PreviewAttachments attachments;
        // A Preview.tiff attachment is added only when the scenario has a picture; Icon.tiff is
        // always added.
        if (picture)
            attachments.add("Preview.tiff", *picture->tiffRepresentation());
        attachments.add("Icon.tiff", *icon);
        std::string page = pageFor(scenario, documentPath, picture, attachments);

        // Every script marker and the row markers of each listed section are filled; only the row ids
        // and segment classes keep the prefix. A section without records keeps its (hidden) pattern.
        for (char const* marker : { "/*vs_", "<vs_doubleClick" })
            EXPECT_EQ(page.find(marker), std::string::npos) << marker;
        std::pair<std::optional<RecordList> const*, char const*> const sections[] = { { &scenario.fonts, "<vs_font" },
            { &scenario.images, "<vs_image" }, { &scenario.swatches, "<vs_color" } };
        // Only non-empty lists must have replaced their row marker; an empty or absent section
        // keeps its pattern, so it is not checked.
        for (auto const& [list, marker] : sections) {
            if (*list && !(*list)->empty()) {
                EXPECT_EQ(page.find(marker), std::string::npos) << marker;
            }
        }
        // Guards the markup in the second font record.
        EXPECT_EQ(page.find("<script>window"), std::string::npos);

        // Shaped like a preview reply: HTML data plus an attachments dictionary keyed by
        // attachment name, in the order they were added.
        QLPreviewRequest request;
        request.hasData = true;
        request.data = page;
        request.contentType = kUTTypeHTML;
        Dictionary attached;
        for (std::size_t index = 0; index < attachments.names.size(); ++index)
            attached[attachments.names[index]] = Value(attachments.records[index]);
        request.properties[kQLPreviewPropertyAttachmentsKey] = Value(std::move(attached));
        std::string writtenOrError;
        // writtenOrError receives the written path on success and the error text on failure, which
        // is why it is streamed into the assertion.
        if (scenario.singleFile) {
            // In a folder of its own, so that the browser test sees it is the only file written.
            fs::path folder = output / (scenario.name + ".ai.single");
            ASSERT_TRUE(host::writeSingleFilePreview(request, *bundle, documentPath, folder.string(), writtenOrError)) << writtenOrError;
            EXPECT_EQ(writtenOrError, (folder / (scenario.name + ".ai.html")).string());
            continue;
        }
        // On success writtenOrError is the folder written, which must hold Preview.html and one
        // PNG per attachment, for example Icon.png.
        ASSERT_TRUE(host::writePreviewFolder(request, *bundle, documentPath, output.string(), writtenOrError)) << writtenOrError;
        EXPECT_TRUE(fs::exists(fs::path(writtenOrError) / "Preview.html"));
        for (auto const& name : attachments.names)
            EXPECT_TRUE(fs::exists(fs::path(writtenOrError) / (name + ".png"))) << name;
    }
    // Kept only when the variable named a folder; the temporary one is removed.
    if (!(kept && *kept))
        fs::remove_all(output);
}
