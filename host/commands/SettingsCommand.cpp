// vistrel settings [KEY [VALUE] | --reset [KEY]] [--json]: the settings every preview and thumbnail
// reads, listed, shown one at a time, changed and reset, in the preferences file the generator reads.
#include "host/commands/Commands.h"
#include "host/shared/Terminal.h"
#include "host/shared/Files.h"
#include "VistrelUtilities.h"

#include "platform/core/FileSystem.h"
#include "platform/core/Json.h"
#include "platform/core/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

enum class Kind { Boolean, Integer, SwatchMode, Megabytes, Real, BackgroundName };

struct Setting {
    char const* name; // what people type; null for the keys kept only for compatibility
    char const* key;
    Kind kind;
};

// In the order of the defaults.
std::vector<Setting> const& settings()
{
    static std::vector<Setting> const table {
        { "double-click-warning", warnAboutDoubleClicksInPreview, Kind::Boolean },
        { "show-fonts", showFontsInPreview, Kind::Boolean },
        { "show-links", showImageLinksInPreview, Kind::Boolean },
        { "show-swatches", showColorSwatchesInPreview, Kind::Boolean },
        { nullptr, updateFrequency, Kind::Integer },
        { nullptr, lastUpdateCheck, Kind::Real },
        { "wysiwyg-fonts", showWYSIWYGFontsInPreview, Kind::Boolean },
        { "swatch-mode", illustratorColorSwatchModeInPreview, Kind::SwatchMode },
        { "background", imageBackgroundColorName, Kind::BackgroundName },
        { nullptr, imageBackgroundColorTag, Kind::Integer },
        { "thumbnail-threshold", preferEmbeddedPreviewForThumbnailFileSizeThreshold, Kind::Megabytes },
        { "preview-threshold", preferEmbeddedPreviewForPreviewFileSizeThreshold, Kind::Megabytes },
    };
    return table;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(a[index])) != std::tolower(static_cast<unsigned char>(b[index])))
            return false;
    }
    return true;
}

Setting const* settingNamed(std::string const& name)
{
    for (auto const& setting : settings()) {
        if ((setting.name && equalIgnoringCase(name, setting.name)) || equalIgnoringCase(name, setting.key))
            return &setting;
    }
    return nullptr;
}

std::string displayName(Setting const& setting)
{
    return setting.name ? setting.name : setting.key;
}

std::string whatItTakes(Kind kind)
{
    switch (kind) {
    case Kind::Boolean:
        return "yes or no (or true/false, 1/0)";
    case Kind::Integer:
        return "a whole number";
    case Kind::SwatchMode:
        return "plates or colors, what the swatch list opens on (plate, color, or the stored 1 and 2, too)";
    case Kind::Megabytes:
        return "megabytes, a number of at least 0";
    case Kind::Real:
        return "a number";
    case Kind::BackgroundName:
        return "Black, Gray, White or None";
    }
    return {};
}

template<typename Number>
std::optional<Number> wholeNumber(std::string const& text)
{
    Number number {};
    char const* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc {} || stop != end)
        return std::nullopt;
    return number;
}

