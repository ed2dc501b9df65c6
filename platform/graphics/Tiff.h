// TIFF data through libtiff (every layout its RGBA interface reads): the first directory, or every one.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <optional>
#include <string>
#include <vector>

namespace vs::tiff {

bool sniff(Bytes bytes);
Result<Bitmap> decode(Bytes bytes);
// 8-bit RGBA with associated alpha from premultiplied native ARGB words (stride in bytes between rows).
// resolution: pixels per inch written in the file, when above 0 (72 times the device scale).
std::optional<std::string> encode(std::uint32_t const* pixels, int width, int height, int stride, double resolution = 0,
    TiffCompression compression = TiffCompression::lzw);

// Where an uncompressed file's premultiplied RGBA samples lie in its data (rows without gaps), when
// the file has the single-strip layout encode writes without compression; nothing for any other
// (read those with decode).
struct UncompressedRGBA {
    int width, height;
    std::uint8_t const* samples;
};
std::optional<UncompressedRGBA> uncompressedRGBA(Bytes bytes);

// One image of a file holding the same picture at several pixel densities, as a platform image with
// several representations writes it. The resolution tags carry the density: 72 per inch is one pixel
// per point, 144 two.
struct Representation {
    std::uint32_t const* pixels;
    int width, height, stride;
    double pixelsPerPoint;
};
std::optional<std::string> encodeRepresentations(std::vector<Representation> const& representations);

struct DecodedRepresentation {
    Bitmap bitmap;
    double pixelsPerPoint;
};
// Every directory, at most maximumRepresentations of them; a file without resolution tags is one pixel
// per point. Fails when the first directory cannot be read; a later one that cannot be read ends the list.
constexpr int maximumRepresentations = 4;
Result<std::vector<DecodedRepresentation>> decodeRepresentations(Bytes bytes);

}
