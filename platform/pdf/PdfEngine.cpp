// The PDF engine (vistrel-pdf): poppler's own rasteriser (Splash) drawing the first page of the PDF
// open on standard input, written to standard output after a header line.
//   vistrel-pdf BOX_WIDTH BOX_HEIGHT SCALE [STRIP_PAGES STRIP_WIDTH STRIP_HEIGHT]
//   vistrel-pdf --serve      (a batch's warm engine: the same answers, request after request)
// The page is fitted into the box (in points; 0 0 for its natural size) and drawn at SCALE pixels
// per point. With the strip arguments the pages follow (see RenderBox.h): every page's size, and the
// first STRIP_PAGES pages drawn fitted into the strip's box, in this same run: the document is
// parsed once however many pages are drawn. It runs as a child of the library, which limits its memory and kills it at the
// request's deadline. Only poppler's core is linked, as poppler's own command-line tools do: the
// GObject wrapper and cairo would double the libraries loaded before the first byte is read.
// poppler's own messages are silenced, they are for us, not for the person who asked for a
// thumbnail.
#include "platform/core/DescriptorIO.h"
#include "platform/core/ExecutionFence.h"
#include "platform/core/Heap.h"
#include "platform/graphics/RenderBox.h"
#include "platform/graphics/WarmEngineProtocol.h"

#include <poppler/Error.h>
#include <poppler/FontInfo.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/Stream.h>
#include <poppler/goo/gfile.h>
#include <poppler/splash/SplashBitmap.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>

