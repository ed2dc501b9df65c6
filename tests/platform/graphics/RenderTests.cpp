// Whole documents rendered: PDF through the poppler module, PostScript through gs, and PostScript
// that tries to run forever or to touch files.
#include "support/TestSupport.h"

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/PostScript.h"

#include <chrono>

using namespace vs;

namespace {

std::string smallEPS(std::string const& body)
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 20\n%%EndComments\n" + body + "\nshowpage\n";
}

std::string const redHalf = "1 0 0 setrgbcolor 0 0 20 20 rectfill";

// DOS EPS: the binary header (magic, PostScript offset and length, WMF and TIFF offsets and lengths,
// checksum) with the PostScript after it and a dummy preview before.
std::string dosEPS(std::string const& postScript)
{
    std::string preview(64, 'T');
    std::uint32_t offset = 30 + std::uint32_t(preview.size());
    std::string header("\xC5\xD0\xD3\xC6", 4);
    auto u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            header += char(value >> shift & 0xFF);
    };
    u32(offset);
    u32(std::uint32_t(postScript.size()));
    u32(0);
    u32(0);
    u32(30);
    u32(std::uint32_t(preview.size()));
    header += "\xFF\xFF";
    return header + preview + postScript;
}

}

TEST(PDFRendering, FirstPageAtItsNaturalSizeWithTransparency)
{
    ASSERT_TRUE(pdfEngineAvailable());
    ImagePtr image = imageWithContentsOfFile(test::corpusPath("ai/BlueSquare.ai"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size { 612, 792 }));
    EXPECT_EQ(image->pixelsWide(), 612);
    // The square is drawn on an otherwise empty page: its centre is blue and a corner transparent.
    std::uint32_t centre = test::pixelAt(*image, 306, 396);
    EXPECT_EQ(centre >> 24, 0xFFu);
    EXPECT_GT(centre & 0xFF, (centre >> 16) & 0xFF);
    EXPECT_EQ(test::pixelAt(*image, 2, 2) >> 24, 0u);
    // Not a PDF, or not there: no image.
    test::TemporaryFolder folder;
    test::writeFile(folder.file("broken.pdf"), "%PDF-1.4\nthis is not a PDF body\n");
    EXPECT_EQ(imageWithContentsOfFile(folder.file("broken.pdf")), nullptr);
    EXPECT_EQ(imageOfPDFFile(folder.file("absent.pdf")), nullptr);
}

TEST(PDFRendering, DocumentsNamedRelativeToTheCurrentFolderRenderToo)
{
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(test::corpusPath("ai/BlueSquare.ai")).parent_path());
    ImagePtr image = imageWithContentsOfFile("BlueSquare.ai");
    std::filesystem::current_path(previous);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size { 612, 792 }));
}

TEST(PostScriptRendering, EPSPlainAndDOSAtTheBoundingBoxSize)
{
    std::string eps = smallEPS(redHalf);
    for (auto const& [name, bytes] : { std::pair<char const*, std::string> { "plain", eps }, { "DOS EPS", dosEPS(eps) } }) {
        SCOPED_TRACE(name);
        ImagePtr image = imageOfPostScriptData(bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), (Size { 40, 20 }));
        EXPECT_EQ(test::pixelAt(*image, 5, 10), 0xFFFF0000u);
        EXPECT_EQ(test::pixelAt(*image, 35, 10) >> 24, 0u); // pngalpha keeps the unpainted part clear
    }
    // From a file, the corpus DOS EPS whose TIFF preview comes before its PostScript, at the size of
    // the high-resolution box gs crops it to.
    ImagePtr photoshop = imageWithContentsOfFile(test::corpusPath("eps/eps-flat_photoshop-e9-win-doseps.eps"));
    ASSERT_NE(photoshop, nullptr);
    EXPECT_EQ(photoshop->size(), (Size { 453.6f, 340.08f }));
}

TEST(PostScriptRendering, DocumentsThatCannotBeRenderedGiveNoImage)
{
    // Files in the temporary folder, which gs's -dSAFER would otherwise leave open to the job.
    std::string temporary = std::filesystem::temp_directory_path().string();
    std::string secret = temporary + "/vistrel-eps-secret", planted = temporary + "/vistrel-eps-was-here";
    test::writeFile(secret, "secret");
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        { "PostScript error", smallEPS("nosuchoperator") },
        { "empty bounding box", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 0 0\n%%EndComments\n" + redHalf + "\nshowpage\n" },
        { "DOS EPS whose PostScript lies past the end", dosEPS(smallEPS(redHalf)).substr(0, 60) },
        { "reads a system file", smallEPS("(/etc/passwd) (r) file 100 string readstring pop pop " + redHalf) },
        { "reads a temporary file", smallEPS("(" + secret + ") (r) file 6 string readstring pop pop " + redHalf) },
        { "writes a temporary file", smallEPS("(" + planted + ") (w) file (x) writestring " + redHalf) },
        { "deletes a temporary file", smallEPS("(" + secret + ") deletefile " + redHalf) },
        { "runs a program", smallEPS("(%pipe%touch " + planted + ") (w) file pop " + redHalf) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageOfPostScriptData(c.bytes), nullptr);
    }
    EXPECT_FALSE(fileExistsAtPath(planted));
    EXPECT_TRUE(fileExistsAtPath(secret));
    std::filesystem::remove(secret);
}

TEST(PostScriptRendering, EndlessProgramIsKilledAtTheDeadline)
{
    PostScriptOptions options;
    options.deadline = std::chrono::milliseconds(1500);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(imageOfPostScriptData(smallEPS("{ 1 pop } loop"), options), nullptr);
    // The request ends: well before any test timeout, whatever the machine's speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(PostScriptRendering, MissingInterpreterGivesNoImage)
{
    PostScriptOptions options;
    options.interpreter = "/nonexistent/gs";
    EXPECT_EQ(imageOfPostScriptData(smallEPS(redHalf), options), nullptr);
}

TEST(PostScriptRendering, BoundingBoxComment)
{
    EXPECT_EQ(boundingBoxOfPostScript("%!PS\n%%BoundingBox: 17 171 567 739\n"), (std::array<double, 4> { 17, 171, 567, 739 }));
    EXPECT_EQ(boundingBoxOfPostScript("%!PS\n%%BoundingBox: -5 -5.5 10 20\r%%EndComments"), (std::array<double, 4> { -5, -5.5, 10, 20 }));
    EXPECT_EQ(boundingBoxOfPostScript("%!PS\n%%BoundingBox: (atend)\n%%EndComments\n%%BoundingBox: 0 0 1 1\n"), std::nullopt);
    EXPECT_EQ(boundingBoxOfPostScript("%!PS\n%%BoundingBox: 0 0 10\n"), std::nullopt);
}
