// Document picture selection: the source order per type, the size threshold, the Illustrator text
// block, and the two ways a picture is finished (fitted for previews, backed for thumbnails).
#include "support/TestSupport.h"

#include "Vistrel.h"
#include "VistrelUtilities.h"

#include "platform/core/Budget.h"
#include "platform/core/Screen.h"

#include <cairo-pdf.h>

using namespace vs;

namespace {

std::string const illustrator = "com.adobe.illustrator.ai-image";
std::string const eps = "com.adobe.encapsulated-postscript";
std::string const inDesign = "com.adobe.indesign.indd-document";
std::string const interchange = "com.adobe.indesign.inx-interchange";
std::string const freehand = "com.macromedia.freehand.fh11-image";

struct Picked {
    ImagePtr image;
    std::string source; // the source's printed name, empty for none
    std::string_view error;
};

// The document's bytes with every element from opening to closing tag overwritten by spaces: the
// length stays, so nothing else in the file moves.
std::string withElementsBlanked(std::string bytes, std::string_view opening, std::string_view closing)
{
    for (std::size_t start = bytes.find(opening); start != std::string::npos; start = bytes.find(opening, start)) {
        std::size_t end = bytes.find(closing, start);
        EXPECT_NE(end, std::string::npos) << opening;
        if (end == std::string::npos)
            break;
        end += closing.size();
        std::fill(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(end), ' ');
        start = end;
    }
    return bytes;
}

Picked pick(std::string const& path, std::string const& type, std::uint64_t threshold, bool preview = false, float maxWidth = 0,
    float maxHeight = 0)
{
    URL url { path };
    Picked picked;
    PictureChoice choice;
    picked.image = VSImageFromInfoWithSource(&url, &type, nullptr, maxWidth, maxHeight, threshold, preview, &choice);
    if (choice.source)
        picked.source = definitionOf(*choice.source).name;
    picked.error = choice.error;
    return picked;
}

// Settings read by the generator live in a preferences file under XDG_DATA_HOME; each test gets
// its own, empty unless it writes one.
class DocumentImage : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    test::ScopedEnvironment dataHome { "XDG_DATA_HOME", folder.file("data") };

    void setBackground(std::string const& name)
    {
        std::filesystem::create_directories(folder.file("data/Preferences"));
        test::writeFile(folder.file("data/Preferences/org.vistrel.VistrelPro.plist"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Image Background Color Name</key><string>"
                + name + "</string></dict></plist>\n");
    }

    // A one-page PDF of width × height points, blue on its left half and empty on the right, with
    // text appended after its end (readers ignore what follows %%EOF).
    std::string makePDF(std::string const& name, double width, double height, std::string const& trailer = "")
    {
        std::string path = folder.file(name);
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
        cairo_t* context = cairo_create(surface);
        cairo_set_source_rgb(context, 0, 0, 1);
        cairo_rectangle(context, 0, 0, width / 2, height);
        cairo_fill(context);
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        if (!trailer.empty())
            test::writeFile(path, test::readFile(path) + trailer);
        return path;
    }

    // A FreeHand-like document: 92 bytes of header, then the picture's bytes.
    std::string makeFreehand(std::string const& name, std::string const& picture)
    {
        std::string path = folder.file(name);
        test::writeFile(path, std::string("FHD3") + std::string(88, '\x01') + picture);
        return path;
    }
};

}

TEST_F(DocumentImage, EPSIsRenderedUpToAndIncludingTheThreshold)
{
    std::string tiger = test::corpusPath("eps/tiger.eps");
    std::uint64_t size = fileAttributesAtPath(tiger, true)->fileSize;
    Picked atThreshold = pick(tiger, eps, size);
    ASSERT_NE(atThreshold.image, nullptr);
    EXPECT_EQ(atThreshold.source, "render");
    EXPECT_EQ(atThreshold.image->size(), (Size { 550, 568 }));
    // One byte over: tiger.eps carries no other picture, so there is none.
    Picked over = pick(tiger, eps, size - 1);
    EXPECT_EQ(over.image, nullptr);
    EXPECT_EQ(over.source, "");
}

