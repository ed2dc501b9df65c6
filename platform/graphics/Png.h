// PNG data through libpng: every colour type and depth read, transparency kept; 8-bit RGBA written.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <optional>
#include <string>

namespace vs::png {

bool sniff(Bytes bytes);
Result<Bitmap> decode(Bytes bytes);
// 8-bit RGBA (straight alpha, as PNG has it) from premultiplied native ARGB words, stride in bytes
// between rows.
std::optional<std::string> encode(std::uint32_t const* pixels, int width, int height, int stride);
// The same from premultiplied RGBA samples, rows without gaps (an uncompressed TIFF's strip).
std::optional<std::string> encodePremultipliedRGBA(std::uint8_t const* samples, int width, int height);

}
