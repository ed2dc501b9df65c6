// Images from embedded document pictures.
// FIXME: only the Base64 thumbnail is decoded so far.
#include "NSImage-AIPreviewExtensions.h"

#include "NSData-Base64Extensions.h"

#include "platform/ImageIO.h"

using namespace vs;

ImagePtr imageWithBase64String(std::string const* text)
{
    if (!text || text->empty())
        return nullptr;
    std::string bytes = dataWithBase64String(text);
    if (bytes.empty())
        return nullptr;
    return imageWithData(bytes);
}

ImagePtr imageWithThumbnailDataString(std::string const&, std::int32_t, std::int32_t, std::int32_t) { return nullptr; }
unsigned char DoubleHexCharsToUnsignedChar(char const*) { return 0; }
ImagePtr imageWithResourceForkAtPath(std::string const&) { return nullptr; }
ImagePtr imageWithContentsOfEPSFile(std::string const&) { return nullptr; }
