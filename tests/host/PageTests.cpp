// Documents of several pages: the page facts of `info` (metadata always, the PDF engine's with
// --picture), and the preview's page strip, over the generated fixtures in tests/data/pages.
#include "support/TestEnvironment.h"
#include "support/TestSupport.h"

#include "DocumentPages.h"
#include "GeneratePreviewForURL.h"

#include "platform/core/Json.h"
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <glib.h>
#include <regex>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using test::shellQuoted;

std::string const vistrel = std::string(VISTREL_BUILD_DIR) + "/vistrel";
std::string const pages = std::string(VISTREL_SOURCE_DIR) + "/tests/data/pages/";

struct Run {
    int status;
    std::string out;
    std::string err;
};

// Runs vistrel through the shell under "timeout -s KILL 60", so a hung run is killed after a
// minute instead of stalling the suite. The arguments are pasted in as they are, so callers quote
// each path with shellQuoted. Both streams go to fixed files in the folder, and each call
// overwrites them. They are read back at once, so one folder can serve several runs in turn. The
// status is the exit code, or -1 when the shell did not exit normally.
Run runVistrel(std::string const& arguments, test::TemporaryFolder const& folder)
{
    auto out = folder.file("stdout.txt"), err = folder.file("stderr.txt");
    int raw = std::system(("timeout -s KILL 60 " + shellQuoted(vistrel) + " " + arguments + " >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readFile(out), test::readFile(err) };
}

// A failed run is reported but does not stop the test. An output that is not a JSON object yields
// an empty dictionary, which pageFacts then reads as count -2 and no sizes.
vs::Dictionary infoJSON(std::string const& arguments, test::TemporaryFolder const& folder)
{
    auto run = runVistrel("info --json " + arguments, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    auto value = vs::valueFromJSON(run.out);
    return value && value->dictionary() ? *value->dictionary() : vs::Dictionary {};
}

// "pageSizes" as rounded pairs, "pageCount" as -1 when null.
std::pair<std::int64_t, std::vector<std::pair<long, long>>> pageFacts(vs::Dictionary const& info)
{
    // Three states share one number: -2 when "pageCount" is absent, -1 when it is present but not
    // a number (JSON null), and otherwise the count itself.
    std::int64_t count = -2;
    if (auto const* value = vs::find(info, "pageCount"))
        count = value->isNumber() ? value->intValue() : -1;
    std::vector<std::pair<long, long>> sizes;
    // Each entry of "pageSizes" is a [width, height] pair in points, rounded with lround so that
    // fractional engine sizes compare exactly; for example, 595.276 x 841.89 becomes 595 x 842. A
    // missing key, or one that is not an array, leaves the list empty.
    if (auto const* value = vs::find(info, "pageSizes"); value && value->array()) {
        for (auto const& size : *value->array())
            sizes.emplace_back(std::lround((*size.array())[0].doubleValue()), std::lround((*size.array())[1].doubleValue()));
    }
    return { count, sizes };
}

using Sizes = std::vector<std::pair<long, long>>;

}

TEST(Pages, InfoGivesPageCountAndSizes)
{
    test::TemporaryFolder folder;
    // Each case pairs the command-line arguments with the count and rounded sizes that pageFacts
    // must return; an empty sizes list means the JSON gives none.
    struct Case {
        std::string arguments;
        std::int64_t count;
        Sizes sizes;
    } const cases[] = {
        // The engine's answer: each artboard's own size.
        { "--picture " + shellQuoted(pages + "Artboards.ai"), 3, { { 200, 100 }, { 300, 300 }, { 612, 792 } } },
        // The metadata alone: three pages, and a largest page size that is no one page's.
        { shellQuoted(pages + "Artboards.ai"), 3, {} },
        { shellQuoted(pages + "Spreads.indd"), 3, {} },
        { "--picture " + shellQuoted(pages + "Spreads.indd"), 3, {} },
        // One page: its size is the metadata's largest page size.
        { shellQuoted(test::corpusPath("eps/fixture.eps")), 1, { { 82, 52 } } },
        { "--picture " + shellQuoted(test::corpusPath("ai/fixture-adobe-illustrator.pdf")), 1, { { 595, 842 } } },
        // Nothing said: null, and no sizes.
        { shellQuoted(test::corpusPath("indd/BlueSquare.indd")), -1, {} },
    };
    // Every case reuses the same folder and output files, which works because each run is read
    // before the next one starts. SCOPED_TRACE tags any failure with the case's arguments.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto [count, sizes] = pageFacts(infoJSON(c.arguments, folder));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(sizes, c.sizes);
    }
}

TEST(Pages, InfoTextSaysPagesInPointsMillimetresAndPaper)
{
    test::TemporaryFolder folder;
    // With --picture the engine measures each artboard, so the text lists three distinct page
    // sizes.
    auto run = runVistrel("info --picture " + shellQuoted(pages + "Artboards.ai"), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole block is searched as one string, so the heading, the page order, the two-space
    // indent and the number formats must all match. Millimetres are points × 25.4 / 72 to one
    // decimal: 200 pt gives 70.56, shown as 70.6. Only 612 x 792 matches a paper, Letter.
    EXPECT_NE(run.out.find("Pages: 3\n"
                           "  page 1: 200 x 100 pt (70.6 x 35.3 mm)\n"
                           "  page 2: 300 x 300 pt (105.8 x 105.8 mm)\n"
                           "  page 3: 612 x 792 pt (215.9 x 279.4 mm, Letter)\n"),
        std::string::npos)
        << run.out;
    // A document whose metadata says nothing about pages prints a dash for the count; its exit
    // status is not checked here.
    auto unknown = runVistrel("info " + shellQuoted(test::corpusPath("indd/BlueSquare.indd")), folder);
    EXPECT_NE(unknown.out.find("Pages: -\n"), std::string::npos) << unknown.out;
}

TEST(Pages, PaperNamesInEitherOrientation)
{
    // paperName names a size in either orientation. A width larger than the height adds "
    // landscape", and a size that matches no paper gives an empty string.
    struct Case {
        vs::Size size;
        std::string name;
    } const cases[] = {
        { { 595.276f, 841.89f }, "A4" },
        { { 841.89f, 595.276f }, "A4 landscape" },
        { { 595, 842 }, "A4" }, // rounded to whole points
        { { 841.89f, 1190.55f }, "A3" },
        { { 419.53f, 595.276f }, "A5" },
        { { 612, 792 }, "Letter" },
        { { 1008, 612 }, "Legal landscape" },
        { { 792, 1224 }, "Tabloid" },
        { { 600, 842 }, "" },
        { { 200, 100 }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height));
        // 600 x 842 is five points wider than A4 and gets no name, so a few points off is already
        // no match.
        EXPECT_EQ(paperName(c.size), c.name);
    }
    // Points are shown to one decimal (841.89 → 841.9). Millimetres drop a zero decimal (841.89 ×
    // 25.4 / 72 ≈ 297.0 → 297), and the paper name with its orientation follows.
    EXPECT_EQ(pageSizeText({ 841.89f, 595.276f }), "841.9 x 595.3 pt (297 x 210 mm, A4 landscape)");
}

TEST(Pages, MetadataPageCountAndSizeForms)
{
    struct Case {
        char const* text;
        std::optional<std::int64_t> count;
        Sizes sizes;
    } const cases[] = {
        { "<xapTPg:NPages>1</xapTPg:NPages><xapTPg:MaxPageSize rdf:parseType=\"Resource\"><stDim:w>8.5</stDim:w>"
          "<stDim:h>11</stDim:h><stDim:unit>Inches</stDim:unit></xapTPg:MaxPageSize>",
            1, { { 612, 792 } } },
        { "<rdf:Description xmpTPg:NPages=\"1\"><xmpTPg:MaxPageSize stDim:w=\"210\" stDim:h=\"297\" stDim:unit=\"Millimeters\"/>",
            1, { { 595, 842 } } },
        // Of several pages the largest size is no one page's.
        { "<xapTPg:NPages>4</xapTPg:NPages><xapTPg:MaxPageSize><stDim:w>100</stDim:w><stDim:h>50</stDim:h></xapTPg:MaxPageSize>", 4, {} },
        // A unit not known, a size that is no number, a count that is no number: not guessed.
        { "<xapTPg:NPages>1</xapTPg:NPages><xapTPg:MaxPageSize><stDim:w>1</stDim:w><stDim:h>1</stDim:h><stDim:unit>Furlongs</stDim:unit></xapTPg:MaxPageSize>",
            1, {} },
        { "<xapTPg:NPages>1</xapTPg:NPages><xapTPg:MaxPageSize><stDim:w>wide</stDim:w><stDim:h>1</stDim:h></xapTPg:MaxPageSize>", 1, {} },
        { "<xapTPg:NPages>three</xapTPg:NPages>", std::nullopt, {} },
        { "<xapTPg:NPages>-2</xapTPg:NPages>", std::nullopt, {} },
        { "<xapTPg:NPages>9", std::nullopt, {} }, // cut off in its value
    };
    // Both spellings are read: the xapTPg element form with a unit element, and the xmpTPg
    // attribute form. Units become points: 8.5 x 11 inches × 72 = 612 x 792, and 210 x 297 mm × 72
    // / 25.4 ≈ 595.3 x 841.9, rounded to 595 x 842. A negative, non-numeric or cut-off count gives
    // no count at all.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        vs::Scanner scanner { std::string(c.text) };
        auto found = PagesFromAuxilaryScanner(&scanner);
        EXPECT_EQ(found.count, c.count);
        Sizes sizes;
        // Sizes are rounded before comparing, so float conversion noise cannot fail the exact
        // comparison.
        for (auto const& size : found.sizes)
            sizes.emplace_back(std::lround(size.width), std::lround(size.height));
        EXPECT_EQ(sizes, c.sizes);
    }
}

