// Encoded images through the format table: each format decodes, garbage and truncation give no
// image, and headers that claim huge sizes are refused before any pixel memory is reserved.
#include "support/TestSupport.h"

#include "platform/graphics/Gif.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/Tiff.h"

#include <zlib.h>

using namespace vs;
using test::ByteWriter;

namespace {

std::uint32_t crc32(std::string_view bytes)
{
    return std::uint32_t(::crc32(0L, reinterpret_cast<Bytef const*>(bytes.data()), uInt(bytes.size())));
}

std::string pngChunk(std::string const& type, std::string const& data)
{
    ByteWriter chunk;
    chunk.u32(std::uint32_t(data.size())).text(type).text(data).u32(crc32(type + data));
    return chunk.bytes;
}

std::string pngClaiming(std::uint32_t width, std::uint32_t height)
{
    std::string header = ByteWriter().u32(width).u32(height).u8(8).u8(6).u8(0).u8(0).u8(0).bytes;
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", "") + pngChunk("IEND", "");
}

std::string jpegClaiming(unsigned width, unsigned height)
{
    ByteWriter jpeg;
    jpeg.u16(0xFFD8);
    jpeg.u16(0xFFC0).u16(17).u8(8).u16(height).u16(width).u8(3);
    for (unsigned component = 1; component <= 3; ++component)
        jpeg.u8(component).u8(0x11).u8(0);
    jpeg.u16(0xFFDA).u16(12).u8(3).u8(1).u8(0).u8(2).u8(0).u8(3).u8(0).u8(0).u8(63).u8(0);
    return jpeg.bytes;
}

// GIF89a, 2 × 1, colours red and green, green marked transparent; LZW codes clear 0 1 end.
std::string twoPixelGIF(unsigned width = 2, unsigned height = 1)
{
    std::string gif = "GIF89a";
    gif += char(width & 0xFF);
    gif += char(width >> 8);
    gif += char(height & 0xFF);
    gif += char(height >> 8);
    gif += std::string("\x80\x00\x00" "\xFF\x00\x00" "\x00\xFF\x00", 9);
    gif += std::string("\x21\xF9\x04\x01\x00\x00\x01\x00", 8);
    gif += std::string("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10);
    gif += std::string("\x02\x02\x44\x0A\x00\x3B", 6);
    return gif;
}

// The pixel as stored: premultiplied ARGB.
std::uint32_t premultipliedPixelAt(Image const& image, int x, int y)
{
    return image.bitmap().at(x, y);
}

std::string tiffClaiming(std::uint32_t width, std::uint32_t height)
{
    // Little-endian TIFF: header, then one directory of nine entries (tag, type, count, value).
    std::string tiff("II*\0\x08\0\0\0", 8);
    auto u16 = [&](unsigned value) { tiff += char(value & 0xFF); tiff += char(value >> 8 & 0xFF); };
    auto u32 = [&](std::uint32_t value) { u16(value & 0xFFFF); u16(value >> 16); };
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t value) { u16(tag); u16(type); u32(1); u32(value); };
    u16(9);
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, 200);
    entry(277, 3, 1);
    entry(278, 4, height);
    entry(279, 4, 1);
    u32(0);
    tiff.resize(201, '\0');
    return tiff;
}

}

