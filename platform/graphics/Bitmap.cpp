// Decoded bitmaps and their images.
#include "platform/graphics/Bitmap.h"

#include "platform/core/Budget.h"

#include <algorithm>
#include <cstring>
#include <new>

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

BitmapPtr transparentBitmap(int width, int height)
{
    if (width <= 0 || height <= 0 || width > maximumSurfaceDimension || height > maximumSurfaceDimension)
        return nullptr;
    try {
        auto bitmap = std::make_shared<Bitmap>();
        bitmap->width = width;
        bitmap->height = height;
        bitmap->pixels.assign(std::size_t(width) * std::size_t(height), 0);
        return bitmap;
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

ImagePtr imageFromBitmap(Bitmap const& bitmap)
{
    if (!bitmapSizeAllowed(bitmap.width, bitmap.height)
        || bitmap.pixels.size() != std::size_t(bitmap.width) * std::size_t(bitmap.height))
        return nullptr;
    try {
        return Image::withBitmap(std::make_shared<Bitmap>(bitmap));
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

}
