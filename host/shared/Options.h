// Command-line options shared by the subcommands: one table of options per command, "--name value",
// "--name=value", "-x value" and "-xVALUE" alike, "--" ending the options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A command's arguments, after its name.
using Arguments = std::vector<std::string>;

struct OptionSpec {
    char const* shortName; // "-s", or null
    char const* longName; // "--size", or null
    char const* valueName; // "SIZE" when the option takes a value, null for a flag
};

struct ParsedOption {
    std::string name; // the long name when the option has one, else the short one
    std::optional<std::string> value;
};

struct CommandLine {
    std::vector<ParsedOption> options; // in the order given
    std::vector<std::string> operands;
    bool help { false }; // -h or --help was given

    bool has(std::string_view name) const;
    // The value of the last occurrence of the option.
    std::optional<std::string> value(std::string_view name) const;
};

// Parses arguments against specs; error is one line (without "vistrel: ") when an option is unknown
// or lacks its value.
std::optional<CommandLine> parseCommandLine(std::vector<std::string> const& arguments, std::vector<OptionSpec> const& specs,
    std::string& error);

// The whole of text as an integer from minimum to maximum.
std::optional<long> integerInRange(std::string_view text, long minimum, long maximum);

// -c: a short name (ai, eps, indd, inx, fh11...) or a MIME type of ours as its content type, or a
// reverse-DNS identifier as written (the generator's own, or any other, which no family claims);
// nothing for a name that is none of them.
std::optional<std::string> contentTypeForName(std::string_view name);
// The names -c accepts, for the line that refuses an unknown one.
std::string contentTypeNames();

// The content type -c names; error is set when -c names none (and empty when there is no -c).
std::optional<std::string> forcedContentType(CommandLine const& line, std::string& error);

// vistrel thumbnail's options, its size when -s is not given, and the largest size it takes.
std::vector<OptionSpec> const& thumbnailOptionSpecs();
constexpr int defaultThumbnailSize = 256;
constexpr int maximumThumbnailSize = 4096;
// The size -s asks for (the default without it); error is set when it is out of range.
std::optional<int> thumbnailSize(CommandLine const& line, std::string& error);

// Usage of one command ("preview", "thumbnail", ...) or, for an empty name, of them all.
// Every name -c takes, for vistrel --help-types.
std::string typesText();
std::string usageText(std::string_view command);

}
