// The page's script switches: double clicks, sections, the swatch segment and the picture background.
#include "GeneratePreviewForURL.h"
#include "VistrelUtilities.h"

#include <gtest/gtest.h>

using namespace vs;

namespace {

std::string const switchMarkers = "/*vs_fileInfoVisibility*/|/*vs_vspInfoVisibility*/|/*vs_fileUsageVisibility*/|"
                                  "/*vs_fontsVisibility*/|/*vs_imagesVisibility*/|/*vs_colorsVisibility*/|"
                                  "/*vs_colorSegment*/|/*vs_colorInfoSegmentVisibility*/|/*vs_setImageBackgroundColorName*/";

RecordList records(std::size_t count)
{
    return RecordList(count, Dictionary { { "fontName", Value("F") } });
}

RecordList swatches(std::initializer_list<char const*> segments)
{
    RecordList list;
    for (char const* segment : segments)
        list.push_back(Dictionary { { "swatchName", Value("S") }, { "segment", Value(segment) } });
    return list;
}

std::string switches(Dictionary const& settings, RecordList const* fonts, RecordList const* images, RecordList const* colors)
{
    std::string page = switchMarkers;
    fillSectionSwitches(page, settings, fonts, images, colors);
    return page;
}

Dictionary settingsWith(int swatchMode, char const* background = "White")
{
    return Dictionary { { illustratorColorSwatchModeInPreview, Value(swatchMode) }, { imageBackgroundColorName, Value(background) } };
}

std::string const hideInfoSegment = "document.getElementById('colorInfoSegment').style.display = 'none';";

}

TEST(PreviewSwitches, DoubleClickGroup)
{
    for (bool warn : { true, false }) {
        SCOPED_TRACE(warn);
        std::string page = "<script>/*vs_setDoubleClickTime*/ function f(e) { /*VS_CLICKMONITOR*/ }</script><p><vs_doubleClickMessage/></p>"
                           "/*vs_setDoubleClickTime*/";
        fillDoubleClickMarkers(page, Dictionary { { warnAboutDoubleClicksInPreview, Value(warn) } });
        std::string statement = warn ? "doubleClickTime = 1000;" : "doubleClickTime = 0;";
        EXPECT_EQ(page,
            "<script>" + statement
                + " function f(e) { var code;if (!e) var e = window.event;if (e.keyCode) code = e.keyCode;else if (e.which) "
                  "code = e.which;if ( e.metaKey || e.altKey || e.ctrlKey || e.shiftKey ) return; }</script>"
                  "<p>Click again to open document<br><small>Hold down Ctrl to prevent double-clicking</small></p>"
                + statement);
    }
}

