// Images over cairo image surfaces; TIFF through libtiff, PNG through cairo.
#include "platform/Image.h"

#include "platform/Bitmap.h"
#include "platform/Tiff.h"

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vs {

namespace {

// Turns a length in points into a pixel count. Zero, negative and NaN all give 0, because the
// negated test is also true for NaN. Any positive length that rounds to 0 still gets one pixel,
// and the result is capped at maximumImageDimension. Examples: 0.3 gives 1, 12.5 gives 13
// (std::round rounds halves away from zero), and -2 gives 0.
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
    // Reached only for a value outside the listed enumerators, which then paints as source-over.
    return CAIRO_OPERATOR_OVER;
}

// Lets a unique_ptr destroy each cairo_t made for a single draw, fill or scale, whichever way the
// function leaves.
struct CairoDestroy {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using ContextPtr = std::unique_ptr<cairo_t, CairoDestroy>;

// In-memory files for libtiff.
struct MemoryFile {
    // The whole TIFF file that libtiff reads or writes. position is the one cursor that
    // memoryRead, memoryWrite and memorySeek all share.
    std::string bytes;
    toff_t position { 0 };
};

// Copies at most what lies between position and the end. At or past the end it returns 0, and
// libtiff treats that as a short read.
tsize_t memoryRead(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->position >= file->bytes.size() || size <= 0)
        return 0;
    tsize_t count = std::min<tsize_t>(size, tsize_t(file->bytes.size() - file->position));
    std::memcpy(buffer, file->bytes.data() + file->position, size_t(count));
    file->position += toff_t(count);
    return count;
}

// Grows the string to cover position + size before copying. A write after a seek past the end
// therefore leaves a zero-filled gap, because std::string::resize fills with '\0'.
tsize_t memoryWrite(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0)
        return 0;
    if (file->bytes.size() < file->position + size_t(size))
        file->bytes.resize(file->position + size_t(size));
    std::memcpy(file->bytes.data() + file->position, buffer, size_t(size));
    file->position += toff_t(size);
    return size;
}

// SEEK_CUR counts from the cursor and SEEK_END from the string's length. Any other whence counts
// from 0. The new position may lie past the end.
toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    file->position = base + offset;
    return file->position;
}

// Closing does nothing, since the MemoryFile belongs to the caller and outlives the TIFF handle.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returns 0, so libtiff is offered no memory mapping.
int memoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) { }

// libtiff's messages are for us, not for the person looking at a thumbnail.
int quietHandler(TIFF*, void*, char const*, char const*, va_list) { return 1; }

// TIFFClose writes out what libtiff still holds through memoryWrite. The MemoryFile's bytes are
// complete only once this has run, which is why tiffRepresentation closes the handle inside its
// own scope before moving the bytes out.
struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

// Opens a libtiff handle over a MemoryFile, with errors and warnings silenced for this handle
// only. The options are read when the file is opened, so they are freed straight after. On failure
// the TiffPtr is null. The file must outlive the handle.
TiffPtr openMemoryTiff(MemoryFile& file, char const* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
    TIFF* tiff = TIFFClientOpenExt("memory", mode, &file, memoryRead, memoryWrite, memorySeek, memoryClose,
        memorySize, memoryMap, memoryUnmap, options);
    TIFFOpenOptionsFree(options);
    return TiffPtr(tiff);
}

