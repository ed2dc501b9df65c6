// TIFF through libtiff over memory, with messages routed to nowhere per handle; the uncompressed
// single-strip files that pass a picture straight on are written and read without it.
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
    // The bytes a file opened for reading is read from; size() and data() ignore them whenever
    // written is set.
    Bytes bytes;
    // When set, the string that writes go into; reads, seeks and the size then follow this string
    // instead of bytes.
    std::string* written { nullptr };
    // The one offset shared by read, write and seek. A seek may leave it past the end: reads there
    // return 0, and a write there first fills the gap with zero bytes.
    toff_t position { 0 };

    std::size_t size() const { return written ? written->size() : bytes.size(); }
    unsigned char const* data() const
    {
        return written ? reinterpret_cast<unsigned char const*>(written->data()) : bytes.data();
    }
};

// Copies at most what lies between position and the end, then advances position by that count. It
// returns 0 at or past the end or for a non-positive size. Example: with 10 bytes and position 8,
// a read of 4 copies 2 and leaves position at 10.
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

// A file without a written string takes no writes and returns 0. The string is first grown to
// position + size. Example: with 100 bytes and position 120, a write of 8 makes it 128 long, with
// bytes 100 to 119 zero.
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

// Any whence other than SEEK_CUR or SEEK_END counts from 0. The result is not held to the size, so
// reads and writes handle positions past the end.
toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size() : 0;
    file->position = base + offset;
    return file->position;
}

toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size(); }
// Nothing to release: the bytes and the string belong to whoever made the MemoryFile.
int memoryClose(thandle_t) { return 0; }
// Returning 0 reports that no mapping exists, so libtiff reads everything through memoryRead.
int memoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) { }
// Returning 1 marks the message as handled, so libtiff's process-wide handlers are not called
// either.
int quiet(TIFF*, void*, char const*, char const*, va_list) { return 1; }

// Lets a handle close when it leaves scope, on every return path. For a file opened for writing,
// the close is what writes out what is still pending.
struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

// libtiff's messages go nowhere, per handle.
TiffPtr openMemoryTiff(MemoryFile& file, char const* mode)
{
    // The handlers are set in per-open options, not globally, so other libtiff users in the
    // process keep their own messages.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TiffPtr tiff(TIFFClientOpenExt("memory", mode, &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize,
        memoryMap, memoryUnmap, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

}

// Little-endian "II" or big-endian "MM", followed by the magic 42 (classic TIFF) or 43 (BigTIFF)
// written in that byte order. Fewer than four bytes never match.
bool sniff(Bytes bytes)
{
    return bytes.size() >= 4
        && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0)
            || (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43)));
}

namespace {

// Reads whichever directory the handle is on. Tags that are missing leave the size at 0 for
// makeBitmap to judge. A decode failure is reported at file.position, where reading stopped.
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
    // TIFFGetR, G, B and A take bytes from low to high. Example: the word 0x80402010 (A 0x80, B
    // 0x40, G 0x20, R 0x10) becomes 0x80102040.
    for (auto& pixel : bitmap.pixels)
        pixel = (TIFFGetA(pixel) << 24) | (TIFFGetR(pixel) << 16) | (TIFFGetG(pixel) << 8) | TIFFGetB(pixel);
    // Moved out explicitly, because bitmap is a reference into made rather than a local.
    return std::move(bitmap);
}

// Pixels per point from the resolution tags; anything missing or implausible counts as one.
double pixelsPerPointOf(TIFF* tiff)
{
    float resolution = 0;
    std::uint16_t unit = RESUNIT_INCH;
    // Only the horizontal resolution is consulted; a missing or non-positive one means one pixel
    // per point.
    if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution) || !(resolution > 0))
        return 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Any unit but inch or centimetre (such as none) gives 0, which falls outside the range below
    // and so counts as 1. Example: 28.35 per centimetre is 72 per inch, which is one pixel per
    // point.
    double perInch = unit == RESUNIT_CENTIMETER ? resolution * 2.54 : unit == RESUNIT_INCH ? resolution : 0;
    double perPoint = perInch / 72;
    // Accepts 36 to 576 pixels per inch. Examples: 144 gives 2; 20 gives 0.28, which becomes 1.
    return perPoint >= 0.5 && perPoint <= 8 ? perPoint : 1;
}

