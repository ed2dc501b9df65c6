// Images over bitmaps that cairo draws into; TIFF through libtiff, PNG through cairo.
#include "platform/graphics/Image.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/Tiff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace vs {

namespace {

int pixelsFor(float points)
{
    if (!(points > 0.0f))
        return 0;
    double rounded = std::round(double(points));
    if (rounded < 1.0)
        return 1;
    return rounded > maximumImageDimension ? maximumImageDimension : int(rounded);
}

cairo_operator_t cairoOperator(CompositingOperation operation)
{
    switch (operation) {
    case CompositingOperation::Clear: return CAIRO_OPERATOR_CLEAR;
    case CompositingOperation::Copy: return CAIRO_OPERATOR_SOURCE;
    case CompositingOperation::SourceOver: return CAIRO_OPERATOR_OVER;
    case CompositingOperation::SourceIn: return CAIRO_OPERATOR_IN;
    case CompositingOperation::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_user_data_key_t const bitmapKey {};

// A surface drawing into the bitmap where it lies, keeping it alive as long as cairo holds the surface.
SurfacePtr surfaceOver(BitmapPtr const& bitmap)
{
    SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap->pixels.data()),
        CAIRO_FORMAT_ARGB32, bitmap->width, bitmap->height, bitmap->width * 4));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return surface;
    cairo_surface_set_user_data(surface.get(), &bitmapKey, new BitmapPtr(bitmap),
        [](void* owner) { delete static_cast<BitmapPtr*>(owner); });
    return surface;
}

struct CairoDestroy {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using ContextPtr = std::unique_ptr<cairo_t, CairoDestroy>;

struct ReadCursor {
    std::string const* bytes;
    std::size_t position;
};

cairo_status_t readFromString(void* closure, unsigned char* data, unsigned int length)
{
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->bytes->size() - cursor->position < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor->bytes->data() + cursor->position, length);
    cursor->position += length;
    return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<Image> imageFromPNGSurface(cairo_surface_t* loaded)
{
    SurfacePtr owner(loaded);
    if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    BitmapPtr bitmap = transparentBitmap(cairo_image_surface_get_width(loaded), cairo_image_surface_get_height(loaded));
    if (!bitmap)
        return nullptr;
    // cairo loads PNGs as ARGB32, RGB24 or A8; painting brings them all to ARGB32.
    SurfacePtr surface = surfaceOver(bitmap);
    ContextPtr context(cairo_create(surface.get()));
    cairo_set_source_surface(context.get(), loaded, 0, 0);
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(context.get());
    cairo_surface_flush(surface.get());
    return Image::withBitmap(std::move(bitmap));
}

// Under an opaque colour, every pixel p becomes p + colour × (1 − alpha of p), rounded as cairo's
// compositing rounds it, so that no cairo is needed for the most common fill of all.
void layOpaqueColorUnder(Bitmap& bitmap, std::array<double, 4> rgba)
{
    // cairo keeps colour components in 16 bits and composites with their high bytes.
    auto channel = [](double value) { return std::uint32_t(std::uint16_t(value * 65535.0 + 0.5) >> 8); };
    std::uint32_t const color[] = { channel(rgba[2]), channel(rgba[1]), channel(rgba[0]) };
    // What each component adds under each transparency, worked out once for the whole bitmap.
    std::array<std::array<std::uint16_t, 256>, 3> added {};
    for (int index = 0; index < 3; ++index) {
        for (std::uint32_t transparency = 0; transparency < 256; ++transparency) {
            std::uint32_t product = color[index] * transparency + 0x80;
            added[std::size_t(index)][transparency] = std::uint16_t((product + (product >> 8)) >> 8);
        }
    }
    for (auto& pixel : bitmap.pixels) {
        std::uint32_t transparency = 255 - (pixel >> 24);
        if (transparency == 0)
            continue;
        auto component = [&](int index) {
            int shift = index * 8;
            return std::min<std::uint32_t>(((pixel >> shift) & 0xFF) + added[std::size_t(index)][transparency], 255) << shift;
        };
        pixel = 0xFF000000u | component(2) | component(1) | component(0);
    }
}
}