TEST(ImageIO, EachFormatDecodesThroughTheTable)
{
    // PNG keeps its alpha.
    ImagePtr png = imageWithData(test::halfTransparentPNG(6, 4));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->size(), (Size { 6, 4 }));
    EXPECT_EQ(test::pixelAt(*png, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(test::pixelAt(*png, 5, 3) >> 24, 0u);

    // TIFF as the generator writes it reads back pixel for pixel.
    ImagePtr tiff = imageWithData(*png->tiffRepresentation());
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tiff->size(), (Size { 6, 4 }));
    EXPECT_EQ(test::pixelAt(*tiff, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(test::pixelAt(*tiff, 4, 1) >> 24, 0u);

    // GIF with a transparent colour.
    ImagePtr gif = imageWithData(twoPixelGIF());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->size(), (Size { 2, 1 }));
    EXPECT_EQ(test::pixelAt(*gif, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(test::pixelAt(*gif, 1, 0) >> 24, 0u);

    // JPEG: the QuickTime picture inside qt_mire.pict is a plain JPEG from its SOI marker on.
    std::string pict = test::readFile(test::corpusPath("pict/qt_mire.pict"));
    std::string jpeg = pict.substr(pict.find("\xFF\xD8\xFF"));
    ImagePtr image = imageWithData(jpeg);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size { 64, 64 }));
    EXPECT_EQ(test::pixelAt(*image, 0, 0), 0xFFFD0000u);
}

TEST(ImageIO, WrittenPNGAndTIFFReadBackPixelForPixel)
{
    // Every opacity from clear to opaque, over colours that change along the row: the written
    // forms store straight (PNG) or premultiplied (TIFF) colour, so partial opacity is where a
    // conversion would go wrong.
    Bitmap bitmap { 256, 3, std::vector<std::uint32_t>(256 * 3) };
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 3; ++y) {
            std::uint32_t alpha = std::uint32_t(x), red = alpha * std::uint32_t(y + 1) / 3, green = alpha / 2, blue = alpha * (255 - alpha) / 255;
            bitmap.at(x, y) = alpha << 24 | red << 16 | green << 8 | blue;
        }
    }
    ImagePtr image = imageFromBitmap(bitmap);
    ASSERT_NE(image, nullptr);
    struct Form {
        char const* name;
        std::optional<std::string> bytes;
        int tolerance; // per premultiplied channel
    };
    Form const forms[] = {
        { "png", image->pngRepresentation(), 1 },
        { "tiff lzw", image->tiffRepresentation(1, TiffCompression::lzw), 0 },
        { "tiff uncompressed", image->tiffRepresentation(1, TiffCompression::none), 0 },
    };
    for (auto const& form : forms) {
        ASSERT_TRUE(form.bytes) << form.name;
        ImagePtr read = imageWithData(*form.bytes);
        ASSERT_NE(read, nullptr) << form.name;
        ASSERT_EQ(read->size(), (Size { 256, 3 })) << form.name;
        int worst = 0;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 256; ++x) {
                std::uint32_t written = bitmap.at(x, y), back = premultipliedPixelAt(*read, x, y);
                for (int shift = 0; shift <= 24; shift += 8)
                    worst = std::max(worst, std::abs(int(written >> shift & 0xFF) - int(back >> shift & 0xFF)));
            }
        }
        EXPECT_LE(worst, form.tolerance) << form.name;
    }
}

TEST(ImageIO, UncompressedTIFFIsWhatLibtiffReadsToo)
{
    // The uncompressed form is written without libtiff; any TIFF reader must get the same pixels
    // and density from it.
    Bitmap bitmap { 7, 5, std::vector<std::uint32_t>(35) };
    for (int index = 0; index < 35; ++index)
        bitmap.pixels[std::size_t(index)] = std::uint32_t(index * 7) << 24 | std::uint32_t(index * 5) << 16 | std::uint32_t(index * 3) << 8 | std::uint32_t(index);
    for (double resolution : { 0.0, 144.0, 216.0 }) {
        SCOPED_TRACE(resolution);
        auto written = tiff::encode(bitmap.pixels.data(), 7, 5, 7 * 4, resolution, TiffCompression::none);
        ASSERT_TRUE(written);
        auto byLibtiff = tiff::decodeRepresentations(Bytes(reinterpret_cast<std::uint8_t const*>(written->data()), written->size()));
        ASSERT_TRUE(byLibtiff.ok());
        ASSERT_EQ(byLibtiff.value().size(), 1u);
        EXPECT_EQ(byLibtiff.value()[0].bitmap.pixels, bitmap.pixels);
        EXPECT_DOUBLE_EQ(byLibtiff.value()[0].pixelsPerPoint, resolution > 0 ? resolution / 72 : 1);
        auto straight = tiff::decode(Bytes(reinterpret_cast<std::uint8_t const*>(written->data()), written->size()));
        ASSERT_TRUE(straight.ok());
        EXPECT_EQ(straight.value().pixels, bitmap.pixels);
        // A thumbnail goes from those samples to PNG as it would from the decoded pixels.
        auto samples = tiff::uncompressedRGBA(Bytes(reinterpret_cast<std::uint8_t const*>(written->data()), written->size()));
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples->width, 7);
        EXPECT_EQ(samples->height, 5);
        EXPECT_EQ(png::encodePremultipliedRGBA(samples->samples, 7, 5), png::encode(bitmap.pixels.data(), 7, 5, 7 * 4));
    }
    auto compressed = tiff::encode(bitmap.pixels.data(), 7, 5, 7 * 4, 0, TiffCompression::lzw);
    ASSERT_TRUE(compressed);
    EXPECT_FALSE(tiff::uncompressedRGBA(Bytes(reinterpret_cast<std::uint8_t const*>(compressed->data()), compressed->size())));
}

