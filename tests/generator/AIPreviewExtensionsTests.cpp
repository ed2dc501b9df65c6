// Embedded document pictures: Illustrator's hex thumbnail and the resource fork's PICT preview.
#include "support/TestSupport.h"

#include "NSImage-AIPreviewExtensions.h"

using namespace vs;
using test::ByteWriter;

namespace {

std::string hexByte(unsigned value)
{
    static char const digits[] = "0123456789ABCDEF";
    return { digits[value >> 4 & 15], digits[value & 15] };
}

// Entry i of the test colour table is (i, 255 - i, i / 2).
std::uint32_t tableColor(unsigned index) { return opaquePixel(std::uint8_t(index), std::uint8_t(255 - index), std::uint8_t(index / 2)); }

std::string colorTable()
{
    std::string table;
    for (unsigned index = 0; index < 256; ++index)
        table += hexByte(index) + hexByte(255 - index) + hexByte(index / 2);
    return table;
}

std::vector<std::uint32_t> pixelsOf(Image const& image)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < image.pixelsHigh(); ++y)
        for (int x = 0; x < image.pixelsWide(); ++x)
            pixels.push_back(test::pixelAt(image, x, y));
    return pixels;
}

// A version 2 picture of width × height pixels: one DirectBitsRect, 32 bits unpacked, all red.
std::string redPicture(int width, int height)
{
    ByteWriter picture;
    picture.u16(0).rect(0, 0, height, width).u16(0x0011).u16(0x02FF);
    picture.u16(0x0C00).u16(0xFFFF).zeros(22);
    picture.u16(0x009A).u32(0xFF).u16(0x8000 | unsigned(width * 4)).rect(0, 0, height, width);
    picture.u16(0).u16(1).u32(0).u32(72 << 16).u32(72 << 16).u16(16).u16(32).u16(3).u16(8).u32(0).u32(0).u32(0);
    picture.rect(0, 0, height, width).rect(0, 0, height, width).u16(0);
    for (int pixel = 0; pixel < width * height; ++pixel)
        picture.u32(0x00FF0000);
    picture.u16(0x00FF);
    return picture.bytes;
}

}

TEST(DoubleHexChars, DigitsOfEitherCaseAndInvalidCharacters)
{
    struct Case {
        char const* characters;
        unsigned value;
    } const cases[] = {
        { "00", 0x00 }, { "FF", 0xFF }, { "ff", 0xFF }, { "a0", 0xA0 }, { "0B", 0x0B }, { "9c", 0x9C },
        // Any other character counts as its own code: 'G' is 71, so "G0" is 16 × 71 + 0, cut to 8 bits.
        { "G0", (16 * 71) & 0xFF }, { "0G", 71 }, { "%%", (16 * 37 + 37) & 0xFF },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(DoubleHexCharsToUnsignedChar(c.characters), c.value);
    }
}

TEST(ThumbnailData, PixelStreamAndRunMarkers)
{
    struct Case {
        char const* name;
        std::string pixels;
        int width, height;
        std::vector<unsigned> expected; // colour-table indices; 999 for a pixel the data never reached
    } const cases[] = {
        { "single pixels", "0501FF", 3, 1, { 5, 1, 255 } },
        { "run of three", "FD0305", 3, 1, { 5, 5, 5 } },
        { "run of none", "FD000507", 2, 1, { 7, 999 } },
        { "run cut at the last pixel", "FD0909", 2, 2, { 9, 9, 9, 9 } },
        { "lower-case digits", "fd02aB0c", 3, 1, { 0xAB, 0xAB, 0x0C } },
        { "surplus data ignored", "0102030405", 2, 1, { 1, 2 } },
        { "run marker cut off by the end", "01FD03", 3, 1, { 1, 999, 999 } },
        { "run-coded data opens with RLE", "524C45FD0305", 3, 1, { 5, 5, 5 } },
        { "RLE only at the start", "01524C45", 4, 1, { 1, 0x52, 0x4C, 0x45 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = imageWithThumbnailDataString(colorTable() + c.pixels, c.width, c.height, 8);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), (Size { float(c.width), float(c.height) }));
        std::vector<std::uint32_t> expected;
        for (unsigned index : c.expected)
            expected.push_back(index == 999 ? 0xFF000000u : tableColor(index));
        EXPECT_EQ(pixelsOf(*image), expected);
    }
}

TEST(ThumbnailData, CommentLinesAndDeclaredDepthDoNotChangeThePicture)
{
    std::string digits = colorTable() + "FD0410" "11" "FD0312";
    ImagePtr flat = imageWithThumbnailDataString(digits, 4, 2, 8);
    ASSERT_NE(flat, nullptr);
    // The same digits as comment lines of 60 characters, each with "%", separated by carriage returns.
    std::string lines;
    for (std::size_t at = 0; at < digits.size(); at += 60)
        lines += (at ? "\r%" : "%") + digits.substr(at, 60);
    for (int depth : { 8, 24, 1 }) {
        SCOPED_TRACE(depth);
        ImagePtr image = imageWithThumbnailDataString(lines, 4, 2, depth);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(pixelsOf(*image), pixelsOf(*flat));
    }
}

