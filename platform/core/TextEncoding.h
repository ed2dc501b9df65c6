// Text encodings: document text is read one character per byte (Latin-1), shown as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vs {

// Each byte becomes the character of the same code (Latin-1), written as UTF-8.
std::string utf8FromLatin1(std::string_view bytes);
// The inverse: UTF-8 text whose characters are all below 256 back to one byte each; characters
// above 255 become '?'. utf8ToLatin1(utf8FromLatin1(b)) == b for all bytes b.
std::string latin1FromUTF8(std::string_view text);
bool isValidUTF8(std::string_view bytes);
// Appends the UTF-8 form of one code point.
void appendUTF8(std::string& out, std::uint32_t code);
// UTF-16 text that starts with its byte-order mark, as UTF-8; nothing when it is not UTF-16.
std::optional<std::string> utf8FromUTF16(std::string_view bytes);
// Re-decoding of a value taken from document text (one character per byte): its bytes as UTF-8
// when they are valid UTF-8, else the value as read. The result is UTF-8 text either way.
std::string redecodedUTF8(std::string_view bytes);

}
