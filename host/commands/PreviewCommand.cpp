// vistrel preview FILE... [-o DIR] [--screen WxH] [--scale N] [-c TYPE] [--single-file]
#include "host/shared/BundleLoader.h"
#include "host/commands/Commands.h"
#include "host/commands/Thumbnail.h"
#include "host/shared/Terminal.h"
#include "host/shared/ContentTypes.h"
#include "host/shared/Files.h"
#include "host/shared/Options.h"
#include "host/shared/PreviewWriter.h"
#include "DocumentInfo.h"

#include "platform/core/FileSystem.h"
#include "platform/core/Screen.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace host {

namespace {

// Larger than any screen made, and small enough that a page laid out for it stays drawable.
constexpr long maximumScreenSide = 16384;

bool parseScreenSize(std::string const& text, float& width, float& height)
{
    auto x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    auto w = integerInRange(std::string_view(text).substr(0, x), 1, maximumScreenSide);
    auto h = integerInRange(std::string_view(text).substr(x + 1), 1, maximumScreenSide);
    if (!w || !h)
        return false;
    width = float(*w);
    height = float(*h);
    return true;
}

// Device pixels per point: 1, 2 or 3.
std::optional<int> parseScale(std::string const& text)
{
    if (text == "1" || text == "2" || text == "3")
        return text[0] - '0';
    return std::nullopt;
}

// NAME.qlpreview (or NAME.html for single-file pages) for the first document of that file name,
// NAME-2.qlpreview, NAME-3.qlpreview... for the next ones in the order given, so that no two
// documents of one run share a folder or a page.
std::vector<std::string> previewNames(std::vector<std::string> const& paths, std::string const& extension)
{
    std::vector<std::string> names;
    std::set<std::string> used;
    for (auto const& path : paths) {
        std::string name = vs::lastPathComponent(path);
        std::string preview = name + extension;
        for (int count = 2; used.count(preview); ++count)
            preview = name + "-" + std::to_string(count) + extension;
        used.insert(preview);
        names.push_back(preview);
    }
    return names;
}

}

int runPreview(Arguments const& arguments)
{
    // A HiDPI desktop says its scale in GDK_SCALE; --scale overrides it.
    if (char const* desktop = std::getenv("GDK_SCALE")) {
        if (auto scale = parseScale(desktop))
            vs::setMainScreenBackingScaleFactor(*scale);
    }
    std::string error;
    auto line = parseCommandLine(arguments,
        { { "-o", "--output", "DIR" }, { nullptr, "--screen", "WxH" }, { nullptr, "--scale", "N" },
            { nullptr, "--single-file", nullptr }, { "-c", "--content-type", "TYPE" } }, error);
    if (!line) {
        report(error);
        return 2;
    }
    // Previews go to the cache unless asked otherwise, not into the job folder the command is run in.
    auto given = line->value("--output");
    std::string outputFolder;
    if (given) {
        outputFolder = *given;
    } else if (auto cache = previewsFolder()) {
        outputFolder = *cache;
    } else {
        report("preview needs HOME or XDG_CACHE_HOME to know where to write (or -o DIR)");
        return 2;
    }
    if (auto screen = line->value("--screen")) {
        float width = 0, height = 0;
        if (!parseScreenSize(*screen, width, height)) {
            report("--screen " + *screen + ": needs a size such as 1440x900, each side from 1 to " + std::to_string(maximumScreenSide));
            return 2;
        }
        vs::setMainScreenSize(width, height);
    }
    if (auto text = line->value("--scale")) {
        auto scale = parseScale(*text);
        if (!scale) {
            report("--scale " + *text + ": needs 1, 2 or 3 (device pixels per point)");
            return 2;
        }
        vs::setMainScreenBackingScaleFactor(*scale);
    }
    bool const singleFile = line->has("--single-file");
    auto forcedType = forcedContentType(*line, error);
    if (!error.empty()) {
        report(error);
        return 2;
    }
    std::vector<std::string> files;
    for (auto const& operand : line->operands)
        files.push_back(pathFromArgument(operand));
    if (files.empty()) {
        report("preview needs at least one FILE");
        return 2;
    }
    auto names = previewNames(files, singleFile ? ".html" : ".qlpreview");
    // The folder is checked once, with one line that says what to do, rather than each document
    // failing on it in turn.
    std::error_code made;
    std::filesystem::create_directories(outputFolder, made);
    std::string const problem = made                                          ? made.message()
        : ::access(outputFolder.c_str(), W_OK | X_OK) != 0 ? std::string(std::strerror(errno))
                                                           : std::string();
    if (!problem.empty()) {
        report("cannot write the preview folder in " + outputFolder + ": " + problem + " (use -o DIR)");
        return 1;
    }

    int status = 0;
    std::map<std::string, std::unique_ptr<Generator>> generators;
    for (std::size_t index = 0; index < files.size(); ++index) {
        auto const& path = files[index];
        if (!checkReadableFile(path)) {
            status = 1;
            continue;
        }
        auto contentType = resolveContentType(path, forcedType);
        if (!contentType) {
            status = 1;
            continue;
        }
        auto& generator = generators[*contentType];
        if (!generator) {
            std::string error;
            generator = Generator::forContentType(*contentType, error);
            if (!generator) {
                report(path + ": " + error);
                status = 1;
                continue;
            }
        }
        auto request = generator->preview(path, *contentType);
        std::string writtenOrError;
        bool written = singleFile
            ? writeSingleFilePreview(request, *generator->bundle(), path, outputFolder, writtenOrError, names[index])
            : writePreviewFolder(request, *generator->bundle(), path, outputFolder, writtenOrError, names[index]);
        if (!written) {
            report(path + ": " + writtenOrError);
            status = 1;
            continue;
        }
        // The page's address, percent-encoded: a terminal makes the whole of it one link that opens the
        // page, whatever spaces, umlauts or control characters its path holds.
        writeOutput(fileURIForPath(writtenOrError + (singleFile ? "" : "/Preview.html")) + "\n");
        std::fflush(stdout);
        // A page that shows nothing of the document is no preview: say why, on its own line.
        auto const* attachments = vs::find(request.properties, vs::kQLPreviewPropertyAttachmentsKey);
        bool pictureFound = attachments && attachments->dictionary() && attachments->dictionary()->count("Preview.tiff");
        if (auto warning = documentWarning(path, *contentType, std::nullopt, pictureFound))
            report(path + ": " + *warning);
    }
    return status;
}

}
