// PNG through libpng. Decoding checks the header's size before any pixel memory is reserved.
#include "platform/graphics/Png.h"

#include <csetjmp>
#include <cstring>
#include <png.h>
#include <string>
#include <vector>

namespace vs::png {

namespace {

struct Reader {
    Bytes bytes;
    std::size_t position { 0 };
};

void readBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->position)
        png_error(png, "truncated");
    std::memcpy(out, reader->bytes.data() + reader->position, length);
    reader->position += length;
}

[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warn(png_structp, png_const_charp) { }

struct Decoder {
    png_structp png { nullptr };
    png_infop info { nullptr };
    Reader reader;
    std::vector<png_bytep> rows;
    Bitmap bitmap;
    ~Decoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool run(Decoder& decoder, DecodeError& failure)
{
    png_structp png = decoder.png;
    png_infop info = decoder.info;
    if (setjmp(png_jmpbuf(png))) {
        failure = { decoder.reader.position, "png: corrupt data" };
        return false;
    }
    png_set_read_fn(png, &decoder.reader, readBytes);
    png_set_user_limits(png, maximumImageDimension, maximumImageDimension);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!bitmapSizeAllowed(width, height)) {
        failure = { 16, "png: image too large" };
        return false;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4) {
        failure = { 0, "png: unexpected layout" };
        return false;
    }
    {
        auto made = makeBitmap(width, height, 16, "png: image too large");
        if (!made.ok()) {
            failure = made.error();
            return false;
        }
        // libpng writes each row's RGBA bytes straight into the bitmap's words; decode turns every
        // four bytes into the word they stand for, in place.
        decoder.bitmap = std::move(made.value());
        auto* pixels = reinterpret_cast<png_byte*>(decoder.bitmap.pixels.data());
        decoder.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            decoder.rows[y] = pixels + std::size_t(y) * width * 4;
    }
    png_read_image(png, decoder.rows.data());
    return true;
}

}

bool sniff(Bytes bytes)
{
    static std::uint8_t const signature[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    return bytes.size() >= sizeof signature && std::memcmp(bytes.data(), signature, sizeof signature) == 0;
}

Result<Bitmap> decode(Bytes bytes)
{
    if (!sniff(bytes))
        return DecodeError { 0, "png: no signature" };
    Decoder decoder;
    decoder.reader.bytes = bytes;
    decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
    if (!decoder.png)
        return DecodeError { 0, "png: out of memory" };
    decoder.info = png_create_info_struct(decoder.png);
    if (!decoder.info)
        return DecodeError { 0, "png: out of memory" };
    DecodeError failure;
    if (!run(decoder, failure))
        return failure;
    Bitmap& bitmap = decoder.bitmap;
    for (auto& pixel : bitmap.pixels) {
        png_byte bytes[4];
        std::memcpy(bytes, &pixel, 4);
        pixel = premultipliedPixel(bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    return std::move(bitmap);
}

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char const*>(data), length);
}

void flushNothing(png_structp) { }

struct Encoder {
    png_structp png { nullptr };
    png_infop info { nullptr };
    std::vector<png_byte> row;
    ~Encoder() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Straight from premultiplied: most pixels are opaque (a thumbnail lies over its background), and
// need no division.
inline png_byte straight(std::uint32_t channel, std::uint32_t alpha)
{
    return png_byte(alpha == 255 ? channel : alpha ? (channel * 255 + alpha / 2) / alpha : 0);
}

// fillRow(y, out) writes row y as straight RGBA bytes.
template<typename FillRow>
bool run(Encoder& encoder, int width, int height, FillRow const& fillRow, std::string& out)
{
    png_structp png = encoder.png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, encoder.info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng's defaults try every filter on every row at zlib level 6. On our thumbnails and page
    // pictures (flat backgrounds, drawn art, photographs) unfiltered rows at level 3 came out smaller
    // in a third of the time: the tiger EPS at 512 px 91 KB in 4.6 ms against 129 KB in 15 ms.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    png_write_info(png, encoder.info);
    encoder.row.resize(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        fillRow(y, encoder.row.data());
        png_write_row(png, encoder.row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

template<typename FillRow>
std::optional<std::string> encodeRows(int width, int height, FillRow const& fillRow)
{
    Encoder encoder;
    encoder.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
    if (!encoder.png)
        return std::nullopt;
    encoder.info = png_create_info_struct(encoder.png);
    if (!encoder.info)
        return std::nullopt;
    std::string out;
    if (!run(encoder, width, height, fillRow, out))
        return std::nullopt;
    return out;
}

}

std::optional<std::string> encode(std::uint32_t const* pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return std::nullopt;
    return encodeRows(width, height, [&](int y, png_byte* out) {
        auto const* source = reinterpret_cast<std::uint32_t const*>(reinterpret_cast<unsigned char const*>(pixels) + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < width; ++x, out += 4) {
            std::uint32_t argb = source[x], alpha = argb >> 24;
            out[0] = straight(argb >> 16 & 0xFF, alpha);
            out[1] = straight(argb >> 8 & 0xFF, alpha);
            out[2] = straight(argb & 0xFF, alpha);
            out[3] = png_byte(alpha);
        }
    });
}

std::optional<std::string> encodePremultipliedRGBA(std::uint8_t const* samples, int width, int height)
{
    if (!samples || width <= 0 || height <= 0)
        return std::nullopt;
    return encodeRows(width, height, [&](int y, png_byte* out) {
        std::uint8_t const* source = samples + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x, out += 4, source += 4) {
            std::uint32_t alpha = source[3];
            out[0] = straight(source[0], alpha);
            out[1] = straight(source[1], alpha);
            out[2] = straight(source[2], alpha);
            out[3] = png_byte(alpha);
        }
    });
}

}