namespace {

void dropPopplerError(ErrorCategory, Goffset, char const*) { }

bool number(char const* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value >= 0;
}

// Where the answer goes: standard output as it is made, or, serving a batch, memory, sent whole
// once its length is known.
std::string* answerInMemory = nullptr;

bool writeAll(void const* data, std::size_t size)
{
    if (answerInMemory) {
        answerInMemory->append(static_cast<char const*>(data), size);
        return true;
    }
    return vs::writeWhole(1, data, size);
}

// Splash keeps colour (B, G, R, unused in memory) and coverage apart, the colour not premultiplied;
// the library takes premultiplied native-endian ARGB words. Each pixel becomes its word where it
// lies: a copy of the picture would be fresh memory, whose every page costs a fault.
void premultiplyRowInPlace(unsigned char* colour, unsigned char const* coverage, int width)
{
    for (int x = 0; x < width; ++x) {
        std::uint32_t alpha = coverage[x];
        auto premultiply = [alpha](std::uint32_t channel) { return (channel * alpha + 127) / 255; };
        unsigned char* pixel = colour + 4 * x;
        std::uint32_t word = alpha << 24 | premultiply(pixel[2]) << 16 | premultiply(pixel[1]) << 8 | premultiply(pixel[0]);
        std::memcpy(pixel, &word, 4);
    }
}

// Rows go out a megabyte at a time: a write per row woke the reader once per row. Splash's rows
// of this mode are the words' rows, without gaps; should they ever be padded, each goes alone.
bool writeBitmap(SplashBitmap* bitmap, int pixelsWide, int pixelsHigh)
{
    std::size_t const rowBytes = std::size_t(pixelsWide) * 4;
    bool const gapless = bitmap->getRowSize() == int(rowBytes);
    std::size_t const rowsPerWrite = gapless ? std::max<std::size_t>(1, (std::size_t(1) << 20) / rowBytes) : 1;
    auto row = [bitmap](int y) { return bitmap->getDataPtr() + std::ptrdiff_t(y) * bitmap->getRowSize(); };
    for (int first = 0; first < pixelsHigh; first += int(rowsPerWrite)) {
        int const count = std::min(int(rowsPerWrite), pixelsHigh - first);
        for (int y = first; y < first + count; ++y)
            premultiplyRowInPlace(row(y), bitmap->getAlphaPtr() + std::size_t(y) * std::size_t(pixelsWide), pixelsWide);
        if (!writeAll(row(first), std::size_t(count) * rowBytes))
            return false;
    }
    return true;
}

// The page as a viewer shows it: the box turned by the page's rotation.
std::pair<double, double> turned(PDFDoc& document, int page, double width, double height)
{
    if (document.getPageRotate(page) % 180 != 0)
        std::swap(width, height);
    return { width, height };
}

// The strip's pages are drawn for at most this long together: a quarter of a request's 20 s, so that a
// document whose every page is heavy still gives its picture and the pages drawn so far.
constexpr std::chrono::seconds stripDrawingTime { 5 };

// After the first page's picture: every page's size (its trim box, which is where an Illustrator
// artboard goes; poppler gives the crop box when there is none), then the first pages drawn for the
// strip. A page that does not draw is said so and the next one follows.
bool writePages(PDFDoc& document, SplashOutputDev& output, int stripPages, vs::RenderBox strip)
{
    int const count = document.getNumPages();
    int const listed = std::min(count, vs::maximumListedPages);
    std::string text = "VSPAGES " + std::to_string(count) + " " + std::to_string(listed) + "\n";
    char line[96];
    for (int page = 1; page <= listed; ++page) {
        Page* object = document.getPage(page);
        double width = 0, height = 0;
        if (object) {
            PDFRectangle const* trim = object->getTrimBox();
            std::tie(width, height) = turned(document, page, trim->x2 - trim->x1, trim->y2 - trim->y1);
        }
        if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0)
            width = height = 0;
        std::snprintf(line, sizeof line, "%.6g %.6g\n", width, height);
        text += line;
    }
    // The fonts the pages use, as pdffonts lists them: "VSFONTS N", then per font whether the file
    // embeds it (1 or 0) and its name, the subset's tag ("ABCDEF+") taken off.
    std::vector<std::pair<std::string, bool>> fonts;
    FontInfoScanner scanner(&document, 0);
    for (FontInfo* font : scanner.scan(count)) {
        std::string name = font->getName().value_or(std::string());
        bool const embedded = font->getEmbedded();
        delete font;
        if (name.size() > 7 && name[6] == '+')
            name.erase(0, 7);
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; }),
            name.end());
        if (name.empty() || name.size() > vs::maximumFontNameBytes || fonts.size() >= std::size_t(vs::maximumListedFonts))
            continue;
        if (std::find(fonts.begin(), fonts.end(), std::pair { name, embedded }) == fonts.end())
            fonts.emplace_back(std::move(name), embedded);
    }
    text += "VSFONTS " + std::to_string(fonts.size()) + "\n";
    for (auto const& [name, embedded] : fonts)
        text += (embedded ? "1 " : "0 ") + name + "\n";
    if (!writeAll(text.data(), text.size()))
        return false;
    // The strip comes after the picture, within the same deadline: a document whose pages are slow to
    // draw stops drawing them (they are listed without a picture) long before the picture is lost.
    auto const started = std::chrono::steady_clock::now();
    for (int page = 1; page <= std::min(count, stripPages); ++page) {
        if (std::chrono::steady_clock::now() - started > stripDrawingTime) {
            int length = std::snprintf(line, sizeof line, vs::pdfEnginePageHeaderFormat, 0.0, 0.0, 0, 0);
            if (!writeAll(line, std::size_t(length)))
                return false;
            continue;
        }
        auto [width, height] = turned(document, page, document.getPageCropWidth(page), document.getPageCropHeight(page));
        SplashBitmap* bitmap = nullptr;
        int pixelsWide = 0, pixelsHigh = 0;
        if (width >= 1 && height >= 1 && std::isfinite(width) && std::isfinite(height)) {
            std::tie(pixelsWide, pixelsHigh) = vs::renderPixelSize(width, height, strip);
            document.displayPageSlice(&output, page, 72.0 * pixelsWide / width, 72.0 * pixelsHigh / height, 0, false, true,
                false, 0, 0, pixelsWide, pixelsHigh);
            bitmap = output.getBitmap();
            if (!bitmap || bitmap->getWidth() != pixelsWide || bitmap->getHeight() != pixelsHigh || !bitmap->getAlphaPtr())
                bitmap = nullptr;
        }
        if (!bitmap)
            width = height = pixelsWide = pixelsHigh = 0;
        int length = std::snprintf(line, sizeof line, vs::pdfEnginePageHeaderFormat, width, height, pixelsWide, pixelsHigh);
        if (!writeAll(line, std::size_t(length)) || (bitmap && !writeBitmap(bitmap, pixelsWide, pixelsHigh)))
            return false;
    }
    return true;
}

