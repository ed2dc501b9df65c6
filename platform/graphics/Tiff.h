// TIFF data through libtiff (every layout its RGBA interface reads), the first directory.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <optional>
#include <string>

namespace vs::tiff {

bool sniff(Bytes bytes);
Result<Bitmap> decode(Bytes bytes);
// 8-bit RGBA with associated alpha, LZW-compressed, from premultiplied native ARGB words
// (stride in bytes between rows).
std::optional<std::string> encode(std::uint32_t const* pixels, int width, int height, int stride);

}
