// Mac PICT pictures, version 1 and 2: the bitmap opcodes (BitsRect, BitsRgn, PackBitsRect, PackBitsRgn,
// DirectBitsRect, DirectBitsRgn) and QuickTime-compressed JPEG pictures. Vector and text opcodes are
// passed over; a picture without any bitmap decodes to an error.
#pragma once

#include "platform/graphics/Bitmap.h"

namespace vs::pict {

// Where the picture starts: 0 for PICT data as resources hold it, 512 for a PICT file with its
// application header; nothing when neither holds a picture header.
std::optional<std::size_t> pictureStart(Bytes bytes);
bool sniff(Bytes bytes);
// The picture at its frame's size in pixels.
Result<Bitmap> decode(Bytes bytes);

}
