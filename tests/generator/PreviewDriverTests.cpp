// The preview request driver: marker replacement, the picture box, attachments and the template.
#include "GeneratePreviewForURL.h"
#include "GenerateThumbnailForURL.h"
#include "PageText.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/core/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/core/PropertyList.h"
#include "support/MetadataDocument.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>

using namespace vs;

TEST(MarkerReplacement, EveryOccurrenceIgnoringCaseInsertedVerbatim)
{
    struct Case {
        char const* text;
        char const* marker;
        char const* replacement;
        char const* expected;
        std::size_t count;
    } const cases[] = {
        { "<b><vs_fileName/></b>", "<vs_fileName/>", "a.ai", "<b>a.ai</b>", 1 },
        { "<vs_fileName/>|<VS_FILENAME/>|<Vs_FileName/>", "<vs_fileName/>", "x", "x|x|x", 3 },
        { "no marker here", "<vs_fileName/>", "x", "no marker here", 0 },
        { "<vs_fileName/>", "<vs_fileName/>", "Poster & <Flyer>.ai", "Poster & <Flyer>.ai", 1 },
        // The replacement is not searched again, even when it holds the marker itself.
        { "<vs_a/><vs_a/>", "<vs_a/>", "[<vs_a/>]", "[<vs_a/>][<vs_a/>]", 2 },
        { "/*vs_clickMonitor*/ end", "/*vs_clickMonitor*/", "", " end", 1 },
        { "<vs_fileName/", "<vs_fileName/>", "x", "<vs_fileName/", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(replaceMarker(text, c.marker, c.replacement), c.count);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(PreviewDriver, PictureBoxIsNineTenthsOfTheScreen)
{
    CGSize box = previewPictureBox(Rect { 0, 0, 1440, 900 });
    EXPECT_EQ(box.width, 1296.0f);
    EXPECT_EQ(box.height, 810.0f);
    box = previewPictureBox(Rect { 0, 0, 1366, 768 });
    EXPECT_EQ(box.width, static_cast<float>(1366 * 0.9));
    EXPECT_EQ(box.height, static_cast<float>(768 * 0.9));
}

TEST(PreviewDriver, TemplateTextIsUTF8OrUTF16ByItsByteOrderMark)
{
    test::TemporaryHome home;
    auto path = home.path() / "template.html";
    test::writeFile(path, "caf\xC3\xA9 <vs_fileName/>");
    EXPECT_EQ(*readTemplateText(path), "caf\xC3\xA9 <vs_fileName/>");
    test::writeFile(path, std::string("\xFF\xFE" "c\0a\0f\0\xE9\0", 10));
    EXPECT_EQ(*readTemplateText(path), "caf\xC3\xA9");
    test::writeFile(path, std::string("\xFE\xFF" "\0c\0a\0f\0\xE9", 10));
    EXPECT_EQ(*readTemplateText(path), "caf\xC3\xA9");
    EXPECT_FALSE(readTemplateText(home.path() / "missing.html"));
}

class PreviewRequest : public ::testing::Test {
protected:
    void SetUp() override { test::registerBuiltBundle(); }
    void TearDown() override { test::registerBuiltBundle(); }
    test::TemporaryHome home;
};

TEST_F(PreviewRequest, PageComesFromTheBundleTemplateWithTheIconAttached)
{
    std::string path = std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai";
    URL url { path };
    std::string type = "com.adobe.illustrator.ai-image";
    QLPreviewRequest request;
    EXPECT_EQ(GeneratePreviewForURL(nullptr, &request, &url, &type, nullptr), 0);
    ASSERT_TRUE(request.hasData);
    EXPECT_EQ(request.contentType, "public.html");
    EXPECT_NE(request.data.find("<title>Poster.ai</title>"), std::string::npos);
    EXPECT_EQ(request.data.find("<vs_fileName/>"), std::string::npos);

    auto const* attachments = find(request.properties, kQLPreviewPropertyAttachmentsKey);
    ASSERT_TRUE(attachments && attachments->dictionary());
    auto const* icon = find(*attachments->dictionary(), "Icon.tiff");
    ASSERT_TRUE(icon && icon->dictionary());
    EXPECT_EQ(*find(*icon->dictionary(), kQLPreviewPropertyMIMETypeKey)->string(), "image/tiff");
    auto const* data = find(*icon->dictionary(), kQLPreviewPropertyAttachmentDataKey)->data();
    ASSERT_TRUE(data);
    auto image = Image::fromTIFFData(std::string(data->begin(), data->end()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelsWide(), 48);
    EXPECT_EQ(image->pixelsHigh(), 48);
}

TEST_F(PreviewRequest, PictureThenIconThenOneAttachmentPerRow)
{
    struct Case {
        char const* document;
        char const* type;
        std::vector<std::string> names;
    } const cases[] = {
        // No metadata at all: exactly the picture and the icon, in that order.
        { "eps/tiger.eps", "com.adobe.encapsulated-postscript", { "Preview.tiff", "Icon.tiff" } },
        // One font and the Black plate: the swatch chip follows the two.
        { "ai/fixture-adobe-illustrator.pdf", "com.adobe.illustrator.ai-image",
            { "Preview.tiff", "Icon.tiff", "vs_colorIcon0.tiff" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.document);
        URL url { test::corpusPath(c.document) };
        std::string type = c.type;
        auto content = makePreviewContent(&url, &type, nullptr);
        ASSERT_TRUE(content);
        ASSERT_EQ(content->attachments.names.size(), content->attachments.records.size());
        auto const& names = content->attachments.names;
        ASSERT_GE(names.size(), c.names.size());
        EXPECT_TRUE(std::equal(c.names.begin(), c.names.end(), names.begin()));
    }
}

// PostScript that never ends takes all of the request's time; the page still comes, every linked file
// listed, with a blank square in place of each icon.
TEST_F(PreviewRequest, RowsAfterAPictureThatTookAllTheTimeAreFinishedWithoutIcons)
{
    auto const job = home.path() / "job";
    int const links = 300;
    std::string items;
    for (int index = 0; index < links; ++index) {
        std::string name = "link" + std::to_string(index) + (index % 2 ? ".psd" : ".tif");
        test::writeFile(job / "Links" / name, "x");
        items += "<rdf:li rdf:parseType=\"Resource\"><stMfs:reference rdf:parseType=\"Resource\"><stRef:filePath>/Volumes/Job/Links/"
            + name + "</stRef:filePath></stMfs:reference></rdf:li>";
    }
    test::writeFile(job / "endless.eps",
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n{ 1 pop } loop\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\"><xapMM:Manifest><rdf:Seq>"
            + items + "</rdf:Seq></xapMM:Manifest></rdf:Description></rdf:RDF></x:xmpmeta>\n");

    using namespace std::chrono_literals;
    RequestBudget budget(0, 1500ms);
    URL url { (job / "endless.eps").string() };
    std::string type = "com.adobe.encapsulated-postscript";
    auto content = makePreviewContent(&url, &type, nullptr);
    ASSERT_TRUE(content && content->page);
    auto const& names = content->attachments.names;
    EXPECT_EQ(std::find(names.begin(), names.end(), "Preview.tiff"), names.end());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](std::string const& name) { return name.rfind("vs_imageIcon", 0) == 0; }), 0);
    for (int index : { 0, 1, links - 1 }) {
        std::string name = "link" + std::to_string(index) + (index % 2 ? ".psd" : ".tif");
        EXPECT_NE(content->page->find("<img src=\"spacer.png\" width=\"16\" height=\"16\" border=\"0\" title=\"" + name + "\"/>"),
            std::string::npos)
            << name;
    }
    EXPECT_EQ(content->page->find("<vs_imageRow"), std::string::npos);
}

TEST_F(PreviewRequest, SectionsSwitchedOffMakeNoRowsAndHideTheirSections)
{
    Dictionary file;
    file[showFontsInPreview] = Value(false);
    file[showImageLinksInPreview] = Value(false);
    file[showColorSwatchesInPreview] = Value(false);
    test::writeFile(home.preferencesFile(), *propertyListBytes(Value(file), PropertyListFormat::Xml));

    URL url { std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai" };
    std::string type = "com.adobe.illustrator.ai-image";
    auto content = makePreviewContent(&url, &type, nullptr);
    ASSERT_TRUE(content && content->page);
    EXPECT_EQ(content->attachments.names, (std::vector<std::string> { "Preview.tiff", "Icon.tiff" }));
    EXPECT_NE(content->page->find("setFileUsageVisible( false );"), std::string::npos);
    for (char const* section : { "sectionFonts", "sectionImages", "sectionColors" })
        EXPECT_NE(content->page->find(std::string("setElementVisible( '") + section + "',  false  );"), std::string::npos)
            << section;
}

TEST_F(PreviewRequest, MissingTemplateGivesNoPageAndStatusZero)
{
    // A bundle under the generator's identifier that has no template.
    auto bundlePath = home.path() / "Empty.qlgenerator";
    test::writeFile(bundlePath / "Contents" / "Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        "<string>org.vistrel.VistrelPro.quicklook</string></dict></plist>");
    Bundle::registerLoadedBundle(Bundle::bundleWithPath(bundlePath.string()));

    URL url { std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai" };
    std::string type = "com.adobe.illustrator.ai-image";
    QLPreviewRequest request;
    EXPECT_EQ(GeneratePreviewForURL(nullptr, &request, &url, &type, nullptr), 0);
    EXPECT_FALSE(request.hasData);
}

TEST_F(PreviewRequest, UnreadableDocumentsStillAnswerWithStatusZero)
{
    std::string type = "com.adobe.illustrator.ai-image";
    for (std::string path : { std::string("/nonexistent/file.ai"), home.path().string(), std::string() }) {
        SCOPED_TRACE(path);
        URL url { path };
        QLPreviewRequest preview;
        EXPECT_EQ(GeneratePreviewForURL(nullptr, &preview, &url, &type, nullptr), 0);
        QLThumbnailRequest thumbnail;
        EXPECT_EQ(GenerateThumbnailForURL(nullptr, &thumbnail, &url, &type, nullptr, CGSize { 256, 256 }), 0);
        EXPECT_FALSE(thumbnail.hasImage);
    }
    QLPreviewRequest preview;
    EXPECT_EQ(GeneratePreviewForURL(nullptr, &preview, nullptr, nullptr, nullptr), 0);
}

TEST_F(PreviewRequest, DocumentTextSpellingATemplateMarkerStaysText)
{
    // Every script marker of the template, spelled as a font, a swatch and a link of the document, in
    // the template's case and in capitals (markers are found ignoring case).
    auto templateText = readPreviewTemplate();
    ASSERT_TRUE(templateText);
    std::vector<std::string> markers;
    for (std::size_t at = 0; (at = templateText->find("/*vs_", at)) != std::string::npos; at += 2) {
        std::string marker = templateText->substr(at, templateText->find("*/", at) + 2 - at);
        markers.push_back(marker);
        std::transform(marker.begin(), marker.end(), marker.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        markers.push_back(marker);
    }
    ASSERT_FALSE(markers.empty());
    // The same text with every marker broken, its length kept so the file's size stays the same.
    auto broken = [](std::string text) {
        replaceMarker(text, "/*vs_", "/*no_");
        return text;
    };
    test::MetadataDocument spelled, plain;
    for (auto const& marker : markers) {
        spelled.fonts.push_back("Font" + marker);
        spelled.swatches.push_back("Swatch" + marker);
        spelled.links.push_back("/Jobs/Links" + marker + "photo.tif");
        plain.fonts.push_back(broken(spelled.fonts.back()));
        plain.swatches.push_back(broken(spelled.swatches.back()));
        plain.links.push_back(broken(spelled.links.back()));
    }

    // One file rewritten in place, its date set, so that only the names differ between the two pages.
    auto path = home.path() / "poster.eps";
    std::string type = "com.adobe.encapsulated-postscript";
    auto const modified = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    auto pageOf = [&](test::MetadataDocument const& document) {
        test::writeFile(path, document.eps());
        std::filesystem::last_write_time(path, modified);
        URL url { path.string() };
        auto content = makePreviewContent(&url, &type, nullptr);
        return content && content->page ? *content->page : std::string();
    };
    std::string plainPage = pageOf(plain);
    std::string spelledPage = pageOf(spelled);
    ASSERT_FALSE(plainPage.empty());
    EXPECT_EQ(plainPage.find("/*vs_"), std::string::npos) << "a switch left unfilled";
    for (auto const& marker : markers) {
        SCOPED_TRACE(marker);
        for (std::string name : { "Font" + marker, "Swatch" + marker, "/Jobs/Links" + marker + "photo.tif" })
            EXPECT_NE(spelledPage.find(">" + name + "<"), std::string::npos) << name;
    }
    // Switches, rows and everything else as for the plain document: the names are all that changed.
    EXPECT_EQ(broken(spelledPage), plainPage);
}
