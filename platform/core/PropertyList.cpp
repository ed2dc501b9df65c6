// Property lists read into Value by our own code, XML and binary, in one pass over the bytes: reading
// needs no library, so a statically linked command reads Info.plist and the settings file itself.
#include "platform/core/PropertyList.h"

#include "platform/core/FileSystem.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>

namespace vs {

char const* const propertyListMalformed = "property list: malformed";
char const* const propertyListTooManyValues = "property list: more values than the limit";
char const* const propertyListTooMuchText = "property list: more text and data than the limit";
char const* const propertyListTooDeep = "property list: nested deeper than the limit";

namespace {

// Nesting beyond this is no list anyone wrote; it would only exhaust the stack. In a binary list the
// depth limit also ends an object that contains itself.
constexpr int MAX_DEPTH = 64;

// What one reading may still build; the first limit it reaches is kept as the reason it stopped.
class Allowance {
public:
    explicit Allowance(PropertyListLimits const& limits)
        : m_depth(limits.depth)
        , m_valuesLeft(limits.values)
        , m_textLeft(limits.textBytes)
    {
    }

    bool enter(int depth, std::uint64_t offset) { return depth <= m_depth || stop(offset, propertyListTooDeep); }

    bool value(std::uint64_t offset)
    {
        if (m_valuesLeft == 0)
            return stop(offset, propertyListTooManyValues);
        --m_valuesLeft;
        return true;
    }

    bool text(std::uint64_t bytes, std::uint64_t offset)
    {
        if (bytes > m_textLeft)
            return stop(offset, propertyListTooMuchText);
        m_textLeft -= bytes;
        return true;
    }

    bool stop(std::uint64_t offset, char const* reason)
    {
        if (!m_reason)
            m_reason = DecodeError { std::size_t(offset), reason };
        return false;
    }