// Row y of premultiplied native ARGB words (stride bytes apart) as TIFF's R, G, B, A samples.
void samplesOfRow(std::uint32_t const* pixels, int stride, int y, int width, unsigned char* out)
{
    // The stride is in bytes, so the row start is computed on bytes in size_t, which avoids int
    // overflow on tall images.
    auto const* source = reinterpret_cast<std::uint32_t const*>(reinterpret_cast<unsigned char const*>(pixels) + std::size_t(y) * std::size_t(stride));
    for (int x = 0; x < width; ++x, out += 4) {
        std::uint32_t argb = source[x];
        // Out comes R, G, B, A, as the RGB photometric with one associated-alpha extra sample
        // requires. Example: 0x80102040 gives 0x10 0x20 0x40 0x80.
        out[0] = (argb >> 16) & 0xFF;
        out[1] = (argb >> 8) & 0xFF;
        out[2] = argb & 0xFF;
        out[3] = (argb >> 24) & 0xFF;
    }
}

// Every tag is set before the first TIFFWriteScanline. The rows are then written one by one from a
// single reused buffer. It returns false at the first failed row.
bool writeDirectory(TIFF* tiff, Representation const& image, bool withResolution, TiffCompression compression = TiffCompression::lzw)
{
    // Associated alpha declares the samples premultiplied, matching the words given.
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
        // The horizontal predictor goes only with LZW, where it helps the compression of smooth
        // rows.
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Asking TIFFDefaultStripSize for 0 rows lets libtiff choose how many rows each strip holds.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (withResolution) {
        // Stored in pixels per inch for both axes. Example: 2 pixels per point is written as 144.
        float resolution = float(72 * image.pixelsPerPoint);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<unsigned char> row(std::size_t(image.width) * 4);
    for (int y = 0; y < image.height; ++y) {
        samplesOfRow(image.pixels, image.stride, y, image.width, row.data());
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
    // Data without a TIFF signature fails here without ever reaching libtiff.
    if (!sniff(bytes))
        return DecodeError { 0, "tiff: no signature" };
    // The "m" flag turns off memory mapping, which memoryMap would refuse anyway.
    TiffPtr tiff = openMemoryTiff(file, "rm");
    if (!tiff)
        return DecodeError { 0, "tiff: bad header" };
    return tiff;
}

}

namespace {

// The tags of a baseline RGBA file with associated alpha, in the order a directory lists them.
enum : std::uint16_t {
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometric = 262,
    tagStripOffsets = 273,
    tagOrientation = 274,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagXResolution = 282,
    tagYResolution = 283,
    tagPlanarConfig = 284,
    tagResolutionUnit = 296,
    tagExtraSamples = 338,
};
// TIFF field types: short is 16 bits, long is 32 bits, and rational is two longs (numerator,
// denominator).
enum : std::uint16_t { typeShort = 3, typeLong = 4, typeRational = 5 };

// Writes the low byte first into bytes that must already exist, since operator[] does not grow the
// string.
void putLittleEndian(std::string& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int index = 0; index < bytes; ++index)
        out[at + std::size_t(index)] = char((value >> (8 * index)) & 0xFF);
}

// One strip, no compression: what libtiff writes with COMPRESSION_NONE, less its strip splitting.
std::optional<std::string> encodeUncompressed(std::uint32_t const* pixels, int width, int height, int stride, double resolution)
{
    if (width <= 0 || height <= 0 || !pixels)
        return std::nullopt;
    // Four samples per pixel. The limit keeps the byte count, and the offsets around it, within
    // the 32-bit fields of a classic TIFF.
    std::uint64_t const dataLength = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (dataLength > 0xFFFF0000u)
        return std::nullopt;
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    bool const withResolution = resolution > 0;
    // Twelve tags, plus X and Y resolution and the resolution unit when a resolution is given.
    std::size_t const entryCount = withResolution ? 15 : 12;
    // The layout is an 8-byte header, then a directory of a 2-byte count, 12 bytes per entry and a
    // 4-byte next-directory offset. After it come the four bits-per-sample shorts, the two
    // rationals, and the samples. Example: without resolution the directory is 150 bytes, so
    // bitsAt is 158 and dataAt is 166; with resolution it is 186, so the data starts at 218.
    std::size_t const directory = 8, directoryLength = 2 + entryCount * 12 + 4;
    std::size_t const bitsAt = directory + directoryLength, rationalsAt = bitsAt + 8;
    std::size_t const dataAt = rationalsAt + (withResolution ? 16 : 0);
    // Values used: compression 1 (none), photometric 2 (RGB), orientation 1 (top left). One strip
    // holds every row. Four shorts of bits per sample do not fit in an entry, so the entry holds
    // their offset.
    std::vector<Entry> entries = {
        { tagImageWidth, typeLong, 1, std::uint32_t(width) },
        { tagImageLength, typeLong, 1, std::uint32_t(height) },
        { tagBitsPerSample, typeShort, 4, std::uint32_t(bitsAt) },
        { tagCompression, typeShort, 1, 1 },
        { tagPhotometric, typeShort, 1, 2 },
        { tagStripOffsets, typeLong, 1, std::uint32_t(dataAt) },
        { tagOrientation, typeShort, 1, 1 },
        { tagSamplesPerPixel, typeShort, 1, 4 },
        { tagRowsPerStrip, typeLong, 1, std::uint32_t(height) },
        { tagStripByteCounts, typeLong, 1, std::uint32_t(dataLength) },
    };
    // Pushed so that tags stay ascending: 282 and 283 go before planar config (284), and the unit
    // (296) goes after it.
    if (withResolution) {
        entries.push_back({ tagXResolution, typeRational, 1, std::uint32_t(rationalsAt) });
        entries.push_back({ tagYResolution, typeRational, 1, std::uint32_t(rationalsAt + 8) });
    }
    entries.push_back({ tagPlanarConfig, typeShort, 1, 1 });
    if (withResolution)
        entries.push_back({ tagResolutionUnit, typeShort, 1, 2 });
    entries.push_back({ tagExtraSamples, typeShort, 1, 1 });

    // Zero-filled, so the next-directory offset after the entries stays 0 and ends the chain after
    // this one directory.
    std::string out(dataAt + std::size_t(dataLength), '\0');
    // "*" is byte 42, the classic magic in little-endian order.
    out.replace(0, 4, "II*\0", 4);
    putLittleEndian(out, 4, std::uint32_t(directory), 4);
    putLittleEndian(out, directory, std::uint32_t(entries.size()), 2);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        std::size_t at = directory + 2 + index * 12;
        putLittleEndian(out, at, entries[index].tag, 2);
        putLittleEndian(out, at + 2, entries[index].type, 2);
        putLittleEndian(out, at + 4, entries[index].count, 4);
        // A short that fits the entry lies in its first two bytes.
        putLittleEndian(out, at + 8, entries[index].value, entries[index].type == typeShort && entries[index].count == 1 ? 2 : 4);
    }
    for (int sample = 0; sample < 4; ++sample)
        putLittleEndian(out, bitsAt + std::size_t(sample) * 2, 8, 2);
    if (withResolution) {
        // Pixels per inch as a fraction over 10000, as libtiff writes a float resolution.
        auto numerator = std::uint32_t(std::lround(std::min(resolution * 10000, 4.0e9)));
        for (std::size_t at : { rationalsAt, rationalsAt + 8 }) {
            putLittleEndian(out, at, numerator, 4);
            putLittleEndian(out, at + 4, 10000, 4);
        }
    }
    // The samples follow the rationals, with rows packed width * 4 bytes apart and no padding.
    auto* samples = reinterpret_cast<unsigned char*>(out.data() + dataAt);
    for (int y = 0; y < height; ++y)
        samplesOfRow(pixels, stride, y, width, samples + std::size_t(y) * std::size_t(width) * 4);
    return out;
}

}

