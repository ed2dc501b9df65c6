// Ghostscript as a child process. The document is untrusted PostScript, a program: gs runs it under
// -dSAFER (no file access beyond its own resources), with no file name of ours, its messages going
// nowhere, and it is killed when it runs past the deadline or writes more than a picture can be.
#include "platform/graphics/PostScript.h"

#include "platform/graphics/WarmEngines.h"

#include "platform/core/Budget.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/Ghostscript.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/Png.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vs {

namespace {

constexpr std::size_t maximumOutputBytes = 256u << 20;

// What gs reads: either bytes in memory or a stretch of an open file, which may be all of it (gs
// then reads the file itself as its standard input).
struct Input {
    std::string const* bytes { nullptr };
    int descriptor { -1 };
    std::uint64_t offset { 0 };
    std::uint64_t length { 0 };
    bool wholeFile { false };
};

// Runs gs over the input, returning its PNG output, or nothing.
std::optional<std::string> runInterpreter(Input const& input, PostScriptPage const& page, PostScriptOptions const& options)
{
    std::string gs = ghostscriptPath(options.interpreter);
    if (gs.empty())
        return std::nullopt;
    ChildRun run;
    run.program = gs;
    run.arguments = ghostscriptArguments(gs, page);
    run.inputBytes = input.bytes;
    run.inputDescriptor = input.descriptor;
    run.inputOffset = input.offset;
    run.inputLength = input.length;
    run.inputIsDescriptor = input.wholeFile;
    // The request's deadline, or the caller's own when that comes sooner.
    run.deadline = std::min(requestDeadline(), std::chrono::steady_clock::now() + options.deadline);
    run.memoryLimit = childMemoryLimit();
    run.maximumOutput = maximumOutputBytes;
    // In a batch, the interpreter kept loaded draws it, unless only a gs of its own can answer exactly.
    // Bytes in memory (no descriptor) are never its.
    auto drawn = drawWithWarmPostScript(run.arguments, page, input.descriptor, input.offset, input.length, run.deadline, run.memoryLimit);
    if (drawn.answered)
        return drawn.bytes;
    // The host may have started this very drawing while we were being loaded.
    std::optional<StartedChild> child = takeEngineStartedAhead(run);
    std::optional<PrivateTemporaryFolder> temporary;
    if (!child) {
        temporary.emplace(ghostscriptFolderName);
        if (temporary->path().empty())
            return std::nullopt;
        run.environment = ghostscriptEnvironment(temporary->path());
        run.writableFolder = temporary->path();
        child = startChild(run);
        if (child)
            temporary->setUser(child->processID());
    }
    auto output = child ? collectChild(*child, run) : std::nullopt;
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

ImagePtr runAtResolution(Source const& source, PostScriptPage const& page, PostScriptOptions const& options)
{
    Input input;
    Descriptor file;
    if (source.bytes) {
        input = Input { source.bytes.get(), -1, 0, source.bytes->size() };
    } else {
        file.reset(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat status {};
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return nullptr;
        input = Input { nullptr, file.get(), source.offset, source.length,
            source.offset == 0 && source.length == std::uint64_t(status.st_size) };
    }
    auto png = runInterpreter(input, page, options);
    if (!png)
        return nullptr;
    auto decoded = png::decode(Bytes(reinterpret_cast<std::uint8_t const*>(png->data()), png->size()));
    if (!decoded.ok())
        return nullptr;
    return imageFromBitmap(decoded.value());
}

ImagePtr render(Source const& source, std::string const& head, PostScriptOptions const& options, RenderBox box)
{
    auto page = postScriptPage(head, box);
    if (!page)
        return nullptr;
    if (!(page->width > 0))
        return runAtResolution(source, *page, options); // no size known before gs has drawn it: at 72 dpi
    double width = page->width, height = page->height;
    // Drawn straight at the size it is shown at: gs's resolution is that many pixels per 72 points,
    // per axis, so that both sides come out at exactly the pixels the fit asks for. A giant page
    // shown small, below gs's lowest resolution, is drawn at that and then scaled down.
    auto const& resolution = page->resolution;
    ImagePtr image = withPixelSize(runAtResolution(source, *page, options), resolution.pixelsWide, resolution.pixelsHigh);
    if (!image)
        return nullptr;
    image->setSize(Size { float(width), float(height) });
    image->setVectorRenderer([source, page = *page, options](int wide, int high) -> BitmapPtr {
        PostScriptPage atSize = page;
        atSize.resolution = { ghostscriptResolutionFor(wide, page.width), ghostscriptResolutionFor(high, page.height), wide, high };
        ImagePtr again = withPixelSize(runAtResolution(source, atSize, options), wide, high);
        return again ? again->renderedBitmap() : nullptr;
    });
    return image;
}

}

std::optional<std::string> postScriptSectionOfDOSEPS(std::string const& bytes)
{
    auto part = postScriptPartOfDOSEPS(bytes, bytes.size());
    if (!part)
        return std::nullopt;
    return bytes.substr(std::size_t(part->first), std::size_t(part->second));
}

ImagePtr imageOfPostScriptData(std::string const& bytes, PostScriptOptions const& options, RenderBox box)
{
    Source source;
    if (auto dos = postScriptSectionOfDOSEPS(bytes))
        source.bytes = std::make_shared<std::string const>(std::move(*dos));
    else if (readDOSEPSHeader(bytes))
        return nullptr;
    else
        source.bytes = std::make_shared<std::string const>(bytes);
    return render(source, source.bytes->substr(0, postScriptHeaderSearchBytes), options, box);
}

ImagePtr imageOfPostScriptFile(std::string const& path, PostScriptOptions const& options, RenderBox box)
{
    Descriptor file(openRegularFileForReading(path));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    auto postScript = postScriptInFile(file.get(), std::uint64_t(status.st_size));
    if (!postScript)
        return nullptr;
    return render(Source { nullptr, path, postScript->offset, postScript->length }, postScript->header, options, box);
}

}
