// JSON writing (ours, for its exact output) and reading (nlohmann/json).
#include "platform/core/Json.h"

#include "platform/core/TextEncoding.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vs {

namespace {

void appendString(std::string& out, std::string_view text)
{
    std::string converted;
    if (!isValidUTF8(text)) {
        converted = utf8FromLatin1(text);
        text = converted;
    }
    out += '"';
    for (char character : text) {
        switch (character) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(character) < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[static_cast<unsigned char>(character) >> 4];
                out += hex[character & 0x0F];
            } else {
                out += character;
            }
        }
    }
    out += '"';
}

std::string base64Of(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[at])) << 16;
        if (at + 1 < bytes.size())
            group |= std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (at + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[at + 2]);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += at + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += at + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

std::optional<std::string> bytesOfBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char const character = text[at];
        std::uint32_t sextet = 0;
        if (character >= 'A' && character <= 'Z')
            sextet = std::uint32_t(character - 'A');
        else if (character >= 'a' && character <= 'z')
            sextet = std::uint32_t(character - 'a' + 26);
        else if (character >= '0' && character <= '9')
            sextet = std::uint32_t(character - '0' + 52);
        else if (character == '+')
            sextet = 62;
        else if (character == '/')
            sextet = 63;
        else if (character == '=' && at + 2 >= text.size())
            ++padding;
        else
            return std::nullopt;
        group = (group << 6) | sextet;
        if (at % 4 == 3) {
            bytes += char(group >> 16);
            if (padding < 2)
                bytes += char((group >> 8) & 0xFF);
            if (padding < 1)
                bytes += char(group & 0xFF);
            group = 0;
        }
    }
    return bytes;
}

// The length of the valid UTF-8 sequence at the start of text (no overlong form, no surrogate, at most
// U+10FFFF), or 0 when its first byte starts none.
std::size_t validSequenceAt(std::string_view text)
{
    auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
    unsigned const lead = byte(0);
    auto continuation = [&](std::size_t at) { return (byte(at) & 0xC0) == 0x80; };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned const second = byte(1);
        bool const inRange = lead == 0xE0 ? second >= 0xA0 : lead == 0xED ? second <= 0x9F : true;
        return continuation(1) && inRange && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned const second = byte(1);
        bool const inRange = lead == 0xF0 ? second >= 0x90 : lead == 0xF4 ? second <= 0x8F : true;
        return continuation(1) && inRange && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

void appendName(std::string& out, std::string_view name)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t at = 0; at < name.size();) {
        std::size_t length = validSequenceAt(name.substr(at));
        if (length == 0) {
            unsigned char const byte = static_cast<unsigned char>(name[at]);
            out += "\\udc";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
            ++at;
            continue;
        }
        if (length == 1) {
            std::string escaped;
            appendString(escaped, name.substr(at, 1));
            out.append(escaped, 1, escaped.size() - 2);
        } else {
            out.append(name.substr(at, length));
        }
        at += length;
    }
    out += '"';
}

// The JSON text with every lone surrogate a name's byte gives ("\udc80" to "\udcff") made "\ufffd",
// which the reader takes; any other lone surrogate is still refused.
std::string withLoneSurrogatesReplaced(std::string_view text)
{
    auto escapedUnit = [&](std::size_t at) -> std::optional<unsigned> {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
            return std::nullopt;
        unsigned unit = 0;
        auto digits = text.substr(at + 2, 4);
        auto result = std::from_chars(digits.data(), digits.data() + 4, unit, 16);
        if (result.ec != std::errc {} || result.ptr != digits.data() + 4)
            return std::nullopt;
        return unit;
    };
    std::string fixed;
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char const character = text[at];
        if (!inString) {
            inString = character == '"';
            continue;
        }
        if (character == '"') {
            inString = false;
            continue;
        }
        if (character != '\\')
            continue;
        auto unit = escapedUnit(at);
        if (!unit) {
            ++at; // the escaped character
            continue;
        }
        bool const high = *unit >= 0xD800 && *unit <= 0xDBFF;
        auto next = high ? escapedUnit(at + 6) : std::nullopt;
        if (high && next && *next >= 0xDC00 && *next <= 0xDFFF) {
            at += 11;
            continue;
        }
        if (*unit >= 0xDC80 && *unit <= 0xDCFF) {
            fixed.append(text.substr(copied, at - copied));
            fixed += "\\ufffd";
            copied = at + 6;
        }
        at += 5;
    }
    if (copied == 0)
        return std::string(text);
    fixed.append(text.substr(copied));
    return fixed;
}

