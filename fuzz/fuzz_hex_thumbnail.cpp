// Illustrator's hex thumbnail: the first four bytes choose width and height (kept small so that
// out-of-memory reports are real ones), the rest is the hex text.
#include "NSImage-AIPreviewExtensions.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::int32_t width = (data[0] | data[1] << 8) % 512 - 8, height = (data[2] | data[3] << 8) % 512 - 8;
    std::string text(reinterpret_cast<char const*>(data + 4), size - 4);
    (void)imageWithThumbnailDataString(text, width, height, 8);
    char pair[2] = { char(data[0]), char(data[1]) };
    (void)DoubleHexCharsToUnsignedChar(pair);
    return 0;
}
