// vistrel preview FILE... [-o DIR] [--screen WxH] [--scale N] [-c TYPE] [--single-file]
#include "BundleLoader.h"
#include "Commands.h"
#include "PreviewWriter.h"

#include "platform/core/Screen.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>

namespace host {

namespace {

bool parseScreenSize(std::string const& text, float& width, float& height)
{
    auto x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    int w = 0, h = 0;
    auto first = std::from_chars(text.data(), text.data() + x, w);
    auto second = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
    if (first.ec != std::errc {} || first.ptr != text.data() + x || second.ec != std::errc {}
        || second.ptr != text.data() + text.size() || w <= 0 || h <= 0 || w > 100000 || h > 100000)
        return false;
    width = float(w);
    height = float(h);
    return true;
}

// Device pixels per point: 1, 2 or 3.
std::optional<int> parseScale(std::string const& text)
{
    if (text == "1" || text == "2" || text == "3")
        return text[0] - '0';
    return std::nullopt;
}

}

int runPreview(Arguments const& arguments)
{
    // A HiDPI desktop says its scale in GDK_SCALE; --scale overrides it.
    if (char const* desktop = std::getenv("GDK_SCALE")) {
        if (auto scale = parseScale(desktop))
            vs::setMainScreenBackingScaleFactor(*scale);
    }
    std::vector<std::string> files;
    std::string outputFolder = ".";
    std::optional<std::string> forcedType;
    bool singleFile = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string const& argument = arguments[index];
        bool hasValue = index + 1 < arguments.size();
        if (argument == "-o" || argument == "--output") {
            if (!hasValue) {
                report("-o needs a folder");
                return 2;
            }
            outputFolder = arguments[++index];
        } else if (argument == "--screen") {
            float width = 0, height = 0;
            if (!hasValue || !parseScreenSize(arguments[index + 1], width, height)) {
                report("--screen needs a size such as 1440x900");
                return 2;
            }
            ++index;
            vs::setMainScreenSize(width, height);
        } else if (argument == "--scale") {
            auto scale = hasValue ? parseScale(arguments[index + 1]) : std::nullopt;
            if (!scale) {
                report("--scale needs 1, 2 or 3 (device pixels per point)");
                return 2;
            }
            ++index;
            vs::setMainScreenBackingScaleFactor(*scale);
        } else if (argument == "-c") {
            if (!hasValue) {
                report("-c needs a content type");
                return 2;
            }
            forcedType = arguments[++index];
        } else if (argument == "--single-file") {
            singleFile = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            report("unknown option " + argument);
            return 2;
        } else {
            files.push_back(pathFromArgument(argument));
        }
    }
    if (files.empty()) {
        report("preview needs at least one FILE");
        return 2;
    }

    int status = 0;
    std::map<std::string, std::unique_ptr<Generator>> generators;
    for (auto const& path : files) {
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
        bool written = singleFile ? writeSingleFilePreview(request, *generator->bundle(), path, outputFolder, writtenOrError)
                                  : writePreviewFolder(request, *generator->bundle(), path, outputFolder, writtenOrError);
        if (!written) {
            report(path + ": " + writtenOrError);
            status = 1;
            continue;
        }
        std::cout << writtenOrError << (singleFile ? "" : "/Preview.html") << std::endl;
    }
    return status;
}

}
