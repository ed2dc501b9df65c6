// vistrel preview FILE... [-o DIR] [--screen WxH] [-c TYPE]
#include "BundleLoader.h"
#include "Commands.h"
#include "Options.h"
#include "PreviewWriter.h"

#include "platform/core/FileSystem.h"
#include "platform/core/Screen.h"

#include <charconv>
#include <iostream>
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

// NAME.qlpreview for the first document of that file name, NAME-2.qlpreview, NAME-3.qlpreview... for
// the next ones in the order given, so that no two documents of one run share a folder.
std::vector<std::string> previewFolderNames(std::vector<std::string> const& paths)
{
    std::vector<std::string> names;
    std::set<std::string> used;
    for (auto const& path : paths) {
        std::string name = vs::lastPathComponent(path);
        std::string folder = name + ".qlpreview";
        for (int count = 2; used.count(folder); ++count)
            folder = name + "-" + std::to_string(count) + ".qlpreview";
        used.insert(folder);
        names.push_back(folder);
    }
    return names;
}

}

int runPreview(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments,
        { { "-o", "--output", "DIR" }, { nullptr, "--screen", "WxH" }, { "-c", "--content-type", "TYPE" } }, error);
    if (!line) {
        report(error);
        return 2;
    }
    std::string outputFolder = line->value("--output").value_or(".");
    if (auto screen = line->value("--screen")) {
        float width = 0, height = 0;
        if (!parseScreenSize(*screen, width, height)) {
            report("--screen " + *screen + ": needs a size such as 1440x900, each side from 1 to " + std::to_string(maximumScreenSide));
            return 2;
        }
        vs::setMainScreenSize(width, height);
    }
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
    auto folderNames = previewFolderNames(files);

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
        std::string folderOrError;
        if (!writePreviewFolder(request, *generator->bundle(), path, outputFolder, folderOrError, folderNames[index])) {
            report(path + ": " + folderOrError);
            status = 1;
            continue;
        }
        std::cout << folderOrError << "/Preview.html" << std::endl;
    }
    return status;
}

}
