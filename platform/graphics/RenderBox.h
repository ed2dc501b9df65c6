// How a vector picture (PDF, EPS) is sized for drawing: shared by the library and the engines it
// runs, so that both sides agree on the pixel size without either loading the other's libraries.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace vs {

// Renders of whole documents are bounded so that one giant page cannot take the memory: the longer
// side at most 8192 pixels and at most 32 million pixels in all.
constexpr double maximumRenderDimension = 8192;
constexpr double maximumRenderPixels = 32'000'000;

// Where a vector picture will be shown: fitted into a box in points (enlarged or shrunk, aspect
// kept, the same fit as a preview picture), times scale device pixels per point. A zero box means
// the natural size, one pixel per point.
struct RenderBox {
    float width { 0 };
    float height { 0 };
    double scale { 1 };
};

// The pixel size a page of pageWidth x pageHeight points is drawn at for the box, within the limits.
inline std::pair<int, int> renderPixelSize(double pageWidth, double pageHeight, RenderBox box)
{
    float width = float(pageWidth), height = float(pageHeight);
    float fittedWidth = width, fittedHeight = height;
    if (box.width > 0 && box.height > 0 && !(width == box.width && height == box.height)) {
        float widthScale = box.width / width, heightScale = box.height / height;
        float scale = float(std::min(double(widthScale), double(heightScale)));
        fittedWidth = scale * width;
        fittedHeight = scale * height;
    }
    double scale = box.scale > 0 ? box.scale : 1.0;
    double pixelsWide = std::max(1.0, std::round(double(fittedWidth) * scale));
    double pixelsHigh = std::max(1.0, std::round(double(fittedHeight) * scale));
    double limit = std::min({ 1.0, maximumRenderDimension / pixelsWide, maximumRenderDimension / pixelsHigh,
        std::sqrt(maximumRenderPixels / (pixelsWide * pixelsHigh)) });
    if (limit < 1.0) {
        pixelsWide = std::max(1.0, std::floor(pixelsWide * limit));
        pixelsHigh = std::max(1.0, std::floor(pixelsHigh * limit));
    }
    return { int(pixelsWide), int(pixelsHigh) };
}

// The PDF engine's arguments after its name: BOX_WIDTH BOX_HEIGHT SCALE.
inline std::array<std::string, 3> pdfEngineArguments(RenderBox box)
{
    char width[32], height[32], scale[32];
    std::snprintf(width, sizeof width, "%.9g", double(box.width));
    std::snprintf(height, sizeof height, "%.9g", double(box.height));
    std::snprintf(scale, sizeof scale, "%.17g", box.scale);
    return { width, height, scale };
}

// What the PDF engine writes on its standard output: this line, then pixelsHigh rows of pixelsWide
// native-endian premultiplied ARGB words.
constexpr char const* pdfEngineHeaderFormat = "VSPDF1 %.17g %.17g %d %d\n";

// With the strip arguments (STRIP_PAGES STRIP_WIDTH STRIP_HEIGHT) the engine goes on: "VSPAGES COUNT
// LISTED", then LISTED lines "WIDTH HEIGHT" (the pages' sizes in points, 0 0 for a page without
// one), "VSFONTS N" and N lines "EMBEDDED NAME" (the fonts the pages use, 1 when the file embeds
// one), then for each of the first STRIP_PAGES pages this line and, unless its pixel size is 0 0
// (the page did not draw), its pixels as above, drawn fitted into the strip's box at SCALE.
constexpr char const* pdfEnginePageHeaderFormat = "VSPAGE %.17g %.17g %d %d\n";
// A document of more pages lists the sizes of these many; the strip never draws more than the other.
constexpr int maximumListedPages = 10000;
constexpr int maximumStripPages = 50;
// The fonts listed, and the longest name kept.
constexpr int maximumListedFonts = 4096;
constexpr std::size_t maximumFontNameBytes = 127;

}