// The value text typed for a setting, as the property-list value it is stored as; nothing when the
// text is not a value of that setting's type.
std::optional<vs::Value> parsedValue(Setting const& setting, std::string const& text)
{
    switch (setting.kind) {
    case Kind::Boolean:
        for (char const* yes : { "yes", "true", "1" }) {
            if (equalIgnoringCase(text, yes))
                return vs::Value(true);
        }
        for (char const* no : { "no", "false", "0" }) {
            if (equalIgnoringCase(text, no))
                return vs::Value(false);
        }
        return std::nullopt;
    case Kind::SwatchMode:
        // The words of the page's Plates/Colors buttons; the number stored is what the page reads.
        for (char const* colors : { "colors", "color" }) {
            if (equalIgnoringCase(text, colors))
                return vs::Value(2);
        }
        for (char const* plates : { "plates", "plate" }) {
            if (equalIgnoringCase(text, plates))
                return vs::Value(1);
        }
        [[fallthrough]];
    case Kind::Integer:
        // The readers take an int.
        if (auto number = wholeNumber<std::int32_t>(text))
            return vs::Value(*number);
        return std::nullopt;
    case Kind::Megabytes: {
        // Read as a float, so a value past its range is refused rather than stored as infinity.
        auto number = wholeNumber<double>(text);
        if (!number || !std::isfinite(*number) || *number < 0 || *number > std::numeric_limits<float>::max())
            return std::nullopt;
        return vs::Value(static_cast<float>(*number));
    }
    case Kind::Real: {
        auto number = wholeNumber<double>(text);
        if (!number || !std::isfinite(*number))
            return std::nullopt;
        return vs::Value(*number);
    }
    case Kind::BackgroundName:
        for (char const* name : { imageBackgroundColorNameBlack, imageBackgroundColorNameGray,
                 imageBackgroundColorNameWhite, imageBackgroundColorNameNone }) {
            if (equalIgnoringCase(text, name))
                return vs::Value(name);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// A value as a person reads it: booleans as true or false, strings bare, the rest as JSON.
std::string displayText(vs::Value const& value)
{
    if (value.isBool())
        return value.boolValue() ? "true" : "false";
    if (auto const* text = value.string())
        return *text;
    if (value.isData())
        return "<data>";
    return vs::jsonFromValue(value);
}

// A setting's value as a person reads it: the swatch mode as the page's button it opens on (the
// page opens on the colours for 2 and on the plates for anything else).
std::string settingText(Setting const& setting, vs::Value const& value)
{
    if (setting.kind == Kind::SwatchMode)
        return value.intValue() == 2 ? "colors" : "plates";
    return displayText(value);
}

// What is at the preferences path.
struct SettingsFile {
    std::string path; // empty without a home folder
    bool exists { false };
    std::optional<std::string> bytes; // the file's bytes when it could be read
    std::optional<vs::Dictionary> entries; // its root dictionary when it is a property list of one
    std::string problem; // why an existing file cannot be used
};

constexpr char const* notSettings = "not a property list whose root is a dictionary";

// Why a reading within the settings file's limits stopped, as the settings list says it.
std::string settingsFileProblem(vs::DecodeError const& error)
{
    if (error.message == vs::propertyListTooManyValues)
        return "more values than a settings file holds (at most " + std::to_string(VSPreferencesLimits.values) + ")";
    if (error.message == vs::propertyListTooMuchText)
        return "more text than a settings file holds (at most " + std::to_string(VSPreferencesLimits.textBytes) + " bytes)";
    if (error.message == vs::propertyListTooDeep)
        return "nested deeper than a settings file is (at most " + std::to_string(VSPreferencesLimits.depth) + " levels)";
    return notSettings;
}

SettingsFile readSettingsFile()
{
    SettingsFile file;
    file.path = VSPreferencesPath();
    if (file.path.empty())
        return file;
    // Only a regular file is opened: a FIFO or device there would block or never end.
    vs::Descriptor descriptor(vs::openRegularFileForReading(file.path));
    if (descriptor.get() < 0) {
        if (errno != ENOENT) {
            file.exists = true;
            file.problem = errno == EINVAL || errno == EISDIR ? "not a regular file" : std::strerror(errno);
        }
        return file;
    }
    file.exists = true;
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        file.problem = std::strerror(errno);
        return file;
    }
    std::string const tooLarge = "too large to be a settings file (over " + std::to_string(VSPreferencesMaximumFileSize) + " bytes)";
    if (std::uint64_t(status.st_size) > VSPreferencesMaximumFileSize) {
        file.problem = tooLarge;
        return file;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            file.problem = std::strerror(errno);
            return file;
        }
        if (count == 0)
            break;
        // A file that grew past the bound since it was measured is refused whole, never cut short.
        if (bytes.size() + std::size_t(count) > VSPreferencesMaximumFileSize) {
            file.problem = tooLarge;
            return file;
        }
        bytes.append(buffer, std::size_t(count));
    }
    file.bytes = bytes;
    // An empty file (made with touch) holds no settings and loses nothing when written.
    if (bytes.empty()) {
        file.entries = vs::Dictionary {};
        return file;
    }
    auto value = vs::readPropertyList(bytes, VSPreferencesLimits);
    if (!value.ok()) {
        file.problem = settingsFileProblem(value.error());
        return file;
    }
    if (!value.value().dictionary()) {
        file.problem = notSettings;
        return file;
    }
    file.entries = *value.value().dictionary();
    return file;
}

bool fileHolds(SettingsFile const& file, char const* key)
{
    return file.entries && file.entries->count(key);
}

// Writes bytes to a new file beside path and renames it over path, so a reader sees the old file or
// the new one, never a part; the new file keeps the old one's permissions.
bool replaceFile(std::string const& path, std::string const& bytes, std::optional<mode_t> mode)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::string name = std::filesystem::path(path).filename().string();
    std::string temporary = folder + "/." + name + ".XXXXXX";
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        report(folder + ": " + std::strerror(errno));
        return false;
    }
    auto fail = [&](std::string const& what) {
        report(what + ": " + std::strerror(errno));
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return false;
    };
    if (!mode)
        mode = underUmask(0666);
    if (::fchmod(descriptor, *mode) != 0)
        return fail(temporary);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return fail(temporary);
        written += std::size_t(count);
    }
    if (::fsync(descriptor) != 0)
        return fail(temporary);
    if (::close(descriptor) != 0) {
        report(temporary + ": " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        report(path + ": " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Sets (or, for a null value, removes) entries of the settings file and keeps everything else in it.
int changeSettings(vs::Dictionary const& changes)
{
    SettingsFile file = readSettingsFile();
    if (file.path.empty()) {
        report("no home folder (HOME or XDG_DATA_HOME) to keep settings in");
        return 1;
    }
    if (!file.problem.empty()) {
        report(file.path + ": " + file.problem + "; left as it is");
        return 1;
    }
    bool onlyRemovals = true;
    for (auto const& change : changes)
        onlyRemovals = onlyRemovals && change.second.isNull();
    if (!file.exists && onlyRemovals)
        return 0;

    // A settings file kept elsewhere and linked to (dotfiles) stays where it is: write beside its target.
    std::string target = file.path;
    std::error_code error;
    if (std::filesystem::is_symlink(file.path, error)) {
        auto resolved = std::filesystem::canonical(file.path, error);
        if (error) {
            report(file.path + ": " + error.message());
            return 1;
        }
        target = resolved.string();
    }

    std::string before = file.bytes && !file.bytes->empty()
        ? *file.bytes
        : vs::propertyListBytes(vs::Value(vs::Dictionary {}), vs::PropertyListFormat::Xml).value_or("");
    auto after = vs::propertyListBytesByChangingEntries(before, changes);
    if (!after) {
        report(file.path + ": could not be written as a property list; left as it is");
        return 1;
    }
    if (file.bytes && *after == *file.bytes)
        return 0;

    std::optional<mode_t> mode;
    if (file.exists) {
        struct stat status {};
        if (::stat(target.c_str(), &status) == 0)
            mode = status.st_mode & 07777;
    } else {
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
        if (error) {
            report(std::filesystem::path(target).parent_path().string() + ": " + error.message());
            return 1;
        }
    }
    return replaceFile(target, *after, mode) ? 0 : 1;
}

void printList(Text& out, SettingsFile const& file, vs::Dictionary const& current, vs::Dictionary const& defaults)
{
    if (file.path.empty())
        out << "Settings file: none (no home folder), the defaults apply\n";
    else if (!file.exists)
        out << "Settings file: " << file.path << " (none yet)\n";
    else if (!file.problem.empty())
        out << "Settings file: " << file.path << " (" << file.problem << ": the defaults apply)\n";
    else
        out << "Settings file: " << file.path << "\n";

    struct Row {
        std::string name, value, fallback, source, key;
    };
    std::vector<Row> rows { { "NAME", "VALUE", "DEFAULT", "FROM", "KEY" } };
    for (auto const& setting : settings()) {
        auto const* value = vs::find(current, setting.key);
        auto const* fallback = vs::find(defaults, setting.key);
        rows.push_back({ setting.name ? setting.name : "-", value ? settingText(setting, *value) : "",
            fallback ? settingText(setting, *fallback) : "", fileHolds(file, setting.key) ? "file" : "default", setting.key });
    }
    std::size_t widths[4] {};
    for (auto const& row : rows) {
        std::string const* cells[] = { &row.name, &row.value, &row.fallback, &row.source };
        for (std::size_t index = 0; index < 4; ++index)
            widths[index] = std::max(widths[index], cells[index]->size());
    }
    for (auto const& row : rows) {
        std::string const* cells[] = { &row.name, &row.value, &row.fallback, &row.source };
        for (std::size_t index = 0; index < 4; ++index)
            out << *cells[index] << std::string(widths[index] - cells[index]->size() + 2, ' ');
        out << row.key << "\n";
    }

    if (!file.entries)
        return;
    std::size_t others = 0;
    for (auto const& entry : *file.entries)
        others += settingNamed(entry.first) || entry.first == preferencesVersion ? 0 : 1;
    auto const* version = vs::find(*file.entries, preferencesVersion);
    if (version)
        out << "Preferences Version: " << displayText(*version) << "\n";
    if (others) {
        bool ignored = version && version->string() && *version->string() == "1.0";
        out << others << (others == 1 ? " other entry" : " other entries") << " in the file, kept when writing"
            << (ignored ? " (the previews ignore them: Preferences Version is 1.0)" : "") << "\n";
    }
}

std::string listJSON(SettingsFile const& file, vs::Dictionary const& current, vs::Dictionary const& defaults)
{
    vs::OrderedObject object;
    object.emplace_back("file", file.path.empty() ? vs::Value() : vs::Value(file.path));
    object.emplace_back("exists", vs::Value(file.exists));
    object.emplace_back("problem", file.problem.empty() ? vs::Value() : vs::Value(file.problem));
    std::string settingsText = "[";
    for (auto const& setting : settings()) {
        vs::OrderedObject row;
        row.emplace_back("key", vs::Value(setting.key));
        row.emplace_back("name", setting.name ? vs::Value(setting.name) : vs::Value());
        auto const* value = vs::find(current, setting.key);
        auto const* fallback = vs::find(defaults, setting.key);
        row.emplace_back("value", value ? *value : vs::Value());
        row.emplace_back("default", fallback ? *fallback : vs::Value());
        row.emplace_back("source", vs::Value(fileHolds(file, setting.key) ? "file" : "default"));
        settingsText += (settingsText.size() > 1 ? ", " : "") + vs::jsonFromObject(row);
    }
    settingsText += "]";
    // appendJSON has no raw member, so the settings array is spliced in at the end.
    std::string text = vs::jsonFromObject(object);
    text.pop_back();
    return text + ", \"settings\": " + settingsText + "}";
}

void settingsUsage(std::FILE* stream)
{
    Text out;
    out << "usage: vistrel settings [--json]            every setting: value, default, where it comes from\n"
           "       vistrel settings KEY [--json]        one value\n"
           "       vistrel settings KEY VALUE           set one\n"
           "       vistrel settings --reset [KEY]       back to the default (one key, or all of them)\n"
           "KEY is a name below or the key as stored in the file:\n";
    for (auto const& setting : settings()) {
        if (setting.name)
            out << "  " << setting.name << std::string(22 - std::strlen(setting.name), ' ') << whatItTakes(setting.kind)
                << "\n";
    }
    writeOutput(out.value, stream);
}

}

int runSettings(Arguments const& arguments)
{
    bool json = false;
    bool reset = false;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (auto const& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--json") {
            json = true;
        } else if (!optionsEnded && argument == "--reset") {
            reset = true;
        } else if (!optionsEnded && (argument == "-h" || argument == "--help")) {
            settingsUsage(stdout);
            return 0;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-' && words.empty()) {
            // After the KEY a leading '-' is a value (a negative number), checked as one.
            report("settings: unknown option " + argument);
            settingsUsage(stderr);
            return 2;
        } else {
            words.push_back(argument);
        }
    }
    if (words.size() > (reset ? 1u : 2u) || (json && (reset || words.size() == 2))) {
        report("settings: too many arguments");
        settingsUsage(stderr);
        return 2;
    }
    Setting const* setting = nullptr;
    if (!words.empty()) {
        setting = settingNamed(words[0]);
        if (!setting) {
            report("settings: no setting named '" + words[0] + "' (vistrel settings --help lists them)");
            return 2;
        }
    }

    if (reset) {
        vs::Dictionary changes;
        for (auto const& each : settings()) {
            if (!setting || &each == setting)
                changes[each.key] = vs::Value();
        }
        return changeSettings(changes);
    }
    if (words.size() == 2) {
        auto value = parsedValue(*setting, words[1]);
        if (!value) {
            report("settings: " + displayName(*setting) + " takes " + whatItTakes(setting->kind) + ", not '" + words[1] + "'");
            return 2;
        }
        vs::Dictionary changes;
        changes[setting->key] = *value;
        return changeSettings(changes);
    }

    SettingsFile file = readSettingsFile();
    if (!file.problem.empty())
        report(file.path + ": " + file.problem + "; the defaults apply");
    // The file is read once more only when it is one: a FIFO there would block the reading.
    vs::Dictionary current = file.problem.empty() ? VSUserDefaults() : VSDefaults();
    vs::Dictionary defaults = VSDefaults();
    if (setting) {
        auto const* value = vs::find(current, setting->key);
        writeOutput((json ? vs::jsonFromValue(value ? *value : vs::Value()) : value ? settingText(*setting, *value) : "") + "\n");
        return 0;
    }
    if (json) {
        writeOutput(listJSON(file, current, defaults) + "\n");
    } else {
        Text list;
        printList(list, file, current, defaults);
        writeOutput(list.value);
    }
    return 0;
}

}
