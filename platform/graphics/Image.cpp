// Images over cairo image surfaces; TIFF through libtiff, PNG through cairo.
#include "platform/graphics/Image.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/Tiff.h"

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

std::shared_ptr<Image> imageFromPNGSurface(cairo_surface_t* surface)
{
    SurfacePtr owner(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // cairo loads PNGs as ARGB32, RGB24 or A8; bring them all to ARGB32.
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
        return Image::withSurface(std::move(owner));
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    SurfacePtr converted(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    ContextPtr context(cairo_create(converted.get()));
    cairo_set_source_surface(context.get(), surface, 0, 0);
    cairo_paint(context.get());
    return Image::withSurface(std::move(converted));
}

}

Image::Image(SurfacePtr surface, Size size)
    : m_surface(std::move(surface))
    , m_size(size)
{
}

std::shared_ptr<Image> Image::withSize(Size size)
{
    int width = pixelsFor(size.width), height = pixelsFor(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return std::shared_ptr<Image>(new Image(std::move(surface), size));
}

std::shared_ptr<Image> Image::withSurface(SurfacePtr surface)
{
    if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    int width = cairo_image_surface_get_width(surface.get());
    int height = cairo_image_surface_get_height(surface.get());
    if (width <= 0 || height <= 0)
        return nullptr;
    return std::shared_ptr<Image>(new Image(std::move(surface), Size { float(width), float(height) }));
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

int Image::pixelsWide() const { return cairo_image_surface_get_width(m_surface.get()); }
int Image::pixelsHigh() const { return cairo_image_surface_get_height(m_surface.get()); }

void Image::draw(Image const& source, Rect destination, Rect sourceRect, CompositingOperation operation, float opacity)
{
    if (destination.width <= 0 || destination.height <= 0 || sourceRect.width <= 0 || sourceRect.height <= 0)
        return;
    m_vectorRenderer = nullptr;
    ContextPtr context(cairo_create(m_surface.get()));
    // Our points map to our bitmap's pixels; the source's points to its pixels.
    cairo_scale(context.get(), pixelsWide() / double(m_size.width), pixelsHigh() / double(m_size.height));
    cairo_rectangle(context.get(), destination.x, destination.y, destination.width, destination.height);
    cairo_clip(context.get());
    cairo_translate(context.get(), destination.x, destination.y);
    cairo_scale(context.get(), destination.width / double(sourceRect.width), destination.height / double(sourceRect.height));
    cairo_translate(context.get(), -sourceRect.x, -sourceRect.y);
    cairo_scale(context.get(), source.m_size.width / double(source.pixelsWide()), source.m_size.height / double(source.pixelsHigh()));
    cairo_set_source_surface(context.get(), source.m_surface.get(), 0, 0);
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
    ContextPtr context(cairo_create(m_surface.get()));
    cairo_scale(context.get(), pixelsWide() / double(m_size.width), pixelsHigh() / double(m_size.height));
    auto rgba = color.displayRGBA();
    cairo_set_source_rgba(context.get(), rgba[0], rgba[1], rgba[2], rgba[3]);
    cairo_set_operator(context.get(), cairoOperator(operation));
    cairo_rectangle(context.get(), rect.x, rect.y, rect.width, rect.height);
    cairo_fill(context.get());
    cairo_surface_flush(m_surface.get());
}

SurfacePtr Image::renderedSurface(double scale) const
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
        return SurfacePtr(cairo_surface_reference(m_surface.get()));
    // A vector picture is drawn again for another size; one pixel of rounding is only resampled.
    if (m_vectorRenderer && (std::abs(width - pixelsWide()) > 1 || std::abs(height - pixelsHigh()) > 1)) {
        SurfacePtr drawn = m_vectorRenderer(width, height);
        if (drawn && cairo_image_surface_get_width(drawn.get()) == width && cairo_image_surface_get_height(drawn.get()) == height)
            return drawn;
    }
    SurfacePtr scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(scaled.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    ContextPtr context(cairo_create(scaled.get()));
    cairo_scale(context.get(), width / double(pixelsWide()), height / double(pixelsHigh()));
    cairo_set_source_surface(context.get(), m_surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context.get()), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(context.get()), CAIRO_EXTEND_PAD);
    cairo_paint(context.get());
    cairo_surface_flush(scaled.get());
    return scaled;
}

std::optional<std::string> Image::tiffRepresentation(double scale, TiffCompression compression) const
{
    SurfacePtr surface = renderedSurface(scale);
    if (!surface)
        return std::nullopt;
    cairo_surface_flush(surface.get());
    int width = cairo_image_surface_get_width(surface.get());
    // A picture for a screen of more than one pixel per point says how many it has.
    double resolution = scale == 1 ? 0 : 72.0 * width / double(m_size.width);
    return tiff::encode(reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(surface.get())), width,
        cairo_image_surface_get_height(surface.get()), cairo_image_surface_get_stride(surface.get()), resolution, compression);
}

std::optional<std::string> Image::pngRepresentation() const
{
    SurfacePtr surface = renderedSurface();
    if (!surface)
        return std::nullopt;
    cairo_surface_flush(surface.get());
    return png::encode(reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(surface.get())),
        cairo_image_surface_get_width(surface.get()), cairo_image_surface_get_height(surface.get()),
        cairo_image_surface_get_stride(surface.get()));
}

std::optional<std::string> tiffRepresentationWithDetail(Image const& image, Image const& detailed)
{
    SurfacePtr surface = image.renderedSurface();
    if (!surface || !(detailed.size().width > 0))
        return std::nullopt;
    cairo_surface_flush(surface.get());
    cairo_surface_flush(detailed.surface());
    auto representation = [](cairo_surface_t* bitmap, double pixelsPerPoint) {
        return tiff::Representation { reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(bitmap)),
            cairo_image_surface_get_width(bitmap), cairo_image_surface_get_height(bitmap),
            cairo_image_surface_get_stride(bitmap), pixelsPerPoint };
    };
    return tiff::encodeRepresentations({ representation(surface.get(), 1),
        representation(detailed.surface(), detailed.pixelsWide() / double(detailed.size().width)) });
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
    cairo_surface_t* surface = image.surface();
    cairo_surface_flush(surface);
    int width = image.pixelsWide(), height = image.pixelsHigh(), stride = cairo_image_surface_get_stride(surface);
    auto const* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0)
        return false;
    std::uint32_t first = *reinterpret_cast<std::uint32_t const*>(data);
    for (int y = 0; y < height; ++y) {
        auto const* row = reinterpret_cast<std::uint32_t const*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < width; ++x) {
            if (row[x] != first)
                return false;
        }
    }
    return true;
}

}
