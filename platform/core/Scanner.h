// The platform string scanner: a location in a text, scans that skip whitespace first and
// compare without regard to letter case unless told otherwise.
//
// Text is held one character per byte. For document text that is one character per file byte
// (Latin-1 reading, so the bytes come back unchanged); for the page template it is UTF-8, whose
// multi-byte characters the scans pass over as opaque bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vs {

class Scanner {
public:
    explicit Scanner(std::string text);
    // Scans text that owner keeps alive, without copying it (a file window can be half a megabyte).
    Scanner(std::shared_ptr<void const> owner, std::string_view text);
    Scanner(Scanner const&) = default;
    Scanner& operator=(Scanner const&) = default;

    std::string_view string() const { return m_text; }
    std::size_t scanLocation() const { return m_location; }
    // Locations past the end are clamped to the end.
    void setScanLocation(std::size_t location);

    bool caseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
    // By default whitespace and newline characters are skipped before each scan.
    bool skipsWhitespace() const { return m_skipsWhitespace; }
    void setSkipsWhitespace(bool skips) { m_skipsWhitespace = skips; }

    // True when only characters to be skipped remain.
    bool isAtEnd() const;

    // Skips, then consumes target when it stands at the location. On NO the location is unchanged.
    bool scanString(std::string_view target, std::string* into = nullptr);
    // Skips, then consumes everything up to (not including) the next occurrence of target, or to
    // the end when there is none. YES only when at least one character was consumed; on NO the
    // location is unchanged.
    bool scanUpToString(std::string_view target, std::string* into = nullptr);
    // The same scan, giving the consumed text as a view of the scanned text instead of a copy.
    std::optional<std::string_view> scanUpToStringView(std::string_view target);
    // Skips, then reads an optional sign and decimal digits; stops at the first other character.
    // Values beyond 32 bits saturate.
    bool scanInt(std::int32_t* into = nullptr);
    // Skips, then reads an optional sign, digits with an optional fraction and exponent (only
    // when digits follow the "e"). Too small for a float reads as 0, too large as infinity.
    bool scanFloat(float* into = nullptr);

    static bool isSkippedCharacter(unsigned char character);

private:
    std::size_t locationAfterSkipping() const;
    std::size_t find(std::string_view target, std::size_t from) const;
    bool matchesAt(std::string_view target, std::size_t at) const;

    std::shared_ptr<void const> m_owner;
    std::string_view m_text;
    std::size_t m_location { 0 };
    bool m_caseSensitive { false };
    bool m_skipsWhitespace { true };
};

// Case-insensitive (ASCII letters) search; npos when absent. Linear in the text's length for a
// fixed target, whatever the text holds.
std::size_t findIgnoringCase(std::string_view text, std::string_view target, std::size_t from = 0);

}
