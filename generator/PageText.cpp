// The marker replacement rule and escaping.
#include "PageText.h"

#include "platform/core/Scanner.h"
#include "platform/core/TextEncoding.h"

#include <cstdint>

std::size_t replaceMarker(std::string& text, std::string_view marker, std::string_view replacement)
{
    if (marker.empty())
        return 0;
    std::size_t count = 0;
    std::string result;
    std::size_t copied = 0;
    std::size_t found = vs::findIgnoringCase(text, marker, 0);
    while (found != std::string::npos) {
        result.append(text, copied, found - copied);
        result.append(replacement);
        copied = found + marker.size();
        ++count;
        found = vs::findIgnoringCase(text, marker, copied);
    }
    if (count == 0)
        return 0;
    result.append(text, copied, std::string::npos);
    text = std::move(result);
    return count;
}

std::string escapeHTML(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

std::string decodeXMLReferences(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        if (text[position] != '&') {
            decoded += text[position++];
            continue;
        }
        std::size_t semicolon = text.find(';', position);
        if (semicolon == std::string_view::npos || semicolon - position > 12) {
            decoded += text[position++];
            continue;
        }
        std::string_view name = text.substr(position + 1, semicolon - position - 1);
        bool known = true;
        if (name == "amp") decoded += '&';
        else if (name == "lt") decoded += '<';
        else if (name == "gt") decoded += '>';
        else if (name == "quot") decoded += '"';
        else if (name == "apos") decoded += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            known = !digits.empty();
            for (char digit : digits) {
                int value = (digit >= '0' && digit <= '9') ? digit - '0'
                    : hex && (digit >= 'a' && digit <= 'f') ? digit - 'a' + 10
                    : hex && (digit >= 'A' && digit <= 'F') ? digit - 'A' + 10 : -1;
                if (value < 0 || code > 0x10FFFF) {
                    known = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + std::uint32_t(value);
            }
            if (known && (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
                known = false;
            if (known)
                vs::appendUTF8(decoded, code);
        } else {
            known = false;
        }
        if (!known) {
            decoded += text[position++];
            continue;
        }
        position = semicolon + 1;
    }
    return decoded;
}