TEST_F(DocumentImage, IllustratorFallsBackToRenderingWhateverTheThreshold)
{
    std::string path = makePDF("plain.ai", 200, 100);
    Picked picked = pick(path, illustrator, 0);
    ASSERT_NE(picked.image, nullptr);
    EXPECT_EQ(picked.source, "render-fallback");
    EXPECT_EQ(picked.image->size(), (Size { 200, 100 }));
    // An EPS in the same state has no fallback.
    EXPECT_EQ(pick(test::corpusPath("eps/tiger.eps"), eps, 0).image, nullptr);
}

TEST_F(DocumentImage, IllustratorPDFMarkerInTheTextBlockRendersWithinTheThreshold)
{
    std::string path = makePDF("marked.ai", 300, 150, "%_1 /Bool (kAIParametersPDFCompatibility)\n");
    std::uint64_t size = fileAttributesAtPath(path, true)->fileSize;
    EXPECT_EQ(pick(path, illustrator, size).source, "render");
    EXPECT_EQ(pick(path, illustrator, size - 1).source, "render-fallback");
}

TEST_F(DocumentImage, IllustratorThumbnailCommentWhateverTheLineEnds)
{
    // A PostScript-based Illustrator file, its thumbnail comment at byte 524 with CR line ends. Its
    // metadata thumbnail (256 × 208) comes before the comment, so the fixture blanks it out.
    std::string original = test::corpusPath("eps/eps-flat_oodraw_ai-8-lev2.eps");
    Picked fromMetadata = pick(original, illustrator, 0);
    ASSERT_NE(fromMetadata.image, nullptr);
    EXPECT_EQ(fromMetadata.source, "xmp-thumbnail");
    EXPECT_EQ(fromMetadata.image->size(), (Size { 256, 208 }));

    std::string text = withElementsBlanked(test::readFile(original), "<xmp:Thumbnails>", "</xmp:Thumbnails>");
    test::writeFile(folder.file("cr.ai"), text);
    Picked picked = pick(folder.file("cr.ai"), illustrator, 0);
    ASSERT_NE(picked.image, nullptr);
    EXPECT_EQ(picked.source, "ai7-thumbnail");
    EXPECT_EQ(picked.image->size(), (Size { 128, 104 }));
    // The same document with line feeds, or with CR LF: the same picture, pixel for pixel (a line
    // feed read as a digit would shift every pixel after it).
    std::string lineFeeds = text, both;
    std::replace(lineFeeds.begin(), lineFeeds.end(), '\r', '\n');
    for (char character : text)
        both += character == '\r' ? std::string("\r\n") : std::string(1, character);
    for (auto const& [name, bytes] : { std::pair { "lf.ai", lineFeeds }, std::pair { "crlf.ai", both } }) {
        SCOPED_TRACE(name);
        test::writeFile(folder.file(name), bytes);
        Picked same = pick(folder.file(name), illustrator, 0);
        ASSERT_NE(same.image, nullptr);
        EXPECT_EQ(same.source, "ai7-thumbnail");
        ASSERT_EQ(same.image->size(), (Size { 128, 104 }));
        for (int y = 0; y < 104; y += 7)
            for (int x = 0; x < 128; x += 3)
                ASSERT_EQ(test::pixelAt(*same.image, x, y), test::pixelAt(*picked.image, x, y)) << x << "," << y;
    }
}

TEST_F(DocumentImage, IllustratorThatStartsAsAPDFIsRenderedWithinTheThreshold)
{
    // A PDF-compatible Illustrator document whose metadata is not found (here: has none) is a PDF
    // from its first byte all the same.
    std::string path = makePDF("plain.ai", 200, 100);
    std::uint64_t size = fileAttributesAtPath(path, true)->fileSize;
    EXPECT_EQ(pick(path, illustrator, size).source, "render");
    EXPECT_EQ(pick(path, illustrator, size - 1).source, "render-fallback");
    // The header must open the file: one further along does not count for the first source.
    test::writeFile(folder.file("late.ai"), "\n" + test::readFile(path));
    EXPECT_EQ(pick(folder.file("late.ai"), illustrator, size + 1).source, "render-fallback");
}

