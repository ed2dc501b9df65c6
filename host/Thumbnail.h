// Pieces of the thumbnailer that tests reach directly.
#pragma once

#include "BundleLoader.h"
#include "Options.h"

#include "platform/graphics/Image.h"

#include <optional>
#include <string>
#include <sys/types.h>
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

// The generator's thumbnail of path as PNG, its longer side at most size pixels; error says why there is none.
std::optional<std::string> thumbnailPNG(Generator const& generator, std::string const& path, std::string const& contentType,
    int size, std::string& error);
// Why the thumbnail may not be written to output (not a .png name, not a regular file, read-only),
// or nothing; target is the file to replace (a link's target) and mode the permissions to give it.
std::optional<std::string> thumbnailOutputProblem(std::string const& output, std::string& target, mode_t& mode);
// vistrel thumbnail --cache: the freedesktop thumbnail cache for every document named or found.
int runThumbnailCache(CommandLine const& line);

}
