// Images from encoded data, by a table of formats each with a cheap sniff and a decode, and images of
// whole document files: PDF through the PDF engine, PostScript through Ghostscript, rasters decoded.
#include "platform/graphics/ImageIO.h"

#include "platform/graphics/Bitmap.h"
#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/Gif.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/Pict.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/PostScript.h"
#include "platform/graphics/Tiff.h"

namespace vs {

namespace {

struct ImageFormat {
    char const* name;
    bool (*sniff)(Bytes);
    Result<Bitmap> (*decode)(Bytes);
};

// PICT last: its signature sits at byte 10 (or 522) and is the weakest.
constexpr ImageFormat formats[] = {
    { "png", png::sniff, png::decode },
    { "jpeg", jpeg::sniff, jpeg::decode },
    { "tiff", tiff::sniff, tiff::decode },
    { "gif", gif::sniff, gif::decode },
    { "pict", pict::sniff, pict::decode },
};

// Raster files read whole; larger ones are not pictures we would decode anyway.
constexpr std::uint64_t maximumRasterFileBytes = 256u << 20;

}

ImagePtr imageWithData(std::string const& bytes)
{
    Bytes data(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
    for (auto const& format : formats) {
        if (!format.sniff(data))
            continue;
        auto decoded = format.decode(data);
        return decoded.ok() ? imageFromBitmap(decoded.value()) : nullptr;
    }
    return nullptr;
}

ImagePtr imageWithPICTData(std::string const& bytes)
{
    auto decoded = pict::decode(Bytes(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
    return decoded.ok() ? imageFromBitmap(decoded.value()) : nullptr;
}

ImagePtr imageWithContentsOfFile(std::string const& path, RenderBox box)
{
    auto handle = FileHandle::forReadingAtPath(path);
    std::string head = handle.readDataOfLength(1024);
    if (head.empty())
        return nullptr;
    if (startsWithPostScript(head))
        return imageOfPostScriptFile(path, {}, box);
    if (startsWithPDFHeader(head))
        return imageOfPDFFile(path, box);
    Bytes headBytes(reinterpret_cast<std::uint8_t const*>(head.data()), head.size());
    for (auto const& format : formats) {
        if (format.sniff(headBytes)) {
            auto bytes = readWholeFile(path, maximumRasterFileBytes);
            return bytes ? imageWithData(*bytes) : nullptr;
        }
    }
    if (pdfHeaderOffset(head))
        return imageOfPDFFile(path, box);
    return nullptr;
}

}
