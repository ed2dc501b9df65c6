// Images from encoded data and from document files.
#pragma once

#include "platform/graphics/Image.h"

#include <string>

namespace vs {

// An image from bytes in any format the platform reads (JPEG, PNG, TIFF, GIF, PICT); null otherwise.
ImagePtr imageWithData(std::string const& bytes);
// An image from PICT data only (as a resource holds it, or a PICT file with its 512-byte header).
ImagePtr imageWithPICTData(std::string const& bytes);
// An image of a whole file at its natural size (1 point = 1 pixel): raster formats, PDF, EPS/PostScript.
ImagePtr imageWithContentsOfFile(std::string const& path);

}