TEST_F(DocumentImage, IllustratorLastResortRefusesFilesNoDocumentIsThatLarge)
{
    // A small PDF made 3 GB long by a hole: an engine would read all of it for the cross-reference.
    std::string path = makePDF("sparse.ai", 200, 100);
    std::filesystem::resize_file(path, std::uint64_t(3) << 30);
    Picked picked = pick(path, illustrator, 0);
    EXPECT_EQ(picked.image, nullptr);
    EXPECT_EQ(picked.source, "");
}

TEST_F(DocumentImage, DOSEPSTIFFPreviewServesAfterTheResourceFork)
{
    // A DOS EPS whose PostScript is tiger's and whose TIFF preview is an 8 x 4 picture, red on its
    // left half: over the threshold, without metadata or fork, the preview is its picture.
    Bitmap preview;
    preview.width = 8;
    preview.height = 4;
    preview.pixels.assign(32, opaquePixel(255, 255, 255));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            preview.at(x, y) = opaquePixel(255, 0, 0);
    std::string tiff = *imageFromBitmap(preview)->tiffRepresentation();
    std::string postScript = test::readFile(test::corpusPath("eps/tiger.eps"));
    auto dosEPS = [&](std::uint32_t tiffLength) {
        std::string bytes("\xC5\xD0\xD3\xC6", 4);
        auto u32 = [&bytes](std::uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8)
                bytes += char(value >> shift & 0xFF);
        };
        u32(30); // PostScript offset
        u32(std::uint32_t(postScript.size()));
        u32(0); // no WMF
        u32(0);
        u32(std::uint32_t(30 + postScript.size())); // TIFF offset
        u32(tiffLength);
        bytes += "\xFF\xFF";
        return bytes + postScript + tiff;
    };
    test::writeFile(folder.file("dos.eps"), dosEPS(std::uint32_t(tiff.size())));
    Picked picked = pick(folder.file("dos.eps"), eps, 0);
    ASSERT_NE(picked.image, nullptr);
    EXPECT_EQ(picked.source, "eps-preview");
    EXPECT_EQ(picked.image->size(), (Size { 8, 4 }));
    EXPECT_EQ(test::pixelAt(*picked.image, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(test::pixelAt(*picked.image, 6, 1), 0xFFFFFFFFu);
    // Within the threshold the PostScript is rendered first, as for any EPS.
    EXPECT_EQ(pick(folder.file("dos.eps"), eps, std::uint64_t(1) << 30).source, "render");
    // A preview said to run past the end of the file is none.
    test::writeFile(folder.file("cut.eps"), dosEPS(std::uint32_t(tiff.size()) + 100));
    EXPECT_EQ(pick(folder.file("cut.eps"), eps, 0).image, nullptr);
}

TEST_F(DocumentImage, VectorPicturesAreDrawnAtTheSizeTheyAreShownAt)
{
    std::uint64_t const anySize = std::uint64_t(1) << 30;
    std::string pdf = makePDF("small.ai", 100, 50);
    // A thumbnail: drawn at the size asked for, larger than its natural size, over the background.
    Picked thumbnail = pick(pdf, illustrator, anySize, false, 512, 512);
    ASSERT_NE(thumbnail.image, nullptr);
    EXPECT_EQ(thumbnail.source, "render");
    EXPECT_EQ(thumbnail.image->size(), (Size { 512, 256 }));
    EXPECT_EQ(thumbnail.image->pixelsWide(), 512);
    EXPECT_EQ(test::pixelAt(*thumbnail.image, 254, 100), 0xFF0000FFu); // blue, sharp to its edge
    EXPECT_EQ(test::pixelAt(*thumbnail.image, 258, 100), 0xFFFFFFFFu); // the white background
    Picked tiger = pick(test::corpusPath("eps/tiger.eps"), eps, anySize, false, 1000, 1000);
    ASSERT_NE(tiger.image, nullptr);
    EXPECT_EQ(tiger.image->pixelsHigh(), 1000);

    // A preview on a 2x screen: fitted in points, with two device pixels per point.
    setMainScreenBackingScaleFactor(2);
    Picked preview = pick(pdf, illustrator, anySize, true, 900, 900);
    setMainScreenBackingScaleFactor(1);
    ASSERT_NE(preview.image, nullptr);
    EXPECT_EQ(preview.image->size(), (Size { 900, 450 }));
    EXPECT_EQ(preview.image->pixelsWide(), 1800);
    ImagePtr attached = Image::fromTIFFData(*preview.image->tiffRepresentation(2));
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->pixelsWide(), 1800);
    EXPECT_EQ(test::pixelAt(*attached, 898, 600), 0xFF0000FFu);
    EXPECT_EQ(test::pixelAt(*attached, 902, 600) >> 24, 0u);
}