TEST(ImageIO, GarbageAndTruncatedDataGiveNoImage)
{
    std::string png = test::halfTransparentPNG(6, 4);
    auto opaque = imageWithData(png);
    ASSERT_NE(opaque, nullptr);
    std::string tiff = opaque->tiffRepresentation(1, TiffCompression::none).value();
    std::string pict = test::readFile(test::corpusPath("pict/qt_mire.pict"));
    std::string jpeg = pict.substr(pict.find("\xFF\xD8\xFF"));
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        { "empty", "" },
        { "text", "not an image at all, just some words" },
        { "png cut in its header", png.substr(0, 20) },
        { "png cut in its data", png.substr(0, png.size() - 30) },
        { "jpeg markers only", jpeg.substr(0, 4) },
        { "gif header only", twoPixelGIF().substr(0, 13) },
        { "tiff header only", std::string("II*\0\x08\0\0\0", 8) },
        { "uncompressed tiff cut in its pixels", tiff.substr(0, tiff.size() - 5) },
        { "uncompressed tiff cut in its directory", tiff.substr(0, 40) },
        { "uncompressed tiff whose directory lies past the end", tiff.substr(0, 4) + std::string("\xF0\xFF\xFF\xFF", 4) + tiff.substr(8) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageWithData(c.bytes), nullptr);
    }
}

TEST(ImageIO, HugeClaimedSizesAreRefusedBeforeAllocating)
{
    struct Case {
        char const* name;
        Result<Bitmap> (*decode)(Bytes);
        std::string bytes;
        char const* message;
    } const cases[] = {
        { "png 100000 x 100000", png::decode, pngClaiming(100000, 100000), "png: corrupt data" },
        { "png 20000 x 20000", png::decode, pngClaiming(20000, 20000), "png: image too large" },
        { "jpeg 60000 x 60000", jpeg::decode, jpegClaiming(60000, 60000), "jpeg: image too large" },
        { "gif 65535 x 65535", gif::decode, twoPixelGIF(65535, 65535), "gif: screen too large" },
        { "tiff 100000 x 100000", tiff::decode, tiffClaiming(100000, 100000), "tiff: image size not allowed" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.decode(test::bytesOf(c.bytes));
        ASSERT_FALSE(result.ok());
        EXPECT_STREQ(result.error().message, c.message);
        EXPECT_EQ(imageWithData(c.bytes), nullptr);
    }
}

// A platform image with a 2x representation writes both into one TIFF: a reader of the first image
// gets the image at one pixel per point, and the second holds twice the pixels, marked by its resolution.
TEST(TiffRepresentations, TheDetailedImageFollowsTheFirstAndSaysItsDensity)
{
    auto image = Image::withSize({ 6, 4 });
    auto detail = Image::withSize({ 12, 8 });
    ASSERT_TRUE(image && detail);
    image->fill({ 0, 0, 6, 4 }, Color::deviceRGB(1, 0, 0, 1), CompositingOperation::Copy);
    detail->fill({ 0, 0, 12, 8 }, Color::deviceRGB(0, 0, 1, 1), CompositingOperation::Copy);
    detail->setSize({ 6, 4 });

    auto tiff = tiffRepresentationWithDetail(*image, *detail);
    ASSERT_TRUE(tiff);
    auto first = Image::fromTIFFData(*tiff);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::pair(first->pixelsWide(), first->pixelsHigh()), std::pair(6, 4));

    auto representations = imageRepresentationsFromTIFFData(*tiff);
    ASSERT_EQ(representations.size(), 2u);
    struct {
        int width, height;
        double pixelsPerPoint;
        std::uint32_t pixel;
    } const expected[] = { { 6, 4, 1, 0xFFFF0000 }, { 12, 8, 2, 0xFF0000FF } };
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        auto const& representation = representations[index];
        EXPECT_EQ(std::pair(representation.image->pixelsWide(), representation.image->pixelsHigh()),
            std::pair(expected[index].width, expected[index].height));
        EXPECT_DOUBLE_EQ(representation.pixelsPerPoint, expected[index].pixelsPerPoint);
        auto const* data = cairo_image_surface_get_data(representation.image->surface());
        EXPECT_EQ(*reinterpret_cast<std::uint32_t const*>(data), expected[index].pixel);
    }

    // A TIFF without resolution tags is one pixel per point; data that is not TIFF gives nothing.
    auto plain = imageRepresentationsFromTIFFData(*image->tiffRepresentation());
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_DOUBLE_EQ(plain[0].pixelsPerPoint, 1);
    EXPECT_TRUE(imageRepresentationsFromTIFFData(std::string("II*\0garbage", 11)).empty());
    EXPECT_TRUE(imageRepresentationsFromTIFFData("").empty());
}

