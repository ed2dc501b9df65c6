// The two scanner operations every parser is built from: skipping past a string, and taking the
// text between a beginning and an ending string.
#pragma once

#include "platform/core/Scanner.h"

#include <string>
#include <string_view>

// Consumes everything up to and including the next occurrence of target (at or after the location,
// after skipped characters). into receives the consumed text on success only. On failure the
// location returns to where it was when restoreLocationOnFailure is set; otherwise it stays where
// the attempt left it (the end of the text when target does not occur).
bool scanPastString(vs::Scanner& scanner, std::string_view target, std::string* into, bool restoreLocationOnFailure = true);

// Takes the text between the next beginning string and its ending string.
// Without nesting: the text after beginning (leading skipped characters dropped) up to the first
// ending; an empty text counts as not found. When the ending does not occur, into still receives
// the rest of the text although the result is NO. The location ends just after the ending.
// With nesting: beginning/ending pairs are balanced by a literal, case-sensitive search; the text
// is taken untrimmed and the location stays just after the beginning string.
bool scanAfterString(vs::Scanner& scanner, std::string_view beginning, std::string_view ending, std::string* into,
    bool canNest, bool restoreLocationOnFailure);