namespace {

// Holds what one preview run leaves behind: the page's HTML, and the bundle folder that holds the
// page pictures.
struct Preview {
    std::string html;
    fs::path folder;
};

Preview previewOf(std::string const& document, test::TemporaryFolder const& folder, std::string const& options = {})
{
    auto run = runVistrel("preview " + options + " -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(document), folder);
    EXPECT_EQ(run.status, 0) << run.err;
    fs::path out = fs::path(folder.file("out")) / (fs::path(document).filename().string() + ".qlpreview");
    return { test::readFile((out / "Preview.html").string()), out };
}

// Collects the "Page N" alt texts of the strip's images in document order. Because of [^>]*, each
// match stays inside a single img tag, so images with other alt texts are skipped.
std::vector<std::string> pageAlts(std::string const& html)
{
    std::vector<std::string> alts;
    std::regex alt("<img [^>]*alt=\"(Page [0-9]+)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), alt); it != std::sregex_iterator(); ++it)
        alts.push_back((*it)[1]);
    return alts;
}

}

TEST(Pages, PreviewShowsEveryPageAtTheStripsSize)
{
    test::TemporaryFolder folder;
    // Artboards.ai has pages of 200 x 100, 300 x 300 and 612 x 792 points.
    auto preview = previewOf(pages + "Artboards.ai", folder);
    EXPECT_EQ(pageAlts(preview.html), (std::vector<std::string> { "Page 1", "Page 2", "Page 3" })) << preview.html;
    // Each page fitted into the strip's box, drawn at that size: no larger picture scaled down.
    struct Expected {
        char const* file;
        int width, height;
    } const drawn[] = { { "Page1.tiff.png", 160, 80 }, { "Page2.tiff.png", 160, 160 }, { "Page3.tiff.png", 124, 160 } };
    // Each page is scaled to fit a 160-point box, keeping its proportions. 200 x 100 × 0.8 gives
    // 160 x 80, and 300 x 300 gives 160 x 160. 612 x 792 is bound by its height: 612 × 160 / 792 ≈
    // 123.6, so it becomes 124 x 160.
    for (auto const& page : drawn) {
        SCOPED_TRACE(page.file);
        auto image = vs::Image::fromPNGFile((preview.folder / page.file).string());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelsWide(), page.width);
        EXPECT_EQ(image->pixelsHigh(), page.height);
    }
    // The HTML gives the first page's displayed size in points, the same 160 x 80.
    EXPECT_NE(preview.html.find("width=\"160\" height=\"80\""), std::string::npos);
    // Page one is red, page two green: drawn from their own pages.
    auto second = vs::Image::fromPNGFile((preview.folder / "Page2.tiff.png").string());
    ASSERT_TRUE(second);
    // Reads the pixel at (2, 2) of page two and compares two colour bytes of the packed value,
    // expecting the byte at bits 8–15 to be the larger. The hex value is printed on failure.
    std::uint32_t pixel = test::pixelAt(*second, 2, 2);
    EXPECT_GT((pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF) << std::hex << pixel;
    // Three pages are well under fifty, so no note about further pages appears.
    EXPECT_EQ(preview.html.find("more page"), std::string::npos);
    // The summary line starts with the pages; pages of three sizes have no one size to give.
    EXPECT_NE(preview.html.find("part.textContent = '3 pages';"), std::string::npos) << preview.html;

    // At two pixels per point, the same strip (in points) with twice the pixels.
    test::TemporaryFolder sharp;
    // --scale 2 keeps the HTML's sizes in points but doubles the drawn pixels, so 160 x 80 points
    // become 320 x 160 pixels.
    auto doubled = previewOf(pages + "Artboards.ai", sharp, "--scale 2");
    EXPECT_NE(doubled.html.find("width=\"160\" height=\"80\""), std::string::npos);
    auto image = vs::Image::fromPNGFile((doubled.folder / "Page1.tiff.png").string());
    ASSERT_TRUE(image) << doubled.html;
    EXPECT_EQ(image->pixelsWide(), 320);
    EXPECT_EQ(image->pixelsHigh(), 160);
}

TEST(Pages, ThumbnailIsTheFirstPage)
{
    test::TemporaryFolder folder;
    // With -s 128 the first page, 200 x 100, fits as 128 x 64. A thumbnail of the square page or
    // the Letter page would be 128 pixels high instead.
    auto run = runVistrel("thumbnail -s 128 " + shellQuoted(pages + "Artboards.ai") + " " + shellQuoted(folder.file("t.png")), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    auto image = vs::Image::fromPNGFile(folder.file("t.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelsWide(), 128);
    EXPECT_EQ(image->pixelsHigh(), 64);
}

TEST(Pages, InDesignStripUsesTheKeptThumbnailsAndInventsNone)
{
    test::TemporaryFolder folder;
    auto all = previewOf(pages + "Spreads.indd", folder);
    EXPECT_EQ(pageAlts(all.html), (std::vector<std::string> { "Page 1", "Page 2", "Page 3" })) << all.html;
    auto third = vs::Image::fromPNGFile((all.folder / "Page3.tiff.png").string());
    ASSERT_TRUE(third);
    // The third page's stored thumbnail is 96 x 128, already inside the 160 box, so it is used as
    // stored.
    EXPECT_EQ(third->pixelsWide(), 96); // a thumbnail smaller than the box keeps its size
    EXPECT_EQ(third->pixelsHigh(), 128);

    test::TemporaryFolder gapFolder;
    // SpreadsGap.indd lacks a thumbnail for page two. The strip shows a "No picture" placeholder
    // numbered 2, gives it no img and writes no Page2 file, while pages one and three keep their
    // numbers.
    auto gap = previewOf(pages + "SpreadsGap.indd", gapFolder);
    EXPECT_EQ(pageAlts(gap.html), (std::vector<std::string> { "Page 1", "Page 3" })) << gap.html;
    EXPECT_NE(gap.html.find("No picture</div><div class=\"number\">2</div>"), std::string::npos) << gap.html;
    EXPECT_FALSE(fs::exists(gap.folder / "Page2.tiff.png"));
}

TEST(Pages, StripStopsAtFiftyAndSaysHowManyMore)
{
    test::TemporaryFolder folder;
    // Builds a 57-page PDF: object 1 is the catalog, 2 the page tree, 3 one shared content stream,
    // and 4 onwards the pages. The references assume objects are numbered from 1 in the order they
    // are pushed.
    std::vector<std::string> objects { "<< /Type /Catalog /Pages 2 0 R >>", "" };
    std::string kids;
    // 57 is past the strip's fifty, which leaves seven pages to be counted in the note.
    int const count = 57;
    for (int page = 0; page < count; ++page) {
        kids += std::to_string(4 + page) + " 0 R ";
    }
    // The page tree is filled in at index 1 after the kids list is built, so it stays object 2, as
    // the catalog's "2 0 R" expects.
    objects[1] = "<< /Type /Pages /Count " + std::to_string(count) + " /Kids [" + kids + "] >>";
    objects.push_back("<< /Length 22 >>\nstream\n0 0 1 rg 0 0 50 50 re f\nendstream");
    for (int page = 0; page < count; ++page)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 3 0 R >>");
    test::writeFile(folder.file("Long.ai"), test::pdfWithObjects(objects));
    auto preview = previewOf(folder.file("Long.ai"), folder);
    auto alts = pageAlts(preview.html);
    // This is an ASSERT rather than an EXPECT, so back() below is never called on a list of the
    // wrong length.
    ASSERT_EQ(alts.size(), 50u);
    EXPECT_EQ(alts.back(), "Page 50");
    // 57 - 50 = 7 pages named in the note.
    EXPECT_NE(preview.html.find("and 7 more pages"), std::string::npos);
    // Pages all of one size: the summary gives it in millimetres (100 pt is 35.3 mm), no paper's.
    EXPECT_NE(preview.html.find("part.textContent = '57 pages \u00b7 35 \u00d7 35 mm';"), std::string::npos);
    // The info command is not capped at fifty: it reports all 57 pages and a size for each.
    auto info = infoJSON("--picture " + shellQuoted(folder.file("Long.ai")), folder);
    EXPECT_EQ(pageFacts(info).first, count);
    EXPECT_EQ(pageFacts(info).second.size(), std::size_t(count));
}

TEST(Pages, OnePageDocumentsHaveNoStrip)
{
    for (char const* document : { "ai/fixture-adobe-illustrator.pdf", "indd/testINDD.indd", "eps/tiger.eps" }) {
        SCOPED_TRACE(document);
        test::TemporaryFolder folder;
        auto preview = previewOf(test::corpusPath(document), folder);
        // The single picture is referenced, and neither the strip container nor any vs_page marker
        // appears in the page.
        EXPECT_NE(preview.html.find("Preview.tiff"), std::string::npos);
        EXPECT_EQ(preview.html.find("pageStrip"), std::string::npos);
        EXPECT_EQ(preview.html.find("vs_page"), std::string::npos);
    }
}

// Large page thumbnails are drawn down to the strip's pixels as they are decoded (fifty kept at their
// decoded size could hold gigabytes); page numbers out of range or repeated do not move a page.
TEST(Pages, InDesignThumbnailsAreDrawnDownToTheStrip)
{
    // A 3000 x 1500 JPEG is base64-encoded with GLib, the form the XMP text holds. The encoded
    // buffer is copied into a string and then released with g_free.
    std::string jpeg = test::halvesJPEG(3000, 1500);
    gchar* encoded = g_base64_encode(reinterpret_cast<guchar const*>(jpeg.data()), jpeg.size());
    std::string base64 = encoded;
    g_free(encoded);
    std::string text = "<xapTPg:NPages>4</xapTPg:NPages><xap:PageInfo><rdf:Seq>";
    // With NPages 4, page numbers 9 and 0 fall outside 1 to 4 and must be ignored, and the second
    // 2 repeats a page already given. Pages 1 and 3 get no thumbnail.
    for (int number : { 2, 9, 0, 2, 4 })
        text += "<rdf:li><xapTPg:PageNumber>" + std::to_string(number) + "</xapTPg:PageNumber><xapGImg:image>" + base64
            + "</xapGImg:image></rdf:li>";
    text += "</rdf:Seq></xap:PageInfo>";
    // At both scales the 3000 x 1500 picture fits the 160-point box as 160 x 80 points, held at
    // 160 × scale by 80 × scale pixels rather than at its decoded size.
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        vs::Scanner scanner { std::string(text) };
        // No engine page count is passed, so the count of four comes from NPages.
        auto strip = pageStripOf(std::nullopt, &scanner, true, scale);
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->count, 4);
        ASSERT_EQ(strip->pictures.size(), 4u);
        // Indices 0 and 2 are pages one and three, which had no usable thumbnail.
        EXPECT_FALSE(strip->pictures[0]);
        EXPECT_FALSE(strip->pictures[2]);
        for (std::size_t index : { 1u, 3u }) {
            auto const& picture = strip->pictures[index];
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->size().width, 160.0f);
            EXPECT_EQ(picture->size().height, 80.0f);
            EXPECT_EQ(picture->pixelsWide(), int(160 * scale));
            EXPECT_EQ(picture->pixelsHigh(), int(80 * scale));
        }
    }
    // Not an InDesign document, or one page: no strip, nothing decoded.
    vs::Scanner scanner { std::string(text) };
    // With the third argument false, the same text gives no strip.
    EXPECT_FALSE(pageStripOf(std::nullopt, &scanner, false, 1.0));
    // Keeps the PageInfo block but declares one page, so the strip is refused on the count alone.
    vs::Scanner onePage { "<xapTPg:NPages>1</xapTPg:NPages>" + text.substr(text.find("<xap:PageInfo>")) };
    EXPECT_FALSE(pageStripOf(std::nullopt, &onePage, true, 1.0));
}
