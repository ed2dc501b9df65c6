// The in-library side of PDF rendering: runs the engine beside this library over the open file.
#include "platform/graphics/Pdf.h"

#include "platform/graphics/Bitmap.h"

#include "platform/core/Budget.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/FileSystem.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vs {

namespace {

std::string const& enginePath()
{
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        Dl_info info {};
        if (!dladdr(reinterpret_cast<void*>(&enginePath), &info) || !info.dli_fname)
            return;
        std::string folder = info.dli_fname;
        auto slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
        std::string candidate = folder + "/" VISTREL_PDF_ENGINE_NAME;
        if (::access(candidate.c_str(), X_OK) == 0)
            path = candidate;
    });
    return path;
}

struct Rendered {
    BitmapPtr bitmap;
    double pageWidth { 0 }, pageHeight { 0 };
};

// The engine's answer: a header line with the page's size and the pixels', then the pixels.
struct Answer {
    double pageWidth { 0 }, pageHeight { 0 };
    int pixelsWide { 0 }, pixelsHigh { 0 };
    std::size_t pixelsAt { 0 };
};

// The answer when it is whole and within the limits; nothing otherwise.
std::optional<Answer> wholeAnswer(std::string const& output)
{
    auto newline = output.find('\n');
    if (newline == std::string::npos || newline > 200)
        return std::nullopt;
    Answer answer;
    std::string header = output.substr(0, newline + 1);
    if (std::sscanf(header.c_str(), "VSPDF1 %lg %lg %d %d", &answer.pageWidth, &answer.pageHeight, &answer.pixelsWide, &answer.pixelsHigh) != 4)
        return std::nullopt;
    answer.pixelsAt = newline + 1;
    if (!(answer.pageWidth > 0) || !(answer.pageHeight > 0) || answer.pixelsWide < 1 || answer.pixelsHigh < 1
        || double(answer.pixelsWide) * answer.pixelsHigh > maximumRenderPixels
        || output.size() - answer.pixelsAt != std::size_t(answer.pixelsWide) * std::size_t(answer.pixelsHigh) * 4)
        return std::nullopt;
    return answer;
}

std::optional<Rendered> renderWithEngine(std::string const& path, RenderBox box)
{
    std::string const& engine = enginePath();
    if (engine.empty())
        return std::nullopt;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    auto [width, height, scale] = pdfEngineArguments(box);
    ChildRun run;
    run.program = engine;
    run.arguments = { engine, width, height, scale };
    run.environment = engineEnvironment();
    run.inputDescriptor = file.get();
    run.inputIsDescriptor = true;
    run.deadline = requestDeadline();
    std::size_t const headerRoom = 256;
    run.maximumOutput = std::size_t(maximumRenderPixels) * 4 + headerRoom;
    if (box.width > 0 && box.height > 0) {
        // The page fitted into the box takes at most the box's own pixels.
        auto [boxWide, boxHigh] = renderPixelSize(box.width, box.height, box);
        run.expectedOutput = std::size_t(boxWide) * std::size_t(boxHigh) * 4 + headerRoom;
        // The answer and the picture made of it; the picture's TIFF or PNG takes the answer's place.
        run.heapToPrefault = 2 * run.expectedOutput + (std::size_t(512) << 10);
    }
    // The heap mapped for the answer is ours while the engine runs: it is not the engine's to take.
    run.memoryLimit = childMemoryLimit(run.heapToPrefault);
    run.answerIsWhole = [](std::string const& output) { return wholeAnswer(output).has_value(); };
    // The host may have started this very drawing while we were being loaded.
    auto child = takeEngineStartedAhead(run);
    if (!child)
        child = startChild(run);
    auto output = child ? collectChild(*child, run) : std::nullopt;
    auto answer = output ? wholeAnswer(*output) : std::nullopt;
    if (!answer)
        return std::nullopt;
    Rendered rendered;
    rendered.pageWidth = answer->pageWidth;
    rendered.pageHeight = answer->pageHeight;
    // The engine writes premultiplied ARGB words in this machine's byte order, rows without gaps.
    auto bitmap = transparentBitmap(answer->pixelsWide, answer->pixelsHigh);
    if (!bitmap)
        return std::nullopt;
    std::memcpy(bitmap->pixels.data(), output->data() + answer->pixelsAt, bitmap->pixels.size() * 4);
    rendered.bitmap = std::move(bitmap);
    return rendered;
}

}

bool pdfEngineAvailable()
{
    return !enginePath().empty();
}

ImagePtr imageOfPDFFile(std::string const& path, RenderBox box)
{
    auto rendered = renderWithEngine(path, box);
    if (!rendered)
        return nullptr;
    ImagePtr image = Image::withBitmap(std::move(rendered->bitmap));
    if (!image)
        return nullptr;
    image->setSize(Size { float(rendered->pageWidth), float(rendered->pageHeight) });
    // Drawn again, from the file, when it is shown at another size.
    image->setVectorRenderer([path](int pixelsWide, int pixelsHigh) -> BitmapPtr {
        auto again = renderWithEngine(path, RenderBox { float(pixelsWide), float(pixelsHigh), 1.0 });
        return again ? std::move(again->bitmap) : nullptr;
    });
    return image;
}

}
