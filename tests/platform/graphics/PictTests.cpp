// PICT pictures: the corpus files against a reference decoder's pixels, and small hand-made
// pictures for each bitmap opcode, packing and failure.
#include "support/TestSupport.h"

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/Pict.h"

using namespace vs;
using test::ByteWriter;

namespace {

ImagePtr decodedImage(std::string const& bytes)
{
    auto result = pict::decode(test::bytesOf(bytes));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? imageFromBitmap(result.value()) : nullptr;
}

// A version 2 picture with the extended header, the given opcodes and the end opcode.
std::string pictureV2(int bottom, int right, std::string const& opcodes, int top = 0, int left = 0)
{
    ByteWriter picture;
    picture.u16(0).rect(top, left, bottom, right).u16(0x0011).u16(0x02FF);
    picture.u16(0x0C00).u16(0xFFFE).u16(0).u32(72 << 16).u32(72 << 16).rect(top, left, bottom, right).u32(0);
    picture.text(opcodes);
    if (picture.bytes.size() % 2)
        picture.u8(0);
    picture.u16(0x00FF);
    return picture.bytes;
}

// PixMap fields after rowBytes (bounds through pmReserved).
void pixMapFields(ByteWriter& out, int height, int width, int packType, int pixelSize, int components)
{
    out.rect(0, 0, height, width).u16(0).u16(unsigned(packType)).u32(0).u32(72 << 16).u32(72 << 16);
    out.u16(pixelSize >= 16 ? 16 : 0).u16(unsigned(pixelSize)).u16(unsigned(components)).u16(pixelSize >= 16 ? 8 : unsigned(pixelSize));
    out.u32(0).u32(0).u32(0);
}

// PackBitsRect, 8-bit indexed, 4 × 2: row 0 literal 0 1 2 1, row 1 a run of four 2s.
std::string packBitsRectOpcode()
{
    ByteWriter out;
    out.u16(0x0098).u16(0x8000 | 8);
    pixMapFields(out, 2, 4, 0, 8, 1);
    out.u32(0).u16(0).u16(2); // colour table: seed, flags, three entries
    out.u16(0).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF);
    out.u16(1).u16(0xFFFF).u16(0).u16(0);
    out.u16(2).u16(0).u16(0).u16(0xFFFF);
    out.rect(0, 0, 2, 4).rect(0, 0, 2, 4).u16(0);
    out.u8(5).u8(0x03).u8(0).u8(1).u8(2).u8(1);
    out.u8(2).u8(0xFD).u8(2);
    return out.bytes;
}

}

TEST(Pict, CorpusPicturesDecodeLikeTheReference)
{
    // Pixels of VENUS.PCT and qt_mire.pict as ImageMagick 6.9 decodes them (its whole pictures
    // match ours exactly); FC10 and Picture14 were checked by eye (a bird, an error dialog).
    struct Case {
        char const* file;
        int width, height;
        std::vector<std::tuple<int, int, std::uint32_t>> pixels;
    } const cases[] = {
        { "pict/VENUS.PCT", 300, 150, { { 0, 0, 0xFF0326FF }, { 150, 75, 0xFF0331FF }, { 299, 149, 0xFF0220FC }, { 37, 120, 0xFF054BFF } } },
        { "pict/qt_mire.pict", 64, 64, { { 0, 0, 0xFFFD0000 }, { 32, 32, 0xFFF7F940 }, { 63, 63, 0xFFFFFEFB }, { 10, 50, 0xFFFF00FF } } },
        { "pict/FC10.PCT", 2265, 2593, { { 0, 0, 0xFFFFFFFF } } },
        { "pict/Picture14.pict", 404, 136, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        ImagePtr image = decodedImage(test::readFile(test::corpusPath(c.file)));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixelsWide(), c.width);
        EXPECT_EQ(image->pixelsHigh(), c.height);
        EXPECT_EQ(image->size(), (Size { float(c.width), float(c.height) }));
        for (auto [x, y, expected] : c.pixels)
            EXPECT_EQ(test::pixelAt(*image, x, y), expected) << x << "," << y;
    }
    // The bird's drawing has black lines: the 1-bit data is not all background.
    ImagePtr bird = decodedImage(test::readFile(test::corpusPath("pict/FC10.PCT")));
    ASSERT_NE(bird, nullptr);
    int black = 0;
    for (int y = 0; y < bird->pixelsHigh(); y += 7)
        for (int x = 0; x < bird->pixelsWide(); x += 7)
            black += test::pixelAt(*bird, x, y) == 0xFF000000;
    EXPECT_GT(black, 1000);
}

