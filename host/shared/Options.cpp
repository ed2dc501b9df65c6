// Command-line options shared by the subcommands.
#include "host/shared/Options.h"

#include "host/shared/ContentTypes.h"

#include "platform/core/DocumentTypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace host {

// Options are stored under their long name when the spec has one, so callers ask for "--size" even
// when "-s" was typed.
bool CommandLine::has(std::string_view name) const
{
    return std::any_of(options.begin(), options.end(), [&](ParsedOption const& option) { return option.name == name; });
}

// The search runs from the end, so the last occurrence wins: "-s 64 -s 128" gives "128". A flag
// without a value yields nothing here, just as an absent one does; has tells them apart.
std::optional<std::string> CommandLine::value(std::string_view name) const
{
    for (auto option = options.rbegin(); option != options.rend(); ++option) {
        if (option->name == name)
            return option->value;
    }
    return std::nullopt;
}

std::optional<CommandLine> parseCommandLine(std::vector<std::string> const& arguments, std::vector<OptionSpec> const& specs,
    std::string& error)
{
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string const& argument = arguments[index];
        // A lone "-" and anything not starting with '-' are operands, as is every argument after
        // "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help is recognised before the specs are looked up, so -h and --help work for every
        // command whatever its specs list.
        if (argument == "-h" || argument == "--help") {
            line.help = true;
            continue;
        }
        // "--size=64" splits at the first '=' into "--size" and "64". A short option longer than
        // two characters takes the rest as its value: "-s64" gives "-s" and "64", and "-rj4" gives
        // "-r" with "j4" attached.
        bool isLong = argument[1] == '-';
        std::string name = argument;
        std::optional<std::string> attached;
        if (isLong) {
            if (auto equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                attached = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            name = argument.substr(0, 2);
            attached = argument.substr(2);
        }
        // Either name of a spec matches; the first spec that matches is used.
        auto spec = std::find_if(specs.begin(), specs.end(), [&](OptionSpec const& candidate) {
            return (candidate.shortName && name == candidate.shortName) || (candidate.longName && name == candidate.longName);
        });
        if (spec == specs.end()) {
            error = "unknown option " + argument;
            return std::nullopt;
        }
        ParsedOption option { spec->longName ? spec->longName : spec->shortName, std::nullopt };
        if (!spec->valueName) {
            // A flag with anything attached is refused. "--cache=1" gives "--cache takes no
            // value", and "-rj4" is refused the same way.
            if (attached) {
                error = option.name + " takes no value";
                return std::nullopt;
            }
        } else if (attached) {
            option.value = *attached;
        } else if (index + 1 < arguments.size()) {
            option.value = arguments[++index];
        } else {
            // The error names the option as it was typed, for example "-s needs SIZE".
            error = name + " needs " + spec->valueName;
            return std::nullopt;
        }
        line.options.push_back(std::move(option));
    }
    return line;
}

