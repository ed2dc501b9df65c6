// The platform scanner: case-insensitive compares, skipped whitespace, numbers, byte-exact text.
#include "platform/core/Scanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <cmath>
#include <string>

using namespace vs;

TEST(Scanner, ScanStringSkipsWhitespaceIgnoresCaseAndLeavesLocationOnFailure)
{
    struct Case {
        char const* text;
        std::size_t location;
        char const* target;
        bool found;
        std::size_t after;
        char const* matched;
    } const cases[] = {
        { "abc", 0, "abc", true, 3, "abc" },
        { "abc", 0, "ABC", true, 3, "abc" },
        { " \t\r\n<X:XmpMeta", 0, "<x:xmpmeta", true, 14, "<X:XmpMeta" },
        { "abc", 0, "abd", false, 0, "" },
        { "ab", 0, "abc", false, 0, "" },
        { "   ", 0, "a", false, 0, "" },
        { "abcabc", 3, "abc", true, 6, "abc" },
        // The scan does not search: the target must stand at the location.
        { "xabc", 0, "abc", false, 0, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.target);
        Scanner scanner(c.text);
        scanner.setScanLocation(c.location);
        std::string matched;
        EXPECT_EQ(scanner.scanString(c.target, &matched), c.found);
        EXPECT_EQ(scanner.scanLocation(), c.found ? c.after : c.location);
        EXPECT_EQ(matched, c.matched);
    }
}

TEST(Scanner, ScanUpToStringMustConsumeSomething)
{
    struct Case {
        char const* text;
        std::size_t location;
        char const* target;
        bool found;
        std::size_t after;
        char const* consumed;
    } const cases[] = {
        { "abc</A>def", 0, "</a>", true, 3, "abc" },
        { "  abc</a>", 0, "</a>", true, 5, "abc" },
        // Whitespace before the target stays in the consumed text.
        { "abc  </a>", 0, "</a>", true, 5, "abc  " },
        // No occurrence: everything to the end.
        { "abc", 0, "</a>", true, 3, "abc" },
        // Target at the location (after skipping): nothing consumed, NO, location unchanged.
        { "</a>", 0, "</a>", false, 0, "" },
        { "   </a>", 0, "</a>", false, 0, "" },
        { "abc", 3, "x", false, 3, "" },
        { "abc   ", 3, "x", false, 3, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.target);
        Scanner scanner(c.text);
        scanner.setScanLocation(c.location);
        std::string consumed;
        EXPECT_EQ(scanner.scanUpToString(c.target, &consumed), c.found);
        EXPECT_EQ(scanner.scanLocation(), c.after);
        EXPECT_EQ(consumed, c.consumed);

        // The view form consumes the same text without copying it.
        Scanner viewing(c.text);
        viewing.setScanLocation(c.location);
        auto view = viewing.scanUpToStringView(c.target);
        EXPECT_EQ(view.has_value(), c.found);
        EXPECT_EQ(viewing.scanLocation(), c.after);
        EXPECT_EQ(std::string(view.value_or("")), c.consumed);
    }
}

TEST(Scanner, ScansTextItsOwnerKeepsAliveThroughCopies)
{
    // Bytes with a NUL and a high byte: the scanner reads exactly the viewed range, one byte per character.
    auto owner = std::make_shared<std::string>(std::string("xx<a>\0\xE9</a>yy", 13));
    std::string_view text = std::string_view(*owner).substr(2, 9);
    Scanner copy("");
    {
        Scanner scanner(owner, text);
        owner.reset();
        copy = scanner;
    }
    EXPECT_EQ(copy.string().size(), 9u);
    ASSERT_TRUE(copy.scanString("<a>"));
    std::string consumed;
    ASSERT_TRUE(copy.scanUpToString("</a>", &consumed));
    EXPECT_EQ(consumed, std::string("\0\xE9", 2));
    EXPECT_TRUE(copy.scanString("</a>"));
    EXPECT_TRUE(copy.isAtEnd()) << "the view ends before the owner's trailing bytes";
}

TEST(Scanner, CaseSensitiveScannerComparesExactly)
{
    Scanner scanner("ABC abc");
    scanner.setCaseSensitive(true);
    EXPECT_FALSE(scanner.scanString("abc"));
    std::string consumed;
    EXPECT_TRUE(scanner.scanUpToString("abc", &consumed));
    EXPECT_EQ(consumed, "ABC ");
}

