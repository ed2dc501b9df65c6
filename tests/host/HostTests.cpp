// The vistrel host: content types, preview folders, and the command end to end.
#include "host/shared/ContentTypes.h"
#include "host/shared/PreviewWriter.h"

#include "platform/core/QuickLook.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Tiff.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

using namespace host;

// Extensions are matched whatever their letter case ("AI", "EPSF", "Indt"), and a null type in a
// case means no type may come back: PDF, an empty extension and "aii" name none.
TEST(ContentTypes, ExtensionsNameTypesWhateverTheirCase)
{
    struct Case {
        char const* extension;
        char const* type;
    } const cases[] = {
        { "ai", "com.adobe.illustrator.ai-image" }, { "AI", "com.adobe.illustrator.ai-image" },
        { "eps", "com.adobe.encapsulated-postscript" }, { "EPSF", "com.adobe.encapsulated-postscript" },
        { "epsi", "com.adobe.encapsulated-postscript" }, { "indd", "com.adobe.indesign.indd-document" },
        { "Indt", "com.adobe.indesign.indd-document" }, { "inx", "com.adobe.indesign.inx-interchange" },
        { "fh11", "com.macromedia.freehand.fh11-image" }, { "pdf", nullptr }, { "", nullptr }, { "aii", nullptr },
    };
    // SCOPED_TRACE tags any failure with the extension, so one failing case among many can be told
    // apart.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.extension);
        auto type = contentTypeForExtension(c.extension);
        if (c.type)
            EXPECT_EQ(type, std::optional<std::string>(c.type));
        else
            EXPECT_FALSE(type);
    }
}