// from_chars must consume the whole text, so "12px", " 12" and the empty string are refused, and a
// leading '+' is not accepted. A number too large for a long is refused too, as is any value
// outside minimum to maximum.
std::optional<long> integerInRange(std::string_view text, long minimum, long maximum)
{
    long value = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc {} || end != text.data() + text.size() || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

namespace {

// A reverse-DNS content type identifier (public.data, com.example.thing): a type the platform could
// name, so it reaches the generator as it stands, whether or not one of its families claims it.
bool isReverseDNSIdentifier(std::string_view name)
{
    // The name needs at least one dot and a leading letter. After that, only letters, digits, '.'
    // and '-' may appear. "public.data" passes, while "ai" (no dot) and "image/x-eps" (a slash) do
    // not.
    if (name.find('.') == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(name.front())))
        return false;
    return std::all_of(name.begin(), name.end(),
        [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

}

// The lookups run in a fixed order, and the first match wins: a type's first content type,
// compared lowercased, returning the stored spelling; then a MIME type, lowercased; then a
// reverse-DNS identifier kept in its written case; and last an extension. For example, "EPS" has
// no dot, so if nothing earlier matched it reaches the extension lookup as "eps". A name with a
// dot or slash that matched nothing is refused.
std::optional<std::string> contentTypeForName(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (auto const& type : vs::documentTypes()) {
        if (lower == type.contentTypes.front())
            return std::string(type.contentTypes.front());
    }
    if (auto const* type = vs::documentTypeForMimeType(lower))
        return std::string(type->contentTypes.front());
    // Identifiers are taken as written: a dynamic one (dyn.…) differs from another by its case alone.
    if (isReverseDNSIdentifier(name))
        return std::string(name);
    // Every extension the command recognises names its type too (epsf, indt...).
    if (lower.find_first_of("./") == std::string::npos)
        return contentTypeForExtension(lower);
    return std::nullopt;
}

std::string contentTypeNames()
{
    // Short names first: they are what the refusal lists.
    std::vector<std::string_view> names;
    // There are three passes, so the list reads as every type's first extension, then every
    // content type, then each MIME type with its aliases. Duplicates are not removed.
    for (auto const& type : vs::documentTypes())
        names.push_back(type.extensions.front());
    for (auto const& type : vs::documentTypes())
        names.insert(names.end(), type.contentTypes.begin(), type.contentTypes.end());
    for (auto const& type : vs::documentTypes()) {
        names.push_back(type.mimeType);
        names.insert(names.end(), type.mimeAliases.begin(), type.mimeAliases.end());
    }
    std::string text;
    for (auto name : names)
        (text += text.empty() ? "" : ", ") += name;
    return text;
}

namespace {

// One entry of the help text: the command's name, its synopsis lines, and its option lines.
struct Usage {
    char const* command;
    char const* synopsis;
    char const* options;
};

Usage const usages[] = {
    { "info",
        "vistrel info [--json] [--picture] [--preflight] [-r] [-j N] [-c TYPE] [--shard I/N]\n"
        "                    [--thumbnails DIR [-s SIZE]] PATH...",
        "  --json              JSON: one object for one file, one object per line for several\n"
        "  --picture           also find the picture a preview would show (source and size)\n"
        "  --preflight         also say which font faces are not installed here (and what stands in for\n"
        "                      them) and which links are missing; with -r, a summary of the folder last\n"
        "  -r, --recursive     descend into folders (documents recognised by extension or first bytes)\n"
        "  -j, --jobs N        documents read at once (default: the number of processors; with\n"
        "                      --picture, one at a time)\n"
        "  -c, --content-type TYPE  read every FILE as TYPE\n"
        "  --shard I/N         only the documents of shard I of N (0 <= I < N), split by their path\n"
        "                      below the folder named: N runs with I = 0..N-1 answer each once\n"
        "  --thumbnails DIR    with --json, also write each document's thumbnail to DIR/PATH.png (PATH:\n"
        "                      its path below the folder named) and give it as \"thumbnail\" (or null)\n"
        "  -s, --size SIZE     with --thumbnails, longest side in pixels, 1 to 4096 (default 256)\n" },
    { "open", "vistrel open FILE...",
        "  writes each FILE's preview under ${XDG_CACHE_HOME:-~/.cache}/vistrel/previews/ and opens\n"
        "  its page in the web browser (gio open, else xdg-open)\n" },
    { "preview", "vistrel preview [-o DIR] [--screen WxH] [--scale N] [--single-file] [-c TYPE] FILE...",
        "  -o, --output DIR    write DIR/NAME.qlpreview/ (default: ~/.cache/vistrel/previews); two FILEs with\n"
        "                      the same NAME get NAME.qlpreview, NAME-2.qlpreview, ... in the order given;\n"
        "                      a folder an earlier preview wrote is replaced whole\n"
        "  --screen WxH        screen size the page is laid out for, each side 1 to 16384\n"
        "  --scale N           device pixels per point of the picture: 1, 2 or 3 (default: GDK_SCALE, else 1)\n"
        "  --single-file       write DIR/NAME.html alone, every image inline, for mailing or attaching\n"
        "  -c, --content-type TYPE  read every FILE as TYPE\n" },
    { "thumbnail",
        "vistrel thumbnail [-s SIZE] [-c TYPE] FILE OUT.png\n"
        "       vistrel thumbnail --cache [-r] [-s normal|large|x-large|xx-large] [-j N] [--shard I/N] PATH...",
        "  -s, --size SIZE     longest side in pixels, 1 to 4096 (default 256); with --cache, the\n"
        "                      cache size: normal (128), large (256, default), x-large (512), xx-large (1024)\n"
        "  -c, --content-type TYPE  read FILE as TYPE\n"
        "  --cache             fill the freedesktop thumbnail cache (${XDG_CACHE_HOME:-~/.cache}/thumbnails)\n"
        "  -r, --recursive     with --cache, descend into folders\n"
        "  -j, --jobs N        with --cache, documents drawn at once (default: the number of processors)\n"
        "  --shard I/N         with --cache, only the documents of shard I of N (0 <= I < N), split by\n"
        "                      their path below the folder named: N runs with I = 0..N-1 do each once\n" },
    { "catalog",
        "vistrel catalog update [--db FILE] [-j N] [--shard I/N] [--thumbnails DIR [-s SIZE]] PATH...\n"
        "       vistrel catalog find [--db FILE] [--json] [--font NAME] [--font-not-installed] [--missing-links]\n"
        "                            [--spot NAME] [--creator TEXT] [--page-size SIZE] [-c TYPE]\n"
        "       vistrel catalog report [--db FILE]\n"
        "       vistrel catalog sql [--db FILE] [--json] 'SELECT ...'\n"
        "       vistrel catalog import [--db FILE] FILE.jsonl...",
        "  --db FILE           the catalogue (default: ${XDG_DATA_HOME:-~/.local/share}/vistrel/catalog.sqlite)\n"
        "  update              read what changed below PATH as info -r --json --preflight does, drop what is gone\n"
        "                      (-j, --shard, --thumbnails, -s: as for info)\n"
        "  find                the documents that answer every question given (text: paths; --json: their lines)\n"
        "  --font NAME         uses a font of that PostScript name or family\n"
        "  --font-not-installed  uses a font not installed; --missing-links: links an image found nowhere\n"
        "  --spot NAME         has that spot colour; --creator TEXT: its creator tool contains TEXT\n"
        "  --page-size SIZE    a page of that paper (A4, Letter) or WxH in points or millimetres (210x297mm)\n"
        "  report              the archive's fonts, missing links, spot colours, kinds, warnings\n"
        "  sql                 run statements that read the catalogue (the README documents its tables)\n"
        "  import              add the lines of info -r --json [--preflight] shards (contrib/slurm)\n" },
    { "install", "vistrel install [--user | --prefix DIR]",
        "  --user              install for this user under ~/.local\n"
        "  --prefix DIR        install under DIR (default /usr/local)\n" },
    { "uninstall", "vistrel uninstall [--user | --prefix DIR]",
        "  --user, --prefix DIR  as given to install: removes exactly what it put there\n" },
    { "settings", "vistrel settings [KEY [VALUE] | --reset [KEY]] [--json]",
        "  KEY: background, show-fonts, show-links, show-swatches, wysiwyg-fonts, swatch-mode,\n"
        "  double-click-warning, thumbnail-threshold, preview-threshold, or a key as stored\n"
        "  (vistrel settings --help says more)\n" },
};
}

// An empty command gives the introduction followed by every entry. A named command gives only its
// own entry, and a name absent from the table gives an empty text (it is none of the three
// commands below either).
std::string usageText(std::string_view command)
{
    // The whole usage starts with what the tool is and what a person does with it, one example each,
    // for someone who has just installed it; every option follows.
    std::string text = command.empty()
        ? "vistrel shows what is inside print design documents (Illustrator, EPS, InDesign, FreeHand): their\n"
          "picture, fonts, links and swatches, and whether a job folder is ready to print.\n"
          "\n"
          "  vistrel info FILE...              a document's facts: pages, fonts, links, swatches, plates\n"
          "      vistrel info poster.ai\n"
          "  vistrel info --preflight -r DIR   check a job folder: fonts not installed, links missing\n"
          "      vistrel info --preflight -r ~/Jobs/Spring\n"
          "  vistrel open FILE...              show a document's preview page in the web browser\n"
          "      vistrel open brochure.indd\n"
          "  vistrel preview FILE...           write preview pages (to ~/.cache/vistrel/previews, or -o DIR)\n"
          "      vistrel preview -o pages poster.eps\n"
          "  vistrel thumbnail FILE OUT.png    a PNG of the document's picture\n"
          "      vistrel thumbnail --cache -r ~/Jobs   (fill the desktop's thumbnail cache)\n"
          "  vistrel install                   thumbnails and \"Open With\" on this desktop\n"
          "      sudo vistrel install   (or vistrel install --user)\n"
          "  vistrel settings                  what the preview page shows\n"
          "      vistrel settings background Gray\n"
          "\n"
          "vistrel COMMAND --help says more of one command; vistrel --version, vistrel --help-types.\n"
          "\n"
          "Every command and option:\n\n"
        : "";
    // This marks where the entries begin, so a blank line goes between entries but not before the
    // first.
    std::size_t const start = text.size();
    for (auto const& usage : usages) {
        if (!command.empty() && command != usage.command)
            continue;
        text += text.size() == start ? "" : "\n";
        text += std::string("usage: ") + usage.synopsis + "\n" + usage.options;
    }
    if (command.empty() || command == "preview" || command == "thumbnail" || command == "info")
        text += "\nTYPE (-c): a short name (ai, eps, indd, inx, fh11) or a MIME type; vistrel --help-types lists them all\n";
    return text;
}

std::string typesText()
{
    return "TYPE (-c): " + contentTypeNames() + "\n";
}

// Nothing is returned both when -c was not given and when its name is unknown. error is written
// only in the second case and never cleared, so a caller tells the two apart by error.
std::optional<std::string> forcedContentType(CommandLine const& line, std::string& error)
{
    auto name = line.value("--content-type");
    if (!name)
        return std::nullopt;
    if (auto type = contentTypeForName(*name))
        return type;
    error = "-c " + *name + ": not a type vistrel reads; use one of " + contentTypeNames();
    return std::nullopt;
}

// The table is built once, on first call, and shared by every caller. The parser accepts each of
// these options whether or not --cache is given.
std::vector<OptionSpec> const& thumbnailOptionSpecs()
{
    static std::vector<OptionSpec> const specs { { "-s", "--size", "SIZE" }, { "-c", "--content-type", "TYPE" },
        { nullptr, "--cache", nullptr }, { "-r", "--recursive", nullptr }, { "-j", "--jobs", "N" },
        { nullptr, "--shard", "I/N" } };
    return specs;
}

// With no -s, defaultThumbnailSize is used. Otherwise only a whole number from 1 to
// maximumThumbnailSize is taken: "0" and a cache name such as "large" are both refused here.
std::optional<int> thumbnailSize(CommandLine const& line, std::string& error)
{
    auto text = line.value("--size");
    if (!text)
        return defaultThumbnailSize;
    auto value = integerInRange(*text, 1, maximumThumbnailSize);
    if (!value) {
        error = "-s " + *text + ": the size must be a whole number of pixels from 1 to " + std::to_string(maximumThumbnailSize);
        return std::nullopt;
    }
    return int(*value);
}

}