void SurfaceDestroy::operator()(cairo_surface_t* surface) const
{
    cairo_surface_destroy(surface);
}

Image::Image(BitmapPtr bitmap, Size size)
    : m_bitmap(std::move(bitmap))
    , m_size(size)
{
}

std::shared_ptr<Image> Image::withSize(Size size)
{
    BitmapPtr bitmap = transparentBitmap(pixelsFor(size.width), pixelsFor(size.height));
    if (!bitmap)
        return nullptr;
    return std::shared_ptr<Image>(new Image(std::move(bitmap), size));
}

std::shared_ptr<Image> Image::withBitmap(BitmapPtr bitmap)
{
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > maximumSurfaceDimension
        || bitmap->height > maximumSurfaceDimension || bitmap->pixels.size() != std::size_t(bitmap->width) * std::size_t(bitmap->height))
        return nullptr;
    Size size { float(bitmap->width), float(bitmap->height) };
    return std::shared_ptr<Image>(new Image(std::move(bitmap), size));
}

cairo_surface_t* Image::surface() const
{
    if (!m_surface)
        m_surface = surfaceOver(m_bitmap);
    return m_surface.get();
}

std::shared_ptr<Image> Image::fromPNGFile(std::string const& path)
{
    return imageFromPNGSurface(cairo_image_surface_create_from_png(path.c_str()));
}

std::shared_ptr<Image> Image::fromPNGData(std::string const& bytes)
{
    ReadCursor cursor { &bytes, 0 };
    return imageFromPNGSurface(cairo_image_surface_create_from_png_stream(readFromString, &cursor));
}

std::shared_ptr<Image> Image::fromTIFFData(std::string const& bytes)
{
    auto bitmap = tiff::decode(Bytes(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
    return bitmap.ok() ? imageFromBitmap(bitmap.value()) : nullptr;
}

int Image::pixelsWide() const { return m_bitmap->width; }
int Image::pixelsHigh() const { return m_bitmap->height; }

void Image::draw(Image const& source, Rect destination, Rect sourceRect, CompositingOperation operation, float opacity)
{
    if (destination.width <= 0 || destination.height <= 0 || sourceRect.width <= 0 || sourceRect.height <= 0)
        return;
    m_vectorRenderer = nullptr;
    ContextPtr context(cairo_create(surface()));
    // Our points map to our bitmap's pixels; the source's points to its pixels.
    cairo_scale(context.get(), pixelsWide() / double(m_size.width), pixelsHigh() / double(m_size.height));
    cairo_rectangle(context.get(), destination.x, destination.y, destination.width, destination.height);
    cairo_clip(context.get());
    cairo_translate(context.get(), destination.x, destination.y);
    cairo_scale(context.get(), destination.width / double(sourceRect.width), destination.height / double(sourceRect.height));
    cairo_translate(context.get(), -sourceRect.x, -sourceRect.y);
    cairo_scale(context.get(), source.m_size.width / double(source.pixelsWide()), source.m_size.height / double(source.pixelsHigh()));
    cairo_set_source_surface(context.get(), source.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context.get()), CAIRO_FILTER_GOOD);
    cairo_set_operator(context.get(), cairoOperator(operation));
    if (opacity >= 1.0f)
        cairo_paint(context.get());
    else
        cairo_paint_with_alpha(context.get(), opacity);
    cairo_surface_flush(m_surface.get());
}

void Image::fill(Rect rect, Color const& color, CompositingOperation operation)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    m_vectorRenderer = nullptr;
    auto rgba = color.displayRGBA();
    bool wholeImage = rect.x <= 0 && rect.y <= 0 && rect.x + rect.width >= m_size.width && rect.y + rect.height >= m_size.height;
    if (operation == CompositingOperation::DestinationOver && wholeImage && rgba[3] >= 1.0) {
        layOpaqueColorUnder(*m_bitmap, { rgba[0], rgba[1], rgba[2], rgba[3] });
        if (m_surface)
            cairo_surface_mark_dirty(m_surface.get());
        return;
    }
    ContextPtr context(cairo_create(surface()));
    cairo_scale(context.get(), pixelsWide() / double(m_size.width), pixelsHigh() / double(m_size.height));
    cairo_set_source_rgba(context.get(), rgba[0], rgba[1], rgba[2], rgba[3]);
    cairo_set_operator(context.get(), cairoOperator(operation));
    cairo_rectangle(context.get(), rect.x, rect.y, rect.width, rect.height);
    cairo_fill(context.get());
    cairo_surface_flush(m_surface.get());
}

