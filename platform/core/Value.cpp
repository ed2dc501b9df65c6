// Property-list style values and the platform's value conversions.
#include "platform/core/Value.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace vs {

namespace {

std::size_t skipLeadingSpace(std::string const& text)
{
    std::size_t position = 0;
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
        ++position;
    return position;
}

}

std::int32_t intValueOfString(std::string const& text)
{
    std::size_t position = skipLeadingSpace(text);
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        negative = text[position++] == '-';
    std::int64_t value = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])); ++position) {
        value = value * 10 + (text[position] - '0');
        if (value > std::int64_t(INT_MAX) + 1)
            return negative ? INT_MIN : INT_MAX;
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<std::int32_t>(value);
}

double doubleValueOfString(std::string const& text)
{
    // strtod follows the C locale here: the process never calls setlocale with a user locale.
    char const* start = text.c_str();
    return std::strtod(start, nullptr);
}

bool boolValueOfString(std::string const& text)
{
    std::size_t position = skipLeadingSpace(text);
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        ++position;
    while (position < text.size() && text[position] == '0')
        ++position;
    if (position >= text.size())
        return false;
    char first = text[position];
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

bool Value::boolValue() const
{
    if (auto const* flag = std::get_if<bool>(&m_storage))
        return *flag;
    if (auto const* value = number())
        return value->kind == NumberKind::Integer ? value->integer != 0 : value->real != 0.0;
    if (auto const* text = string())
        return boolValueOfString(*text);
    return false;
}

std::int32_t Value::intValue() const
{
    if (auto const* flag = std::get_if<bool>(&m_storage))
        return *flag ? 1 : 0;
    if (auto const* value = number()) {
        if (value->kind == NumberKind::Integer)
            return static_cast<std::int32_t>(value->integer);
        if (value->real >= double(INT_MAX))
            return INT_MAX;
        if (value->real <= double(INT_MIN))
            return INT_MIN;
        return static_cast<std::int32_t>(value->real);
    }
    if (auto const* text = string())
        return intValueOfString(*text);
    return 0;
}

float Value::floatValue() const
{
    return static_cast<float>(doubleValue());
}

double Value::doubleValue() const
{
    if (auto const* flag = std::get_if<bool>(&m_storage))
        return *flag ? 1.0 : 0.0;
    if (auto const* value = number())
        return value->kind == NumberKind::Integer ? double(value->integer) : value->real;
    if (auto const* text = string())
        return doubleValueOfString(*text);
    return 0.0;
}

Array const* Value::array() const
{
    auto const* pointer = std::get_if<std::shared_ptr<Array>>(&m_storage);
    return pointer ? pointer->get() : nullptr;
}

Dictionary const* Value::dictionary() const
{
    auto const* pointer = std::get_if<std::shared_ptr<Dictionary>>(&m_storage);
    return pointer ? pointer->get() : nullptr;
}

Array* Value::array()
{
    auto* pointer = std::get_if<std::shared_ptr<Array>>(&m_storage);
    return pointer ? pointer->get() : nullptr;
}

Dictionary* Value::dictionary()
{
    auto* pointer = std::get_if<std::shared_ptr<Dictionary>>(&m_storage);
    return pointer ? pointer->get() : nullptr;
}

bool Value::operator==(Value const& other) const
{
    if (m_storage.index() != other.m_storage.index())
        return false;
    if (auto const* value = number()) {
        auto const* otherValue = other.number();
        if (value->kind == NumberKind::Integer && otherValue->kind == NumberKind::Integer)
            return value->integer == otherValue->integer;
        return doubleValue() == other.doubleValue();
    }
    if (isArray())
        return *array() == *other.array();
    if (isDictionary())
        return *dictionary() == *other.dictionary();
    return m_storage == other.m_storage;
}

Value const* find(Dictionary const& dictionary, std::string const& key)
{
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

std::optional<std::string> stringFor(Dictionary const& dictionary, std::string const& key)
{
    auto const* value = find(dictionary, key);
    if (!value || !value->string())
        return std::nullopt;
    return *value->string();
}

}