// Write callback for cairo's PNG stream. It appends every chunk to the string and never reports
// failure.
cairo_status_t appendToString(void* closure, unsigned char const* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Read position over bytes the cursor does not own. The string must outlive the cairo read that
// uses the cursor.
struct ReadCursor {
    std::string const* bytes;
    std::size_t position;
};

// cairo asks for exactly length bytes. A shorter remainder is reported as a read error rather than
// copied in part. The check keeps position at or below size, so the subtraction never wraps.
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
    // Takes ownership at once, so that error surfaces are released on every return path as well.
    SurfacePtr owner(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // cairo loads PNGs as ARGB32, RGB24 or A8; bring them all to ARGB32.
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
        return Image::withSurface(std::move(owner));
    // The PNG surface is painted onto a new ARGB32 surface. The original is released when owner
    // goes out of scope. If creating the new surface fails, withSurface sees its error status and
    // returns null.
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    SurfacePtr converted(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    ContextPtr context(cairo_create(converted.get()));
    cairo_set_source_surface(context.get(), surface, 0, 0);
    cairo_paint(context.get());
    return Image::withSurface(std::move(converted));
}

}

// m_size is in points and may differ from the surface's pixel size. draw, fill and renderedSurface
// scale between the two.
Image::Image(SurfacePtr surface, Size size)
    : m_surface(std::move(surface))
    , m_size(size)
{
}

std::shared_ptr<Image> Image::withSize(Size size)
{
    // The surface gets rounded pixel dimensions, but m_size keeps the exact points. For example,
    // 10.4 by 3 points makes a 10 by 3 pixel surface that still reports 10.4 by 3.
    int width = pixelsFor(size.width), height = pixelsFor(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return std::shared_ptr<Image>(new Image(std::move(surface), size));
}

// Adopts an existing surface at one point per pixel. It returns null for a missing surface, an
// error surface or an empty one.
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
    // A failed decode gives a null image rather than an error.
    auto bitmap = tiff::decode(Bytes(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
    return bitmap.ok() ? imageFromBitmap(bitmap.value()) : nullptr;
}

int Image::pixelsWide() const { return cairo_image_surface_get_width(m_surface.get()); }
int Image::pixelsHigh() const { return cairo_image_surface_get_height(m_surface.get()); }

// Paints the part of source given by sourceRect, in the source's points, into destination, in this
// image's points, clipped to destination. Empty rectangles paint nothing. Reading the transforms
// bottom-up: source pixels become source points, sourceRect's origin moves to 0, the rectangle is
// stretched to destination's size and placed there, and our points become our pixels. Example: our
// 100 points on 200 pixels, destination x 10 width 50, sourceRect x 0 width 25. Source point 5
// lands on our point 20, which is pixel 40.
void Image::draw(Image const& source, Rect destination, Rect sourceRect, CompositingOperation operation, float opacity)
{
    if (destination.width <= 0 || destination.height <= 0 || sourceRect.width <= 0 || sourceRect.height <= 0)
        return;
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
    // Full opacity uses a plain paint. Anything less paints with that alpha.
    if (opacity >= 1.0f)
        cairo_paint(context.get());
    else
        cairo_paint_with_alpha(context.get(), opacity);
    // Flushing makes the painted pixels visible to code that reads the surface data directly, such
    // as tiffRepresentation.
    cairo_surface_flush(m_surface.get());
}

// Fills rect, given in points, with color through the same point-to-pixel scale that draw uses. An
// empty rect fills nothing.
void Image::fill(Rect rect, Color const& color, CompositingOperation operation)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    ContextPtr context(cairo_create(m_surface.get()));
    cairo_scale(context.get(), pixelsWide() / double(m_size.width), pixelsHigh() / double(m_size.height));
    auto rgba = color.displayRGBA();
    cairo_set_source_rgba(context.get(), rgba[0], rgba[1], rgba[2], rgba[3]);
    cairo_set_operator(context.get(), cairoOperator(operation));
    cairo_rectangle(context.get(), rect.x, rect.y, rect.width, rect.height);
    cairo_fill(context.get());
    cairo_surface_flush(m_surface.get());
}

// Returns a surface sized from m_size's points. When the bitmap already has that size it hands out
// a second reference to the same surface instead of a copy. Otherwise it resamples. Example: 100
// by 100 points on 200 by 200 pixels gives a 100 by 100 surface drawn at scale 0.5.
SurfacePtr Image::renderedSurface() const
{
    int width = pixelsFor(m_size.width), height = pixelsFor(m_size.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    if (width == pixelsWide() && height == pixelsHigh())
        return SurfacePtr(cairo_surface_reference(m_surface.get()));
    SurfacePtr scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(scaled.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    ContextPtr context(cairo_create(scaled.get()));
    cairo_scale(context.get(), width / double(pixelsWide()), height / double(pixelsHigh()));
    cairo_set_source_surface(context.get(), m_surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context.get()), CAIRO_FILTER_GOOD);
    // Pad extend repeats the edge pixels, so scaling does not blend transparent black into the
    // borders.
    cairo_pattern_set_extend(cairo_get_source(context.get()), CAIRO_EXTEND_PAD);
    cairo_paint(context.get());
    cairo_surface_flush(scaled.get());
    return scaled;
}

// Encodes the rendered surface as an 8-bit RGBA TIFF with LZW and horizontal prediction. cairo's
// ARGB32 pixels are premultiplied, which is why the alpha sample is declared associated. It
// returns nullopt when there is no surface, the handle will not open, or a scanline fails.
std::optional<std::string> Image::tiffRepresentation() const
{
    SurfacePtr surface = renderedSurface();
    if (!surface)
        return std::nullopt;
    int width = cairo_image_surface_get_width(surface.get());
    int height = cairo_image_surface_get_height(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char const* pixels = cairo_image_surface_get_data(surface.get());

    MemoryFile file;
    {
        TiffPtr tiff = openMemoryTiff(file, "w");
        if (!tiff)
            return std::nullopt;
        std::uint16_t extra[] = { EXTRASAMPLE_ASSOCALPHA };
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, std::uint32_t(height));
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // Asking with 0 lets libtiff choose how many rows go into each strip.
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff.get(), 0));
        std::vector<unsigned char> row(std::size_t(width) * 4);
        for (int y = 0; y < height; ++y) {
            // Each ARGB32 pixel is one native-endian 32-bit word, so reading whole words and
            // shifting gives the same channel order on any byte order. Rows start stride bytes
            // apart, not width * 4.
            auto const* source = reinterpret_cast<std::uint32_t const*>(pixels + std::size_t(y) * stride);
            for (int x = 0; x < width; ++x) {
                std::uint32_t argb = source[x];
                row[x * 4 + 0] = (argb >> 16) & 0xFF;
                row[x * 4 + 1] = (argb >> 8) & 0xFF;
                row[x * 4 + 2] = argb & 0xFF;
                row[x * 4 + 3] = (argb >> 24) & 0xFF;
            }
            if (TIFFWriteScanline(tiff.get(), row.data(), std::uint32_t(y), 0) < 0)
                return std::nullopt;
        }
    }
    return std::move(file.bytes);
}

// The same rendered surface as tiffRepresentation, written as PNG by cairo into a string.
std::optional<std::string> Image::pngRepresentation() const
{
    SurfacePtr surface = renderedSurface();
    if (!surface)
        return std::nullopt;
    std::string bytes;
    if (cairo_surface_write_to_png_stream(surface.get(), appendToString, &bytes) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return bytes;
}

}