TEST(Pict, VectorOnlyPictureHasNoBitmapToShow)
{
    auto result = pict::decode(test::bytesOf(test::readFile(test::corpusPath("pict/ooo25876-2.pct"))));
    ASSERT_FALSE(result.ok());
    EXPECT_STREQ(result.error().message, "pict: no bitmap in the picture");
}

TEST(Pict, PackBitsRectWithColourTable)
{
    ImagePtr image = decodedImage(pictureV2(2, 4, packBitsRectOpcode()));
    ASSERT_NE(image, nullptr);
    std::uint32_t const white = 0xFFFFFFFF, red = 0xFFFF0000, blue = 0xFF0000FF;
    std::uint32_t const expected[2][4] = { { white, red, blue, red }, { blue, blue, blue, blue } };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(test::pixelAt(*image, x, y), expected[y][x]) << x << "," << y;
    // The same picture behind the 512-byte header of a PICT file, and through the format table.
    std::string file = std::string(512, '\0') + pictureV2(2, 4, packBitsRectOpcode());
    EXPECT_EQ(pict::pictureStart(test::bytesOf(file)), 512u);
    ImagePtr fromFile = imageWithData(file);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(test::pixelAt(*fromFile, 1, 0), red);
}

TEST(Pict, DirectBitsIn32And16Bits)
{
    // 32 bits, packType 4: one packed row of planes R R G G B B.
    ByteWriter direct32;
    direct32.u16(0x009A).u32(0xFF).u16(0x8000 | 8);
    pixMapFields(direct32, 1, 2, 4, 32, 3);
    direct32.rect(0, 0, 1, 2).rect(0, 0, 1, 2).u16(0);
    direct32.u8(7).u8(0x05).u8(0x10).u8(0x20).u8(0x30).u8(0x40).u8(0x50).u8(0x60);
    ImagePtr image = decodedImage(pictureV2(1, 2, direct32.bytes));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(test::pixelAt(*image, 0, 0), 0xFF103050u);
    EXPECT_EQ(test::pixelAt(*image, 1, 0), 0xFF204060u);

    // 16 bits, PackBits over 2-byte words: four pixels of 0x7C00 (pure red in 5-5-5).
    ByteWriter direct16;
    direct16.u16(0x009A).u32(0xFF).u16(0x8000 | 8);
    pixMapFields(direct16, 1, 4, 0, 16, 3);
    direct16.rect(0, 0, 1, 4).rect(0, 0, 1, 4).u16(0);
    direct16.u8(3).u8(0xFD).u16(0x7C00);
    image = decodedImage(pictureV2(1, 4, direct16.bytes));
    ASSERT_NE(image, nullptr);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(test::pixelAt(*image, x, 0), 0xFFFF0000u);
}

TEST(Pict, Version1BitsRectIsScaledIntoItsDestinationWithinTheFrame)
{
    // Version 1: one-byte opcodes. BitsRect, 1 bit, 8 × 1, unpacked (rowBytes < 8), drawn into a
    // destination twice as wide inside a frame that does not start at the origin.
    ByteWriter picture;
    picture.u16(0).rect(10, 20, 11, 36).u8(0x11).u8(0x01);
    picture.u8(0x90).u16(2).rect(0, 0, 1, 8).rect(0, 0, 1, 8).rect(10, 20, 11, 36).u16(0);
    picture.u8(0xF0).u8(0x00);
    picture.u8(0xFF);
    ImagePtr image = decodedImage(picture.bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide(), 16);
    EXPECT_EQ(image->pixelsHigh(), 1);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(test::pixelAt(*image, x, 0), x < 8 ? 0xFF000000u : 0xFFFFFFFFu) << x;
}