// The answer for the PDF open as file: the first page's picture fitted into the box, then, when
// strip is set, every page's size and the strip's pages. False when the document gives none.
bool drawDocument(std::unique_ptr<GooFile> file, double boxWidth, double boxHeight, double scale, bool strip, int stripPages,
    double stripWidth, double stripHeight)
{
    if (!file || file->size() <= 0)
        return false;
    PDFDoc document(new FileStream(file.get(), 0, false, file->size(), Object(objNull)));
    if (!document.isOk() || document.getNumPages() < 1)
        return false;
    // The crop box, turned by the page's rotation: the page as a viewer shows it.
    double width = document.getPageCropWidth(1), height = document.getPageCropHeight(1);
    if (document.getPageRotate(1) % 180 != 0)
        std::swap(width, height);
    if (!(width >= 1) || !(height >= 1) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    auto [pixelsWide, pixelsHigh] = vs::renderPixelSize(width, height, vs::RenderBox { float(boxWidth), float(boxHeight), scale });
    // Splash's picture: four bytes of colour and one of coverage for each pixel.
    vs::prefaultHeap(std::size_t(pixelsWide) * std::size_t(pixelsHigh) * 5);

    // Without a paper colour Splash keeps the page's coverage instead of laying it over paper.
    SplashOutputDev output(splashModeXBGR8, 4, false, nullptr);
    output.setFontAntialias(true);
    output.setVectorAntialias(true);
    output.startDoc(&document);
    document.displayPageSlice(&output, 1, 72.0 * pixelsWide / width, 72.0 * pixelsHigh / height, 0, false, true, false,
        0, 0, pixelsWide, pixelsHigh);
    SplashBitmap* bitmap = output.getBitmap();
    if (!bitmap || bitmap->getWidth() != pixelsWide || bitmap->getHeight() != pixelsHigh || !bitmap->getAlphaPtr())
        return false;

    char header[128];
    int length = std::snprintf(header, sizeof header, vs::pdfEngineHeaderFormat, width, height, pixelsWide, pixelsHigh);
    if (!writeAll(header, std::size_t(length)))
        return false;
    if (!writeBitmap(bitmap, pixelsWide, pixelsHigh))
        return false;
    return !strip || writePages(document, output, stripPages, vs::RenderBox { float(stripWidth), float(stripHeight), scale });
}

// Serving a batch: request after request on standard input, each answered on standard output by a
// header and the bytes a run of its own writes. The arguments are checked as a run's are.
int serve()
{
    std::string answer;
    answerInMemory = &answer;
    vs::WarmPdfRequest request {};
    int descriptor = -1;
    while (vs::receiveWithDescriptor(0, &request, sizeof request, descriptor)) {
        answer.clear();
        bool valid = descriptor >= 0 && request.scale > 0;
        for (double value : { request.boxWidth, request.boxHeight, request.scale, request.stripPages, request.stripWidth, request.stripHeight })
            valid = valid && std::isfinite(value) && value >= 0;
        bool drawn = valid
            && drawDocument(GooFile::open(descriptor), request.boxWidth, request.boxHeight, request.scale, request.strip != 0,
                int(std::min<double>(request.stripPages, vs::maximumStripPages)), request.stripWidth, request.stripHeight);
        if (descriptor >= 0)
            ::close(descriptor);
        vs::WarmAnswer header {};
        header.outcome = drawn ? vs::WarmOutcome::Drawn : vs::WarmOutcome::DocumentFailed;
        if (!drawn)
            answer.clear();
        header.length = answer.size();
        if (!vs::writeWhole(1, &header, sizeof header) || !vs::writeWhole(1, answer.data(), answer.size()))
            return 1;
    }
    std::_Exit(0);
}

}

int main(int argc, char** argv)
{
    // No exec from here on, whatever a document makes of us.
    if (vistrel_close_execution() != 0)
        return 1;
    // Every allocation from the main heap, none given back: its pages are mapped in bulk, for the
    // document's objects first and for Splash's picture once its size is known.
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, -1);
    vs::prefaultHeap(std::size_t(1) << 20);
    setErrorCallback(dropPopplerError);
    globalParams = std::make_unique<GlobalParams>();
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
        return serve();

    double boxWidth = 0, boxHeight = 0, scale = 1, stripPagesNumber = 0, stripWidth = 0, stripHeight = 0;
    if ((argc != 4 && argc != 7) || !number(argv[1], boxWidth) || !number(argv[2], boxHeight) || !number(argv[3], scale) || !(scale > 0))
        return 2;
    if (argc == 7 && (!number(argv[4], stripPagesNumber) || !number(argv[5], stripWidth) || !number(argv[6], stripHeight)))
        return 2;
    int const stripPages = int(std::min<double>(stripPagesNumber, vs::maximumStripPages));
    // The document is the file open on standard input.
    if (!drawDocument(GooFile::open(0), boxWidth, boxHeight, scale, argc == 7, stripPages, stripWidth, stripHeight))
        return 1;
    // The answer is whole: closing the output tells the host so at once, before this process and
    // its fifty libraries are torn down. Taking poppler's tables apart first would only add to that.
    ::close(1);
    std::_Exit(0);
}