TEST(Scanner, ScanIntReadsSignAndDigitsAndStopsAtTheFirstOtherCharacter)
{
    struct Case {
        char const* text;
        bool found;
        std::int32_t value;
        std::size_t after;
    } const cases[] = {
        { "255.000000", true, 255, 3 },
        { "  -12abc", true, -12, 5 },
        { "\n+7", true, 7, 3 },
        { "0042", true, 42, 4 },
        { "-", false, 0, 0 },
        { "+ 5", false, 0, 0 },
        { "abc", false, 0, 0 },
        { "", false, 0, 0 },
        { "99999999999", true, INT_MAX, 11 },
        { "-99999999999", true, INT_MIN, 12 },
        { "2147483647", true, INT_MAX, 10 },
        { "-2147483648", true, INT_MIN, 11 },
        { "2147483648", true, INT_MAX, 10 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Scanner scanner(c.text);
        std::int32_t value = 0;
        EXPECT_EQ(scanner.scanInt(&value), c.found);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(scanner.scanLocation(), c.after);
    }
}

TEST(Scanner, ScanFloatReadsFractionAndExponentLocaleFree)
{
    struct Case {
        char const* text;
        bool found;
        float value;
        std::size_t after;
    } const cases[] = {
        { "100.000000", true, 100.0f, 10 },
        { " -12.5x", true, -12.5f, 6 },
        { ".5", true, 0.5f, 2 },
        { "5.", true, 5.0f, 2 },
        { "1e3", true, 1000.0f, 3 },
        { "2.5E-1", true, 0.25f, 6 },
        // An exponent without digits is not part of the number.
        { "12e", true, 12.0f, 2 },
        { "12e+", true, 12.0f, 2 },
        { "1,5", true, 1.0f, 1 },
        { ".", false, 0.0f, 0 },
        { "-", false, 0.0f, 0 },
        { "x1", false, 0.0f, 0 },
        // Too small for any float reads as zero.
        { "1e-400", true, 0.0f, 6 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Scanner scanner(c.text);
        float value = 0;
        EXPECT_EQ(scanner.scanFloat(&value), c.found);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(scanner.scanLocation(), c.after);
    }
}

TEST(Scanner, ScanFloatBeyondTheFloatRangeIsInfinite)
{
    for (char const* text : { "1e400", "1e39", "340282366920938463463374607431768211456000" }) {
        SCOPED_TRACE(text);
        Scanner scanner(text);
        float value = 0;
        ASSERT_TRUE(scanner.scanFloat(&value));
        EXPECT_TRUE(std::isinf(value));
        EXPECT_GT(value, 0);
    }
    Scanner negative("-1e39");
    float value = 0;
    ASSERT_TRUE(negative.scanFloat(&value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_LT(value, 0);
}

TEST(Scanner, TextKeepsEveryByteExactly)
{
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += char(byte);
    Scanner scanner(bytes + "<end>");
    EXPECT_EQ(scanner.string(), bytes + "<end>");
    std::string consumed;
    // The scan skips the leading whitespace bytes only; every other byte comes back as it was.
    ASSERT_TRUE(scanner.scanUpToString("<end>", &consumed));
    EXPECT_EQ(consumed, bytes.substr(bytes.size() - consumed.size()));
    EXPECT_EQ(consumed.front(), '\x00');
    EXPECT_EQ(consumed.back(), '\xFF');
}

TEST(Scanner, CaseInsensitiveSearchFindsTheFirstOccurrenceWhateverTheSpelling)
{
    struct Case {
        char const* text;
        char const* target;
        std::size_t from;
        std::size_t found;
    } const cases[] = {
        { "aAaAb", "ab", 0, 3 },
        { "xxAB", "ab", 0, 2 },
        { "ab", "AB", 1, std::string::npos },
        { "aaaa", "aaaaa", 0, std::string::npos },
        { "<RDF:li>", "<rdf:LI>", 0, 0 },
        { "a<a<A<b", "<b", 0, 5 },
        { "abc", "", 3, 3 },
        { "abc", "", 4, std::string::npos },
        { "ÀàB", "àb", 0, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.target);
        EXPECT_EQ(findIgnoringCase(c.text, c.target, c.from), c.found);
    }
}

TEST(Scanner, SearchOverAViewStopsAtTheViewsEnd)
{
    // The view ends inside a word the larger buffer completes; ASan reports any read past it.
    std::string buffer = "xxxxabcd";
    std::string_view view(buffer.data(), 6);
    EXPECT_EQ(findIgnoringCase(view, "abcd"), std::string::npos);
    EXPECT_EQ(findIgnoringCase(view, "ab"), 4u);
}
