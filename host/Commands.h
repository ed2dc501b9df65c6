// The vistrel subcommands. Each takes the arguments after its name and returns the exit status.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

namespace host {

using Arguments = std::vector<std::string>;

int runPreview(Arguments const& arguments);
int runInfo(Arguments const& arguments);
int runThumbnail(Arguments const& arguments);
int runInstall(Arguments const& arguments);
int runSettings(Arguments const& arguments);
int runUninstall(Arguments const& arguments);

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
// The folder of the vistrel command: where this executable is, or, for the drawing host it runs (in
// lib/ in the build tree, lib/vistrel when installed), where the command is. Empty if unknown.
std::string commandFolder();
// A file of the drawing side (the commands module, the engines): lib/ beside the command in the
// build tree, ../lib/vistrel when installed; empty when neither holds it.
std::string drawingLibraryFile(std::string const& name);
// A file:// URI's path (percent-escapes decoded), or the argument as it stands.
std::string pathFromArgument(std::string const& argument);
// Checks that path names a readable regular file; reports and returns false otherwise.
bool checkReadableFile(std::string const& path);
// Why path cannot be read as a document (missing, a folder, not a regular file, no permission), or nothing.
std::optional<std::string> unreadableFileProblem(std::string const& path);
// mode less the bits this process's umask takes away: what a file made with mode gets, for one made
// another way (mkstemp, mkdtemp) that is to look the same.
mode_t underUmask(mode_t mode);
// Writes bytes to a new file beside path, then renames it to path: a reader never sees half a file,
// and on failure nothing but that new file is removed. Returns the error line, or nothing.
std::optional<std::string> writeFileByRenaming(std::string const& path, std::string const& bytes, mode_t mode);
// Writes bytes to a file made at path, which must not exist yet; on failure nothing is left there.
std::optional<std::string> writeNewFile(std::string const& path, std::string const& bytes, mode_t mode = 0666);
// Writes bytes into the existing regular file at path, the same file (truncated first): for a caller
// that made the file and reads it back through a descriptor it keeps open. Never follows a link.
std::optional<std::string> writeFileInPlace(std::string const& path, std::string const& bytes);
// The content type forced by -c, else the file's own; reports when there is none.
std::optional<std::string> resolveContentType(std::string const& path, std::optional<std::string> const& forced);

}
