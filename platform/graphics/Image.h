// Images: a size in points and one bitmap representation (premultiplied ARGB words, which cairo draws
// into where they lie), drawing with the compositing operations the generator uses, and TIFF and PNG
// representations.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/core/Geometry.h"
#include "platform/core/Value.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vs {

enum class CompositingOperation {
    Clear = 0,
    Copy = 1,
    SourceOver = 2,
    SourceIn = 3,
    DestinationOver = 6,
};

// A TIFF representation's compression: LZW for what is kept (files, attachments), none for what
// is decoded again at once.
enum class TiffCompression { lzw, none };

struct Bitmap;
using BitmapPtr = std::shared_ptr<Bitmap>;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const;
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Bitmaps larger than this are refused wherever their size comes from a file.
constexpr std::int64_t maximumImagePixels = 100'000'000;
constexpr int maximumImageDimension = 32768;
// cairo's own limit on an image surface's side: no image's bitmap is larger.
constexpr int maximumSurfaceDimension = 32767;

// Draws a vector picture (a PDF page, an EPS) afresh at a pixel size; null when it cannot.
using VectorRenderer = std::function<BitmapPtr(int pixelsWide, int pixelsHigh)>;

class Image {
public:
    // A new, fully transparent image whose bitmap has the size in points rounded up to pixels.
    static std::shared_ptr<Image> withSize(Size size);
    // An image of the given bitmap, which it keeps; its size in points is the bitmap's pixel size.
    static std::shared_ptr<Image> withBitmap(BitmapPtr bitmap);
    // A PNG file or PNG bytes.
    static std::shared_ptr<Image> fromPNGFile(std::string const& path);
    static std::shared_ptr<Image> fromPNGData(std::string const& bytes);
    // TIFF bytes (any layout libtiff reads).
    static std::shared_ptr<Image> fromTIFFData(std::string const& bytes);

    Size size() const { return m_size; }
    // Changes the size in points; the bitmap is scaled when drawn or represented, or a vector
    // picture drawn again at the new size.
    void setSize(Size size) { m_size = size; }
    // A vector picture keeps its source: represented at a size its bitmap does not have, it is drawn
    // again at that size instead of resampled. Drawing into the image makes it a bitmap for good.
    void setVectorRenderer(VectorRenderer renderer) { m_vectorRenderer = std::move(renderer); }
    bool isVector() const { return bool(m_vectorRenderer); }
    void setScalesWhenResized(bool) { }
    int pixelsWide() const;
    int pixelsHigh() const;
    Bitmap const& bitmap() const { return *m_bitmap; }
    // A cairo surface over the bitmap, for drawing into it; made when first asked for, since nothing
    // else about an image needs cairo.
    cairo_surface_t* surface() const;

    // Drawing into this image, in its own points (origin top left).
    void draw(Image const& source, Rect destination, Rect sourceRect, CompositingOperation operation, float opacity);
    void fill(Rect rect, Color const& color, CompositingOperation operation);

    // The image at its size in points times scale device pixels per point, as 8-bit RGBA TIFF with
    // associated alpha (its resolution 72 x scale dpi) or as PNG.
    std::optional<std::string> tiffRepresentation(double scale = 1, TiffCompression compression = TiffCompression::lzw) const;
    std::optional<std::string> pngRepresentation() const;
    // The bitmap at the size in points times scale (a copy when a scale is needed); a vector picture
    // is drawn again at that size. Sizes beyond the render limits are reduced to them.
    BitmapPtr renderedBitmap(double scale = 1) const;

private:
    Image(BitmapPtr bitmap, Size size);
    BitmapPtr m_bitmap;
    mutable SurfacePtr m_surface;
    Size m_size;
    VectorRenderer m_vectorRenderer;
};

using ImagePtr = std::shared_ptr<Image>;

// TIFF data holding the image twice, as a platform image with two representations writes it: first
// at its size in points, one pixel per point (what a reader of the first image gets), then `detailed`
// at its own pixel size, its resolution saying how many pixels make a point, for HiDPI screens.
std::optional<std::string> tiffRepresentationWithDetail(Image const& image, Image const& detailed);

// Every image in TIFF data at its pixel size, with the pixels per point its resolution gives (1 when
// it says nothing). Empty when the data is not TIFF.
struct ImageRepresentation {
    ImagePtr image;
    double pixelsPerPoint;
};
std::vector<ImageRepresentation> imageRepresentationsFromTIFFData(std::string const& bytes);

// Whether every pixel of the image's bitmap is the same colour and opacity.
bool isOneColor(Image const& image);

}
