// The in-library side of PDF rendering: runs the engine beside this library over the open file.
#include "platform/graphics/Pdf.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/WarmEngines.h"

#include "platform/core/Budget.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vs {

namespace {

std::string const& enginePath()
{
    static std::string const path = engineBesideLibrary(VISTREL_PDF_ENGINE_NAME);
    return path;
}

thread_local PDFPagesRequest* t_pagesRequest = nullptr;

struct Rendered {
    BitmapPtr bitmap;
    double pageWidth { 0 }, pageHeight { 0 };
    std::optional<PDFPages> pages;
};

struct StripPage {
    double pageWidth { 0 }, pageHeight { 0 };
    int pixelsWide { 0 }, pixelsHigh { 0 };
    std::size_t pixelsAt { 0 };
};

// The pages part of an answer, from `at` to its end: whole, within the limits, or nothing.
struct PagesAnswer {
    int count { 0 };
    std::vector<Size> sizes;
    std::vector<PDFFont> fonts;
    std::vector<StripPage> strip;
};

std::optional<std::string_view> headerLine(std::string const& output, std::size_t& at)
{
    auto newline = output.find('\n', at);
    if (newline == std::string::npos || newline - at > 200)
        return std::nullopt;
    std::string_view line(output.data() + at, newline - at);
    at = newline + 1;
    return line;
}

std::optional<PagesAnswer> pagesAnswer(std::string const& output, std::size_t at, int stripPages, RenderBox stripBox)
{
    auto line = headerLine(output, at);
    PagesAnswer answer;
    int listed = 0;
    if (!line || std::sscanf(std::string(*line).c_str(), "VSPAGES %d %d", &answer.count, &listed) != 2 || answer.count < 1
        || listed < 0 || listed > std::min(answer.count, maximumListedPages))
        return std::nullopt;
    answer.sizes.reserve(std::size_t(listed));
    for (int page = 0; page < listed; ++page) {
        double width = 0, height = 0;
        line = headerLine(output, at);
        if (!line || std::sscanf(std::string(*line).c_str(), "%lg %lg", &width, &height) != 2 || !(width >= 0) || !(height >= 0)
            || !std::isfinite(width) || !std::isfinite(height))
            return std::nullopt;
        answer.sizes.push_back(Size { float(width), float(height) });
    }
    int fonts = 0;
    line = headerLine(output, at);
    if (!line || std::sscanf(std::string(*line).c_str(), "VSFONTS %d", &fonts) != 1 || fonts < 0 || fonts > maximumListedFonts)
        return std::nullopt;
    for (int font = 0; font < fonts; ++font) {
        line = headerLine(output, at);
        if (!line || line->size() < 3 || (line->front() != '0' && line->front() != '1') || (*line)[1] != ' '
            || line->size() - 2 > maximumFontNameBytes)
            return std::nullopt;
        answer.fonts.push_back(PDFFont { std::string(line->substr(2)), line->front() == '1' });
    }
    int const drawn = std::min({ answer.count, stripPages, maximumStripPages });
    for (int page = 0; page < drawn; ++page) {
        StripPage strip;
        line = headerLine(output, at);
        if (!line
            || std::sscanf(std::string(*line).c_str(), "VSPAGE %lg %lg %d %d", &strip.pageWidth, &strip.pageHeight, &strip.pixelsWide,
                   &strip.pixelsHigh)
                != 4
            || strip.pixelsWide < 0 || strip.pixelsHigh < 0)
            return std::nullopt;
        if (strip.pixelsWide > 0 || strip.pixelsHigh > 0) {
            // Each page within the strip's own box.
            auto [boxWide, boxHigh] = renderPixelSize(stripBox.width, stripBox.height, stripBox);
            if (strip.pixelsWide < 1 || strip.pixelsHigh < 1 || strip.pixelsWide > boxWide + 1 || strip.pixelsHigh > boxHigh + 1
                || !(strip.pageWidth >= 1) || !(strip.pageHeight >= 1))
                return std::nullopt;
            std::size_t bytes = std::size_t(strip.pixelsWide) * std::size_t(strip.pixelsHigh) * 4;
            if (bytes > output.size() - at)
                return std::nullopt;
            strip.pixelsAt = at;
            at += bytes;
        }
        answer.strip.push_back(strip);
    }
    if (at != output.size())
        return std::nullopt;
    return answer;
}

// The engine's answer: a header line with the page's size and the pixels', then the pixels.
struct Answer {
    double pageWidth { 0 }, pageHeight { 0 };
    int pixelsWide { 0 }, pixelsHigh { 0 };
    std::size_t pixelsAt { 0 };
};

// The answer when it is whole and within the limits; nothing otherwise.
std::optional<Answer> wholeAnswer(std::string const& output, bool withPages, std::optional<PagesAnswer>* pages = nullptr,
    int stripPages = 0, RenderBox stripBox = {})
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
        || output.size() - answer.pixelsAt < std::size_t(answer.pixelsWide) * std::size_t(answer.pixelsHigh) * 4)
        return std::nullopt;
    std::size_t const pixelsEnd = answer.pixelsAt + std::size_t(answer.pixelsWide) * std::size_t(answer.pixelsHigh) * 4;
    if (!withPages)
        return output.size() == pixelsEnd ? std::optional<Answer>(answer) : std::nullopt;
    auto found = pagesAnswer(output, pixelsEnd, stripPages, stripBox);
    if (!found)
        return std::nullopt;
    if (pages)
        *pages = std::move(found);
    return answer;
}