// The type comes from the first bytes alone: PostScript counts only with an EPSF header, and a PDF
// only when its Creator names Illustrator.
TEST(ContentTypes, FirstBytesNameTypesWhenTheExtensionSaysNothing)
{
    struct Case {
        char const* name;
        // Kept as std::string and built with an explicit length, so the zero bytes inside the
        // binary heads are not cut off.
        std::string head;
        char const* type;
    } const cases[] = {
        { "EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n", "com.adobe.encapsulated-postscript" },
        { "plain PostScript", "%!PS-Adobe-3.0\n%%Pages: 1\n", nullptr },
        { "DOS EPS", std::string("\xC5\xD0\xD3\xC6\x20\x00\x00\x00", 8), "com.adobe.encapsulated-postscript" },
        { "InDesign", std::string("\x06\x06\xED\xF5\xD8\x1D\x46\xE5\xBD\x31\xEF\xE7\xFE\x74\xB7\x1D" "DOCUMENT", 24), "com.adobe.indesign.indd-document" },
        { "Illustrator PDF", "%PDF-1.5\n1 0 obj << /Creator (Adobe Illustrator 24.1) >>", "com.adobe.illustrator.ai-image" },
        { "plain PDF", "%PDF-1.5\n1 0 obj << /Creator (Writer) >>", nullptr },
        { "nothing", "", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = contentTypeForContents(c.head);
        // A null expected type is checked as an empty optional rather than compared to a string.
        if (c.type)
            EXPECT_EQ(type, std::optional<std::string>(c.type));
        else
            EXPECT_FALSE(type);
    }
    // contentTypeForFile reads a real file from the corpus, so it is checked on whole documents as
    // well as on heads.
    EXPECT_EQ(contentTypeForFile(test::corpusPath("ai/fixture-adobe-illustrator.pdf")), "com.adobe.illustrator.ai-image");
    EXPECT_EQ(contentTypeForFile(test::corpusPath("eps/tiger.eps")), "com.adobe.encapsulated-postscript");
}

namespace {

// Builds the record pageImagesOf reads for one attachment: a MIME type and the TIFF bytes copied
// into a Data value.
vs::Value attachmentOf(std::string const& tiff)
{
    vs::Dictionary record;
    record[vs::kQLPreviewPropertyMIMETypeKey] = vs::Value("image/tiff");
    record[vs::kQLPreviewPropertyAttachmentDataKey] = vs::Value(vs::Data(tiff.begin(), tiff.end()));
    return vs::Value(std::move(record));
}

// A test image of the given size in points and pixels per point.
std::shared_ptr<vs::Image> imageOf(float width, float height, float pixelsPerPoint)
{
    // The image is made at its size in pixels and then given its size in points, so 16 by 16 at 2
    // pixels per point holds 32 by 32 pixels shown as 16 by 16.
    auto image = vs::Image::withSize({ width * pixelsPerPoint, height * pixelsPerPoint });
    image->fill({ 0, 0, width * pixelsPerPoint, height * pixelsPerPoint }, vs::Color::deviceRGB(0.2f, 0.4f, 0.6f, 1),
        vs::CompositingOperation::Copy);
    // Set after the fill, so the fill covers every pixel rather than only the size in points.
    image->setSize({ width, height });
    return image;
}

}

// Only the src of an img is rewritten; data-src and text that merely looks like one stay as they
// are, as do addresses on the web.
TEST(PreviewFolder, ImageAddressesBecomeFilesOrInlineDataWithTheirHiDPIForms)
{
    test::TemporaryHome home;
    auto resources = home.path() / "Resources";
    std::filesystem::create_directories(resources);
    auto icon = imageOf(16, 16, 1);
    test::writeFile(resources / "kind.png", *icon->pngRepresentation());
    // A file beside kind.png with "@2x" in its name gives kind.png a srcset; spacer.png has no
    // such file and so gets none.
    test::writeFile(resources / "kind@2x.png", *imageOf(16, 16, 2)->pngRepresentation());
    test::writeFile(resources / "spacer.png", *imageOf(1, 1, 1)->pngRepresentation());

    vs::Dictionary attachments;
    attachments["Icon.tiff"] = attachmentOf(*icon->tiffRepresentation());
    attachments["vs_colorIcon0.tiff"] = attachmentOf(*vs::tiffRepresentationWithDetail(*imageOf(24, 16, 1), *imageOf(24, 16, 2)));
    // A name that climbs out of the folder, a name with no attachment, and a record with no data
    // all end as an empty src.
    attachments["../escape.tiff"] = attachmentOf(*icon->tiffRepresentation());
    attachments["vs_imageIcon0.tiff"] = vs::Value(vs::Dictionary {});

    // Local image names are looked up in this resources folder, next to the attachments' own
    // images.
    PageImages images = pageImagesOf(attachments, resources.string());
    std::string const page = "<img src=\"cid:Icon.tiff\"><img class=\"x\" src=\"cid:vs_colorIcon0.tiff\" width=\"24\">"
                             "<img src=\"cid:../escape.tiff\"><img src=\"cid:Unknown.tiff\"><img src=\"cid:vs_imageIcon0.tiff\">"
                             "<img src=\"kind.png\"><img src=\"spacer.png\"><img src=\"http://example.org/a.png\">"
                             "<img data-src=\"kind.png\"><p>src=\"kind.png\" cid:Icon.tiff</p>";
    // In Files mode each cid: image becomes a file named after the attachment with ".png" added,
    // and an image given a 2x form gains a srcset naming both.
    EXPECT_EQ(pageWithImageReferences(page, images, ImageReferences::Files),
        "<img src=\"Icon.tiff.png\"><img class=\"x\" src=\"vs_colorIcon0.tiff.png\" srcset=\"vs_colorIcon0.tiff.png 1x, "
        "vs_colorIcon0.tiff@2x.png 2x\" width=\"24\">"
        "<img src=\"\"><img src=\"\"><img src=\"\">"
        "<img src=\"kind.png\" srcset=\"kind.png 1x, kind@2x.png 2x\"><img src=\"spacer.png\"><img src=\"http://example.org/a.png\">"
        "<img data-src=\"kind.png\"><p>src=\"kind.png\" cid:Icon.tiff</p>");

    std::string const inlined = pageWithImageReferences(page, images, ImageReferences::Inline);
    std::string const iconData = "data:image/png;base64,";
    // Inline mode replaces the first image with PNG data: the Base64 text checked here is the
    // start of a PNG file's signature.
    EXPECT_EQ(inlined.rfind("<img src=\"data:image/png;base64,iVBORw0KGgo", 0), 0u) << inlined.substr(0, 80);
    EXPECT_EQ(inlined.find("Icon.tiff.png"), std::string::npos);
    // No file names are left once inlined, not even the 2x form, yet the srcset's " 2x" entry
    // remains with data in its place.
    EXPECT_EQ(inlined.find("kind@2x.png"), std::string::npos);
    EXPECT_NE(inlined.find(" 2x\" width=\"24\">"), std::string::npos);
    EXPECT_NE(inlined.find("<img src=\"http://example.org/a.png\">"), std::string::npos);
}

// A TIFF written at scale 2 is listed in the srcset as 2x only, while one at scale 1 gets no
// srcset at all.
TEST(PreviewFolder, APictureDrawnForA2xScreenIsShownAtItsSizeInPoints)
{
    // The picture as the generator hands it over: an image's TIFF for a screen of two pixels per point.
    auto image = vs::Image::withSize({ 4, 2 });
    auto record = [&](double scale) { return attachmentOf(*image->tiffRepresentation(scale)); };
    vs::Dictionary attachments;
    attachments["Preview.tiff"] = record(2);
    attachments["Icon.tiff"] = record(1);
    // A folder that does not exist, so only the attachments can supply images.
    PageImages images = pageImagesOf(attachments, "/nonexistent");
    EXPECT_EQ(pageWithImageReferences("<img src=\"cid:Preview.tiff\" alt=\"\"><img src=\"cid:Icon.tiff\">", images, ImageReferences::Files),
        "<img src=\"Preview.tiff.png\" srcset=\"Preview.tiff.png 2x\" alt=\"\"><img src=\"Icon.tiff.png\">");
}

TEST(PreviewFolder, APictureOfTwoPixelsPerPointIsShownAtItsSizeInPoints)
{
    // A picture rendered for a 2x screen: one image whose resolution (144 per inch) says so.
    auto picture = imageOf(30, 20, 2);
    auto* surface = picture->surface();
    // Flushed so any drawing still pending in cairo is in the surface's memory before its pixels
    // are read.
    cairo_surface_flush(surface);
    // 60 by 40 pixels are 30 by 20 points at 2 pixels per point; the last field gives that scale
    // to the encoder.
    auto tiff = vs::tiff::encodeRepresentations({ { reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(surface)),
        60, 40, cairo_image_surface_get_stride(surface), 2 } });
    ASSERT_TRUE(tiff);
    vs::Dictionary attachments;
    attachments["Preview.tiff"] = attachmentOf(*tiff);
    PageImages images = pageImagesOf(attachments, "/nonexistent");
    EXPECT_EQ(pageWithImageReferences("<img src=\"cid:Preview.tiff\" alt=\"\">", images, ImageReferences::Files),
        "<img src=\"Preview.tiff.png\" srcset=\"Preview.tiff.png 2x\" alt=\"\">");
}

