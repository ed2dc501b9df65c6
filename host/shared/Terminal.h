// What the commands write for a person: their output, one-line reports, and text from documents
// and file names made safe to show on a terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// One line on stderr, "vistrel: message", whatever bytes a file name in it holds (terminalText).
void report(std::string const& message);
// Text from a document or a file name as a terminal shows it, never as something it acts on: each
// control character is written as a visible escape (C0 and DEL as \x1b, C1 as \u009b), and so is
// each byte that is no part of valid UTF-8, which a terminal could take for a C1 control. Every other
// character, "é" included, stays as it is.
std::string terminalText(std::string_view text);
// A path as it stands, or, when a terminal would act on some of it (a newline, an escape), quoted as
// a shell reads it back ('a'$'\x0a''b.ai'), so that each printed path is one line and only that.
std::string shellQuotedIfNeeded(std::string_view path);
// Text to standard output (or the stream given), as it stands. The command writes through C stdio, not the standard
// streams: their start-up (eight streams and the locale) costs a third of an info request when it
// starts cold. Streams writing beside it stay in order, as they go through the same stdio buffer.
void writeOutput(std::string_view text, std::FILE* stream = stdout);
// A text being built for writeOutput, written to with << as a stream would be.
struct Text {
    std::string value;
    Text& operator<<(std::string_view part)
    {
        value += part;
        return *this;
    }
    Text& operator<<(std::size_t number)
    {
        value += std::to_string(number);
        return *this;
    }
};
// Ends the process once what was written is flushed, without running finalizers one by one; output
// that could not be written makes a successful status fail.
[[noreturn]] void endAfterFlushing(int status);

}