std::optional<Rendered> renderWithEngine(std::string const& path, RenderBox box, PDFPagesRequest const* pagesRequest,
    int stripPages, RenderBox stripBox)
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
    bool const withPages = pagesRequest != nullptr;
    std::size_t stripRoom = 0;
    if (withPages) {
        auto [stripWidth, stripHeight, stripScale] = pdfEngineArguments(stripBox);
        (void)stripScale; // the strip is drawn at the picture's scale
        run.arguments.insert(run.arguments.end(), { std::to_string(stripPages), stripWidth, stripHeight });
        // The sizes' lines, and each strip page's header and at most the strip box's pixels.
        auto [boxWide, boxHigh] = renderPixelSize(stripBox.width, stripBox.height, stripBox);
        stripRoom = std::size_t(maximumListedPages) * 64 + 64
            + std::size_t(stripPages) * (std::size_t(boxWide + 1) * std::size_t(boxHigh + 1) * 4 + 128);
    }
    run.environment = engineEnvironment();
    run.inputDescriptor = file.get();
    run.inputIsDescriptor = true;
    run.deadline = requestDeadline();
    std::size_t const headerRoom = 256;
    run.maximumOutput = std::size_t(maximumRenderPixels) * 4 + headerRoom + stripRoom;
    if (box.width > 0 && box.height > 0) {
        // The page fitted into the box takes at most the box's own pixels.
        auto [boxWide, boxHigh] = renderPixelSize(box.width, box.height, box);
        // Not the strip's room: most documents have one page, and a strip's pages are small beside it.
        run.expectedOutput = std::size_t(boxWide) * std::size_t(boxHigh) * 4 + headerRoom;
        // The answer and the picture made of it; the picture's TIFF or PNG takes the answer's place.
        run.heapToPrefault = 2 * run.expectedOutput + (std::size_t(512) << 10);
    }
    // The heap mapped for the answer is ours while the engine runs: it is not the engine's to take.
    // So is the room for the strip's pages and the pictures made of them.
    run.memoryLimit = childMemoryLimit(run.heapToPrefault + 2 * stripRoom);
    run.answerIsWhole = [withPages, stripPages, stripBox](std::string const& output) {
        return wholeAnswer(output, withPages, nullptr, stripPages, stripBox).has_value();
    };
    std::optional<std::string> output;
    // In a batch, the engine kept running draws it; else the host may have started this very
    // drawing while we were being loaded.
    WarmDrawing warm = drawWithWarmPdfEngine(run.arguments, file.get(), run.deadline, run.memoryLimit, run.maximumOutput);
    if (warm.answered) {
        output = std::move(warm.bytes);
    } else {
        auto child = takeEngineStartedAhead(run);
        if (!child)
            child = startChild(run);
        output = child ? collectChild(*child, run) : std::nullopt;
    }
    std::optional<PagesAnswer> pages;
    auto answer = output ? wholeAnswer(*output, withPages, &pages, stripPages, stripBox) : std::nullopt;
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
    if (pages) {
        PDFPages found;
        found.count = pages->count;
        found.sizes = std::move(pages->sizes);
        found.fonts = std::move(pages->fonts);
        for (auto const& strip : pages->strip) {
            ImagePtr picture;
            if (strip.pixelsWide > 0) {
                if (auto pixels = transparentBitmap(strip.pixelsWide, strip.pixelsHigh)) {
                    std::memcpy(pixels->pixels.data(), output->data() + strip.pixelsAt, pixels->pixels.size() * 4);
                    picture = Image::withBitmap(std::move(pixels));
                }
                // Its size in points: the page fitted into the strip's box, as drawn.
                if (picture) {
                    double const scale = stripBox.scale > 0 ? stripBox.scale : 1.0;
                    picture->setSize(Size { float(strip.pixelsWide / scale), float(strip.pixelsHigh / scale) });
                }
            }
            found.pictures.push_back(std::move(picture));
        }
        rendered.pages = std::move(found);
    }
    return rendered;
}

}

bool pdfEngineAvailable()
{
    return !enginePath().empty();
}

PDFPagesRequest::PDFPagesRequest(int stripPages, RenderBox stripBox)
    : m_stripPages(std::clamp(stripPages, 0, maximumStripPages))
    , m_stripBox(stripBox)
{
    t_pagesRequest = this;
}

PDFPagesRequest::~PDFPagesRequest()
{
    if (t_pagesRequest == this)
        t_pagesRequest = nullptr;
}

ImagePtr imageOfPDFFile(std::string const& path, RenderBox box)
{
    // The first document drawn in a pages request answers for its pages; the strip is drawn at the
    // picture's own scale, that of the screen it is shown on.
    PDFPagesRequest* request = t_pagesRequest && !t_pagesRequest->m_pages ? t_pagesRequest : nullptr;
    RenderBox stripBox = request ? request->m_stripBox : RenderBox {};
    stripBox.scale = box.scale;
    bool const drawsStrip = request && request->m_stripPages > 0 && stripBox.width > 0 && stripBox.height > 0;
    auto rendered = renderWithEngine(path, box, request, drawsStrip ? request->m_stripPages : 0, stripBox);
    if (rendered && request)
        request->m_pages = std::move(rendered->pages);
    if (!rendered)
        return nullptr;
    ImagePtr image = Image::withBitmap(std::move(rendered->bitmap));
    if (!image)
        return nullptr;
    image->setSize(Size { float(rendered->pageWidth), float(rendered->pageHeight) });
    // Drawn again, from the file, when it is shown at another size.
    image->setVectorRenderer([path](int pixelsWide, int pixelsHigh) -> BitmapPtr {
        auto again = renderWithEngine(path, RenderBox { float(pixelsWide), float(pixelsHigh), 1.0 }, nullptr, 0, {});
        return again ? std::move(again->bitmap) : nullptr;
    });
    return image;
}

}
