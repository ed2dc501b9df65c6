// The platform string scanner.
#include "platform/core/Scanner.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace vs {

namespace {

unsigned char foldCase(unsigned char character)
{
    return (character >= 'A' && character <= 'Z') ? character + ('a' - 'A') : character;
}

// from_chars reports both overflow and underflow as out of range without a value. A number too
// small to hold reads as 0, one too large as infinity, as strtod gives them. It is too small when its
// exponent is negative, or when it has no exponent and no non-zero digit before the point.
double magnitudeOutOfRange(std::string_view number)
{
    std::size_t exponent = number.find_first_of("eE");
    if (exponent != std::string_view::npos)
        return exponent + 1 < number.size() && number[exponent + 1] == '-' ? 0.0 : HUGE_VAL;
    for (char character : number) {
        if (character == '.')
            break;
        if (character >= '1' && character <= '9')
            return HUGE_VAL;
    }
    return 0.0;
}

}

std::size_t findIgnoringCase(std::string_view text, std::string_view target, std::size_t from)
{
    if (target.empty())
        return from <= text.size() ? from : std::string_view::npos;
    if (from > text.size() || target.size() > text.size() - from)
        return std::string_view::npos;
    unsigned char first = foldCase(static_cast<unsigned char>(target[0]));
    unsigned char firstUpper = (first >= 'a' && first <= 'z') ? first - ('a' - 'A') : first;
    std::size_t const last = text.size() - target.size();
    // memchr finds candidates for the first character quickly. The next occurrence of each spelling
    // is remembered until the search passes it, so every byte is looked at by memchr at most once
    // per spelling and a long text with one spelling but not the other stays linear.
    auto nextOf = [&](unsigned char character, std::size_t at) {
        void const* found = std::memchr(text.data() + at, character, last - at + 1);
        return found ? std::size_t(static_cast<char const*>(found) - text.data()) : std::string_view::npos;
    };
    std::size_t nextLower = nextOf(first, from);
    std::size_t nextUpper = first == firstUpper ? std::string_view::npos : nextOf(firstUpper, from);
    while (true) {
        std::size_t position = std::min(nextLower, nextUpper);
        if (position == std::string_view::npos)
            return std::string_view::npos;
        std::size_t index = 1;
        while (index < target.size()
            && foldCase(static_cast<unsigned char>(text[position + index])) == foldCase(static_cast<unsigned char>(target[index])))
            ++index;
        if (index == target.size())
            return position;
        if (position == last)
            return std::string_view::npos;
        if (nextLower == position)
            nextLower = nextOf(first, position + 1);
        if (nextUpper == position)
            nextUpper = nextOf(firstUpper, position + 1);
    }
}

Scanner::Scanner(std::string text)
{
    auto owned = std::make_shared<std::string const>(std::move(text));
    m_text = *owned;
    m_owner = std::move(owned);
}

Scanner::Scanner(std::shared_ptr<void const> owner, std::string_view text)
    : m_owner(std::move(owner))
    , m_text(text)
{
}

void Scanner::setScanLocation(std::size_t location)
{
    m_location = std::min(location, m_text.size());
}

bool Scanner::isSkippedCharacter(unsigned char character)
{
    // Whitespace and newlines as the platform's character set has them, read one character per byte:
    // tab, line feed, vertical tab, form feed, carriage return, space, NEL (0x85) and no-break space (0xA0).
    return character == ' ' || (character >= 0x09 && character <= 0x0D) || character == 0x85 || character == 0xA0;
}

std::size_t Scanner::locationAfterSkipping() const
{
    std::size_t location = m_location;
    if (m_skipsWhitespace) {
        while (location < m_text.size() && isSkippedCharacter(static_cast<unsigned char>(m_text[location])))
            ++location;
    }
    return location;
}

bool Scanner::isAtEnd() const
{
    return locationAfterSkipping() >= m_text.size();
}

bool Scanner::matchesAt(std::string_view target, std::size_t at) const
{
    std::string_view text(m_text);
    if (at > text.size() || target.size() > text.size() - at)
        return false;
    if (m_caseSensitive)
        return text.compare(at, target.size(), target) == 0;
    for (std::size_t index = 0; index < target.size(); ++index) {
        if (foldCase(static_cast<unsigned char>(text[at + index])) != foldCase(static_cast<unsigned char>(target[index])))
            return false;
    }
    return true;
}

std::size_t Scanner::find(std::string_view target, std::size_t from) const
{
    std::string_view text(m_text);
    if (m_caseSensitive)
        return text.find(target, from);
    return findIgnoringCase(text, target, from);
}

bool Scanner::scanString(std::string_view target, std::string* into)
{
    std::size_t start = locationAfterSkipping();
    if (target.empty() || !matchesAt(target, start))
        return false;
    if (into)
        *into = std::string(m_text.substr(start, target.size()));
    m_location = start + target.size();
    return true;
}

bool Scanner::scanUpToString(std::string_view target, std::string* into)
{
    auto consumed = scanUpToStringView(target);
    if (consumed && into)
        *into = std::string(*consumed);
    return consumed.has_value();
}

std::optional<std::string_view> Scanner::scanUpToStringView(std::string_view target)
{
    std::size_t start = locationAfterSkipping();
    if (start >= m_text.size())
        return std::nullopt;
    std::size_t end = target.empty() ? m_text.size() : find(target, start);
    if (end == std::string::npos)
        end = m_text.size();
    if (end == start)
        return std::nullopt;
    m_location = end;
    return m_text.substr(start, end - start);
}

bool Scanner::scanInt(std::int32_t* into)
{
    std::string_view text(m_text);
    std::size_t position = locationAfterSkipping();
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        negative = text[position++] == '-';
    std::size_t digitsStart = position;
    std::int64_t value = 0;
    bool saturated = false;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        if (!saturated) {
            value = value * 10 + (text[position] - '0');
            if (value > std::int64_t(INT_MAX) + 1)
                saturated = true;
        }
        ++position;
    }
    if (position == digitsStart)
        return false;
    std::int64_t signedValue = negative ? -value : value;
    if (saturated || signedValue > INT_MAX || signedValue < INT_MIN)
        signedValue = negative ? INT_MIN : INT_MAX;
    if (into)
        *into = static_cast<std::int32_t>(signedValue);
    m_location = position;
    return true;
}

bool Scanner::scanFloat(float* into)
{
    std::string_view text(m_text);
    std::size_t position = locationAfterSkipping();
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        negative = text[position++] == '-';
    std::size_t numberStart = position;
    std::size_t digits = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
        ++position, ++digits;
    if (position < text.size() && text[position] == '.') {
        ++position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9')
            ++position, ++digits;
    }
    if (digits == 0)
        return false;
    // An exponent counts only when digits follow it; "12e" reads as 12 and leaves the "e".
    if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
        std::size_t exponent = position + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (exponent < text.size() && text[exponent] >= '0' && text[exponent] <= '9') {
            while (exponent < text.size() && text[exponent] >= '0' && text[exponent] <= '9')
                ++exponent;
            position = exponent;
        }
    }
    double value = 0;
    auto result = std::from_chars(text.data() + numberStart, text.data() + position, value);
    if (result.ec == std::errc::result_out_of_range)
        value = magnitudeOutOfRange(text.substr(numberStart, position - numberStart));
    // Out of the float range the platform answers infinity; a plain cast would be undefined.
    if (value > FLT_MAX)
        value = HUGE_VAL;
    if (into)
        *into = negative ? -static_cast<float>(value) : static_cast<float>(value);
    m_location = position;
    return true;
}

}