TEST_F(DocumentImage, IllustratorThumbnailCommentBeyondTheMetadataWindow)
{
    // BlueSquare.ai keeps "%AI7_Thumbnail: 104 128 8" at byte 621,089. Its metadata, with a 208 × 256
    // JPEG thumbnail, starts at byte 1,175,977, past the first 512 KiB where an Illustrator
    // document's metadata is looked for, so the comment gives the picture.
    std::string path = test::corpusPath("ai/BlueSquare.ai");
    Picked picked = pick(path, illustrator, 0);
    ASSERT_NE(picked.image, nullptr);
    EXPECT_EQ(picked.source, "ai7-thumbnail");
    EXPECT_EQ(picked.image->size(), (Size { 104, 128 }));
    // The comment is found in a document whose metadata says nothing: the same bytes behind a
    // head of 700,000 filler bytes that carry no XMP.
    std::string bytes = test::readFile(path);
    std::size_t comment = bytes.find("%AI7_Thumbnail:");
    std::size_t end = bytes.find("%%EndData", comment);
    test::writeFile(folder.file("far.ai"), "%!PS-Adobe-3.0\r" + std::string(700000, ' ') + "\r" + bytes.substr(comment, end - comment + 9) + "\r");
    Picked far = pick(folder.file("far.ai"), illustrator, 0);
    ASSERT_NE(far.image, nullptr);
    EXPECT_EQ(far.source, "ai7-thumbnail");
    // Past the end of the 1,310,720-byte block the comment is not looked for.
    test::writeFile(folder.file("too-far.ai"), "%!PS-Adobe-3.0\r" + std::string(1310720, ' ') + "\r" + bytes.substr(comment, end - comment + 9) + "\r");
    EXPECT_NE(pick(folder.file("too-far.ai"), illustrator, 0).source, "ai7-thumbnail");
}

TEST_F(DocumentImage, InDesignWithoutAnEmbeddedPictureHasNone)
{
    // InDesign documents are never rendered, so the metadata thumbnail is their only picture.
    // Neddy's packets hold no thumbnail at all.
    std::uint64_t const anySize = std::uint64_t(1) << 40;
    Picked neddy = pick(test::corpusPath("indd/Neddy_Flyer_HeatherRyan.indd"), inDesign, anySize);
    EXPECT_EQ(neddy.image, nullptr);
    EXPECT_EQ(neddy.source, "");
    EXPECT_EQ(neddy.error, noEmbeddedPicture);

    // testINDD's page thumbnail is its picture; with both of its packets' thumbnails blanked out
    // the same document has none.
    std::string original = test::corpusPath("indd/testINDD.indd");
    Picked withThumbnail = pick(original, inDesign, anySize);
    ASSERT_NE(withThumbnail.image, nullptr);
    EXPECT_EQ(withThumbnail.source, "xmp-thumbnail");
    EXPECT_EQ(withThumbnail.error, "");
    EXPECT_EQ(withThumbnail.image->size(), (Size { 198, 256 }));
    std::string blanked = withElementsBlanked(test::readFile(original), "<xmpGImg:image>", "</xmpGImg:image>");
    test::writeFile(folder.file("no-thumbnail.indd"), blanked);
    Picked without = pick(folder.file("no-thumbnail.indd"), inDesign, anySize);
    EXPECT_EQ(without.image, nullptr);
    EXPECT_EQ(without.source, "");
}