// A file laid out as encodeUncompressed lays it out: the tags it writes, with these values (any
// more or other tags send the file to libtiff), and every sample within the data.
std::optional<UncompressedRGBA> uncompressedRGBA(Bytes bytes)
{
    // Reads a little-endian value, or nothing when it would run past the end; the check is written
    // as a subtraction so that at + length cannot overflow.
    auto read = [&](std::size_t at, int length) -> std::optional<std::uint32_t> {
        if (at > bytes.size() || bytes.size() - at < std::size_t(length))
            return std::nullopt;
        std::uint32_t value = 0;
        for (int index = length - 1; index >= 0; --index)
            value = value << 8 | bytes[at + std::size_t(index)];
        return value;
    };
    if (bytes.size() < 8 || bytes[0] != 'I' || bytes[1] != 'I' || bytes[2] != 42 || bytes[3] != 0)
        return std::nullopt;
    // This read cannot fail, because at least 8 bytes were checked just above.
    std::size_t directory = *read(4, 4);
    auto count = read(directory, 2);
    // A directory count outside 12 to 15 is not this layout and is left to libtiff.
    if (!count || *count < 12 || *count > 15)
        return std::nullopt;
    std::uint32_t width = 0, height = 0, offset = 0, length = 0, rowsPerStrip = 0;
    for (std::size_t index = 0; index < *count; ++index) {
        std::size_t at = directory + 2 + index * 12;
        auto tag = read(at, 2), type = read(at + 2, 2), values = read(at + 4, 4);
        if (!tag || !type || !values)
            return std::nullopt;
        // With a count of 4, the entry holds the offset of four shorts, and each of them must be
        // 8.
        if (*tag == tagBitsPerSample) {
            auto samples = read(at + 8, 4);
            if (*type != typeShort || *values != 4 || !samples)
                return std::nullopt;
            for (std::size_t sample = 0; sample < 4; ++sample) {
                if (read(*samples + sample * 2, 2) != 8u)
                    return std::nullopt;
            }
            continue;
        }
        if (*values != 1)
            return std::nullopt;
        // A single short is taken from the first two bytes of the value field, as
        // encodeUncompressed writes it.
        std::optional<std::uint32_t> value = *type == typeShort ? read(at + 8, 2) : read(at + 8, 4);
        bool isShort = *type == typeShort, isLong = *type == typeLong;
        switch (*tag) {
        case tagImageWidth: if (!isLong) return std::nullopt; width = *value; break;
        case tagImageLength: if (!isLong) return std::nullopt; height = *value; break;
        case tagStripOffsets: if (!isLong) return std::nullopt; offset = *value; break;
        case tagStripByteCounts: if (!isLong) return std::nullopt; length = *value; break;
        case tagRowsPerStrip: if (!isLong) return std::nullopt; rowsPerStrip = *value; break;
        case tagCompression: case tagPhotometric: case tagOrientation: case tagPlanarConfig: case tagExtraSamples:
        case tagSamplesPerPixel: {
            // Photometric must be 2 (RGB) and samples per pixel 4; compression, orientation,
            // planar config and extra samples must be 1.
            std::uint32_t const wanted = *tag == tagPhotometric ? 2 : *tag == tagSamplesPerPixel ? 4 : 1;
            if (!isShort || *value != wanted)
                return std::nullopt;
            break;
        }
        // Resolution tags are accepted with any value, because they do not change where the
        // samples lie.
        case tagXResolution: case tagYResolution: case tagResolutionUnit: break; // a density only
        default: return std::nullopt;
        }
    }
    // At least height rows per strip means that the one strip holds the whole picture.
    if (width == 0 || height == 0 || width > std::uint32_t(maximumImageDimension) || height > std::uint32_t(maximumImageDimension)
        || rowsPerStrip < height)
        return std::nullopt;
    std::uint64_t const needed = std::uint64_t(width) * height * 4;
    // The strip must hold every sample and lie wholly inside the bytes; the subtraction keeps
    // offset + needed from overflowing.
    if (length < needed || offset > bytes.size() || bytes.size() - offset < needed)
        return std::nullopt;
    // The samples point into bytes, so they stay valid only while the caller's bytes do.
    return UncompressedRGBA { int(width), int(height), bytes.data() + offset };
}

