// TIFF data through libtiff (every layout its RGBA interface reads), the first directory.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <optional>
#include <string>

namespace vs::tiff {

bool sniff(Bytes bytes);
Result<Bitmap> decode(Bytes bytes);
// Device pixels per point the first directory declares (its resolution in inches over 72), or
// nothing when it gives none.
std::optional<double> pixelsPerPoint(Bytes bytes);
// 8-bit RGBA with associated alpha, LZW-compressed, from premultiplied native ARGB words
// (stride in bytes between rows).
// resolution: pixels per inch written in the file, when above 0 (72 times the device scale).
std::optional<std::string> encode(std::uint32_t const* pixels, int width, int height, int stride, double resolution = 0);

}
