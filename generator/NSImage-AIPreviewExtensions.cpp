// Images from embedded document pictures: the metadata's Base64 thumbnail, Illustrator's hex
// thumbnail comment, the resource fork's PICT preview, and EPS files rendered whole.
#include "NSImage-AIPreviewExtensions.h"

#include <string_view>

#include "NSData-Base64Extensions.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/PostScript.h"
#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"
#include "platform/core/ResourceFork.h"

#include <algorithm>
#include <array>

using namespace vs;

namespace {

constexpr std::size_t colorTableCharacters = 1536; // 256 entries of three bytes, two digits each
constexpr std::string_view runCodedMarker = "524C45";  // "RLE"
constexpr unsigned char runMarker = 0xFD;

void removeAll(std::string& text, std::string_view target)
{
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(target, from)) != std::string::npos; from = at + target.size())
        result.append(text, from, at - from);
    result.append(text, from, std::string::npos);
    text = std::move(result);
}

}

ImagePtr imageWithBase64String(std::string const* text)
{
    if (!text || text->empty())
        return nullptr;
    std::string bytes = dataWithBase64String(text);
    if (bytes.empty())
        return nullptr;
    return imageWithData(bytes);
}

unsigned char DoubleHexCharsToUnsignedChar(char const* characters)
{
    auto digit = [](unsigned char character) -> int {
        if (character >= '0' && character <= '9')
            return character - '0';
        if (character >= 'A' && character <= 'F')
            return character - 'A' + 10;
        if (character >= 'a' && character <= 'f')
            return character - 'a' + 10;
        return character; // not rejected: a bad digit counts as its own code
    };
    return static_cast<unsigned char>(16 * digit(static_cast<unsigned char>(characters[0])) + digit(static_cast<unsigned char>(characters[1])));
}

ImagePtr imageWithThumbnailDataString(std::string const& hexText, std::int32_t width, std::int32_t height, std::int32_t)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // The header's numbers come from the document: refuse sizes no thumbnail has before allocating.
    if (!bitmapSizeAllowed(width, height))
        return nullptr;
    std::string text = hexText;
    removeAll(text, "\r%");
    removeAll(text, "%");
    // Line ends are never digits, whichever a document uses (CR, LF or CR LF): those that the
    // removals above leave (every LF, a CR not followed by "%") are dropped too.
    std::erase_if(text, [](char character) { return character == '\r' || character == '\n'; });
    // Without a whole colour table there is no picture to show.
    if (text.size() < colorTableCharacters)
        return nullptr;
    // A pair whose second digit lies past the end reads the end as a NUL, as a C string would.
    text.push_back('\0');
    std::size_t const length = text.size() - 1;

    std::array<std::uint32_t, 256> colors {};
    for (std::size_t entry = 0; entry < colors.size(); ++entry) {
        char const* digits = text.data() + entry * 6;
        colors[entry] = opaquePixel(DoubleHexCharsToUnsignedChar(digits), DoubleHexCharsToUnsignedChar(digits + 2),
            DoubleHexCharsToUnsignedChar(digits + 4));
    }
    // Pixels the data does not reach stay black.
    auto made = makeBitmap(width, height, 0, "thumbnail: size not allowed", opaquePixel(0, 0, 0));
    if (!made.ok())
        return nullptr;
    Bitmap& bitmap = made.value();
    std::size_t const pixelCount = bitmap.pixels.size();
    std::size_t position = colorTableCharacters, pixel = 0;
    // Later Illustrator versions open their run-coded pixels with the three letters "RLE"; read as
    // pixels they would shift every row of the picture by three.
    if (text.compare(position, runCodedMarker.size(), runCodedMarker) == 0)
        position += runCodedMarker.size();
    while (position < length && pixel < pixelCount) {
        unsigned char value = DoubleHexCharsToUnsignedChar(text.data() + position);
        position += 2;
        if (value != runMarker) {
            bitmap.pixels[pixel++] = colors[value];
            continue;
        }
        // A run: count, then colour index; a run cut off by the end of the text ends the picture.
        if (length < 4 || position > length - 4)
            break;
        std::size_t count = DoubleHexCharsToUnsignedChar(text.data() + position);
        unsigned char index = DoubleHexCharsToUnsignedChar(text.data() + position + 2);
        position += 4;
        for (std::size_t end = std::min(pixel + count, pixelCount); pixel < end; ++pixel)
            bitmap.pixels[pixel] = colors[index];
    }
    ImagePtr image = imageFromBitmap(bitmap);
    if (!image || image->size() == Size {})
        return nullptr;
    return image;
}

ImagePtr imageWithResourceForkAtPath(std::string const& path)
{
    ResFileRefNum file = FSOpenResFile(path);
    if (ResError() != 0 || !file)
        return nullptr;
    constexpr std::uint32_t pictType = fourCharCode("PICT");
    auto data = GetResource(file, pictType, 256);
    if (!data)
        data = GetResource(file, pictType, 128);
    ImagePtr image;
    if (data) {
        image = imageWithPICTData(*data);
        if (image && (image->pixelsWide() <= 0 || image->pixelsHigh() <= 0))
            image = nullptr;
    }
    CloseResFile(file);
    if (!image || image->size() == Size {})
        return nullptr;
    return image;
}

ImagePtr imageWithDOSEPSPreviewAtPath(std::string const& path)
{
    FileHandle file = FileHandle::forReadingAtPath(path);
    auto header = readDOSEPSHeader(file.readDataOfLength(dosEPSHeaderSize));
    if (!header)
        return nullptr;
    std::uint32_t offset = header->tiffOffset, length = header->tiffLength;
    // A preview is a small picture; a length beyond this is not one we would decode.
    constexpr std::uint32_t maximumPreviewBytes = 64u << 20;
    if (offset < dosEPSHeaderSize || length == 0 || length > maximumPreviewBytes)
        return nullptr;
    file.seekToFileOffset(offset);
    std::string tiff = file.readDataOfLength(length);
    if (tiff.size() != length)
        return nullptr;
    return Image::fromTIFFData(tiff);
}

ImagePtr imageWithContentsOfEPSFile(std::string const& path)
{
    return imageOfPostScriptFile(path);
}
