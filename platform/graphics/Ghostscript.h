// How gs is run to draw a PostScript picture: where it is, its command for a resolution, the
// resolution a bounding box needs for a box, and the empty temporary folder each run gets. Shared
// by the library's PostScript module and the host that starts a thumbnail's engine ahead, so that
// both run the very same command.
#pragma once

#include "platform/graphics/RenderBox.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vs {

// gs's path: the one given, else /usr/bin/gs, else `gs` on PATH; empty when there is none.
std::string ghostscriptPath(std::string const& given = {});

// Where the PostScript part of a DOS EPS file of size bytes lies (offset, length), from its header;
// nothing when head is no such header (readDOSEPSHeader) or the part lies outside the file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> postScriptPartOfDOSEPS(std::string const& head, std::uint64_t size);
// How much of the PostScript text is searched for its header comments.
constexpr std::size_t postScriptHeaderSearchBytes = 65536;
// The %%BoundingBox of the PostScript text's header comments (llx, lly, urx, ury), when well formed.
std::optional<std::array<double, 4>> boundingBoxOfPostScript(std::string const& text);

// The PostScript a file gives gs: all of it, or a DOS EPS file's PostScript part, with the start of
// that text, where its header comments are. Nothing when the file cannot be read or a DOS EPS
// header points outside it.
struct PostScriptInFile {
    std::uint64_t offset { 0 }, length { 0 };
    std::string header;
};
std::optional<PostScriptInFile> postScriptInFile(int descriptor, std::uint64_t size);

// gs's resolution per axis (pixels per 72 points) that draws width x height points at exactly the
// pixel size the fit into box asks for.
struct GhostscriptResolution {
    double x { 72 }, y { 72 };
    int pixelsWide { 0 }, pixelsHigh { 0 };
};
GhostscriptResolution ghostscriptResolution(double width, double height, RenderBox box);
// The resolution that draws points as exactly pixels.
double ghostscriptResolutionFor(int pixels, double points);

// The page the header comments give: its size in points and gs's resolution for the box. Without a
// bounding box the size is unknown (0 x 0) until gs has drawn it, at 72 dpi; a box of no area gives
// nothing, since gs cannot make a page of no size.
struct PostScriptPage {
    double width { 0 }, height { 0 };
    GhostscriptResolution resolution;
};
std::optional<PostScriptPage> postScriptPage(std::string const& header, RenderBox box);

// gs's arguments (argv[0] included) that draw the first page of the document on its standard input
// as PNG with alpha on its standard output, under -dSAFER, at the resolution (at least
// minimumGhostscriptResolution per axis: gs cannot set up halftones much below 2 dpi).
constexpr double minimumGhostscriptResolution = 4;
std::vector<std::string> ghostscriptArguments(std::string const& gs, double resolutionX, double resolutionY);

// -dSAFER still lets a job read, write and delete files in the temporary folder: each run gets one
// of its own (PrivateTemporaryFolder), under this name.
constexpr char const* ghostscriptFolderName = "vistrel-gs";

// Our environment for gs, with folder as its only temporary folder.
std::vector<std::string> ghostscriptEnvironment(std::string const& folder);

}
