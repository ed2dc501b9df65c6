// Images from encoded data and from document files.
#pragma once

#include "platform/graphics/Image.h"
#include "platform/graphics/Pdf.h"

#include <string>

namespace vs {

// An image from bytes in any format the platform reads (JPEG, PNG, TIFF, GIF, PICT); null otherwise.
ImagePtr imageWithData(std::string const& bytes);
// An image from PICT data only (as a resource holds it, or a PICT file with its 512-byte header).
ImagePtr imageWithPICTData(std::string const& bytes);
// An image of a whole file: raster formats as they are, PDF and EPS/PostScript drawn for the box
// (their natural size, 1 point = 1 pixel, for a zero box). The image's size is the natural size.
ImagePtr imageWithContentsOfFile(std::string const& path, RenderBox box = {});

}
