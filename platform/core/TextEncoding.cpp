// Latin-1 and UTF-8 conversions, and UTF-16 through iconv.
#include "platform/core/TextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace vs {

std::string utf8FromLatin1(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += char(byte);
        } else {
            text += char(0xC0 | (byte >> 6));
            text += char(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::string latin1FromUTF8(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[position]);
        if (lead < 0x80) {
            bytes += char(lead);
            ++position;
            continue;
        }
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length == 2 && position + 1 < text.size()) {
            unsigned code = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[position + 1]) & 0x3F);
            bytes += code < 256 ? char(code) : '?';
        } else {
            bytes += '?';
        }
        position += length;
    }
    return bytes;
}

void appendUTF8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool isValidUTF8(std::string_view bytes)
{
    std::size_t position = 0;
    while (position < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[position]);
        std::size_t length;
        std::uint32_t minimum;
        if (lead < 0x80) {
            ++position;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, minimum = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - position < length)
            return false;
        std::uint32_t code = lead & (0x7F >> length);
        for (std::size_t index = 1; index < length; ++index) {
            unsigned char continuation = static_cast<unsigned char>(bytes[position + index]);
            if ((continuation & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (continuation & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        position += length;
    }
    return true;
}

std::string redecodedUTF8(std::string_view bytes)
{
    if (isValidUTF8(bytes))
        return std::string(bytes);
    return utf8FromLatin1(bytes);
}

std::optional<std::string> utf8FromUTF16(std::string_view bytes)
{
    auto const* bom = reinterpret_cast<unsigned char const*>(bytes.data());
    bool bigEndian = bytes.size() >= 2 && bom[0] == 0xFE && bom[1] == 0xFF;
    bool littleEndian = bytes.size() >= 2 && bom[0] == 0xFF && bom[1] == 0xFE;
    if (!bigEndian && !littleEndian)
        return std::nullopt;
    iconv_t converter = iconv_open("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
    if (converter == iconv_t(-1))
        return std::nullopt;
    std::string text;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data()) + 2;
    std::size_t inLeft = bytes.size() - 2;
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        text.append(buffer, std::size_t(out - buffer));
        if (result != std::size_t(-1) || errno == E2BIG)
            continue;
        // An unpaired surrogate or a trailing odd byte: keep going after it, as a replacement character.
        appendUTF8(text, 0xFFFD);
        std::size_t skip = std::min<std::size_t>(inLeft, 2);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(converter);
    return text;
}

}
