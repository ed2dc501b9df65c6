// The lenient Base64 decoder on any text, and a round trip through a plain encoder.
#include "NSData-Base64Extensions.h"

#include <cstdint>
#include <string>

namespace {

std::string encode(std::string const& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t index = 0;
    for (; index + 2 < bytes.size(); index += 3) {
        std::uint32_t group = std::uint8_t(bytes[index]) << 16 | std::uint8_t(bytes[index + 1]) << 8 | std::uint8_t(bytes[index + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(group >> shift) & 63];
        if (index % 57 == 54)
            text += "&#xA;\r\n"; // line breaks the decoder must pass over
    }
    std::size_t left = bytes.size() - index;
    if (left) {
        std::uint32_t group = std::uint8_t(bytes[index]) << 16 | (left == 2 ? std::uint8_t(bytes[index + 1]) << 8 : 0);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += left == 2 ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string input(reinterpret_cast<char const*>(data), size);
    std::string decoded = dataWithBase64String(&input);
    if (decoded.size() > input.size())
        __builtin_trap();
    std::string text = encode(input);
    // "&#xA;" holds the Base64 letters x and A, so the round trip only holds once they are gone,
    // as the thumbnail probe replaces them before decoding.
    std::string withoutReferences;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 5, "&#xA;") == 0) {
            withoutReferences += '\r';
            at += 5;
        } else {
            withoutReferences += text[at++];
        }
    }
    if (dataWithBase64String(&withoutReferences) != input)
        __builtin_trap();
    return 0;
}