// A document whose engine gives nothing is not a document without a picture: the choice says which
// it was, and a render that ran out of the request's time from one that failed.
TEST_F(DocumentImage, WithoutAPictureTheChoiceSaysWhetherTheEngineFailedOrRanOutOfTime)
{
    using namespace std::chrono_literals;
    std::string const head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 20\n%%EndComments\n";
    test::writeFile(folder.file("undefined.eps"), head + "no_such_operator\nshowpage\n");
    test::writeFile(folder.file("forever.eps"), head + "{ } loop\nshowpage\n");
    test::writeFile(folder.file("fine.eps"), head + "1 0 0 setrgbcolor 0 0 40 20 rectfill\nshowpage\n");
    std::uint64_t const anySize = std::uint64_t(1) << 40;
    struct Case {
        char const* name;
        std::string_view error;
    } const cases[] = {
        { "undefined.eps", engineFailed },
        { "forever.eps", engineOutOfTime },
        { "fine.eps", "" },
    };
    for (auto const& c : cases) {
        RequestBudget budget(256 * 256, 1500ms);
        Picked picked = pick(folder.file(c.name), eps, anySize);
        EXPECT_EQ(picked.error, c.error) << c.name;
        EXPECT_EQ(picked.image == nullptr, !c.error.empty()) << c.name;
    }
}

// info --picture and the README name the sources by the one table; every name there is listed.
TEST(PictureSources, TheReadmeListsEverySourceByItsName)
{
    std::string readme = test::readFile(test::corpusPath("../../README.md"));
    auto listed = readme.find("`--picture` adds `\"pictureSource\"`");
    ASSERT_NE(listed, std::string::npos);
    std::string list = readme.substr(listed, readme.find("or null", listed) - listed);
    std::string expected = "`--picture` adds `\"pictureSource\"` (";
    for (auto const& definition : pictureSources)
        expected += "`\"" + std::string(definition.name) + "\"`, ";
    // The README wraps its lines; the names must be the table's, in its order.
    std::string unwrapped;
    for (char c : list)
        unwrapped += c == '\n' ? ' ' : c;
    std::string collapsed;
    for (char c : unwrapped) {
        if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' '))
            collapsed += c;
    }
    EXPECT_EQ(collapsed, expected);
    for (auto const& definition : pictureSources)
        EXPECT_EQ(pictureSourceNamed(definition.name)->source, definition.source) << definition.name;
    EXPECT_FALSE(pictureSourceNamed("rendered").has_value());
}

TEST_F(DocumentImage, FreehandPictureAtByte92ElseTheResourceFork)
{
    std::string withPicture = makeFreehand("picture.fh11", test::halfTransparentPNG(100, 50));
    Picked picked = pick(withPicture, freehand, 0);
    ASSERT_NE(picked.image, nullptr);
    EXPECT_EQ(picked.source, "freehand-data");
    EXPECT_EQ(picked.image->size(), (Size { 100, 50 }));

    // Metadata with a thumbnail is never looked at for FreeHand.
    std::string metadataOnly = makeFreehand("metadata.fh11",
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><xapGImg:image>iVBORw0KGgo=</xapGImg:image></x:xmpmeta>");
    EXPECT_EQ(pick(metadataOnly, freehand, 0).image, nullptr);

    // A PICT preview in the sidecar fork serves when the data at byte 92 is no picture.
    test::ByteWriter pict;
    pict.u16(0).rect(0, 0, 1, 8).u8(0x11).u8(0x01).u8(0x90).u16(2).rect(0, 0, 1, 8).rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0);
    pict.u8(0xF0).u8(0x0F).u8(0xFF);
    test::writeFile(folder.file("._metadata.fh11"), test::appleDouble(test::resourceFork({ { "PICT", 256, pict.bytes } })));
    Picked fromFork = pick(metadataOnly, freehand, 0);
    ASSERT_NE(fromFork.image, nullptr);
    EXPECT_EQ(fromFork.source, "resource-fork");
    EXPECT_EQ(fromFork.image->size(), (Size { 8, 1 }));
}

