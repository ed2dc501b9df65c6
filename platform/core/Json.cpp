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
        appendString(out, object[index].first);
        out += ": ";
        appendJSON(out, object[index].second);
    }
    out += '}';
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
    auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return valueFromParsed(json, 0);
}

}