namespace {

// Such a file read straight into a bitmap, within the size a bitmap may have; nothing for any other.
std::optional<Result<Bitmap>> decodeUncompressed(Bytes bytes)
{
    auto layout = uncompressedRGBA(bytes);
    if (!layout)
        return std::nullopt;
    auto made = makeBitmap(layout->width, layout->height, 0, "tiff: image size not allowed");
    // A file with this layout whose size makeBitmap refuses returns that error, and decode does
    // not try libtiff for it.
    if (!made.ok())
        return Result<Bitmap>(made.error());
    Bitmap& bitmap = made.value();
    std::uint8_t const* sample = layout->samples;
    for (auto& pixel : bitmap.pixels) {
        // The reverse of samplesOfRow: R, G, B, A samples become one ARGB word.
        pixel = std::uint32_t(sample[3]) << 24 | std::uint32_t(sample[0]) << 16 | std::uint32_t(sample[1]) << 8 | sample[2];
        sample += 4;
    }
    return Result<Bitmap>(std::move(bitmap));
}

}

Result<Bitmap> decode(Bytes bytes)
{
    // The single-strip layout is read directly; any other file goes through libtiff.
    if (auto straight = decodeUncompressed(bytes))
        return std::move(*straight);
    // Declared before the handle so that it is destroyed after it, as openForReading requires.
    MemoryFile file { bytes };
    auto tiff = openForReading(bytes, file);
    if (!tiff.ok())
        return tiff.error();
    return readDirectory(tiff.value().get(), file);
}

