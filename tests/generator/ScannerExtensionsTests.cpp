// Skip-past and element scans: where the location ends, what the holder receives, both modes.
#include "NSScanner-PDFExtensions.h"

#include <gtest/gtest.h>

#include <string>

using namespace vs;

namespace {

constexpr std::size_t notWritten = std::string::npos;
std::string const untouched = "<untouched>";

}

TEST(ScanPastString, ConsumesThroughTheTargetOrFailsAsTheRestoreFlagSays)
{
    struct Case {
        char const* text;
        std::size_t location;
        char const* target;
        bool restore;
        bool found;
        std::size_t after;
        char const* holder;
    } const cases[] = {
        { "abc", 0, "abc", false, true, 3, "abc" },
        { "abc", 0, "x", false, false, 3, nullptr },
        { "abc", 0, "x", true, false, 0, nullptr },
        { "abc", 0, "ABC", true, true, 3, "abc" },
        { " \n abc", 0, "abc", true, true, 6, "abc" },
        { "xx  <A>yy", 0, "<a>", true, true, 7, "xx  <A>" },
        // Already at the end: nothing to consume, the location stays.
        { "abc", 3, "x", false, false, 3, nullptr },
        { "a<b>c<b>", 4, "<b>", false, true, 8, "c<b>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.target + (c.restore ? " restore" : ""));
        Scanner scanner(c.text);
        scanner.setScanLocation(c.location);
        std::string holder = untouched;
        EXPECT_EQ(scanPastString(scanner, c.target, &holder, c.restore), c.found);
        EXPECT_EQ(scanner.scanLocation(), c.after);
        EXPECT_EQ(holder, c.holder ? c.holder : untouched);
    }
    // The two-argument form restores.
    Scanner scanner("abc");
    EXPECT_FALSE(scanPastString(scanner, "x", nullptr));
    EXPECT_EQ(scanner.scanLocation(), 0u);
}

TEST(ScanAfterString, WithoutNestingTakesTheTextUpToTheFirstEnding)
{
    struct Case {
        char const* text;
        bool restore;
        bool found;
        std::size_t after;
        char const* holder; // null: not written
    } const cases[] = {
        { "<a> x </a>", false, true, 10, "x " },
        { "<a></a>", false, false, 3, nullptr },
        { "<a>   </a>", false, false, 3, nullptr },
        { "<a></a>", true, false, 0, nullptr },
        // Unterminated: NO, but the holder has the rest of the text.
        { "<a> 12 ", false, false, 7, "12 " },
        { "<a> 12 ", true, false, 0, "12 " },
        { "<a>1<a>2</a>3</a>", false, true, 12, "1<a>2" },
        { "<A>1</A>", false, true, 8, "1" },
        { "no element", false, false, 0, nullptr },
        { "no element", true, false, 0, nullptr },
        { "<a>", false, false, 3, nullptr },
        { "<a>  ", false, false, 3, nullptr },
        { "xx<a>\n\tvalue\n</a>yy", false, true, 17, "value\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.restore ? " restore" : ""));
        Scanner scanner(c.text);
        std::string holder = untouched;
        EXPECT_EQ(scanAfterString(scanner, "<a>", "</a>", &holder, false, c.restore), c.found);
        EXPECT_EQ(scanner.scanLocation(), c.after);
        EXPECT_EQ(holder, c.holder ? c.holder : untouched);
    }
}

TEST(ScanAfterString, WithNestingBalancesLiteralPairsAndStaysAfterTheBeginning)
{
    struct Case {
        char const* text;
        bool restore;
        bool found;
        std::size_t after;
        char const* holder;
    } const cases[] = {
        { "<a>1<a>2</a>3</a>", false, true, 3, "1<a>2</a>3" },
        { "<a></a>", false, true, 3, "" },
        { "<a> x </a>", false, true, 3, " x " },
        // The beginning is found ignoring case, the nesting search is literal.
        { "<A>1</A>", false, false, 3, nullptr },
        { "<A>1</A>", true, false, 0, nullptr },
        { "<a> 12 ", false, false, 3, nullptr },
        { "<a> 12 ", true, false, 0, nullptr },
        { "<a>1<a>2</a>", false, false, 3, nullptr },
        { "x<a>1<a>2</a><a>3</a>4</a>5</a>", false, true, 4, "1<a>2</a><a>3</a>4" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.restore ? " restore" : ""));
        Scanner scanner(c.text);
        std::string holder = untouched;
        EXPECT_EQ(scanAfterString(scanner, "<a>", "</a>", &holder, true, c.restore), c.found);
        EXPECT_EQ(scanner.scanLocation(), c.after);
        EXPECT_EQ(holder, c.holder ? c.holder : untouched);
    }
}

TEST(ScanAfterString, NestingWithOneStringAPrefixOfTheOtherTerminates)
{
    // "<<" and "<<<" start at the same index: the search steps past the shorter one.
    Scanner scanner("<< a <<< b");
    std::string holder;
    EXPECT_FALSE(scanAfterString(scanner, "<<", "<<<", &holder, true, true));
    EXPECT_EQ(scanner.scanLocation(), 0u);

    Scanner same("[x]y]");
    EXPECT_TRUE(scanAfterString(same, "[", "]", &holder, true, false));
    EXPECT_EQ(holder, "x");
}

TEST(ScanAfterString, ManyUnbalancedBeginningsFinishQuickly)
{
    // A hostile run of beginnings with one ending far away: each occurrence is looked at once.
    std::string text;
    for (int index = 0; index < 200000; ++index)
        text += "<a>";
    text += "</a>";
    Scanner scanner(text);
    std::string holder;
    EXPECT_FALSE(scanAfterString(scanner, "<a>", "</a>", &holder, true, true));
    EXPECT_EQ(scanner.scanLocation(), 0u);
    Scanner flat(text);
    EXPECT_TRUE(scanAfterString(flat, "<a>", "</a>", &holder, false, false));
    EXPECT_EQ(holder.size(), text.size() - 7);
}
