// Base64 decoding, lenient in the ways embedded thumbnails need.
#include "NSData-Base64Extensions.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr std::uint8_t notInAlphabet = 0xFF;
constexpr std::uint8_t padding = 0xFE;

// RFC 4648 basic alphabet ("+" and "/"); "=" marks the end; everything else is passed over.
constexpr std::array<std::uint8_t, 128> makeTable()
{
    std::array<std::uint8_t, 128> table {};
    table.fill(notInAlphabet);
    for (int index = 0; index < 26; ++index) {
        table['A' + index] = std::uint8_t(index);
        table['a' + index] = std::uint8_t(26 + index);
    }
    for (int index = 0; index < 10; ++index)
        table['0' + index] = std::uint8_t(52 + index);
    table['+'] = 62;
    table['/'] = 63;
    table['='] = padding;
    return table;
}

constexpr auto sextets = makeTable();

}

std::string dataWithBase64String(std::string const* text)
{
    std::string bytes;
    if (!text || text->empty())
        return bytes;
    // The text converts to ASCII whole or not at all: one character outside it gives no bytes.
    if (std::any_of(text->begin(), text->end(), [](char character) { return static_cast<unsigned char>(character) >= 0x80; }))
        return bytes;
    bytes.reserve(text->size());

    // Slots start at zero, so a lone character before "=" gives its six bits followed by zeros.
    std::array<std::uint8_t, 4> slots {};
    std::size_t filled = 0;
    for (char character : *text) {
        std::uint8_t value = sextets[static_cast<unsigned char>(character)];
        if (value == notInAlphabet)
            continue;
        if (value == padding) {
            if (filled >= 1)
                bytes.push_back(char((slots[0] << 2) | (slots[1] >> 4)));
            if (filled == 3)
                bytes.push_back(char(((slots[1] & 0x0F) << 4) | (slots[2] >> 2)));
            return bytes;
        }
        slots[filled++] = value;
        if (filled == 4) {
            bytes.push_back(char((slots[0] << 2) | (slots[1] >> 4)));
            bytes.push_back(char(((slots[1] & 0x0F) << 4) | (slots[2] >> 2)));
            bytes.push_back(char(((slots[2] & 0x03) << 6) | slots[3]));
            slots = {};
            filled = 0;
        }
    }
    // Without "=", an incomplete last group is dropped.
    return bytes;
}
