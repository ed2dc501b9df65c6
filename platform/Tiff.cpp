// TIFF decoding with libtiff over memory, with messages routed to nowhere per handle.
#include "platform/Tiff.h"

#include <cstring>
#include <tiffio.h>

namespace vs::tiff {

namespace {

struct MemoryFile {
    Bytes bytes;
    toff_t position { 0 };
};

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

tsize_t memoryWrite(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    file->position = base + offset;
    return file->position;
}

int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
int memoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) { }
int quiet(TIFF*, void*, char const*, char const*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}

bool sniff(Bytes bytes)
{
    return bytes.size() >= 4
        && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0)
            || (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43)));
}

Result<Bitmap> decode(Bytes bytes)
{
    if (!sniff(bytes))
        return DecodeError { 0, "tiff: no signature" };
    MemoryFile file { bytes, 0 };
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("memory", "rm", &file, memoryRead, memoryWrite, memorySeek,
        memoryClose, memorySize, memoryMap, memoryUnmap, options));
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return DecodeError { 0, "tiff: bad header" };
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    auto made = makeBitmap(width, height, 0, "tiff: image size not allowed");
    if (!made.ok())
        return made.error();
    Bitmap& bitmap = made.value();
    // libtiff writes premultiplied ABGR words; our words are ARGB.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, bitmap.pixels.data(), ORIENTATION_TOPLEFT, 0))
        return DecodeError { file.position, "tiff: undecodable data" };
    for (auto& pixel : bitmap.pixels)
        pixel = (TIFFGetA(pixel) << 24) | (TIFFGetR(pixel) << 16) | (TIFFGetG(pixel) << 8) | TIFFGetB(pixel);
    return std::move(bitmap);
}

}