namespace {

// The exit status, with -1 when the command did not exit normally, and everything it wrote to
// stdout and stderr.
struct RunResult {
    int status;
    std::string output;
};

RunResult runVistrel(std::string const& arguments, test::TemporaryHome const& home)
{
    auto outputFile = home.path() / "output.txt";
    // The arguments go into a shell command as they are, so callers quote any path themselves;
    // both streams go to one file.
    std::string command = "'" + std::string(VISTREL_BUILD_DIR) + "/vistrel' " + arguments + " > '" + outputFile.string() + "' 2>&1";
    int raw = std::system(command.c_str());
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readFile(outputFile) };
}

}

// One good document, one missing file and one file of a foreign type: the run fails overall, yet
// each bad one gets a one-line message and the good one still gets its folder.
TEST(VistrelCommand, PreviewWritesAFolderPerDocumentAndReportsBadOnesOnOneLine)
{
    test::TemporaryHome home;
    auto out = home.path() / "out";
    std::string sample = std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai";
    auto result = runVistrel("preview -o '" + out.string() + "' '" + sample + "' /nonexistent.ai '" + test::corpusPath("pict/VENUS.PCT") + "'", home);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("vistrel: /nonexistent.ai: No such file or directory\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("VENUS.PCT: not a document type"), std::string::npos) << result.output;
    auto folder = out / "Poster.ai.qlpreview";
    EXPECT_TRUE(std::filesystem::exists(folder / "Preview.html"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Icon.tiff"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Icon.tiff.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "spacer.png"));
    std::string page = test::readFile(folder / "Preview.html");
    // The page in the folder refers to the image file written beside it, not to the attachment.
    EXPECT_EQ(page.find("cid:Icon.tiff"), std::string::npos);
    EXPECT_NE(page.find("Icon.tiff.png"), std::string::npos);
}

TEST(VistrelCommand, SingleFilePreviewWritesOnePageWithEveryImageInline)
{
    test::TemporaryHome home;
    auto out = home.path() / "out";
    std::string sample = std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai";
    auto result = runVistrel("preview --single-file -o '" + out.string() + "' '" + sample + "'", home);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "file://" + (out / "Poster.ai.html").string() + "\n");
    std::vector<std::string> written;
    for (auto const& entry : std::filesystem::directory_iterator(out))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string> { "Poster.ai.html" });
    std::string page = test::readFile(out / "Poster.ai.html");
    EXPECT_NE(page.find("<h1>Poster.ai</h1>"), std::string::npos);
    std::size_t sources = 0;
    // Each " src=\"" is followed either by a PNG data URI (22 characters, counted after the 6 of "
    // src=\"") or by an empty value; none may name a file.
    for (std::size_t at = page.find(" src=\""); at != std::string::npos; at = page.find(" src=\"", at + 1), ++sources)
        EXPECT_TRUE(page.compare(at + 6, 22, "data:image/png;base64,") == 0 || page.compare(at + 6, 1, "\"") == 0)
            << page.substr(at, 60);
    // More than two sources shows the page really holds several images inline.
    EXPECT_GT(sources, 2u);
}

TEST(VistrelCommand, UsageErrorsExitWithTwo)
{
    test::TemporaryHome home;
    // An empty command, an unknown command, a missing document, a missing -o value, a bad --screen
    // value and an unknown option all count as usage errors.
    for (char const* arguments : { "", "frobnicate", "preview", "preview -o", "preview --screen 12 x.ai", "preview --bogus x.ai" }) {
        SCOPED_TRACE(arguments);
        auto result = runVistrel(arguments, home);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.output.find("vistrel"), std::string::npos);
    }
}
