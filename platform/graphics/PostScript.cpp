// Ghostscript as a child process. The document is untrusted PostScript, a program: gs runs it under
// -dSAFER (no file access beyond its own resources), with no file name of ours, its messages going
// nowhere, and it is killed when it runs past the deadline or writes more than a picture can be.
#include "platform/graphics/PostScript.h"

#include "platform/core/Budget.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/ChildProcess.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/Png.h"
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vs {

namespace {

constexpr std::size_t maximumOutputBytes = 256u << 20;
constexpr std::size_t headerSearchBytes = 65536;

// What gs reads: either bytes in memory or a stretch of an open file.
struct Input {
    std::string const* bytes { nullptr };
    int descriptor { -1 };
    std::uint64_t offset { 0 };
    std::uint64_t length { 0 };
};

class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder()
    {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/vistrel-gs-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    PrivateTemporaryFolder(PrivateTemporaryFolder const&) = delete;
    PrivateTemporaryFolder& operator=(PrivateTemporaryFolder const&) = delete;
    ~PrivateTemporaryFolder()
    {
        if (m_path.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

std::uint32_t littleEndian32(std::string const& bytes, std::size_t at)
{
    auto byte = [&](std::size_t index) { return std::uint32_t(static_cast<unsigned char>(bytes[at + index])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

bool isDOSEPSHeader(std::string const& head)
{
    return head.size() >= 30 && static_cast<unsigned char>(head[0]) == 0xC5 && static_cast<unsigned char>(head[1]) == 0xD0
        && static_cast<unsigned char>(head[2]) == 0xD3 && static_cast<unsigned char>(head[3]) == 0xC6;
}

std::string interpreterPath(PostScriptOptions const& options)
{
    if (!options.interpreter.empty())
        return options.interpreter;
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

// Runs gs over the input, returning its PNG output, or nothing.
std::optional<std::string> runInterpreter(Input const& input, double resolutionX, double resolutionY, PostScriptOptions const& options)
{
    std::string gs = interpreterPath(options);
    if (gs.empty())
        return std::nullopt;
    char resolutionText[64];
    std::snprintf(resolutionText, sizeof resolutionText, "-r%.6fx%.6f", resolutionX, resolutionY);
    ChildRun run;
    run.program = gs;
    run.arguments = { gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dNOINTERPOLATE", "-dEPSCrop", "-dLastPage=1",
        "-sDEVICE=pngalpha", resolutionText, "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sstdout=%stderr", "-sOutputFile=-", "-_" };
    // The document comes on standard input: "-_" reads it as a file, in blocks ("-" reads it as an
    // interactive stream and is several times slower on large documents).
    // -dSAFER still lets a job read, write and delete files in the temporary folder; give gs one
    // of its own, empty and removed afterwards, so that a document cannot reach anyone's files.
    PrivateTemporaryFolder temporary;
    if (temporary.path().empty())
        return std::nullopt;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.rfind("TMPDIR=", 0) != 0 && text.rfind("TEMP=", 0) != 0 && text.rfind("TMP=", 0) != 0)
            run.environment.emplace_back(text);
    }
    run.environment.push_back("TMPDIR=" + temporary.path());
    run.inputBytes = input.bytes;
    run.inputDescriptor = input.descriptor;
    run.inputOffset = input.offset;
    run.inputLength = input.length;
    // The request's deadline, or the caller's own when that comes sooner.
    run.deadline = std::min(requestDeadline(), std::chrono::steady_clock::now() + options.deadline);
    run.memoryLimit = childMemoryLimit();
    run.maximumOutput = maximumOutputBytes;
    auto output = runChild(run);
    if (!output || output->empty())
        return std::nullopt;
    return output;
}

// What gs renders from: the PostScript text in memory or a stretch of a file it reopens.
struct Source {
    std::shared_ptr<std::string const> bytes;
    std::string path;
    std::uint64_t offset { 0 };
    std::uint64_t length { 0 };
};

// gs cannot set up its halftone screens below about 2 dpi (a rangecheck in setscreen); a giant
// page shown small is drawn at this resolution and then scaled down.
constexpr double minimumResolution = 4;

// The image at pixelsWide x pixelsHigh, scaled when the resolution floor (or gs's rounding) gave
// another size.
ImagePtr withPixelSize(ImagePtr image, int pixelsWide, int pixelsHigh)
{
    if (!image || pixelsWide <= 0 || (image->pixelsWide() == pixelsWide && image->pixelsHigh() == pixelsHigh))
        return image;
    ImagePtr scaled = Image::withSize(Size { float(pixelsWide), float(pixelsHigh) });
    if (!scaled)
        return nullptr;
    scaled->draw(*image, Rect { 0, 0, float(pixelsWide), float(pixelsHigh) }, Rect { 0, 0, image->size().width, image->size().height },
        CompositingOperation::Copy, 1.0f);
    return scaled;
}

ImagePtr runAtResolution(Source const& source, double resolutionX, double resolutionY, PostScriptOptions const& options)
{
    resolutionX = std::max(resolutionX, minimumResolution);
    resolutionY = std::max(resolutionY, minimumResolution);
    Input input;
    Descriptor file;
    if (source.bytes) {
        input = Input { source.bytes.get(), -1, 0, source.bytes->size() };
    } else {
        file.reset(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat status {};
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return nullptr;
        input = Input { nullptr, file.get(), source.offset, source.length };
    }
    auto png = runInterpreter(input, resolutionX, resolutionY, options);
    if (!png)
        return nullptr;
    auto decoded = png::decode(Bytes(reinterpret_cast<std::uint8_t const*>(png->data()), png->size()));
    if (!decoded.ok())
        return nullptr;
    return imageFromBitmap(decoded.value());
}

ImagePtr render(Source const& source, std::string const& head, PostScriptOptions const& options, RenderBox box)
{
    auto bounds = boundingBoxOfPostScript(head);
    if (!bounds)
        return runAtResolution(source, 72, 72, options); // no size known before gs has drawn it
    double width = (*bounds)[2] - (*bounds)[0], height = (*bounds)[3] - (*bounds)[1];
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return nullptr; // gs cannot make a page of no size
    // Drawn straight at the size it is shown at: gs's resolution is that many pixels per 72 points,
    // per axis, so that both sides come out at exactly the pixels the fit asks for.
    auto [pixelsWide, pixelsHigh] = renderPixelSize(width, height, box);
    auto resolutionFor = [](int pixels, double points) { return 72.0 * (pixels - 0.01) / points; };
    ImagePtr image = withPixelSize(runAtResolution(source, resolutionFor(pixelsWide, width), resolutionFor(pixelsHigh, height), options),
        pixelsWide, pixelsHigh);
    if (!image)
        return nullptr;
    image->setSize(Size { float(width), float(height) });
    image->setVectorRenderer([source, width, height, options](int wide, int high) -> SurfacePtr {
        ImagePtr again = withPixelSize(runAtResolution(source, 72.0 * (wide - 0.01) / width, 72.0 * (high - 0.01) / height, options), wide, high);
        return again ? SurfacePtr(cairo_surface_reference(again->surface())) : nullptr;
    });
    return image;
}

}

std::optional<std::string> postScriptSectionOfDOSEPS(std::string const& bytes)
{
    if (!isDOSEPSHeader(bytes))
        return std::nullopt;
    std::uint32_t offset = littleEndian32(bytes, 4), length = littleEndian32(bytes, 8);
    if (offset > bytes.size() || length > bytes.size() - offset)
        return std::nullopt;
    return bytes.substr(offset, length);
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

ImagePtr imageOfPostScriptData(std::string const& bytes, PostScriptOptions const& options, RenderBox box)
{
    Source source;
    if (auto dos = postScriptSectionOfDOSEPS(bytes))
        source.bytes = std::make_shared<std::string const>(std::move(*dos));
    else if (isDOSEPSHeader(bytes))
        return nullptr;
    else
        source.bytes = std::make_shared<std::string const>(bytes);
    return render(source, source.bytes->substr(0, headerSearchBytes), options, box);
}

ImagePtr imageOfPostScriptFile(std::string const& path, PostScriptOptions const& options, RenderBox box)
{
    Descriptor file(openRegularFileForReading(path));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    std::uint64_t size = std::uint64_t(status.st_size);
    std::string head(std::size_t(std::min<std::uint64_t>(size, 30)), '\0');
    if (::pread(file.get(), head.data(), head.size(), 0) != ssize_t(head.size()))
        return nullptr;
    Source source { nullptr, path, 0, size };
    if (isDOSEPSHeader(head)) {
        std::uint32_t offset = littleEndian32(head, 4), length = littleEndian32(head, 8);
        if (offset > size || length > size - offset)
            return nullptr;
        source.offset = offset;
        source.length = length;
    }
    std::string text(std::size_t(std::min<std::uint64_t>(source.length, headerSearchBytes)), '\0');
    ssize_t count = ::pread(file.get(), text.data(), text.size(), off_t(source.offset));
    text.resize(count > 0 ? std::size_t(count) : 0);
    return render(source, text, options, box);
}

}