TEST_F(DocumentImage, EPSOverTheThresholdTakesTheResourceForkPreview)
{
    std::string path = folder.file("large.eps");
    test::writeFile(path, test::readFile(test::corpusPath("eps/tiger.eps")));
    test::ByteWriter pict;
    pict.u16(0).rect(0, 0, 1, 8).u8(0x11).u8(0x01).u8(0x90).u16(2).rect(0, 0, 1, 8).rect(0, 0, 1, 8).rect(0, 0, 1, 8).u16(0);
    pict.u8(0xAA).u8(0x55).u8(0xFF);
    test::writeFile(folder.file("._large.eps"), test::appleDouble(test::resourceFork({ { "PICT", 128, pict.bytes } })));
    Picked picked = pick(path, eps, 1000);
    ASSERT_NE(picked.image, nullptr);
    EXPECT_EQ(picked.source, "resource-fork");
    EXPECT_EQ(test::pixelAt(*picked.image, 0, 0), 0xFF000000u);
    EXPECT_EQ(test::pixelAt(*picked.image, 1, 0), 0xFFFFFFFFu);
    // Within the threshold the document itself is rendered first.
    EXPECT_EQ(pick(path, eps, std::uint64_t(1) << 30).source, "render");
}

TEST_F(DocumentImage, PreviewPicturesAreFittedIntoTheBox)
{
    struct Case {
        int width, height;
        float boxWidth, boxHeight;
        Size expected;
    } const cases[] = {
        { 100, 50, 900, 900, { 900, 450 } },
        { 2000, 1000, 900, 900, { 900, 450 } },
        { 900, 900, 900, 900, { 900, 900 } },
        { 50, 100, 300, 900, { 300, 600 } },
        { 100, 50, 0, 900, { 100, 50 } }, // no box: left alone
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::string path = makeFreehand("fit.fh11", test::halfTransparentPNG(c.width, c.height));
        Picked picked = pick(path, freehand, 0, true, c.boxWidth, c.boxHeight);
        ASSERT_NE(picked.image, nullptr);
        EXPECT_EQ(picked.image->size(), c.expected);
        // The TIFF the preview attaches has the fitted size in pixels.
        ImagePtr attached = Image::fromTIFFData(*picked.image->tiffRepresentation());
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached->pixelsWide(), int(c.expected.width));
    }
}

TEST_F(DocumentImage, ThumbnailsGetTheBackgroundBehindTransparencyAndKeepTheirSize)
{
    std::string path = makeFreehand("thumb.fh11", test::halfTransparentPNG(100, 50));
    struct Case {
        char const* setting; // null: no preferences file
        std::uint32_t transparentBecomes;
    } const cases[] = {
        { nullptr, 0xFFFFFFFF }, { "White", 0xFFFFFFFF }, { "Black", 0xFF000000 }, { "Gray", 0xFF808080 },
        { "Chartreuse", 0xFFFFFFFF }, { "None", 0x00000000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "no setting");
        if (c.setting)
            setBackground(c.setting);
        // The maximum size a thumbnail request passes never scales the picture.
        Picked picked = pick(path, freehand, 0, false, 10, 10);
        ASSERT_NE(picked.image, nullptr);
        EXPECT_EQ(picked.image->size(), (Size { 100, 50 }));
        EXPECT_EQ(test::pixelAt(*picked.image, 10, 10), 0xFFFF0000u); // opaque pixels stay in front
        std::uint32_t background = test::pixelAt(*picked.image, 90, 10);
        if (c.transparentBecomes == 0) {
            EXPECT_EQ(background >> 24, 0u);
        } else {
            // 50 % grey is 127.5 of 255: either neighbour is right.
            EXPECT_EQ(background >> 24, 0xFFu);
            EXPECT_NEAR(double(background & 0xFF), double(c.transparentBecomes & 0xFF), 1.0);
        }
    }
}

