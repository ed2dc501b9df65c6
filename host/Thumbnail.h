// Pieces of the thumbnailer that tests reach directly.
#pragma once

#include "platform/graphics/Image.h"

#include <string>
#include <utility>
#include <vector>

namespace host {

// png with tEXt chunks (keyword, Latin-1 text) inserted after its header chunk.
std::string pngWithTextChunks(std::string const& png, std::vector<std::pair<std::string, std::string>> const& texts);
// The file:// URI of a path (made absolute against the working folder), bytes outside the
// unreserved set percent-encoded.
std::string fileURIForPath(std::string const& path);
// The image set to a size whose longer side is at most size pixels; smaller images are left alone.
vs::ImagePtr scaledToFit(vs::ImagePtr image, int size);

}