TEST(ThumbnailData, SizesAndShortDataThatGiveNoPicture)
{
    std::string digits = colorTable() + "0102";
    EXPECT_EQ(imageWithThumbnailDataString(digits, 0, 1, 8), nullptr);
    EXPECT_EQ(imageWithThumbnailDataString(digits, 1, -1, 8), nullptr);
    // A header that claims 100000 × 100000 pixels is refused before 40 GB are reserved.
    EXPECT_EQ(imageWithThumbnailDataString(digits, 100000, 100000, 8), nullptr);
    // Without a whole colour table there is nothing to look colours up in.
    EXPECT_EQ(imageWithThumbnailDataString(digits.substr(0, 1535), 1, 1, 8), nullptr);
    // A whole table and no pixel data: a picture of unreached (black) pixels.
    ImagePtr empty = imageWithThumbnailDataString(colorTable(), 1, 1, 8);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(test::pixelAt(*empty, 0, 0), 0xFF000000u);
}

TEST(ResourceForkPreview, PICT256BeforePICT128)
{
    test::TemporaryFolder folder;
    struct Case {
        char const* name;
        std::vector<test::ForkResource> resources;
        std::optional<Size> expected;
    } const cases[] = {
        { "256 and 128", { { "PICT", 128, redPicture(4, 2) }, { "PICT", 256, redPicture(3, 5) } }, Size { 3, 5 } },
        { "only 128", { { "PICT", 128, redPicture(4, 2) } }, Size { 4, 2 } },
        { "other ids only", { { "PICT", 129, redPicture(4, 2) }, { "ICON", 256, "x" } }, std::nullopt },
        { "picture of no pixels", { { "PICT", 256, redPicture(0, 2) } }, std::nullopt },
        { "256 that is not a picture, 128 is not tried", { { "PICT", 256, "junk" }, { "PICT", 128, redPicture(4, 2) } }, std::nullopt },
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string document = folder.file("art" + std::to_string(index++) + ".ai");
        test::writeFile(document, "%!PS-Adobe-3.0\n");
        test::writeFile(folder.file("._" + lastPathComponent(document)), test::appleDouble(test::resourceFork(c.resources)));
        ImagePtr image = imageWithResourceForkAtPath(document);
        if (!c.expected) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), *c.expected);
        EXPECT_EQ(test::pixelAt(*image, 0, 0), 0xFFFF0000u);
    }
    EXPECT_EQ(imageWithResourceForkAtPath(folder.file("no-such-file.eps")), nullptr);
    EXPECT_EQ(imageWithResourceForkAtPath(test::corpusPath("eps/tiger.eps")), nullptr);
}

TEST(ThumbnailData, CorpusThumbnailComment)
{
    // BlueSquare.eps: "%AI7_Thumbnail: 104 128 8" with CR line ends, raw indices. Its page is a blue
    // square edge to edge, which the thumbnail dithers from the 6 x 6 x 6 colour cube.
    std::string text = test::readFile(test::corpusPath("eps/BlueSquare.eps"));
    std::size_t start = text.find("Hex Bytes\r") + 10, end = text.find("\r%%End", start);
    ImagePtr image = imageWithThumbnailDataString(text.substr(start, end - start), 104, 128, 8);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size { 104, 128 }));
    int blue = 0;
    for (std::uint32_t pixel : pixelsOf(*image))
        blue += (pixel & 0xFF) > ((pixel >> 16) & 0xFF) + 40;
    EXPECT_GT(blue, 104 * 128 * 9 / 10);
}

TEST(ThumbnailData, RunCodedCorpusThumbnailKeepsItsRowsInPlace)
{
    // eps-flat_oodraw_ai-8-lev2.eps: "%AI7_Thumbnail: 128 104 8", run-coded. Its first row is one run
    // of 128 pixels of entry 0x7D, so every pixel of the row has the colour of the first.
    std::string text = test::readFile(test::corpusPath("eps/eps-flat_oodraw_ai-8-lev2.eps"));
    std::size_t start = text.find("Hex Bytes\r") + 10, end = text.find("\r%%End", start);
    ImagePtr image = imageWithThumbnailDataString(text.substr(start, end - start), 128, 104, 8);
    ASSERT_NE(image, nullptr);
    for (int x = 0; x < 128; ++x)
        ASSERT_EQ(test::pixelAt(*image, x, 0), test::pixelAt(*image, 127, 0)) << "x " << x;
}