TEST(Pict, DrawingIsBoundedByThePicturesOwnSize)
{
    // 8 x 1 bitmaps each stretched over a whole 1000 x 1000 frame. A few layers are a picture;
    // dozens are work out of all proportion to the picture (a 3 KB file once drew for half a minute).
    auto stretched = [](int count) {
        ByteWriter picture;
        picture.u16(0).rect(0, 0, 1000, 1000).u8(0x11).u8(0x01);
        for (int index = 0; index < count; ++index) {
            picture.u8(0x90).u16(2).rect(0, 0, 1, 8).rect(0, 0, 1, 8).rect(0, 0, 1000, 1000).u16(0);
            picture.u8(index % 2 ? 0xF0 : 0x0F).u8(0x00);
        }
        picture.u8(0xFF);
        return picture.bytes;
    };
    auto layered = pict::decode(test::bytesOf(stretched(16)));
    ASSERT_TRUE(layered.ok());
    // The last layer (0xF0: four black, then four white pixels, each 125 wide) is what shows.
    EXPECT_EQ(layered.value().at(10, 500), 0xFF000000u);
    EXPECT_EQ(layered.value().at(990, 500), 0xFFFFFFFFu);
    std::string bomb = stretched(40);
    auto refused = pict::decode(test::bytesOf(bomb));
    ASSERT_FALSE(refused.ok());
    EXPECT_STREQ(refused.error().message, "pict: drawing far exceeds the picture");
    // Detected at the 17th bitmap: 12 bytes of header, 31 bytes per bitmap.
    EXPECT_EQ(refused.error().offset, 12u + 17 * 31);

    // A destination far outside the frame costs nothing and draws nothing.
    ByteWriter outside;
    outside.u16(0).rect(0, 0, 10, 10).u8(0x11).u8(0x01);
    outside.u8(0x90).u16(2).rect(0, 0, 1, 8).rect(0, 0, 1, 8).rect(0, 0, 10, 8).u16(0).u8(0xFF).u8(0x00);
    for (int index = 0; index < 1000; ++index)
        outside.u8(0x90).u16(2).rect(0, 0, 1, 8).rect(0, 0, 1, 8).rect(20000, 20000, 30000, 30000).u16(0).u8(0x00).u8(0x00);
    outside.u8(0xFF);
    auto clipped = pict::decode(test::bytesOf(outside.bytes));
    ASSERT_TRUE(clipped.ok());
    EXPECT_EQ(clipped.value().at(0, 0), 0xFF000000u);
}

TEST(Pict, MalformedPicturesSayWhatAndWhere)
{
    std::string good = pictureV2(2, 4, packBitsRectOpcode());
    std::size_t opcodeAt = 40; // after picSize, frame, version and the 26-byte header opcode
    // opcode, rowBytes, pixel map fields, colour table (header and three entries), rects and mode
    std::size_t rowsAt = opcodeAt + 2 + 2 + 44 + 8 + 24 + 18;
    std::string noBitmap = pictureV2(2, 4, "");
    std::string badVersion = good;
    badVersion[12] = 0x03;
    std::string unknownOpcode = pictureV2(2, 4, ByteWriter().u16(0x0092).u16(0x7000).bytes);
    ByteWriter hugeBounds;
    hugeBounds.u16(0x0098).u16(0x8000 | 0x3FFF);
    pixMapFields(hugeBounds, 30000, 30000, 0, 8, 1);
    hugeBounds.u32(0).u16(0x8000).u16(0).u16(0).u16(0).u16(0).u16(0).rect(0, 0, 2, 4).rect(0, 0, 2, 4).u16(0);

    struct Case {
        char const* name;
        std::string bytes;
        char const* message;
        std::size_t offset;
    } const cases[] = {
        { "no header", std::string(40, 'x'), "pict: no picture header", 0 },
        { "truncated packed row", good.substr(0, rowsAt + 4), "pict: packed row past end", rowsAt },
        { "no bitmap at all", noBitmap, "pict: no bitmap in the picture", 0 },
        { "unknown version", badVersion, "pict: no picture header", 0 },
        { "opcode data past end", unknownOpcode, "pict: opcode data past end", opcodeAt + 2 },
        { "bitmap larger than allowed", pictureV2(2, 4, hugeBounds.bytes), "pict: bitmap size not allowed", opcodeAt + 2 + 2 + 44 + 8 + 8 + 18 },
        { "frame larger than allowed", pictureV2(30000, 30000, packBitsRectOpcode()), "pict: frame size not allowed", 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = pict::decode(test::bytesOf(c.bytes));
        ASSERT_FALSE(result.ok());
        EXPECT_STREQ(result.error().message, c.message);
        EXPECT_EQ(result.error().offset, c.offset);
    }
}
