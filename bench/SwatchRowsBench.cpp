// Swatch colours and rows: the cost of a chip per swatch once the colour worlds exist, and of a
// whole swatch section the size of a large Illustrator document's.
#include "GeneratePreviewForURL.h"
#include "VistrelUtilities.h"
#include "ZRCMColor.h"

#include "platform/core/Bundle.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace vs;

namespace {

void registerBundle()
{
    static bool const registered = [] {
        auto executable = std::filesystem::read_symlink("/proc/self/exe");
        auto bundle = Bundle::bundleWithPath((executable.parent_path().parent_path() / "Vistrel Pro.qlgenerator").string());
        Bundle::registerLoadedBundle(bundle);
        return bundle != nullptr;
    }();
    (void)registered;
}

RecordList swatches(int count)
{
    RecordList list;
    for (int index = 0; index < count; ++index) {
        Dictionary swatch { { "swatchName", Value("Swatch " + std::to_string(index)) }, { "segment", Value("Color") }, { "type", Value("PROCESS") } };
        if (index % 3 == 2) {
            swatch["mode"] = Value("LAB");
            swatch["L"] = Value(float(index % 100));
            swatch["A"] = Value(index % 50 - 25);
            swatch["B"] = Value(25 - index % 50);
        } else {
            swatch["mode"] = Value("CMYK");
            swatch["cyan"] = Value(float(index % 100));
            swatch["magenta"] = Value(float((index * 7) % 100));
            swatch["yellow"] = Value(float((index * 13) % 100));
            swatch["black"] = Value(float((index * 3) % 40));
        }
        list.push_back(std::move(swatch));
    }
    return list;
}

void BM_LabSwatchColour(benchmark::State& state)
{
    Dictionary lab { { "mode", Value("LAB") }, { "L", Value(50.7f) }, { "A", Value(-20) }, { "B", Value(30) } };
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorFromSwatchInfo(lab));
}
BENCHMARK(BM_LabSwatchColour);

void BM_CMYKChipColourOnScreen(benchmark::State& state)
{
    auto cmyk = Color::deviceCMYK(0.2f, 0.7f, 0.1f, 0.05f, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(cmyk.displayRGBA());
}
BENCHMARK(BM_CMYKChipColourOnScreen);

void BM_SwatchSection(benchmark::State& state)
{
    registerBundle();
    auto list = swatches(int(state.range(0)));
    std::string const block = "<table><vs_colorRow><tr id=\"<vs_colorRowIndex/>\" class=\"<vs_colorRowSegmentType/>\"><td><vs_colorRowIcon/>"
                              "<vs_colorRowName/></td><td><vs_colorRowColorTypeIcon/><vs_colorRowColorSpaceIcon/></td></tr></vs_colorRow></table>";
    for (auto _ : state) {
        std::string page = block;
        Scanner scanner(page);
        PreviewAttachments attachments;
        buildColorRows(page, scanner, list, attachments);
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SwatchSection)->Arg(10)->Arg(114)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
