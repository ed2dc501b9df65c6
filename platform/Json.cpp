// JSON writing and reading.
#include "platform/Json.h"

#include "platform/TextEncoding.h"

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

// Writes a number in std::to_chars' shortest round-trip form. NaN and infinities become null,
// since JSON has no spelling for them. 64 bytes hold any 64-bit integer or double written this
// way.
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

// Recursive-descent JSON parser over a string_view it does not own. Every parse method moves the
// shared m_position forward, and any failure makes the whole document nullopt, with no partial
// result.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) { }

    // After the value, only whitespace may follow, so "1 2" or "{} x" fails.
    std::optional<Value> document()
    {
        auto value = parseValue(0);
        skipSpace();
        if (!value || m_position != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    // Each nested object or array adds one to depth. A value deeper than 64 levels is rejected,
    // which bounds the recursion on hostile input.
    static constexpr int maximumDepth = 64;

    // Returns '\0' at the end. That matches no case in parseValue and no digit, so running out of
    // text fails wherever a value or number is expected. A literal NUL byte in the text behaves
    // the same way.
    char peek() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }
    void skipSpace()
    {
        while (m_position < m_text.size() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_position;
    }
    bool consume(std::string_view literal)
    {
        // substr stops at the end of the text, so a short remainder simply fails to match.
        if (m_text.substr(m_position, literal.size()) != literal)
            return false;
        m_position += literal.size();
        return true;
    }

    // Chooses the kind of value by its first character. Anything that is not an object, array,
    // string or keyword is tried as a number.
    std::optional<Value> parseValue(int depth)
    {
        if (depth > maximumDepth)
            return std::nullopt;
        skipSpace();
        switch (peek()) {
        case '{':
            return parseObject(depth);
        case '[':
            return parseArray(depth);
        case '"': {
            auto text = parseString();
            return text ? std::optional<Value>(Value(std::move(*text))) : std::nullopt;
        }
        case 't':
            return consume("true") ? std::optional<Value>(Value(true)) : std::nullopt;
        case 'f':
            return consume("false") ? std::optional<Value>(Value(false)) : std::nullopt;
        case 'n':
            return consume("null") ? std::optional<Value>(Value()) : std::nullopt;
        default:
            return parseNumber();
        }
    }

    // Entered on '{'. Keys must be strings. A repeated key keeps its last value, since each one is
    // assigned into the dictionary. A comma before '}' fails, because the next key must start with
    // a quote.
    std::optional<Value> parseObject(int depth)
    {
        ++m_position;
        Dictionary dictionary;
        skipSpace();
        if (consume("}"))
            return Value(std::move(dictionary));
        while (true) {
            skipSpace();
            if (peek() != '"')
                return std::nullopt;
            auto key = parseString();
            skipSpace();
            if (!key || !consume(":"))
                return std::nullopt;
            auto value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            dictionary[std::move(*key)] = std::move(*value);
            skipSpace();
            if (consume("}"))
                return Value(std::move(dictionary));
            if (!consume(","))
                return std::nullopt;
        }
    }

    // Entered on '['. A trailing comma fails, because ']' is then read as a value and rejected by
    // parseNumber.
    std::optional<Value> parseArray(int depth)
    {
        ++m_position;
        Array array;
        skipSpace();
        if (consume("]"))
            return Value(std::move(array));
        while (true) {
            auto value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            array.push_back(std::move(*value));
            skipSpace();
            if (consume("]"))
                return Value(std::move(array));
            if (!consume(","))
                return std::nullopt;
        }
    }

    // Reads exactly four hex digits, in either case. Fewer than four left, or something like
    // "00g1", fails without moving the cursor.
    std::optional<std::uint32_t> parseHex4()
    {
        if (m_text.size() - m_position < 4)
            return std::nullopt;
        std::uint32_t code = 0;
        auto result = std::from_chars(m_text.data() + m_position, m_text.data() + m_position + 4, code, 16);
        if (result.ec != std::errc {} || result.ptr != m_text.data() + m_position + 4)
            return std::nullopt;
        m_position += 4;
        return code;
    }

    // Entered on the opening quote. Raw control bytes are rejected, other bytes are copied as they
    // are without any UTF-8 check, and text that ends before the closing quote fails.
    std::optional<std::string> parseString()
    {
        ++m_position;
        std::string text;
        while (m_position < m_text.size()) {
            char character = m_text[m_position++];
            if (character == '"')
                return text;
            if (static_cast<unsigned char>(character) < 0x20)
                return std::nullopt;
            if (character != '\\') {
                text += character;
                continue;
            }
            char escape = peek();
            ++m_position;
            switch (escape) {
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            case '/': text += '/'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                auto code = parseHex4();
                if (!code)
                    return std::nullopt;
                if (*code >= 0xD800 && *code <= 0xDBFF && consume("\\u")) {
                    auto low = parseHex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF)
                        return std::nullopt;
                    *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*code >= 0xD800 && *code <= 0xDFFF) {
                    return std::nullopt;
                }
                appendUTF8(text, *code);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Scans an optional minus sign, at least one digit, an optional fraction and an optional
    // exponent, then converts the whole span. A value with no fraction or exponent becomes int64.
    // If it overflows, for example 9223372036854775808, it falls through and becomes a double. A
    // leading '+' fails, because a digit must come first.
    std::optional<Value> parseNumber()
    {
        std::size_t start = m_position;
        if (peek() == '-')
            ++m_position;
        bool integral = true;
        std::size_t digits = 0;
        while (peek() >= '0' && peek() <= '9')
            ++m_position, ++digits;
        if (digits == 0)
            return std::nullopt;
        if (peek() == '.') {
            integral = false;
            ++m_position;
            while (peek() >= '0' && peek() <= '9')
                ++m_position;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++m_position;
            if (peek() == '+' || peek() == '-')
                ++m_position;
            while (peek() >= '0' && peek() <= '9')
                ++m_position;
        }
        char const* begin = m_text.data() + start;
        char const* end = m_text.data() + m_position;
        if (integral) {
            std::int64_t integer = 0;
            auto result = std::from_chars(begin, end, integer);
            if (result.ec == std::errc {} && result.ptr == end)
                return Value(integer);
        }
        double real = 0;
        auto result = std::from_chars(begin, end, real);
        if (result.ec != std::errc {} || result.ptr != end)
            return std::nullopt;
        return Value(real);
    }

    std::string_view m_text;
    std::size_t m_position { 0 };
};

}

// Writes a Value with ", " and ": " as separators, in the order the Dictionary iterates. A value
// that is none of the known kinds is written as null.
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
            // Float numbers are narrowed first so they print with float's shortest digits: 0.1f
            // gives 0.1, not 0.10000000149011612.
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

// Members are written in their stored order, and repeated keys are written as many times as they
// occur.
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
    return Reader(text).document();
}

}