template<typename Number>
void appendNumber(std::string& out, Number number)
{
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(number)) {
            out += "null";
            return;
        }
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

constexpr int maximumDepth = 64;

std::optional<Value> valueFromParsed(nlohmann::json const& json, int depth)
{
    if (depth > maximumDepth)
        return std::nullopt;
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return Value();
    case nlohmann::json::value_t::boolean:
        return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        if (json.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return Value(json.get<double>());
        return Value(std::int64_t(json.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
        return Value(json.get<double>());
    case nlohmann::json::value_t::string:
        return Value(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array array;
        for (auto const& element : json) {
            auto value = valueFromParsed(element, depth + 1);
            if (!value)
                return std::nullopt;
            array.push_back(std::move(*value));
        }
        return Value(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        Dictionary dictionary;
        for (auto const& [key, element] : json.items()) {
            auto value = valueFromParsed(element, depth + 1);
            if (!value)
                return std::nullopt;
            dictionary[key] = std::move(*value);
        }
        return Value(std::move(dictionary));
    }
    default:
        return std::nullopt;
    }
}

}

void appendJSON(std::string& out, Value const& value)
{
    if (value.isBool()) {
        out += value.boolValue() ? "true" : "false";
    } else if (auto const* number = value.number()) {
        switch (number->kind) {
        case NumberKind::Integer:
            appendNumber(out, number->integer);
            break;
        case NumberKind::Float:
            appendNumber(out, static_cast<float>(number->real));
            break;
        case NumberKind::Double:
            appendNumber(out, number->real);
            break;
        }
    } else if (auto const* text = value.string()) {
        appendString(out, *text);
    } else if (auto const* array = value.array()) {
        out += '[';
        for (std::size_t index = 0; index < array->size(); ++index) {
            if (index)
                out += ", ";
            appendJSON(out, (*array)[index]);
        }
        out += ']';
    } else if (auto const* dictionary = value.dictionary()) {
        out += '{';
        bool first = true;
        for (auto const& [key, member] : *dictionary) {
            if (!first)
                out += ", ";
            first = false;
            appendString(out, key);
            out += ": ";
            appendJSON(out, member);
        }
        out += '}';
    } else {
        out += "null";
    }
}

void appendJSON(std::string& out, OrderedObject const& object)
{
    out += '{';
    for (std::size_t index = 0; index < object.size(); ++index) {
        if (index)
            out += ", ";
        auto const& [key, value] = object[index];
        if (isNameMember(key) && value.string()) {
            appendNameMember(out, key, *value.string());
            continue;
        }
        appendString(out, key);
        out += ": ";
        appendJSON(out, value);
    }
    out += '}';
}

bool isNameMember(std::string_view key)
{
    return key == "file" || key == "thumbnail";
}

void appendNameMember(std::string& out, std::string_view key, std::string_view name)
{
    appendString(out, key);
    out += ": ";
    appendName(out, name);
    if (!isValidUTF8(name)) {
        out += ", ";
        appendString(out, std::string(key) + "Bytes");
        out += ": \"" + base64Of(name) + "\"";
    }
}

std::optional<std::string> nameMember(Dictionary const& object, std::string const& key)
{
    if (auto const* bytes = find(object, key + "Bytes"); bytes && bytes->string()) {
        if (auto decoded = bytesOfBase64(*bytes->string()))
            return decoded;
    }
    auto const* text = find(object, key);
    return text && text->string() ? std::optional<std::string>(*text->string()) : std::nullopt;
}

std::string jsonFromValue(Value const& value)
{
    std::string out;
    appendJSON(out, value);
    return out;
}

std::string jsonFromObject(OrderedObject const& object)
{
    std::string out;
    appendJSON(out, object);
    return out;
}

std::optional<Value> valueFromJSON(std::string_view text)
{
    std::string const readable = withLoneSurrogatesReplaced(text);
    auto json = nlohmann::json::parse(readable.begin(), readable.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return valueFromParsed(json, 0);
}

}
