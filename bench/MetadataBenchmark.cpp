// Metadata costs: one document's facts, and the bounded windows whatever the file size.
#include "Vistrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" char* VistrelCopyDocumentInfoJSON(char const* path, char const* contentType) noexcept;
extern "C" void VistrelFreeDocumentInfo(char* info) noexcept;

namespace {

std::string const illustratorType = "com.adobe.illustrator.ai-image";
std::string const inDesignType = "com.adobe.indesign.indd-document";

std::string corpus(char const* name)
{
    return std::string(VISTREL_CORPUS_DIR) + "/" + name;
}

void documentInfo(benchmark::State& state, std::string const& path, std::string const& type)
{
    for (auto _ : state) {
        char* info = VistrelCopyDocumentInfoJSON(path.c_str(), type.c_str());
        benchmark::DoNotOptimize(info);
        VistrelFreeDocumentInfo(info);
    }
}

// A document of the given size in /tmp: a packet near the start, filler bytes, and for InDesign
// documents the standard packet near the end; removed when the process ends.
struct GeneratedDocument {
    std::string path;
    explicit GeneratedDocument(std::uint64_t size)
    {
        char name[] = "/tmp/vistrel-bench-XXXXXX";
        int descriptor = ::mkstemp(name);
        path = name;
        std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                             "<xmpTPg:Fonts><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><stFnt:fontName>F</stFnt:fontName>"
                             "<stFnt:fontFamily>F</stFnt:fontFamily></rdf:li></rdf:Bag></xmpTPg:Fonts></x:xmpmeta><?xpacket end=\"w\"?>";
        std::string chunk(1 << 20, 'x');
        std::uint64_t written = 0;
        auto write = [&](std::string const& bytes) {
            if (::write(descriptor, bytes.data(), bytes.size()) == ssize_t(bytes.size()))
                written += bytes.size();
        };
        write(packet);
        while (written + chunk.size() + packet.size() <= size)
            write(chunk);
        write(std::string(size - written - packet.size(), 'y'));
        write(packet);
        ::close(descriptor);
    }
    ~GeneratedDocument() { std::remove(path.c_str()); }
};

void metadataOfGeneratedDocument(benchmark::State& state, std::string const& type)
{
    GeneratedDocument document(std::uint64_t(state.range(0)) << 20);
    for (auto _ : state) {
        auto handle = vs::FileHandle::forReadingAtPath(document.path);
        auto scanner = AuxilaryScannerFromFileHandle(handle, &type);
        auto fonts = ParseFontsFromAuxilaryScanner(scanner.get());
        if (!fonts || fonts->size() != 1)
            state.SkipWithError("the generated document's font was not found");
        benchmark::DoNotOptimize(fonts);
    }
    state.SetLabel(std::to_string(state.range(0)) + " MB");
}

}

BENCHMARK_CAPTURE(documentInfo, illustrator_current, corpus("ai/fixture-adobe-illustrator.pdf"), illustratorType)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(documentInfo, indesign_tail_then_packet, corpus("indd/testINDD.indd"), inDesignType)->Unit(benchmark::kMicrosecond);
// Head window only (Illustrator) and tail plus head (InDesign): 1 MB and 200 MB cost the same.
BENCHMARK_CAPTURE(metadataOfGeneratedDocument, illustrator, illustratorType)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(metadataOfGeneratedDocument, indesign, inDesignType)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
