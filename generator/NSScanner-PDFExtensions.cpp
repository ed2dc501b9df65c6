// Scanner extensions: skip past a string, take the text between two strings.
#include "NSScanner-PDFExtensions.h"

#include <algorithm>

using namespace vs;

bool scanPastString(Scanner& scanner, std::string_view target, std::string* into, bool restoreLocationOnFailure)
{
    std::size_t remembered = scanner.scanLocation();
    std::string matched;
    if (scanner.scanString(target, &matched)) {
        if (into)
            *into = std::move(matched);
        return true;
    }
    // The skipped text is copied only for a caller that wants it: it can be most of a window.
    std::string before;
    if (scanner.scanUpToString(target, into ? &before : nullptr) && scanner.scanString(target, &matched)) {
        if (into)
            *into = before + matched;
        return true;
    }
    if (restoreLocationOnFailure)
        scanner.setScanLocation(remembered);
    return false;
}

namespace {

bool scanNested(Scanner& scanner, std::string_view beginning, std::string_view ending, std::string* into)
{
    // Literal, case-sensitive search whatever the scanner's settings: nesting counts exact markup.
    std::string_view text(scanner.string());
    std::size_t const start = scanner.scanLocation();
    std::size_t position = start;
    std::ptrdiff_t depth = 1;
    // The next occurrence of each string at or after position stays valid until position passes
    // it, so it is searched again only then; a text full of one string stays linear.
    std::size_t endingAt = 0, beginningAt = 0;
    bool endingKnown = false, beginningKnown = false;
    while (position <= text.size()) {
        if (!endingKnown || (endingAt != std::string_view::npos && endingAt < position)) {
            endingAt = text.find(ending, position);
            endingKnown = true;
        }
        if (endingAt == std::string_view::npos)
            return false;
        if (!beginningKnown || (beginningAt != std::string_view::npos && beginningAt < position)) {
            beginningAt = text.find(beginning, position);
            beginningKnown = true;
        }
        if (beginningAt == std::string_view::npos || endingAt < beginningAt) {
            if (--depth <= 0) {
                if (into)
                    *into = std::string(text.substr(start, endingAt - start));
                return true;
            }
            position = endingAt + ending.size();
        } else if (beginningAt < endingAt) {
            ++depth;
            position = beginningAt + beginning.size();
        } else {
            // One string is a prefix of the other: step past the shorter, and always move.
            position = beginningAt + std::max<std::size_t>(1, std::min(beginning.size(), ending.size()));
        }
    }
    return false;
}
}

bool scanAfterString(Scanner& scanner, std::string_view beginning, std::string_view ending, std::string* into,
    bool canNest, bool restoreLocationOnFailure)
{
    std::size_t const remembered = scanner.scanLocation();
    if (!scanPastString(scanner, beginning, nullptr))
        return false;

    bool found;
    if (canNest) {
        found = scanNested(scanner, beginning, ending, into);
    } else {
        // scanUpToString writes the holder itself, so an element without its ending still leaves
        // the rest of the text there although the look-up fails; some callers rely on that.
        found = scanner.scanUpToString(ending, into) && scanner.scanString(ending, nullptr);
    }
    if (!found && restoreLocationOnFailure)
        scanner.setScanLocation(remembered);
    return found;
}
