// Document pictures: the embedded preview against rendering the whole document, in process and as
// the commands a Linux user would otherwise run; and the embedded path on a file of hundreds of
// megabytes against the same document at its own size.
//
//   build/bench/ThumbnailBench [--benchmark_filter=...]
#include "Vistrel.h"

#include "platform/graphics/ImageIO.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vs;

namespace {

std::string corpus(char const* relative) { return std::string(VISTREL_CORPUS_DIR) + "/" + relative; }

std::string const illustrator = "com.adobe.illustrator.ai-image";
std::string const eps = "com.adobe.encapsulated-postscript";

std::string executableFolder()
{
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::filesystem::path(std::string(path, std::size_t(length))).parent_path().string() : ".";
}

// The thumbnail request's work: pick the picture, finish it, and represent it as TIFF.
void thumbnail(benchmark::State& state, std::string const& path, std::string const& type, std::uint64_t threshold, char const* expected)
{
    URL url { path };
    PictureChoice choice;
    for (auto _ : state) {
        ImagePtr image = VSImageFromInfoWithSource(&url, &type, nullptr, 256, 256, threshold, false, &choice);
        if (!image) {
            state.SkipWithError("no picture");
            return;
        }
        auto tiff = image->tiffRepresentation();
        benchmark::DoNotOptimize(tiff);
    }
    std::string source = choice.source ? std::string(definitionOf(*choice.source).name) : "";
    if (source != expected)
        state.SkipWithError(("picture came from " + source + ", not " + expected).c_str());
    state.SetLabel(source);
}

// A PostScript-based Illustrator document whose thumbnail comment is near its head, extended to
// size bytes with a hole (sparse, so it takes no disk).
std::string largeCopy(std::uint64_t size)
{
    static std::map<std::uint64_t, std::string> made;
    auto& path = made[size];
    if (!path.empty())
        return path;
    path = (std::filesystem::temp_directory_path() / ("vistrel-bench-" + std::to_string(size) + ".ai")).string();
    std::filesystem::copy_file(corpus("eps/eps-flat_oodraw_ai-8-lev2.eps"), path, std::filesystem::copy_options::overwrite_existing);
    if (size > std::filesystem::file_size(path))
        std::filesystem::resize_file(path, size);
    return path;
}

void wholeProcess(benchmark::State& state, std::string const& command)
{
    for (auto _ : state) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
}

}

// In process: embedded previews.
BENCHMARK_CAPTURE(thumbnail, ai7_comment_BlueSquare_ai, corpus("ai/BlueSquare.ai"), illustrator, 0,
    "ai7-thumbnail")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, ai7_comment_illustrator8_224KB, largeCopy(0), illustrator, 0, "ai7-thumbnail")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, ai7_comment_illustrator8_400MB, largeCopy(400ull << 20), illustrator, 0, "ai7-thumbnail")->Unit(benchmark::kMillisecond);
// In process: rendering whole.
BENCHMARK_CAPTURE(thumbnail, render_pdf_fixture_ai, corpus("ai/fixture-adobe-illustrator.pdf"), illustrator, 0,
    "render-fallback")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, render_eps_tiger, corpus("eps/tiger.eps"), eps, 1ull << 30, "render")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, render_eps_illustrator8, corpus("eps/eps-flat_oodraw_ai-8-lev2.eps"), eps, 1ull << 30,
    "render")->Unit(benchmark::kMillisecond);

// Whole processes, 256-pixel PNG thumbnails: ours against what a user would run instead.
BENCHMARK_CAPTURE(wholeProcess, vistrel_thumbnail_illustrator8_224KB_embedded,
    executableFolder() + "/../vistrel thumbnail " + largeCopy(0) + " /tmp/vistrel-bench-out.png")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(wholeProcess, vistrel_thumbnail_illustrator8_400MB_embedded,
    executableFolder() + "/../vistrel thumbnail " + largeCopy(400ull << 20) + " /tmp/vistrel-bench-out.png")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(wholeProcess, vistrel_thumbnail_fixture_ai_rendered,
    executableFolder() + "/../vistrel thumbnail " + corpus("ai/fixture-adobe-illustrator.pdf") + " /tmp/vistrel-bench-out.png")
    ->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(wholeProcess, pdftoppm_scale_to_256_fixture_ai,
    "pdftoppm -png -singlefile -scale-to 256 " + corpus("ai/fixture-adobe-illustrator.pdf") + " /tmp/vistrel-bench-pdftoppm")
    ->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(wholeProcess, vistrel_thumbnail_tiger_eps_rendered,
    executableFolder() + "/../vistrel thumbnail " + corpus("eps/tiger.eps") + " /tmp/vistrel-bench-out.png")
    ->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(wholeProcess, gs_png_tiger_eps,
    "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=pngalpha -r33 -o /tmp/vistrel-bench-gs.png " + corpus("eps/tiger.eps"))
    ->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
