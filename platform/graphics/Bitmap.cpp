// Decoded bitmaps and their images.
#include "platform/graphics/Bitmap.h"

#include "platform/core/Budget.h"

#include <algorithm>
#include <cstring>

namespace vs {

bool bitmapSizeAllowed(std::int64_t width, std::int64_t height)
{
    // The request may allow fewer pixels than the absolute cap: what it can show, with a margin.
    return width > 0 && height > 0 && width <= maximumImageDimension && height <= maximumImageDimension
        && width * height <= std::min(maximumImagePixels, requestDecodedPixelLimit());
}

Result<Bitmap> makeBitmap(std::int64_t width, std::int64_t height, std::size_t offset, char const* message, std::uint32_t fill)
{
    if (!bitmapSizeAllowed(width, height))
        return DecodeError { offset, message };
    Bitmap bitmap;
    bitmap.width = int(width);
    bitmap.height = int(height);
    bitmap.pixels.assign(std::size_t(width) * std::size_t(height), fill);
    return bitmap;
}

std::uint32_t premultipliedPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    if (alpha == 255)
        return opaquePixel(red, green, blue);
    auto scale = [alpha](std::uint8_t value) { return std::uint32_t((value * alpha + 127) / 255); };
    return (std::uint32_t(alpha) << 24) | (scale(red) << 16) | (scale(green) << 8) | scale(blue);
}

ImagePtr imageFromBitmap(Bitmap const& bitmap)
{
    if (!bitmapSizeAllowed(bitmap.width, bitmap.height)
        || bitmap.pixels.size() != std::size_t(bitmap.width) * std::size_t(bitmap.height))
        return nullptr;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(data + std::size_t(y) * std::size_t(stride), bitmap.pixels.data() + std::size_t(y) * std::size_t(bitmap.width),
            std::size_t(bitmap.width) * 4);
    cairo_surface_mark_dirty(surface.get());
    return Image::withSurface(std::move(surface));
}

}
