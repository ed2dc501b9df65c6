// Font, image-link and swatch rows: row blocks repeated per record, their icons and chips attached,
// and document text kept as text.
#include "GeneratePreviewForURL.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/core/Bundle.h"
#include "platform/graphics/Workspace.h"
#include "support/TestEnvironment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

using namespace vs;
namespace fs = std::filesystem;

namespace {

std::string const builtBundlePath = std::string(VISTREL_BUILD_DIR) + "/Vistrel Pro.qlgenerator";

void useBuiltBundle()
{
    auto bundle = Bundle::bundleWithPath(builtBundlePath);
    ASSERT_TRUE(bundle);
    Bundle::registerLoadedBundle(bundle);
}

std::size_t count(std::string const& text, std::string const& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

Dictionary record(std::initializer_list<std::pair<std::string const, Value>> entries) { return Dictionary(entries); }

// A folder removed at the end of the test.
struct TemporaryFolder {
    TemporaryFolder()
    {
        path = fs::temp_directory_path() / ("vistrel-rows-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(path);
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    std::string file(std::string const& name) const
    {
        std::ofstream(path / name) << "x";
        return (path / name).string();
    }
    fs::path path;
    static inline int serial = 0;
};

// A generator bundle without the fallback icon, registered in place of the built one.
struct BundleWithoutFallbackIcon {
    BundleWithoutFallbackIcon()
    {
        fs::create_directories(folder.path / "Contents" / "Resources");
        fs::copy_file(builtBundlePath + "/Contents/Info.plist", folder.path / "Contents" / "Info.plist");
        for (char const* kept : { "swatchForegroundMask.png", "swatchBackground.png" })
            fs::copy_file(builtBundlePath + "/Contents/Resources/" + kept, folder.path / "Contents" / "Resources" / kept);
        Bundle::registerLoadedBundle(Bundle::bundleWithPath(folder.path.string()));
    }
    ~BundleWithoutFallbackIcon() { useBuiltBundle(); }
    TemporaryFolder folder;
};

std::string const fontTemplate = "<table><vs_fontRow><tr><td><vs_fontRowIcon/><vs_fontWYSIWYGbegin/><vs_fontRowName/>"
                                 "<vs_fontWYSIWYGend/></td><td><vs_fontRowFamily/></td></tr></vs_fontRow></table>";
std::string const imageTemplate = "<table><vs_imageRow><tr><td><vs_imageRowIcon/><vs_imageRowName/></td>"
                                  "<td><vs_imageRowPath/></td></tr></vs_imageRow></table>";
std::string const colorTemplate = "<table><vs_colorRow><tr id=\"<vs_colorRowIndex/>\" class=\"<vs_colorRowSegmentType/>\">"
                                  "<td><vs_colorRowIcon/><vs_colorRowName/></td><td><vs_colorRowColorTypeIcon/>"
                                  "<vs_colorRowColorSpaceIcon/></td></tr></vs_colorRow></table>";

std::string fontPage(std::string page, RecordList const& fonts, bool wysiwyg)
{
    Dictionary settings { { showWYSIWYGFontsInPreview, Value(wysiwyg) } };
    Scanner scanner(page);
    buildFontRows(page, scanner, fonts, settings);
    return page;
}

std::string imagePage(std::string page, RecordList const& images, PreviewAttachments& attachments)
{
    Scanner scanner(page);
    buildImageRows(page, scanner, images, attachments);
    return page;
}

std::string colorPage(std::string page, RecordList const& swatches, PreviewAttachments& attachments)
{
    Scanner scanner(page);
    buildColorRows(page, scanner, swatches, attachments);
    return page;
}

}

TEST(PreviewRows, FontBlockBecomesOneRowPerFont)
{
    RecordList fonts { record({ { "fontName", "MyriadPro-Regular" }, { "fontFamily", "Myriad Pro" }, { "fontType", "OpenTypeCFF" } }),
        record({ { "fontName", "Courier" }, { "fontFamily", "Courier" }, { "fontType", "TRUETYPE" } }) };
    std::string page = fontPage(fontTemplate, fonts, false);
    EXPECT_EQ(page,
        "<table><tr><td><img src=\"fontTypeIcon16OpenType.png\" width=\"16\" height=\"16\" align=\"baseline\" title=\"OpenTypeCFF\"/>"
        "<img src=\"spacer.png\" width=\"8\" height=\"8\"/>MyriadPro-Regular</td><td>Myriad Pro</td></tr>"
        "<tr><td><img src=\"fontTypeIcon16Unknown.png\" width=\"16\" height=\"16\" align=\"baseline\" title=\"TRUETYPE\"/>"
        "<img src=\"spacer.png\" width=\"8\" height=\"8\"/>Courier</td><td>Courier</td></tr></table>");
}

TEST(PreviewRows, FontTypesChooseTheirIcons)
{
    struct {
        std::optional<char const*> type;
        char const* icon;
        char const* title;
    } const cases[] = { { "Type 1", "fontTypeIcon16Type1", "Type 1" }, { "TrueType", "fontTypeIcon16TrueType", "TrueType" },
        { "Open Type", "fontTypeIcon16OpenType", "Open Type" }, { "OpenTypeCFF", "fontTypeIcon16OpenType", "OpenTypeCFF" },
        { "type 1", "fontTypeIcon16Unknown", "type 1" }, { std::nullopt, "fontTypeIcon16Unknown", "Unknown" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.icon);
        Dictionary font { { "fontName", Value("A") } };
        if (c.type)
            font["fontType"] = Value(*c.type);
        std::string page = fontPage(fontTemplate, { font }, false);
        EXPECT_NE(page.find(std::string("src=\"") + c.icon + ".png\""), std::string::npos) << page;
        EXPECT_NE(page.find(std::string("title=\"") + c.title + "\""), std::string::npos) << page;
    }
}

TEST(PreviewRows, WYSIWYGSetsEachNameInItsFont)
{
    RecordList fonts { record({ { "fontName", "Futura-Bold" }, { "fontFamily", "Futura" }, { "fontType", "Type 1" } }) };
    std::string shown = fontPage(fontTemplate, fonts, true);
    EXPECT_NE(shown.find("<span title=\"Futura-Bold\"><font face=\"Futura-Bold\">Futura-Bold</font></span>"), std::string::npos) << shown;
    std::string plain = fontPage(fontTemplate, fonts, false);
    EXPECT_NE(plain.find("8\"/>Futura-Bold</td>"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("vs_fontWYSIWYG"), std::string::npos);
    EXPECT_EQ(plain.find("<font"), std::string::npos);
}

TEST(PreviewRows, PagesWithoutAUsableBlockStayAsTheyAre)
{
    RecordList fonts { record({ { "fontName", "Courier" } }) };
    std::string const templates[] = {
        "<p><vs_fontRowName/></p>",                              // markers outside a block
        "<vs_fontRow></vs_fontRow><vs_fontRowName/>",            // empty pattern
        "<vs_fontRow><vs_fontRowName/>",                         // no closing tag
        "<vs_fontRow>\n<td><vs_fontRowName/></td></vs_fontRow>", // the scanner skips the newline, so the block is not found again
    };
    for (auto const& original : templates) {
        SCOPED_TRACE(original);
        EXPECT_EQ(fontPage(original, fonts, true), original);
    }
    EXPECT_EQ(fontPage(fontTemplate, {}, true), fontTemplate);
    // A block whose tags are written in another case is found, and every copy of it is replaced.
    EXPECT_EQ(fontPage("<VS_FONTROW>[<vs_fontRowName/>]</Vs_FontRow>|<vs_fontRow>[<vs_fontRowName/>]</vs_fontRow>", fonts, false),
        "[Courier]|[Courier]");
}

TEST(PreviewRows, DocumentTextStaysText)
{
    RecordList fonts { record({ { "fontName", "<script>alert(\"x\")</script>" }, { "fontFamily", "R&amp;D &#233;dition" },
        { "fontType", "\"><b>" } }) };
    std::string page = fontPage(fontTemplate, fonts, true);
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
    EXPECT_NE(page.find("<font face=\"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;\">"), std::string::npos) << page;
    EXPECT_NE(page.find("title=\"&quot;&gt;&lt;b&gt;\""), std::string::npos) << page;
    // XML references are decoded once, then the text is escaped for the page.
    EXPECT_NE(page.find("<td>R&amp;D \xC3\xA9" "dition</td>"), std::string::npos) << page;

    RecordList swatches { record({ { "swatchName", "PANTONE <b>&amp;</b>" }, { "mode", "RGB\" onload=\"x" }, { "type", "SPOT" },
        { "segment", "Color\"><i" } }) };
    PreviewAttachments attachments;
    useBuiltBundle();
    std::string colors = colorPage(colorTemplate, swatches, attachments);
    EXPECT_EQ(colors.find("<b>"), std::string::npos) << colors;
    EXPECT_EQ(colors.find("\"><i"), std::string::npos) << colors;
    EXPECT_NE(colors.find("class=\"vs_segmentColor&quot;&gt;&lt;i\""), std::string::npos) << colors;
    EXPECT_NE(colors.find("PANTONE &lt;b&gt;&amp;&lt;/b&gt;"), std::string::npos) << colors;
    EXPECT_NE(colors.find("title=\"RGB&quot; onload=&quot;x\""), std::string::npos) << colors;
}

TEST(PreviewRows, ImageRowsShowTheirFileOrFileMissing)
{
    useBuiltBundle();
    TemporaryFolder folder;
    std::string existing = folder.file("R&D Logo.psd");
    std::string xmlPath = existing;
    xmlPath.replace(xmlPath.find('&'), 1, "&amp;");
    RecordList images { record({ { "imageName", "R&amp;D Logo.psd" }, { "imagePath", xmlPath } }),
        record({ { "imageName", "gone.tif" }, { "imagePath", "/nonexistent/gone.tif" } }) };
    PreviewAttachments attachments;
    std::string page = imagePage(imageTemplate, images, attachments);

    ASSERT_EQ(attachments.names, (std::vector<std::string> { "vs_imageIcon0.tiff", "vs_imageIcon1.tiff" }));
    EXPECT_NE(page.find("<img src=\"cid:vs_imageIcon0.tiff\" width=\"16\" height=\"16\" border=\"0\" title=\"R&amp;D Logo.psd\"/>"
                        "<img src=\"spacer.png\" width=\"8\" height=\"8\"/>R&amp;D Logo.psd</td>"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("<img src=\"cid:vs_imageIcon1.tiff\" width=\"16\" height=\"16\" border=\"0\" title=\"File Missing\"/>"),
        std::string::npos)
        << page;
    EXPECT_EQ(page.find("vs_imageRow"), std::string::npos);
    for (auto const& attached : attachments.records) {
        auto const* data = find(attached, kQLPreviewPropertyAttachmentDataKey);
        ASSERT_TRUE(data && data->data());
        auto icon = Image::fromTIFFData(std::string(data->data()->begin(), data->data()->end()));
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->pixelsWide(), 16);
        EXPECT_EQ(icon->pixelsHigh(), 16);
    }
}

TEST(PreviewRows, ImageWithoutAnIconLeavesAGapInNoNumber)
{
    TemporaryFolder files;
    RecordList images { record({ { "imageName", "a.psd" }, { "imagePath", files.file("a.psd") } }),
        record({ { "imageName", "missing.psd" }, { "imagePath", "/nonexistent/missing.psd" } }),
        record({ { "imageName", "c.psd" }, { "imagePath", files.file("c.psd") } }) };
    BundleWithoutFallbackIcon bundle;
    PreviewAttachments attachments;
    std::string page = imagePage(imageTemplate, images, attachments);
    EXPECT_EQ(attachments.names, (std::vector<std::string> { "vs_imageIcon0.tiff", "vs_imageIcon1.tiff" }));
    EXPECT_EQ(count(page, "cid:vs_imageIcon0.tiff"), 1u);
    EXPECT_EQ(count(page, "cid:vs_imageIcon1.tiff"), 1u);
    EXPECT_LT(page.find("missing.psd"), page.find("cid:vs_imageIcon1.tiff"));
    EXPECT_NE(page.find("<vs_imageRowIcon/>missing.psd"), std::string::npos) << page;
}

TEST(PreviewRows, SwatchRowsCarryIndexSegmentAndIcons)
{
    useBuiltBundle();
    RecordList swatches { record({ { "swatchName", "Cyan" }, { "segment", "Plate" }, { "mode", "CMYK" }, { "type", "PROCESS" },
                              { "cyan", 100.0f } }),
        record({ { "swatchName", "Orange" }, { "segment", "PlateAndColor" }, { "mode", "Lab" }, { "type", "Spot" } }),
        record({ { "swatchName", "Web Red" }, { "segment", "Color" }, { "mode", "RGB" }, { "type", "Global" }, { "red", 255 } }) };
    PreviewAttachments attachments;
    std::string page = colorPage(colorTemplate, swatches, attachments);

    EXPECT_EQ(attachments.names, (std::vector<std::string> { "vs_colorIcon0.tiff", "vs_colorIcon1.tiff", "vs_colorIcon2.tiff" }));
    for (char const* expected : {
             "<tr id=\"vs_colorRowIndex0\" class=\"vs_segmentPlate\">",
             "<tr id=\"vs_colorRowIndex1\" class=\"vs_segmentPlateAndColor\">",
             "<tr id=\"vs_colorRowIndex2\" class=\"vs_segmentColor\">",
             "<img src=\"cid:vs_colorIcon0.tiff\" width=\"24\" height=\"16\" border=\"0\" title=\"C=100%, M=0%, Y=0%, K=0%\"/>"
             "<img src=\"spacer.png\" width=\"8\" height=\"8\"/>Cyan</td>",
             // "Lab" is not a mode the colour functions know: the unknown icon and an empty description.
             "<img src=\"cid:vs_colorIcon1.tiff\" width=\"16\" height=\"16\" border=\"0\" title=\"\"/>",
             "<img src=\"colorTypeIcon16PROCESS.png\" width=\"16\" height=\"16\" border=\"0\" title=\"PROCESS\"/>",
             "<img src=\"colorTypeIcon16SPOT.png\" width=\"16\" height=\"16\" border=\"0\" title=\"Spot\"/>",
             "<img src=\"colorTypeIcon16GLOBAL.png\" width=\"16\" height=\"16\" border=\"0\" title=\"Global\"/>",
             "<img src=\"colorSpaceIcon16CMYK.png\" width=\"16\" height=\"16\" border=\"0\" title=\"CMYK\"/>",
             "<img src=\"colorSpaceIcon16LAB.png\" width=\"16\" height=\"16\" border=\"0\" title=\"Lab\"/>",
             "<img src=\"colorSpaceIcon16RGB.png\" width=\"16\" height=\"16\" border=\"0\" title=\"RGB\"/>",
         }) {
        EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    }
    EXPECT_EQ(page.find("vs_colorRow>"), std::string::npos);

    RecordList odd { record({ { "swatchName", "X" }, { "segment", "Color" }, { "type", "tint" } }) };
    PreviewAttachments more;
    std::string unknown = colorPage(colorTemplate, odd, more);
    EXPECT_NE(unknown.find("<img src=\"unknownIcon16.png\" width=\"16\" height=\"16\" border=\"0\" title=\"tint\"/>"), std::string::npos);
    EXPECT_NE(unknown.find("<img src=\"unknownIcon16.png\" width=\"16\" height=\"16\" border=\"0\" title=\"Unknown\"/>"), std::string::npos);
}

TEST(PreviewRows, SwatchIndexNeverSkipsThoughChipsMay)
{
    RecordList swatches { record({ { "swatchName", "A" }, { "segment", "Color" }, { "mode", "GRAY" }, { "gray", 255 } }),
        record({ { "swatchName", "B" }, { "segment", "Color" }, { "mode", "HSB" } }),
        record({ { "swatchName", "C" }, { "segment", "Color" }, { "mode", "RGB" }, { "blue", 255 } }) };
    BundleWithoutFallbackIcon bundle;
    PreviewAttachments attachments;
    std::string page = colorPage(colorTemplate, swatches, attachments);
    EXPECT_EQ(attachments.names, (std::vector<std::string> { "vs_colorIcon0.tiff", "vs_colorIcon2.tiff" }));
    for (char const* index : { "vs_colorRowIndex0", "vs_colorRowIndex1", "vs_colorRowIndex2" })
        EXPECT_EQ(count(page, index), 1u) << index;
    EXPECT_NE(page.find("<vs_colorRowIcon/>B</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("cid:vs_colorIcon2.tiff"), std::string::npos);
}

TEST(PreviewRows, ChipIsTheColourInsideTheMaskOverTheBackground)
{
    useBuiltBundle();
    auto mask = Image::fromPNGFile(builtBundlePath + "/Contents/Resources/swatchForegroundMask.png");
    auto background = Image::fromPNGFile(builtBundlePath + "/Contents/Resources/swatchBackground.png");
    ASSERT_TRUE(mask && background);

    RecordList swatches { record({ { "swatchName", "Red" }, { "segment", "Color" }, { "mode", "RGB" }, { "red", 255 } }),
        record({ { "swatchName", "Black" }, { "segment", "Color" }, { "mode", "GRAY" }, { "gray", 255 } }) };
    PreviewAttachments attachments;
    colorPage(colorTemplate, swatches, attachments);
    ASSERT_EQ(attachments.records.size(), 2u);

    auto pixel = [](Image const& image, int x, int y) {
        auto* surface = image.surface();
        auto const* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<std::uint32_t const*>(row)[x];
    };
    std::uint32_t const expectedCentres[] = { 0xFFFF0000, 0xFF000000 };
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        auto const* data = find(attachments.records[index], kQLPreviewPropertyAttachmentDataKey);
        auto chip = Image::fromTIFFData(std::string(data->data()->begin(), data->data()->end()));
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->size(), mask->size());
        int centreX = chip->pixelsWide() / 2, centreY = chip->pixelsHigh() / 2;
        EXPECT_EQ(pixel(*chip, centreX, centreY), expectedCentres[index]);
        // Where the mask is clear, the background shows.
        EXPECT_EQ(pixel(*mask, 0, 0) >> 24, 0u);
        EXPECT_EQ(pixel(*chip, 0, 0), pixel(*background, 0, 0));
    }
}

// Chips and link icons carry a second representation at two pixels per point, drawn from the bundle's
// 2x images, for HiDPI screens; the first stays the image that the row's width and height describe.
TEST(PreviewRows, ChipsAndLinkIconsCarryATwiceAsDetailedRepresentation)
{
    useBuiltBundle();
    TemporaryFolder folder;
    RecordList swatches { record({ { "swatchName", "Red" }, { "segment", "Color" }, { "mode", "RGB" }, { "red", 255 } }),
        record({ { "swatchName", "Odd" }, { "segment", "Color" }, { "mode", "HSB" } }) };
    RecordList images { record({ { "imageName", "a.psd" }, { "imagePath", folder.file("a.psd") } }),
        record({ { "imageName", "gone.tif" }, { "imagePath", "/nonexistent/gone.tif" } }) };
    PreviewAttachments attachments;
    colorPage(colorTemplate, swatches, attachments);
    imagePage(imageTemplate, images, attachments);
    ASSERT_EQ(attachments.names,
        (std::vector<std::string> { "vs_colorIcon0.tiff", "vs_colorIcon1.tiff", "vs_imageIcon0.tiff", "vs_imageIcon1.tiff" }));

    struct {
        int width, height;
    } const firstSizes[] = { { 24, 16 }, { 16, 16 }, { 16, 16 }, { 16, 16 } };
    for (std::size_t index = 0; index < attachments.records.size(); ++index) {
        SCOPED_TRACE(attachments.names[index]);
        auto const* data = find(attachments.records[index], kQLPreviewPropertyAttachmentDataKey);
        auto representations = imageRepresentationsFromTIFFData(std::string(data->data()->begin(), data->data()->end()));
        ASSERT_EQ(representations.size(), 2u);
        EXPECT_EQ(std::pair(representations[0].image->pixelsWide(), representations[0].image->pixelsHigh()),
            std::pair(firstSizes[index].width, firstSizes[index].height));
        EXPECT_DOUBLE_EQ(representations[0].pixelsPerPoint, 1);
        EXPECT_EQ(std::pair(representations[1].image->pixelsWide(), representations[1].image->pixelsHigh()),
            std::pair(firstSizes[index].width * 2, firstSizes[index].height * 2));
        EXPECT_DOUBLE_EQ(representations[1].pixelsPerPoint, 2);
    }
    // The 2x chip is the same colour inside the 2x mask.
    auto const* data = find(attachments.records[0], kQLPreviewPropertyAttachmentDataKey);
    auto detailed = imageRepresentationsFromTIFFData(std::string(data->data()->begin(), data->data()->end()))[1].image;
    auto* surface = detailed->surface();
    auto const* row = cairo_image_surface_get_data(surface) + 16 * cairo_image_surface_get_stride(surface);
    EXPECT_EQ(reinterpret_cast<std::uint32_t const*>(row)[24], 0xFFFF0000u);
}

// Rows are built within the request's time: while it lasts, links get their icons and swatches their
// chips; once it is spent, every row is still there, finished, with a blank square of the same size
// and the same title in its place, and fonts are no longer looked up.
TEST(PreviewRows, RowsPastTheRequestsTimeAreFinishedWithoutIconsOrChips)
{
    useBuiltBundle();
    TemporaryFolder folder;
    RecordList const images { record({ { "imageName", "a.psd" }, { "imagePath", folder.file("a.psd") } }),
        record({ { "imageName", "gone.tif" }, { "imagePath", "/nonexistent/gone.tif" } }) };
    RecordList const swatches { record({ { "swatchName", "Red" }, { "segment", "Color" }, { "mode", "RGB" }, { "type", "SPOT" }, { "red", 255 } }) };
    RecordList const fonts { record({ { "fontName", "VistrelNoSuchFace-Bold" }, { "fontFamily", "Vistrel No Such Family" } }) };
    struct Case {
        char const* name;
        std::chrono::milliseconds wallTime;
        std::vector<std::string> attachments;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    } const cases[] = {
        { "time left", std::chrono::seconds(60), { "vs_imageIcon0.tiff", "vs_imageIcon1.tiff", "vs_colorIcon0.tiff" },
            { "<img src=\"cid:vs_imageIcon0.tiff\" width=\"16\" height=\"16\" border=\"0\" title=\"a.psd\"/>",
                "<img src=\"cid:vs_imageIcon1.tiff\" width=\"16\" height=\"16\" border=\"0\" title=\"File Missing\"/>",
                "<img src=\"cid:vs_colorIcon0.tiff\" width=\"24\" height=\"16\" border=\"0\" title=\"R=255, G=0, B=0\"/>", "Not Installed" },
            { "src=\"spacer.png\" width=\"16\"", "src=\"spacer.png\" width=\"24\"" } },
        { "time spent", std::chrono::milliseconds(0), {},
            { "<img src=\"spacer.png\" width=\"16\" height=\"16\" border=\"0\" title=\"a.psd\"/><img src=\"spacer.png\" width=\"8\" height=\"8\"/>a.psd",
                "<img src=\"spacer.png\" width=\"16\" height=\"16\" border=\"0\" title=\"File Missing\"/><img src=\"spacer.png\" width=\"8\" height=\"8\"/>gone.tif",
                "<img src=\"spacer.png\" width=\"24\" height=\"16\" border=\"0\" title=\"R=255, G=0, B=0\"/><img src=\"spacer.png\" width=\"8\" height=\"8\"/>Red",
                // The swatch's kind comes from the bundle's files, which cost nothing.
                "<img src=\"colorTypeIcon16SPOT.png\"", "<img src=\"colorSpaceIcon16RGB.png\"", "VistrelNoSuchFace-Bold" },
            { "cid:", "Not Installed" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RequestBudget budget(0, c.wallTime);
        PreviewAttachments attachments;
        std::string page = imagePage(imageTemplate, images, attachments);
        page += colorPage(colorTemplate, swatches, attachments);
        page += fontPage("<table><vs_fontRow><tr><td><vs_fontRowName/><vs_fontRowStatus/></td></tr></vs_fontRow></table>", fonts, false);
        EXPECT_EQ(attachments.names, c.attachments);
        for (auto const& part : c.shown)
            EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
        for (auto const& part : c.notShown)
            EXPECT_EQ(page.find(part), std::string::npos) << part << "\n" << page;
        // Every row finished: no marker is left for the page to show.
        EXPECT_EQ(page.find("<vs_"), std::string::npos) << page;
    }
}

// Links of one type share their icon: the theme's file is read once for all of them, and each row
// still gets its own attachment of the right icon.
TEST(PreviewRows, LinksOfOneTypeLookTheirIconUpOnce)
{
    useBuiltBundle();
    test::TemporaryHome home;
    TemporaryFolder folder;
    struct Kind {
        char const* extension;
        std::uint32_t colour; // the theme icon's one colour, as a premultiplied ARGB pixel
        std::string iconFile {};
        int watch { -1 };
    };
    Kind kinds[] = { { "ai", 0xFFFF0000u }, { "eps", 0xFF0000FFu } };
    ASSERT_NE(iconTypeForFile(folder.file("probe.ai")), iconTypeForFile(folder.file("probe.eps")));
    int const events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    for (auto& kind : kinds) {
        // The icon of the type, where the theme look-up finds it first: the person's own icons.
        std::string name = iconTypeForFile(folder.file(std::string("probe.") + kind.extension));
        std::replace(name.begin(), name.end(), '/', '-');
        fs::path iconFile = home.path() / ".local/share/icons/hicolor/256x256/mimetypes" / (name + ".png");
        kind.iconFile = iconFile.string();
        auto icon = Image::withSize({ 32, 32 });
        icon->fill({ 0, 0, 32, 32 }, Color::deviceRGB(float(kind.colour >> 16 & 0xFF) / 255, float(kind.colour >> 8 & 0xFF) / 255,
            float(kind.colour & 0xFF) / 255, 1), CompositingOperation::Copy);
        test::writeFile(iconFile, *icon->pngRepresentation());
        // Closes are watched too: the kernel merges an event into an identical one before it, so
        // opens are only counted one by one when something comes between them.
        kind.watch = ::inotify_add_watch(events, kind.iconFile.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
        ASSERT_GE(kind.watch, 0);
    }

    RecordList images;
    std::vector<std::uint32_t> expectedColours;
    for (int index = 0; index < 60; ++index) {
        Kind const& kind = kinds[index % 3 == 0 ? 1 : 0];
        std::string name = "link" + std::to_string(index) + "." + kind.extension;
        images.push_back(record({ { "imageName", name }, { "imagePath", folder.file(name) } }));
        expectedColours.push_back(kind.colour);
    }
    PreviewAttachments attachments;
    imagePage(imageTemplate, images, attachments);

    std::map<int, int> opens;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t length; (length = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
            auto const* event = reinterpret_cast<inotify_event const*>(at);
            if (event->mask & IN_OPEN)
                ++opens[event->wd];
        }
    }
    ::close(events);
    for (auto const& kind : kinds)
        EXPECT_EQ(opens[kind.watch], 1) << kind.iconFile;

    ASSERT_EQ(attachments.records.size(), images.size());
    for (std::size_t index = 0; index < images.size(); ++index) {
        SCOPED_TRACE(index);
        auto const* data = find(attachments.records[index], kQLPreviewPropertyAttachmentDataKey);
        auto icon = Image::fromTIFFData(std::string(data->data()->begin(), data->data()->end()));
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->pixelsWide(), 16);
        EXPECT_EQ(test::pixelAt(*icon, 8, 8), expectedColours[index]);
    }
}
