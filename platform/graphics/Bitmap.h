// Decoded pixels as the format decoders hand them over.
#pragma once

#include "platform/core/Result.h"
#include "platform/graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace vs {

// Premultiplied ARGB, one 32-bit word per pixel, rows top to bottom without gaps.
struct Bitmap {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint32_t> pixels;

    std::uint32_t& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// True when a bitmap of width × height pixels may be allocated: within the absolute cap and the
// current request's decoded-pixel limit. Checked before any allocation whose size comes from a file.
bool bitmapSizeAllowed(std::int64_t width, std::int64_t height);
// A bitmap of that size filled with fill, or an error at offset when the size is not allowed.
Result<Bitmap> makeBitmap(std::int64_t width, std::int64_t height, std::size_t offset, char const* message,
    std::uint32_t fill = 0);

inline std::uint32_t opaquePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return 0xFF000000u | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue;
}
std::uint32_t premultipliedPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

// A transparent bitmap of that size for an image; null when cairo could not draw into it or memory
// runs out.
BitmapPtr transparentBitmap(int width, int height);

// An image of the bitmap, its size in points its size in pixels.
ImagePtr imageFromBitmap(Bitmap const& bitmap);

}
