// Property-list style values: what dictionaries, arrays, numbers and strings hold.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vs {

class Value;
using Dictionary = std::map<std::string, Value>;
using Array = std::vector<Value>;
using Data = std::vector<std::uint8_t>;

// A number remembers whether it was made as an integer, a single- or a double-precision float,
// since callers (and the JSON a user reads) tell "255" from "255.0".
enum class NumberKind { Integer, Float, Double };

struct Number {
    NumberKind kind { NumberKind::Integer };
    std::int64_t integer { 0 };
    double real { 0.0 };
    bool operator==(Number const&) const = default;
};

// The integer part of a real, held beside it; saturated, since converting a real outside the int64
// range (an infinity, not a number, 1e300 in a property list) is undefined.
inline std::int64_t integerPartOf(double value)
{
    if (value != value)
        return 0;
    if (value >= 9223372036854775808.0)
        return INT64_MAX;
    if (value < -9223372036854775808.0)
        return INT64_MIN;
    return std::int64_t(value);
}

// Strings are UTF-8 text, as the platform's string objects hold Unicode text.
class Value {
public:
    Value() = default;
    Value(bool value) : m_storage(value) { }
    Value(int value) : m_storage(Number { NumberKind::Integer, value, double(value) }) { }
    Value(std::int64_t value) : m_storage(Number { NumberKind::Integer, value, double(value) }) { }
    Value(float value) : m_storage(Number { NumberKind::Float, integerPartOf(value), double(value) }) { }
    Value(double value) : m_storage(Number { NumberKind::Double, integerPartOf(value), value }) { }
    Value(char const* value) : m_storage(std::string(value)) { }
    Value(std::string value) : m_storage(std::move(value)) { }
    Value(Data value) : m_storage(std::move(value)) { }
    Value(Array value) : m_storage(std::make_shared<Array>(std::move(value))) { }
    Value(Dictionary value) : m_storage(std::make_shared<Dictionary>(std::move(value))) { }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_storage); }
    bool isBool() const { return std::holds_alternative<bool>(m_storage); }
    bool isNumber() const { return std::holds_alternative<Number>(m_storage); }
    bool isString() const { return std::holds_alternative<std::string>(m_storage); }
    bool isData() const { return std::holds_alternative<Data>(m_storage); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<Array>>(m_storage); }
    bool isDictionary() const { return std::holds_alternative<std::shared_ptr<Dictionary>>(m_storage); }

    // The platform's value conversions: a number converts, a string converts by its leading
    // text, everything else gives zero or false.
    bool boolValue() const;
    std::int32_t intValue() const;
    float floatValue() const;
    double doubleValue() const;

    std::string const* string() const { return std::get_if<std::string>(&m_storage); }
    Number const* number() const { return std::get_if<Number>(&m_storage); }
    Data const* data() const { return std::get_if<Data>(&m_storage); }
    Array const* array() const;
    Dictionary const* dictionary() const;
    Array* array();
    Dictionary* dictionary();

    bool operator==(Value const& other) const;

private:
    std::variant<std::monostate, bool, Number, std::string, Data, std::shared_ptr<Array>, std::shared_ptr<Dictionary>>
        m_storage;
};

// Looks a key up; null when absent.
Value const* find(Dictionary const& dictionary, std::string const& key);
// The string under key, when there is one and it is a string.
std::optional<std::string> stringFor(Dictionary const& dictionary, std::string const& key);

// Leading-text conversions of the platform's string values (skip leading whitespace, optional sign,
// stop at the first character that does not fit).
std::int32_t intValueOfString(std::string const& text);
double doubleValueOfString(std::string const& text);
bool boolValueOfString(std::string const& text);

}