TEST(ImageColor, OnlyABitmapOfOneColourAndOpacityIsOneColour)
{
    auto image = Image::withSize({ 5, 3 });
    ASSERT_TRUE(image);
    EXPECT_TRUE(isOneColor(*image));
    image->fill({ 0, 0, 5, 3 }, Color::deviceWhite(1, 1), CompositingOperation::Copy);
    EXPECT_TRUE(isOneColor(*image));
    image->fill({ 4, 2, 1, 1 }, Color::deviceWhite(0.99f, 1), CompositingOperation::Copy);
    EXPECT_FALSE(isOneColor(*image));
    image->fill({ 4, 2, 1, 1 }, Color::deviceWhite(1, 0.5f), CompositingOperation::Copy);
    EXPECT_FALSE(isOneColor(*image));
}

TEST(ImageColor, TheBackgroundLaidUnderTheWholeImageMatchesCairosCompositing)
{
    // Every opacity, under colours whose components round differently in cairo's 16-bit colours.
    Bitmap pixels;
    pixels.width = 256;
    pixels.height = 3;
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha)
        pixels.pixels.push_back(alpha << 24 | (alpha * 7 / 8) << 16 | (alpha / 3) << 8 | alpha);
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha)
        pixels.pixels.push_back(alpha << 24 | alpha << 16 | alpha << 8 | alpha);
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha)
        pixels.pixels.push_back(alpha << 24);
    for (auto rgb : { std::array { 1.0f, 1.0f, 1.0f }, std::array { 0.5f, 0.5f, 0.5f }, std::array { 0.0f, 0.0f, 0.0f },
             std::array { 0.2f, 0.7f, 0.333f } }) {
        ImagePtr ours = imageFromBitmap(pixels), cairos = imageFromBitmap(pixels);
        ASSERT_TRUE(ours && cairos);
        ours->fill({ 0, 0, 256, 3 }, Color::deviceRGB(rgb[0], rgb[1], rgb[2], 1), CompositingOperation::DestinationOver);
        cairo_t* context = cairo_create(cairos->surface());
        cairo_set_source_rgba(context, rgb[0], rgb[1], rgb[2], 1);
        cairo_set_operator(context, CAIRO_OPERATOR_DEST_OVER);
        cairo_paint(context);
        cairo_destroy(context);
        cairo_surface_flush(cairos->surface());
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(ours->bitmap().at(x, y), cairos->bitmap().at(x, y)) << "at " << x << "," << y << " under " << rgb[0];
        }
    }
}
