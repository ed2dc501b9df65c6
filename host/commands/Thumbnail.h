// Pieces of the thumbnailer that tests reach directly.
#pragma once

#include "host/shared/BundleLoader.h"
#include "host/shared/Options.h"

#include "platform/graphics/Image.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace host {

// png with tEXt chunks (keyword, Latin-1 text) inserted after its header chunk.
std::string pngWithTextChunks(std::string const& png, std::vector<std::pair<std::string, std::string>> const& texts);
// The file:// URI of a path, byte for byte as GLib makes it (g_file_new_for_path, g_file_get_uri):
// the name the thumbnail cache's readers look an entry up by.
std::string fileURIForPath(std::string const& path);
// The image set to a size whose longer side is at most size pixels; smaller images are left alone.
vs::ImagePtr scaledToFit(vs::ImagePtr image, int size);

// The generator's thumbnail of path as PNG, its longer side at most size pixels; error says why there is none.
std::optional<std::string> thumbnailPNG(Generator const& generator, std::string const& path, std::string const& contentType,
    int size, std::string& error);
// The whole file `vistrel thumbnail -s size path OUT.png` writes: the PNG with Thumb::URI and Thumb::MTime.
std::optional<std::string> thumbnailFile(
    Generator const& generator, std::string const& path, std::string const& contentType, int size, std::string& error);
struct ThumbnailOutput {
    bool inPlace = false; // OUT exists: written into, the same file; else made beside it and renamed
    mode_t mode = 0;      // the permissions a new OUT gets
};
// Why the thumbnail may not be written to output (not a .png name, a link, not a regular file,
// read-only), or nothing; how says how it is written.
std::optional<std::string> thumbnailOutputProblem(std::string const& output, ThumbnailOutput& how);
// vistrel thumbnail --cache: the freedesktop thumbnail cache for every document named or found.
int runThumbnailCache(CommandLine const& line);

}
