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
// The box a picture is cropped to and sized by (llx, lly, urx, ury): the %%HiResBoundingBox when
// the header gives a well-formed one of some area, else the %%BoundingBox.
struct PictureBox {
    std::array<double, 4> box {};
    // The header gives a %%HiResBoundingBox that is not the box (malformed or of no area): gs's own
    // crop (-dEPSCrop), which takes any, must not be asked for.
    bool refusedHiRes { false };
};
std::optional<PictureBox> pictureBoxOfPostScript(std::string const& text);
// Whether gs takes the PostScript text for an EPS file by its first line (it then crops to the
// header's box itself under -dEPSCrop, and supplies the page a document does not show).
bool postScriptSaysEPSF(std::string const& text);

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

// How a document is cropped to its box. gs crops the files it takes for EPS itself (-dEPSCrop) and
// no others; we crop a document by setting the page to the box before it runs.
enum class GhostscriptCrop {
    None,        // no box: drawn on gs's default page, at 72 dpi
    Ghostscript, // a file gs takes for EPS, whose box gs reads as we do
    Ours,        // a file with a box that gs does not take for EPS (so -dEPSCrop does nothing to it)
    OursInstead, // a file gs takes for EPS with a high-resolution box we refused: without -dEPSCrop
};

// The page the header comments give: its box, its size in points and gs's resolution for the box.
// Without a bounding box the size is unknown (0 x 0) until gs has drawn it, at 72 dpi; a box of no
// area gives nothing, since gs cannot make a page of no size.
struct PostScriptPage {
    double width { 0 }, height { 0 };
    GhostscriptResolution resolution;
    std::array<double, 4> box {};
    GhostscriptCrop crop { GhostscriptCrop::None };
};
std::optional<PostScriptPage> postScriptPage(std::string const& header, RenderBox box);

// gs's arguments (argv[0] included) that draw the first page of the document on its standard input
// as PNG with alpha on its standard output, under -dSAFER, at the resolution (at least
// minimumGhostscriptResolution per axis: gs cannot set up halftones much below 2 dpi), cropped as
// the page says, with the page shown when the document ends without showing one (as gs does for
// the EPS files it recognises). The document's own /Interpolate is kept: gs interpolates no other image.
constexpr double minimumGhostscriptResolution = 4;
std::vector<std::string> ghostscriptArguments(std::string const& gs, double resolutionX, double resolutionY,
    GhostscriptCrop crop = GhostscriptCrop::None, std::array<double, 4> const& box = {});
std::vector<std::string> ghostscriptArguments(std::string const& gs, PostScriptPage const& page);

// -dSAFER still lets a job read, write and delete files in the temporary folder: each run gets one
// of its own (PrivateTemporaryFolder), under this name.
constexpr char const* ghostscriptFolderName = "vistrel-gs";

// Our environment for gs, with folder as its only temporary folder.
std::vector<std::string> ghostscriptEnvironment(std::string const& folder);

}
