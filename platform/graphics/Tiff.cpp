// TIFF decoding with libtiff over memory, with messages routed to nowhere per handle.
#include "platform/graphics/Tiff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <tiffio.h>

namespace vs::tiff {

namespace {

// An in-memory file for libtiff: read from bytes, or written into a string.
struct MemoryFile {
    Bytes bytes;
    std::string* written { nullptr };
    toff_t position { 0 };

    std::size_t size() const { return written ? written->size() : bytes.size(); }
    unsigned char const* data() const
    {
        return written ? reinterpret_cast<unsigned char const*>(written->data()) : bytes.data();
    }
};

tsize_t memoryRead(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->position >= file->size() || size <= 0)
        return 0;
    tsize_t count = std::min<tsize_t>(size, tsize_t(file->size() - file->position));
    std::memcpy(buffer, file->data() + file->position, size_t(count));
    file->position += toff_t(count);
    return count;
}

tsize_t memoryWrite(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (!file->written || size <= 0)
        return 0;
    if (file->written->size() < file->position + size_t(size))
        file->written->resize(file->position + size_t(size));
    std::memcpy(file->written->data() + file->position, buffer, size_t(size));
    file->position += toff_t(size);
    return size;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size() : 0;
    file->position = base + offset;
    return file->position;
}

toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size(); }
int memoryClose(thandle_t) { return 0; }
int memoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) { }
int quiet(TIFF*, void*, char const*, char const*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

// libtiff's messages go nowhere, per handle.
TiffPtr openMemoryTiff(MemoryFile& file, char const* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TiffPtr tiff(TIFFClientOpenExt("memory", mode, &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize,
        memoryMap, memoryUnmap, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

}

bool sniff(Bytes bytes)
{
    return bytes.size() >= 4
        && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0)
            || (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43)));
}

namespace {

Result<Bitmap> readDirectory(TIFF* tiff, MemoryFile const& file)
{
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    auto made = makeBitmap(width, height, 0, "tiff: image size not allowed");
    if (!made.ok())
        return made.error();
    Bitmap& bitmap = made.value();
    // libtiff writes premultiplied ABGR words; our words are ARGB.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, bitmap.pixels.data(), ORIENTATION_TOPLEFT, 0))
        return DecodeError { file.position, "tiff: undecodable data" };
    for (auto& pixel : bitmap.pixels)
        pixel = (TIFFGetA(pixel) << 24) | (TIFFGetR(pixel) << 16) | (TIFFGetG(pixel) << 8) | TIFFGetB(pixel);
    return std::move(bitmap);
}

// Pixels per point from the resolution tags; anything missing or implausible counts as one.
double pixelsPerPointOf(TIFF* tiff)
{
    float resolution = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution) || !(resolution > 0))
        return 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    double perInch = unit == RESUNIT_CENTIMETER ? resolution * 2.54 : unit == RESUNIT_INCH ? resolution : 0;
    double perPoint = perInch / 72;
    return perPoint >= 0.5 && perPoint <= 8 ? perPoint : 1;
}

bool writeDirectory(TIFF* tiff, Representation const& image, bool withResolution, TiffCompression compression = TiffCompression::lzw)
{
    std::uint16_t extra[] = { EXTRASAMPLE_ASSOCALPHA };
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (compression == TiffCompression::lzw) {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (withResolution) {
        float resolution = float(72 * image.pixelsPerPoint);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<unsigned char> row(std::size_t(image.width) * 4);
    for (int y = 0; y < image.height; ++y) {
        auto const* source = reinterpret_cast<std::uint32_t const*>(
            reinterpret_cast<unsigned char const*>(image.pixels) + std::size_t(y) * std::size_t(image.stride));
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t argb = source[x];
            row[x * 4 + 0] = (argb >> 16) & 0xFF;
            row[x * 4 + 1] = (argb >> 8) & 0xFF;
            row[x * 4 + 2] = argb & 0xFF;
            row[x * 4 + 3] = (argb >> 24) & 0xFF;
        }
        if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) < 0)
            return false;
    }
    return true;
}

}

namespace {

// The file opened for reading, or why it cannot be; file must outlive the handle.
Result<TiffPtr> openForReading(Bytes bytes, MemoryFile& file)
{
    if (!sniff(bytes))
        return DecodeError { 0, "tiff: no signature" };
    TiffPtr tiff = openMemoryTiff(file, "rm");
    if (!tiff)
        return DecodeError { 0, "tiff: bad header" };
    return tiff;
}

}

Result<Bitmap> decode(Bytes bytes)
{
    MemoryFile file { bytes };
    auto tiff = openForReading(bytes, file);
    if (!tiff.ok())
        return tiff.error();
    return readDirectory(tiff.value().get(), file);
}

Result<std::vector<DecodedRepresentation>> decodeRepresentations(Bytes bytes)
{
    MemoryFile file { bytes };
    auto opened = openForReading(bytes, file);
    if (!opened.ok())
        return opened.error();
    TiffPtr& tiff = opened.value();
    std::vector<DecodedRepresentation> representations;
    // libtiff refuses a directory chain that loops, so the walk ends.
    do {
        auto bitmap = readDirectory(tiff.get(), file);
        if (!bitmap.ok()) {
            if (representations.empty())
                return bitmap.error();
            break;
        }
        representations.push_back({ std::move(bitmap.value()), pixelsPerPointOf(tiff.get()) });
    } while (representations.size() < std::size_t(maximumRepresentations) && TIFFReadDirectory(tiff.get()));
    return representations;
}

std::optional<std::string> encode(std::uint32_t const* pixels, int width, int height, int stride, double resolution,
    TiffCompression compression)
{
    std::string bytes;
    // Room for the pixels as they are, so that the file is not copied as it grows.
    if (width > 0 && height > 0)
        bytes.reserve(std::size_t(width) * std::size_t(height) * 4 + 4096);
    MemoryFile file { {}, &bytes };
    {
        TiffPtr tiff = openMemoryTiff(file, "w");
        // A resolution marks a picture drawn at more than one pixel per point.
        if (!tiff || !writeDirectory(tiff.get(), { pixels, width, height, stride, resolution > 0 ? resolution / 72 : 1 }, resolution > 0, compression))
            return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> encodeRepresentations(std::vector<Representation> const& representations)
{
    std::string bytes;
    MemoryFile file { {}, &bytes };
    {
        TiffPtr tiff = openMemoryTiff(file, "w");
        if (!tiff || representations.empty())
            return std::nullopt;
        for (auto const& representation : representations) {
            if (!writeDirectory(tiff.get(), representation, true) || !TIFFWriteDirectory(tiff.get()))
                return std::nullopt;
        }
    }
    return bytes;
}

}