// The page's script learns whether the picture is one flat colour (a blank page) and can say so.
TEST(PreviewSwitches, PictureMarkerSaysWhetherThePictureIsOneColour)
{
    auto blank = Image::withSize({ 40, 30 });
    auto drawn = Image::withSize({ 40, 30 });
    ASSERT_TRUE(blank && drawn);
    blank->fill({ 0, 0, 40, 30 }, Color::deviceWhite(1, 1), CompositingOperation::Copy);
    drawn->fill({ 0, 0, 40, 30 }, Color::deviceWhite(1, 1), CompositingOperation::Copy);
    drawn->fill({ 39, 29, 1, 1 }, Color::deviceRGB(0, 0, 0, 1), CompositingOperation::Copy);
    struct {
        char const* name;
        Image const* picture;
        char const* statement;
    } const cases[] = {
        { "one colour", blank.get(), "pictureIsBlank = true;" },
        { "one pixel differs", drawn.get(), "pictureIsBlank = false;" },
        { "no picture", nullptr, "pictureIsBlank = false;" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = "<script>/*vs_pictureIsBlank*/</script>";
        fillPictureMarker(page, c.picture);
        EXPECT_EQ(page, std::string("<script>") + c.statement + "</script>");
    }
}

TEST(PreviewSwitches, SectionsFollowTheirLists)
{
    auto three = records(3);
    auto none = records(0);
    auto one = records(1);
    struct {
        char const* name;
        RecordList const* fonts;
        RecordList const* images;
        RecordList const* colors;
        char const* expected;
    } const cases[] = {
        { "three fonts, images off, no swatches", &three, nullptr, &none,
            "showFileInfo = true;|showVSPInfo = false;|setFileUsageVisible( true );|"
            "setElementVisible( 'sectionFonts',  true  );|setElementVisible( 'sectionImages',  false  );|"
            "setElementVisible( 'sectionColors',  false  );||" },
        { "all sections off", nullptr, nullptr, nullptr,
            "showFileInfo = true;|showVSPInfo = false;|setFileUsageVisible( false );|"
            "setElementVisible( 'sectionFonts',  false  );|setElementVisible( 'sectionImages',  false  );|"
            "setElementVisible( 'sectionColors',  false  );||" },
        { "empty lists", &none, &none, &none,
            "showFileInfo = true;|showVSPInfo = false;|setFileUsageVisible( false );|"
            "setElementVisible( 'sectionFonts',  false  );|setElementVisible( 'sectionImages',  false  );|"
            "setElementVisible( 'sectionColors',  false  );||" },
        { "image links only", nullptr, &one, nullptr,
            "showFileInfo = true;|showVSPInfo = false;|setFileUsageVisible( true );|"
            "setElementVisible( 'sectionFonts',  false  );|setElementVisible( 'sectionImages',  true  );|"
            "setElementVisible( 'sectionColors',  false  );||" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(switches(settingsWith(1), c.fonts, c.images, c.colors),
            std::string(c.expected) + hideInfoSegment + "|setPreviewBackgroundWithColorName('White');");
    }
}

TEST(PreviewSwitches, SegmentIsChosenOnlyForDocumentsWithPlates)
{
    auto mixed = swatches({ "Color", "Color", "PlateAndColor" });
    auto plates = swatches({ "Plate", "Color" });
    auto colorsOnly = swatches({ "Color", "Color" });
    auto oddCase = swatches({ "plate", "PLATEANDCOLOR" });
    struct {
        char const* name;
        RecordList const* colors;
        Value mode;
        std::string segment;
        std::string infoSegment;
    } const cases[] = {
        { "plate-and-colour, mode 1", &mixed, Value(1), "setColorSegment('Plate');", "" },
        { "plate-and-colour, mode 2", &mixed, Value(2), "setColorSegment('Color');", "" },
        { "plates, mode 0", &plates, Value(0), "setColorSegment('Plate');", "" },
        { "plates, mode \"2\" as text", &plates, Value("2"), "setColorSegment('Color');", "" },
        { "colours only", &colorsOnly, Value(2), "", hideInfoSegment },
        { "segments in other case", &oddCase, Value(2), "", hideInfoSegment },
        { "no swatch list", nullptr, Value(2), "", hideInfoSegment },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = "/*vs_colorSegment*/|/*vs_colorInfoSegmentVisibility*/";
        fillSectionSwitches(page, Dictionary { { illustratorColorSwatchModeInPreview, c.mode } }, nullptr, nullptr, c.colors);
        EXPECT_EQ(page, c.segment + "|" + c.infoSegment);
    }
}

TEST(PreviewSwitches, BackgroundNameReachesTheScriptAsAString)
{
    struct {
        char const* name;
        char const* expected;
    } const cases[] = {
        { "Black", "setPreviewBackgroundWithColorName('Black');" },
        { "None", "setPreviewBackgroundWithColorName('None');" },
        { "Mauve Taupe", "setPreviewBackgroundWithColorName('Mauve Taupe');" },
        // A name that would end the string or the script stays inside the string.
        { "x'); alert(1); ('", "setPreviewBackgroundWithColorName('x\\x27); alert(1); (\\x27');" },
        { "</script><b>", "setPreviewBackgroundWithColorName('\\x3C/script\\x3E\\x3Cb\\x3E');" },
        { "a\\b\nc", "setPreviewBackgroundWithColorName('a\\x5Cb\\x0Ac');" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = "/*vs_setImageBackgroundColorName*/";
        fillSectionSwitches(page, settingsWith(1, c.name), nullptr, nullptr, nullptr);
        EXPECT_EQ(page, c.expected);
    }
}

TEST(PreviewSwitches, SectionsDependOnListsNotOnRowBlocks)
{
    // The template below has no font row block; the switch still opens the font section.
    auto fonts = records(2);
    std::string page = "<p>no rows here</p><script>/*vs_fontsVisibility*/</script>";
    Scanner scanner(page);
    buildFontRows(page, scanner, fonts, Dictionary {});
    fillSectionSwitches(page, settingsWith(1), &fonts, nullptr, nullptr);
    EXPECT_EQ(page, "<p>no rows here</p><script>setElementVisible( 'sectionFonts',  true  );</script>");
}
