// gs's command, shared by the PostScript module and the thumbnailer's engine started ahead.
#include "platform/graphics/Ghostscript.h"

#include "platform/graphics/GhostscriptJob.h"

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

namespace {

// The four numbers after the header comment named (e.g. "%%BoundingBox:"), when it is there and
// well formed; present says whether the comment is there at all.
std::optional<std::array<double, 4>> boxAfter(std::string const& text, std::string_view comment, bool& present)
{
    // The header comments end at %%EndComments; a box given there as "(atend)" is not looked for.
    std::size_t end = std::min(text.find("%%EndComments"), text.size());
    std::size_t at = text.find(comment);
    present = at != std::string::npos && at <= end;
    if (!present)
        return std::nullopt;
    std::string_view rest(text);
    rest = rest.substr(at + comment.size());
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    bool ok = true;
    std::array<double, 4> box {};
    for (auto& value : box)
        value = parseNumber(rest, ok);
    if (!ok)
        return std::nullopt;
    return box;
}

bool hasArea(std::array<double, 4> const& box)
{
    double width = box[2] - box[0], height = box[3] - box[1];
    return width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height);
}

}

std::optional<std::array<double, 4>> boundingBoxOfPostScript(std::string const& text)
{
    bool present = false;
    return boxAfter(text, "%%BoundingBox:", present);
}

std::optional<PictureBox> pictureBoxOfPostScript(std::string const& text)
{
    // gs's -dEPSCrop takes the high-resolution box over the other wherever it stands in the header;
    // the picture is sized by the box it is cropped to.
    bool hiResPresent = false, present = false;
    auto hiRes = boxAfter(text, "%%HiResBoundingBox:", hiResPresent);
    if (hiRes && hasArea(*hiRes))
        return PictureBox { *hiRes, false };
    auto box = boxAfter(text, "%%BoundingBox:", present);
    if (!box)
        return std::nullopt;
    return PictureBox { *box, hiResPresent };
}

bool postScriptSaysEPSF(std::string const& text)
{
    // As gs reads it: "%!PS-Adobe-" first, and "EPSF" within as many bytes as "%!PS-Adobe-X.X EPSF-X.X".
    return text.rfind("%!PS-Adobe-", 0) == 0 && std::string_view(text).substr(0, 23).find("EPSF") != std::string_view::npos;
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
    auto picture = pictureBoxOfPostScript(header);
    if (!picture)
        return page;
    page.box = picture->box;
    page.width = page.box[2] - page.box[0];
    page.height = page.box[3] - page.box[1];
    if (!hasArea(page.box))
        return std::nullopt;
    page.resolution = ghostscriptResolution(page.width, page.height, box);
    // A file gs takes for EPS it crops itself, to the same box; any other file with a box is an EPS
    // to a person all the same, and is cropped here as gs would crop it.
    if (!postScriptSaysEPSF(header))
        page.crop = GhostscriptCrop::Ours;
    else
        page.crop = picture->refusedHiRes ? GhostscriptCrop::OursInstead : GhostscriptCrop::Ghostscript;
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

std::vector<std::string> ghostscriptArguments(std::string const& gs, double resolutionX, double resolutionY, GhostscriptCrop crop,
    std::array<double, 4> const& box)
{
    char resolutionText[64];
    std::snprintf(resolutionText, sizeof resolutionText, "-r%.6fx%.6f", std::max(resolutionX, minimumGhostscriptResolution),
        std::max(resolutionY, minimumGhostscriptResolution));
    // The document comes on standard input: "-_" reads it as a file, in blocks ("-" reads it as an
    // interactive stream and is several times slower on large documents). -dEPSCrop is left out only
    // where gs would crop to a box we refused; the page is shown at the end when the document showed none.
    std::vector<std::string> arguments { gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT" };
    if (crop != GhostscriptCrop::OursInstead)
        arguments.push_back("-dEPSCrop");
    for (char const* argument : { "-dLastPage=1", "-sDEVICE=pngalpha" })
        arguments.push_back(argument);
    arguments.push_back(resolutionText);
    for (char const* argument : { "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sstdout=%stderr", "-sOutputFile=-" })
        arguments.push_back(argument);
    if (crop == GhostscriptCrop::Ours || crop == GhostscriptCrop::OursInstead) {
        arguments.push_back("-c");
        arguments.push_back(postScriptCropText(box));
    }
    arguments.push_back("-_");
    arguments.push_back("-c");
    arguments.push_back(postScriptShowPageText("0"));
    return arguments;
}

std::vector<std::string> ghostscriptArguments(std::string const& gs, PostScriptPage const& page)
{
    return ghostscriptArguments(gs, page.resolution.x, page.resolution.y, page.crop, page.box);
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
