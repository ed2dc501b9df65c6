// What the commands write for a person, and text made safe to show on a terminal.
#include "host/shared/Terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

void report(std::string const& message)
{
    writeOutput("vistrel: " + terminalText(message) + "\n", stderr);
}

std::string shellQuotedIfNeeded(std::string_view path)
{
    if (terminalText(path) == path)
        return std::string(path);
    // As the shell reads it back: plain runs in single quotes, every other byte as $'\xNN'.
    std::string quoted;
    bool inQuotes = false;
    for (unsigned char character : path) {
        if (character < 0x20 || character >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "$'\\x%02x'", character);
            quoted += inQuotes ? "'" : "";
            quoted += escape;
            inQuotes = false;
            continue;
        }
        quoted += inQuotes ? "" : "'";
        inQuotes = true;
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, char(character));
    }
    return quoted + (inQuotes ? "'" : "");
}

namespace {

// The length of the valid UTF-8 sequence starting at text[at] (shortest form, no surrogates, at most
// U+10FFFF), or 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    unsigned char lead = byte(at);
    std::size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || length > text.size() - at)
        return 0;
    // The second byte's range narrows where a shorter form, a surrogate or a code past U+10FFFF would start.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t index = 1; index < length; ++index) {
        unsigned char next = byte(at + index);
        if (index == 1 ? next < low || next > high : next < 0x80 || next > 0xBF)
            return 0;
    }
    return length;
}

}

std::string terminalText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    char escape[8];
    for (std::size_t at = 0; at < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        std::size_t length = utf8SequenceLength(text, at);
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", lead);
            shown += escape;
            ++at;
        } else if (lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F: C2 followed by the code itself.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[at + 1]));
            shown += escape;
            at += 2;
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

void writeOutput(std::string_view text, std::FILE* stream)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

// After a drawing command or info there is nothing that must outlive the process: tearing down the
// drawing libraries' forty finalizers one by one cost about a millisecond, a tenth of a small
// thumbnail. A full disk must not pass for an answer a script takes for given.
void endAfterFlushing(int status)
{
    // The standard streams, where a drawing command uses them, write straight into stdio's buffer.
    bool const written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written && status == 0) {
        report(std::string("cannot write the output: ") + std::strerror(errno));
        status = 1;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

}