    // The value read, or why there is none: the limit reached, else malformed bytes at offset.
    Result<Value> result(std::optional<Value> value, std::uint64_t offset) const
    {
        if (value)
            return std::move(*value);
        if (m_reason)
            return *m_reason;
        return DecodeError { std::size_t(offset), propertyListMalformed };
    }

private:
    int m_depth;
    std::uint64_t m_valuesLeft;
    std::uint64_t m_textLeft;
    std::optional<DecodeError> m_reason;
};

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr std::int64_t SECONDS_FROM_1970_TO_2001 = 978307200;

// Dates to the whole microsecond, toward zero, as libplist's seconds and microseconds gave them.
Value dateValue(double seconds)
{
    double whole = std::trunc(seconds);
    return Value(whole + std::trunc((seconds - whole) * 1e6) / 1e6);
}

void appendUtf8(std::string& text, std::uint32_t code)
{
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | code >> 6);
        text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += char(0xE0 | code >> 12);
        text += char(0x80 | (code >> 6 & 0x3F));
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xF0 | code >> 18);
        text += char(0x80 | (code >> 12 & 0x3F));
        text += char(0x80 | (code >> 6 & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNameCharacter(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole text as one number (a base for integers may follow the number).
template<typename Number, typename... Base>
bool parseWhole(std::string_view text, Number& number, Base... base)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base...);
    return !text.empty() && error == std::errc {} && end == text.data() + text.size();
}

// Decimal or 0x-hexadecimal, with a sign. Integers above the signed range keep their bits, as
// libplist's one unsigned integer node gave them to us.
std::optional<Value> integerFromText(std::string_view text)
{
    text = trimmed(text);
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    if (!parseWhole(text, magnitude, base) || (negative && magnitude > std::uint64_t(1) << 63))
        return std::nullopt;
    return Value(static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude));
}

std::optional<Value> realFromText(std::string_view text)
{
    text = trimmed(text);
    // Writers spell infinity "+infinity", a sign from_chars does not take.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    double number = 0;
    if (!parseWhole(text, number))
        return std::nullopt;
    return Value(number);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yearOfEra = year - era * 400;
    std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// YYYY-MM-DDTHH:MM:SSZ, with a fraction of a second if a writer added one.
std::optional<Value> dateFromText(std::string_view text)
{
    text = trimmed(text);
    auto field = [&](std::size_t at, std::size_t length, int& number) {
        auto digits = text.substr(at, length);
        return std::all_of(digits.begin(), digits.end(), isDigit) && parseWhole(digits, number);
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || text.back() != 'Z' || !field(0, 4, year) || !field(5, 2, month) || !field(8, 2, day) || !field(11, 2, hour)
        || !field(14, 2, minute) || !field(17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    double fraction = 0;
    auto fractionText = text.substr(19, text.size() - 20);
    if (!fractionText.empty()
        && (fractionText.size() < 2 || fractionText[0] != '.' || !std::all_of(fractionText.begin() + 1, fractionText.end(), isDigit)
            || !parseWhole(fractionText, fraction)))
        return std::nullopt;
    std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return dateValue(double(seconds - SECONDS_FROM_1970_TO_2001) + fraction);
}

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Base64 with whitespace anywhere; padding only at the end, and a last group without it is taken too.
std::optional<Data> dataFromBase64(std::string_view text)
{
    Data data;
    data.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0, padding = 0;
    for (char c : text) {
        if (isSpace(c))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int value = sextet(c);
        if (value < 0 || padding)
            return std::nullopt;
        bits = bits << 6 | std::uint32_t(value);
        if (++count == 4) {
            data.insert(data.end(), { std::uint8_t(bits >> 16), std::uint8_t(bits >> 8), std::uint8_t(bits) });
            count = 0;
        }
    }
    if (count == 1 || (padding && count + padding != 4))
        return std::nullopt;
    if (count == 2)
        data.push_back(std::uint8_t(bits >> 4));
    if (count == 3)
        data.insert(data.end(), { std::uint8_t(bits >> 10), std::uint8_t(bits >> 2) });
    return data;
}

// The XML form: a prolog, <plist> holding one value, and nothing but comments after it. Attributes are
// skipped; an internal DTD subset is skipped too, so the entities it declares are unknown ones.
class XmlReader {
public:
    XmlReader(std::string_view text, PropertyListLimits const& limits)
        : m_text(text)
        , m_allowance(limits)
    {
    }

    Result<Value> read() { return m_allowance.result(readList(), m_position); }

private:
    std::optional<Value> readList()
    {
        // XML has no character zero, written or escaped.
        auto zero = m_text.find('\0');
        if (zero != std::string_view::npos) {
            m_position = zero;
            return std::nullopt;
        }
        consume("\xEF\xBB\xBF");
        if (!skipProlog())
            return std::nullopt;
        auto tag = readStartTag();
        if (!tag || tag->name != "plist" || tag->empty || !skipSpaceAndComments())
            return std::nullopt;
        auto value = readValue(0);
        if (!value || !skipSpaceAndComments() || !readEndTag("plist") || !skipSpaceAndComments() || m_position != m_text.size())
            return std::nullopt;
        return value;
    }

    struct Tag {
        std::string_view name;
        bool empty;
    };

    bool startsWith(std::string_view text) const { return m_text.substr(m_position).starts_with(text); }

    bool consume(std::string_view text)
    {
        if (!startsWith(text))
            return false;
        m_position += text.size();
        return true;
    }

    bool skipPast(std::string_view end)
    {
        auto found = m_text.find(end, m_position);
        if (found == std::string_view::npos)
            return false;
        m_position = found + end.size();
        return true;
    }

    bool skipSpaceAndComments()
    {
        while (true) {
            while (m_position < m_text.size() && isSpace(m_text[m_position]))
                ++m_position;
            if (!consume("<!--"))
                return true;
            if (!skipPast("-->"))
                return false;
        }
    }

    bool skipProlog()
    {
        while (skipSpaceAndComments()) {
            if (consume("<?")) {
                if (!skipPast("?>"))
                    return false;
            } else if (consume("<!DOCTYPE")) {
                // Quoted identifiers and an internal subset in brackets may hold '>'.
                char quote = 0;
                bool inSubset = false;
                for (; m_position < m_text.size() && (quote || inSubset || m_text[m_position] != '>'); ++m_position) {
                    char c = m_text[m_position];
                    if (quote)
                        quote = c == quote ? 0 : quote;
                    else if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '[' || c == ']')
                        inSubset = c == '[';
                }
                if (!consume(">"))
                    return false;
            } else {
                return true;
            }
        }
        return false;
    }

    std::optional<Tag> readStartTag()
    {
        if (!consume("<"))
            return std::nullopt;
        auto start = m_position;
        while (m_position < m_text.size() && isNameCharacter(m_text[m_position]))
            ++m_position;
        Tag tag { m_text.substr(start, m_position - start), false };
        char next = m_position < m_text.size() ? m_text[m_position] : '\0';
        if (tag.name.empty() || !(isSpace(next) || next == '>' || next == '/'))
            return std::nullopt;
        // Attributes, such as the plist's version, are skipped whole, quoted values included.
        for (char quote = 0; m_position < m_text.size(); ++m_position) {
            char c = m_text[m_position];
            if (quote) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (consume(">")) {
                return tag;
            } else if (consume("/>")) {
                tag.empty = true;
                return tag;
            } else if (c == '<') {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool readEndTag(std::string_view name)
    {
        if (!consume("</") || !consume(name))
            return false;
        while (m_position < m_text.size() && isSpace(m_text[m_position]))
            ++m_position;
        return consume(">");
    }

    bool readEntity(std::string& text)
    {
        auto end = m_text.find(';', m_position);
        if (end == std::string_view::npos || end - m_position > 12)
            return false;
        auto name = m_text.substr(m_position + 1, end - m_position - 1);
        m_position = end + 1;
        static constexpr std::pair<std::string_view, char> named[] = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
        for (auto const& [entity, character] : named) {
            if (name == entity) {
                text += character;
                return true;
            }
        }
        if (!name.starts_with('#'))
            return false;
        name.remove_prefix(1);
        int base = 10;
        if (name.starts_with('x') || name.starts_with('X')) {
            name.remove_prefix(1);
            base = 16;
        }
        std::uint32_t code = 0;
        if (!parseWhole(name, code, base) || code == 0 || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
            return false;
        appendUtf8(text, code);
        return true;
    }

    // The text up to the element's end tag, entities and CDATA resolved and comments left out;
    // nothing when another element opens inside it.
    std::optional<std::string> readText(Tag const& tag)
    {
        std::string text;
        if (tag.empty)
            return text;
        while (true) {
            auto stop = m_text.find_first_of("<&", m_position);
            if (stop == std::string_view::npos)
                return std::nullopt;
            text.append(m_text.substr(m_position, stop - m_position));
            m_position = stop;
            if (m_text[stop] == '&') {
                if (!readEntity(text))
                    return std::nullopt;
            } else if (consume("<![CDATA[")) {
                auto end = m_text.find("]]>", m_position);
                if (end == std::string_view::npos)
                    return std::nullopt;
                text.append(m_text.substr(m_position, end - m_position));
                m_position = end + 3;
            } else if (consume("<!--")) {
                if (!skipPast("-->"))
                    return std::nullopt;
            } else {
                return readEndTag(tag.name) ? std::optional(std::move(text)) : std::nullopt;
            }
        }
    }

    std::optional<Value> readValue(int depth)
    {
        auto start = m_position;
        auto tag = readStartTag();
        if (!tag || !m_allowance.enter(depth, start) || !m_allowance.value(start))
            return std::nullopt;
        if (tag->name == "dict" || tag->name == "array")
            return readContainer(*tag, depth);
        auto text = readText(*tag);
        if (!text)
            return std::nullopt;
        if (tag->name == "string")
            return m_allowance.text(text->size(), start) ? std::optional(Value(std::move(*text))) : std::nullopt;
        if (tag->name == "integer")
            return integerFromText(*text);
        if (tag->name == "real")
            return realFromText(*text);
        if (tag->name == "date")
            return dateFromText(*text);
        if (tag->name == "true" || tag->name == "false")
            return trimmed(*text).empty() ? std::optional(Value(tag->name == "true")) : std::nullopt;
        if (tag->name == "data") {
            auto data = dataFromBase64(*text);
            return data && m_allowance.text(data->size(), start) ? std::optional(Value(std::move(*data))) : std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<Value> readContainer(Tag const& tag, int depth)
    {
        bool isDictionary = tag.name == "dict";
        Array array;
        Dictionary dictionary;
        while (!tag.empty) {
            if (!skipSpaceAndComments())
                return std::nullopt;
            if (startsWith("</")) {
                if (!readEndTag(tag.name))
                    return std::nullopt;
                break;
            }
            std::optional<std::string> key;
            if (isDictionary) {
                auto start = m_position;
                auto keyTag = readStartTag();
                if (!keyTag || keyTag->name != "key" || !(key = readText(*keyTag)) || !m_allowance.value(start)
                    || !m_allowance.text(key->size(), start) || !skipSpaceAndComments())
                    return std::nullopt;
            }
            auto item = readValue(depth + 1);
            if (!item)
                return std::nullopt;
            if (isDictionary)
                dictionary[std::move(*key)] = std::move(*item); // a later duplicate key wins
            else
                array.push_back(std::move(*item));
        }
        return isDictionary ? Value(std::move(dictionary)) : Value(std::move(array));
    }

    std::string_view m_text;
    std::size_t m_position { 0 };
    Allowance m_allowance;
};

// The binary form: "bplist00", the objects, a table of their offsets, and a 32-byte trailer (6 unused
// bytes, the size of an offset, the size of an object reference, the object count, the root object
// and where the offset table starts, the last three 64-bit). Numbers are big-endian. Each object
// starts with a marker byte: its type in the high nibble, a size or count in the low one.
class BinaryReader {
public:
    BinaryReader(std::string_view bytes, PropertyListLimits const& limits)
        : m_bytes(bytes)
        , m_allowance(limits)
        , m_valuesAllowed(limits.values)
    {
    }

    Result<Value> read() { return m_allowance.result(readList(), m_position); }

private:
    static constexpr std::uint64_t HEADER_SIZE = 8;
    static constexpr std::uint64_t TRAILER_SIZE = 32;

    std::optional<Value> readList()
    {
        if (m_bytes.size() < HEADER_SIZE + 1 + TRAILER_SIZE)
            return std::nullopt;
        std::uint64_t trailer = m_bytes.size() - TRAILER_SIZE;
        m_offsetSize = byteAt(trailer + 6);
        m_referenceSize = byteAt(trailer + 7);
        m_objectCount = numberAt(trailer + 8, 8);
        std::uint64_t root = numberAt(trailer + 16, 8);
        m_tableOffset = numberAt(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            return std::nullopt;
        if (m_tableOffset <= HEADER_SIZE || m_tableOffset > trailer || m_objectCount == 0
            || m_objectCount > (trailer - m_tableOffset) / m_offsetSize || root >= m_objectCount)
            return std::nullopt;
        // Writers leave no object unreferenced, so each is read at least once: a table longer than
        // the values allowed is refused before anything is built.
        if (m_objectCount > m_valuesAllowed) {
            m_allowance.stop(m_tableOffset, propertyListTooManyValues);
            return std::nullopt;
        }
        return readObject(root, 0);
    }

    std::uint8_t byteAt(std::uint64_t offset) const { return static_cast<std::uint8_t>(m_bytes[offset]); }

    // Callers check that the bytes are there.
    std::uint64_t numberAt(std::uint64_t offset, unsigned size) const
    {
        std::uint64_t number = 0;
        for (unsigned index = 0; index < size; ++index)
            number = number << 8 | byteAt(offset + index);
        return number;
    }

    // An integer of 1, 2, 4, 8 or 16 bytes at position, which moves past it. libplist read 1, 2 and
    // 4 bytes as unsigned and kept the low 64 bits of 16; casting to int64 then gives the same value.
    std::optional<std::uint64_t> readInteger(std::uint8_t marker, std::uint64_t& position) const
    {
        if ((marker & 0xF) > 4)
            return std::nullopt;
        unsigned size = 1u << (marker & 0xF);
        if (size > m_tableOffset - position)
            return std::nullopt;
        unsigned used = std::min(size, 8u);
        position += size;
        return numberAt(position - used, used);
    }

    // The count in a marker's low nibble; 15 says an integer object follows holding it.
    std::optional<std::uint64_t> readCount(std::uint8_t marker, std::uint64_t& position) const
    {
        if ((marker & 0xF) != 0xF)
            return marker & 0xF;
        if (position >= m_tableOffset || byteAt(position) >> 4 != 0x1)
            return std::nullopt;
        std::uint8_t integerMarker = byteAt(position++);
        return readInteger(integerMarker, position);
    }

    std::optional<Value> readObject(std::uint64_t index, int depth)
    {
        if (index >= m_objectCount)
            return std::nullopt;
        std::uint64_t offset = numberAt(m_tableOffset + index * m_offsetSize, m_offsetSize);
        m_position = offset;
        if (offset < HEADER_SIZE || offset >= m_tableOffset || !m_allowance.enter(depth, offset) || !m_allowance.value(offset))
            return std::nullopt;
        std::uint8_t marker = byteAt(offset);
        std::uint64_t position = offset + 1;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return Value(marker == 0x09);
            return std::nullopt;
        case 0x1:
            if (auto integer = readInteger(marker, position))
                return Value(static_cast<std::int64_t>(*integer));
            return std::nullopt;
        case 0x2:
        case 0x3: {
            // Reals of 4 or 8 bytes; dates are 8-byte reals.
            unsigned size = 1u << (marker & 0xF);
            if ((marker != 0x22 && marker != 0x23 && marker != 0x33) || size > m_tableOffset - position)
                return std::nullopt;
            double number = size == 4 ? double(std::bit_cast<float>(std::uint32_t(numberAt(position, 4))))
                                      : std::bit_cast<double>(numberAt(position, 8));
            return marker == 0x33 ? dateValue(number) : Value(number);
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            // Data and ASCII strings count bytes, UTF-16 strings count 16-bit units.
            auto count = readCount(marker, position);
            std::uint64_t unit = marker >> 4 == 0x6 ? 2 : 1;
            if (!count || *count > (m_tableOffset - position) / unit || !m_allowance.text(*count * unit, offset))
                return std::nullopt;
            auto bytes = m_bytes.substr(position, *count * unit);
            if (marker >> 4 == 0x4)
                return Value(Data(bytes.begin(), bytes.end()));
            return Value(marker >> 4 == 0x5 ? std::string(bytes) : utf8FromUtf16(bytes));
        }
        case 0xA:
        case 0xC: // a set, read as an array
        case 0xD: {
            auto count = readCount(marker, position);
            std::uint64_t references = marker >> 4 == 0xD ? 2 : 1;
            if (!count || *count > (m_tableOffset - position) / m_referenceSize / references)
                return std::nullopt;
            return marker >> 4 == 0xD ? readDictionary(*count, position, depth) : readArray(*count, position, depth);
        }
        default:
            return std::nullopt;
        }
    }

    std::optional<Value> readArray(std::uint64_t count, std::uint64_t position, int depth)
    {
        Array array;
        for (std::uint64_t index = 0; index < count; ++index) {
            auto item = readObject(numberAt(position + index * m_referenceSize, m_referenceSize), depth + 1);
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return Value(std::move(array));
    }

    // The keys' references come first, then the values'.
    std::optional<Value> readDictionary(std::uint64_t count, std::uint64_t position, int depth)
    {
        Dictionary dictionary;
        for (std::uint64_t index = 0; index < count; ++index) {
            auto key = readObject(numberAt(position + index * m_referenceSize, m_referenceSize), depth + 1);
            if (!key || !key->string())
                return std::nullopt;
            auto item = readObject(numberAt(position + (count + index) * m_referenceSize, m_referenceSize), depth + 1);
            if (!item)
                return std::nullopt;
            dictionary[*key->string()] = std::move(*item); // a later duplicate key wins
        }
        return Value(std::move(dictionary));
    }

    // A surrogate without its partner is left out, as libplist left it out.
    static std::string utf8FromUtf16(std::string_view bytes)
    {
        std::string text;
        text.reserve(bytes.size());
        auto unitAt = [&](std::size_t at) { return std::uint32_t(std::uint8_t(bytes[at])) << 8 | std::uint8_t(bytes[at + 1]); };
        for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
            std::uint32_t unit = unitAt(at);
            if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < bytes.size() && unitAt(at + 2) >= 0xDC00 && unitAt(at + 2) < 0xE000) {
                appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(at + 2) - 0xDC00));
                at += 2;
            } else if (unit < 0xD800 || unit >= 0xE000) {
                appendUtf8(text, unit);
            }
        }
        return text;
    }

    std::string_view m_bytes;
    std::uint64_t m_tableOffset { 0 };
    std::uint64_t m_objectCount { 0 };
    unsigned m_offsetSize { 0 };
    unsigned m_referenceSize { 0 };
    std::uint64_t m_position { 0 }; // where the object being read starts
    Allowance m_allowance;
    std::uint64_t m_valuesAllowed;
};

}

Result<Value> readPropertyList(std::string const& bytes, PropertyListLimits const& limits)
{
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu)
        return DecodeError { 0, propertyListMalformed };
    if (propertyListFormatOfBytes(bytes) == PropertyListFormat::Binary)
        return BinaryReader(bytes, limits).read();
    return XmlReader(bytes, limits).read();
}

std::optional<Value> propertyListFromBytes(std::string const& bytes)
{
    // Shared references let a few bytes stand for a huge tree: an array that refers twice to the next
    // doubles with every level, and one long string can be referred to a million times. Writers share
    // strings, numbers and data but not containers, so a real list yields at most one value per
    // reference; these limits leave room for that and for shared text.
    PropertyListLimits limits { (std::uint64_t(1) << 20) + bytes.size(), (std::uint64_t(64) << 20) + 4 * std::uint64_t(bytes.size()),
        MAX_DEPTH };
    auto read = readPropertyList(bytes, limits);
    if (!read.ok())
        return std::nullopt;
    return std::move(read.value());
}

std::optional<Value> propertyListFromFile(std::string const& path)
{
    auto bytes = readWholeFile(path, 64u << 20);
    if (!bytes)
        return std::nullopt;
    return propertyListFromBytes(*bytes);
}

PropertyListFormat propertyListFormatOfBytes(std::string const& bytes)
{
    return bytes.compare(0, 8, "bplist00") == 0 ? PropertyListFormat::Binary : PropertyListFormat::Xml;
}

}