BitmapPtr Image::renderedBitmap(double scale) const
{
    if (!(scale > 0))
        scale = 1;
    if (!(m_size.width > 0) || !(m_size.height > 0))
        return nullptr;
    // The pixel size the image is shown at, within the render limits.
    auto [width, height] = scale == 1 && pixelsFor(m_size.width) <= maximumImageDimension && pixelsFor(m_size.height) <= maximumImageDimension
            && double(pixelsFor(m_size.width)) * pixelsFor(m_size.height) <= maximumRenderPixels
        ? std::pair<int, int> { pixelsFor(m_size.width), pixelsFor(m_size.height) }
        : renderPixelSize(m_size.width, m_size.height, RenderBox { 0, 0, scale });
    if (width <= 0 || height <= 0)
        return nullptr;
    if (width == pixelsWide() && height == pixelsHigh())
        return m_bitmap;
    // A vector picture is drawn again for another size; one pixel of rounding is only resampled.
    if (m_vectorRenderer && (std::abs(width - pixelsWide()) > 1 || std::abs(height - pixelsHigh()) > 1)) {
        BitmapPtr drawn = m_vectorRenderer(width, height);
        if (drawn && drawn->width == width && drawn->height == height)
            return drawn;
    }
    BitmapPtr scaled = transparentBitmap(width, height);
    if (!scaled)
        return nullptr;
    SurfacePtr target = surfaceOver(scaled);
    ContextPtr context(cairo_create(target.get()));
    cairo_scale(context.get(), width / double(pixelsWide()), height / double(pixelsHigh()));
    cairo_set_source_surface(context.get(), surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context.get()), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(context.get()), CAIRO_EXTEND_PAD);
    cairo_paint(context.get());
    cairo_surface_flush(target.get());
    return scaled;
}

std::optional<std::string> Image::tiffRepresentation(double scale, TiffCompression compression) const
{
    BitmapPtr bitmap = renderedBitmap(scale);
    if (!bitmap)
        return std::nullopt;
    // A picture for a screen of more than one pixel per point says how many it has.
    double resolution = scale == 1 ? 0 : 72.0 * bitmap->width / double(m_size.width);
    return tiff::encode(bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->width * 4, resolution, compression);
}

std::optional<std::string> Image::pngRepresentation() const
{
    BitmapPtr bitmap = renderedBitmap();
    if (!bitmap)
        return std::nullopt;
    return png::encode(bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->width * 4);
}

std::optional<std::string> tiffRepresentationWithDetail(Image const& image, Image const& detailed)
{
    BitmapPtr bitmap = image.renderedBitmap();
    if (!bitmap || !(detailed.size().width > 0))
        return std::nullopt;
    auto representation = [](Bitmap const& pixels, double pixelsPerPoint) {
        return tiff::Representation { pixels.pixels.data(), pixels.width, pixels.height, pixels.width * 4, pixelsPerPoint };
    };
    return tiff::encodeRepresentations({ representation(*bitmap, 1),
        representation(detailed.bitmap(), detailed.pixelsWide() / double(detailed.size().width)) });
}

std::vector<ImageRepresentation> imageRepresentationsFromTIFFData(std::string const& bytes)
{
    std::vector<ImageRepresentation> images;
    auto decoded = tiff::decodeRepresentations(Bytes(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
    if (!decoded.ok())
        return images;
    for (auto const& representation : decoded.value()) {
        if (auto image = imageFromBitmap(representation.bitmap))
            images.push_back({ std::move(image), representation.pixelsPerPoint });
    }
    return images;
}

bool isOneColor(Image const& image)
{
    auto const& pixels = image.bitmap().pixels;
    return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [first = pixels.front()](std::uint32_t pixel) { return pixel == first; });
}

}