TEST_F(DocumentImage, EveryCorpusDocumentGivesThePictureItsSourceOrderPicks)
{
    std::uint64_t const thumbnailDefault = VSFileSizeThresholdFromMegabytes(10.0f);
    struct Case {
        char const* file;
        std::string const& type;
        std::uint64_t threshold;
        char const* source; // "" for no picture
        Size size;
    } const cases[] = {
        // Its metadata, which declares PDF format, lies past the first 512 KiB and is not seen, but it
        // is a PDF from its first byte: rendered within the threshold, else its thumbnail comment.
        { "ai/BlueSquare.ai", illustrator, thumbnailDefault, "render", { 612, 792 } },
        { "ai/BlueSquare.ai", illustrator, 0, "ai7-thumbnail", { 104, 128 } },
        { "ai/fixture-adobe-illustrator.pdf", illustrator, thumbnailDefault, "render", { 595.276f, 841.89f } },
        { "ai/fixture-adobe-illustrator.pdf", illustrator, 0, "xmp-thumbnail", { 256, 88 } },
        // A rendered EPS is the size of the box it is cropped to: the high-resolution one where given.
        { "eps/BlueSquare.eps", eps, thumbnailDefault, "render", { 288.9996f, 361 } },
        { "eps/eps-flat_oodraw_ai-3-lev2.eps", eps, thumbnailDefault, "render", { 213, 170 } },
        { "eps/eps-flat_oodraw_ai-8-lev2.eps", eps, thumbnailDefault, "render", { 212.6992f, 169.9805f } },
        { "eps/eps-flat_photoshop-e9-win-doseps.eps", eps, thumbnailDefault, "render", { 453.6f, 340.08f } },
        { "eps/eps-nested_xmp_ai-cs5-lev3.eps", eps, thumbnailDefault, "render", { 100, 100 } },
        { "eps/illuCS6_preview.eps", eps, thumbnailDefault, "render", { 402.5206f, 2447.3936f } },
        { "eps/tiger.eps", eps, thumbnailDefault, "render", { 550, 568 } },
        // A bounding box of 0 0 0 0 cannot be rendered: its metadata thumbnail serves.
        { "eps/fixture.eps", eps, thumbnailDefault, "xmp-thumbnail", { 256, 256 } },
        // EPS files never consult Illustrator's thumbnail comment, even when they carry one. BlueSquare's
        // metadata thumbnail is an attribute, which the second reading of its metadata finds; the CS5
        // file's document packet gives its 256 × 256 JPEG rather than the 128 × 128 comment.
        { "eps/BlueSquare.eps", eps, 0, "xmp-thumbnail", { 208, 256 } },
        { "eps/eps-nested_xmp_ai-cs5-lev3.eps", eps, 0, "xmp-thumbnail", { 256, 256 } },
        // An attribute of its packet, as the EPS's.
        { "indd/BlueSquare.indd", inDesign, thumbnailDefault, "xmp-thumbnail", { 197, 256 } },
        { "indd/Neddy_Flyer_HeatherRyan.indd", inDesign, thumbnailDefault, "", {} },
        { "indd/testINDD.indd", inDesign, thumbnailDefault, "xmp-thumbnail", { 198, 256 } },
        // Its thumbnail was cut down to format and size: no image element is left.
        { "inx/XMP.inx", interchange, thumbnailDefault, "", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " threshold " + std::to_string(c.threshold));
        Picked picked = pick(test::corpusPath(c.file), c.type, c.threshold);
        EXPECT_EQ(picked.source, c.source);
        if (*c.source == '\0') {
            EXPECT_EQ(picked.image, nullptr);
            continue;
        }
        ASSERT_NE(picked.image, nullptr);
        EXPECT_NEAR(picked.image->size().width, c.size.width, 0.01);
        EXPECT_NEAR(picked.image->size().height, c.size.height, 0.01);
    }
}
