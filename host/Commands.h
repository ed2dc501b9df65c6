// The vistrel subcommands. Each takes the arguments after its name and returns the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

using Arguments = std::vector<std::string>;

int runPreview(Arguments const& arguments);
int runInfo(Arguments const& arguments);
int runThumbnail(Arguments const& arguments);
int runInstall(Arguments const& arguments);
int runSettings(Arguments const& arguments);

// One line on stderr, "vistrel: message".
void report(std::string const& message);
// A file:// URI's path (percent-escapes decoded), or the argument as it stands.
std::string pathFromArgument(std::string const& argument);
// Checks that path names a readable regular file; reports and returns false otherwise.
bool checkReadableFile(std::string const& path);
// The content type forced by -c, else the file's own; reports when there is none.
std::optional<std::string> resolveContentType(std::string const& path, std::optional<std::string> const& forced);

}