Result<std::vector<DecodedRepresentation>> decodeRepresentations(Bytes bytes)
{
    // Always uses libtiff, even for the uncompressed layout, so that every directory and its
    // resolution can be reached.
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
            // Only a failure on the first directory is an error; a later failure keeps what was
            // read so far.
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
    // Uncompressed output is written by encodeUncompressed, without libtiff.
    if (compression == TiffCompression::none)
        return encodeUncompressed(pixels, width, height, stride, resolution);
    std::string bytes;
    // Room for the pixels as they are, so that the file is not copied as it grows.
    if (width > 0 && height > 0)
        bytes.reserve(std::size_t(width) * std::size_t(height) * 4 + 4096);
    MemoryFile file { {}, &bytes };
    {
        // The inner scope closes the handle, which writes the file out, before bytes is returned.
        // A resolution of 0 writes no resolution tags and counts as one pixel per point; otherwise
        // resolution / 72 is the density, as with 144 giving 2.
        TiffPtr tiff = openMemoryTiff(file, "w");
        // A resolution marks a picture drawn at more than one pixel per point.
        if (!tiff || !writeDirectory(tiff.get(), { pixels, width, height, stride, resolution > 0 ? resolution / 72 : 1 }, resolution > 0, compression))
            return std::nullopt;
    }
    return bytes;
}

// Each representation becomes one LZW directory with resolution tags. TIFFWriteDirectory finishes
// it and starts the next. The first failure discards everything.
std::optional<std::string> encodeRepresentations(std::vector<Representation> const& representations)
{
    std::string bytes;
    MemoryFile file { {}, &bytes };
    {
        TiffPtr tiff = openMemoryTiff(file, "w");
        // An empty list is refused after the open; the handle is still closed by TiffPtr on
        // return.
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
