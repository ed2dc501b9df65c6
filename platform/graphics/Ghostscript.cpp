// gs's command, shared by the PostScript module and the thumbnailer's engine started ahead.
#include "platform/graphics/Ghostscript.h"

#include "platform/core/ChildProcess.h"
#include "platform/core/DocumentTypes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vs {

namespace {

double parseNumber(std::string_view& text, bool& ok)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || !std::isfinite(value))
        ok = false;
    text.remove_prefix(std::size_t(end - text.data()));
    return value;
}

}

std::string ghostscriptPath(std::string const& given)
{
    if (!given.empty())
        return given;
    // GNOME's thumbnailer sandbox shows /usr only, and PATH may be anything there.
    if (::access("/usr/bin/gs", X_OK) == 0)
        return "/usr/bin/gs";
    char const* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        auto colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (!folder.empty() && ::access((folder + "/gs").c_str(), X_OK) == 0)
            return folder + "/gs";
    }
    return {};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> postScriptPartOfDOSEPS(std::string const& head, std::uint64_t size)
{
    auto header = readDOSEPSHeader(head);
    if (!header)
        return std::nullopt;
    std::uint64_t offset = header->postScriptOffset, length = header->postScriptLength;
    if (offset > size || length > size - offset)
        return std::nullopt;
    return std::pair { offset, length };
}

std::optional<std::array<double, 4>> boundingBoxOfPostScript(std::string const& text)
{
    // The header comments end at %%EndComments; a box given there as "(atend)" is not looked for.
    std::size_t end = std::min(text.find("%%EndComments"), text.size());
    std::size_t at = text.find("%%BoundingBox:");
    if (at == std::string::npos || at > end)
        return std::nullopt;
    std::string_view rest(text);
    rest = rest.substr(at + 14);
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    bool ok = true;
    std::array<double, 4> box {};
    for (auto& value : box)
        value = parseNumber(rest, ok);
    if (!ok)
        return std::nullopt;
    return box;
}

std::optional<PostScriptInFile> postScriptInFile(int descriptor, std::uint64_t size)
{
    std::string head(std::size_t(std::min<std::uint64_t>(size, dosEPSHeaderSize)), '\0');
    if (descriptor < 0 || ::pread(descriptor, head.data(), head.size(), 0) != ssize_t(head.size()))
        return std::nullopt;
    PostScriptInFile found { 0, size, {} };
    if (readDOSEPSHeader(head)) {
        auto part = postScriptPartOfDOSEPS(head, size);
        if (!part)
            return std::nullopt;
        std::tie(found.offset, found.length) = *part;
    }
    found.header.resize(std::size_t(std::min<std::uint64_t>(found.length, postScriptHeaderSearchBytes)));
    ssize_t count = ::pread(descriptor, found.header.data(), found.header.size(), off_t(found.offset));
    found.header.resize(count > 0 ? std::size_t(count) : 0);
    return found;
}

std::optional<PostScriptPage> postScriptPage(std::string const& header, RenderBox box)
{
    PostScriptPage page;
    auto bounds = boundingBoxOfPostScript(header);
    if (!bounds)
        return page;
    page.width = (*bounds)[2] - (*bounds)[0];
    page.height = (*bounds)[3] - (*bounds)[1];
    if (!(page.width > 0) || !(page.height > 0) || !std::isfinite(page.width) || !std::isfinite(page.height))
        return std::nullopt;
    page.resolution = ghostscriptResolution(page.width, page.height, box);
    return page;
}

GhostscriptResolution ghostscriptResolution(double width, double height, RenderBox box)
{
    GhostscriptResolution resolution;
    std::tie(resolution.pixelsWide, resolution.pixelsHigh) = renderPixelSize(width, height, box);
    resolution.x = ghostscriptResolutionFor(resolution.pixelsWide, width);
    resolution.y = ghostscriptResolutionFor(resolution.pixelsHigh, height);
    return resolution;
}

double ghostscriptResolutionFor(int pixels, double points)
{
    // A hair under the exact figure, so that gs's rounding up never adds a row or a column.
    return 72.0 * (pixels - 0.01) / points;
}

std::vector<std::string> ghostscriptArguments(std::string const& gs, double resolutionX, double resolutionY)
{
    char resolutionText[64];
    std::snprintf(resolutionText, sizeof resolutionText, "-r%.6fx%.6f", std::max(resolutionX, minimumGhostscriptResolution),
        std::max(resolutionY, minimumGhostscriptResolution));
    // The document comes on standard input: "-_" reads it as a file, in blocks ("-" reads it as an
    // interactive stream and is several times slower on large documents).
    return { gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dNOINTERPOLATE", "-dEPSCrop", "-dLastPage=1",
        "-sDEVICE=pngalpha", resolutionText, "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sstdout=%stderr", "-sOutputFile=-", "-_" };
}

std::vector<std::string> ghostscriptEnvironment(std::string const& folder)
{
    std::vector<std::string> environment = engineEnvironment();
    std::erase_if(environment, [](std::string const& entry) {
        return entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("TEMP=", 0) == 0 || entry.rfind("TMP=", 0) == 0;
    });
    environment.push_back("TMPDIR=" + folder);
    // gs's heap grows by tens of megabytes of fresh pages, each a fault at its first touch; asked
    // to, malloc marks its heap for transparent huge pages, which fault in 2 MiB at a time (a
    // fifth less time for a CMYK EPS here). The person's own malloc tunables stay; their choice of
    // huge pages wins.
    std::string const variable = "GLIBC_TUNABLES=", hugePages = "glibc.malloc.hugetlb=1";
    auto tunables = std::find_if(environment.begin(), environment.end(),
        [&](std::string const& entry) { return entry.rfind(variable, 0) == 0; });
    if (tunables == environment.end())
        environment.push_back(variable + hugePages);
    else if (tunables->find("glibc.malloc.hugetlb=") == std::string::npos)
        *tunables += (tunables->size() > variable.size() ? ":" : "") + hugePages;
    return environment;
}

}
