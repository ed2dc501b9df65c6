// The thumbnailer's engine started ahead: taken by the library only for the same file, unchanged,
// at the same box, and otherwise stopped; the picture is the same either way.
#include "support/Corpus.h"
#include "support/TestSupport.h"

#include "host/shared/EngineAhead.h"

#include "platform/core/ChildProcess.h"
#include "platform/graphics/RenderBox.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/PostScript.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

namespace {

// Every pixel of two images of one size, compared.
bool samePixels(vs::Image const& one, vs::Image const& other)
{
    if (one.pixelsWide() != other.pixelsWide() || one.pixelsHigh() != other.pixelsHigh())
        return false;
    for (int y = 0; y < one.pixelsHigh(); ++y) {
        for (int x = 0; x < one.pixelsWide(); ++x) {
            if (test::pixelAt(one, x, y) != test::pixelAt(other, x, y))
                return false;
        }
    }
    return true;
}


// The most address space any child of this process has mapped, as RLIMIT_AS counts it.
std::uint64_t largestChildAddressSpace()
{
    std::uint64_t largest = 0;
    std::error_code error;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        for (int child; children >> child;) {
            std::ifstream statm("/proc/" + std::to_string(child) + "/statm");
            std::uint64_t pages = 0;
            if (statm >> pages)
                largest = std::max(largest, pages * std::uint64_t(::sysconf(_SC_PAGESIZE)));
        }
    }
    return largest;
}

}

TEST(EngineAhead, TheLibraryTakesTheDrawingOfTheSameFileAtTheSameBox)
{
    test::TemporaryFolder folder;
    test::ScopedEnvironment temporary("TMPDIR", folder.path());
    std::string eps = folder.file("square.eps");
    test::writeFile(eps, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%EndComments\n"
                         "0 0 1 setrgbcolor 0 0 50 50 rectfill showpage\n");
    struct Case {
        std::string path;
        std::function<vs::ImagePtr()> draw;
    };
    std::vector<Case> cases {
        { test::corpusPath("ai/fixture-adobe-illustrator.pdf"),
            [] { return vs::imageOfPDFFile(test::corpusPath("ai/fixture-adobe-illustrator.pdf"), vs::RenderBox { 64, 64, 1 }); } },
        { eps, [&] { return vs::imageOfPostScriptFile(eps, {}, vs::RenderBox { 64, 64, 1 }); } },
        // gs is given the PostScript part of a DOS EPS file, fed while the libraries load.
        { test::corpusPath("eps/eps-flat_photoshop-e9-win-doseps.eps"),
            [] { return vs::imageOfPostScriptFile(test::corpusPath("eps/eps-flat_photoshop-e9-win-doseps.eps"), {}, vs::RenderBox { 64, 64, 1 }); } },
    };
    for (auto const& drawing : cases) {
        auto expected = drawing.draw();
        ASSERT_TRUE(expected) << drawing.path;
        {
            host::EngineAhead ahead({ "-s", "64", drawing.path, "out.png" });
            ASSERT_TRUE(ahead.started()) << drawing.path;
            auto image = drawing.draw();
            EXPECT_FALSE(ahead.started()) << drawing.path; // taken
            ASSERT_TRUE(image) << drawing.path;
            EXPECT_TRUE(samePixels(*image, *expected)) << drawing.path;
            EXPECT_EQ(image->size().width, expected->size().width) << drawing.path; // in points
        }
        EXPECT_TRUE(test::noChildLeft()) << drawing.path;
    }
    // gs's private temporary folders are gone with their runs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(EngineAhead, AnotherBoxOrAChangedFileDrawsAfreshAndTheEngineAheadIsStopped)
{
    test::TemporaryFolder folder;
    struct Case {
        std::string path;
        std::function<vs::ImagePtr(std::string const&, int)> draw;
    };
    Case const cases[] = {
        { folder.file("page.pdf"), [](std::string const& path, int size) { return vs::imageOfPDFFile(path, vs::RenderBox { float(size), float(size), 1 }); } },
        // gs is being fed by a thread when it is stopped: the feeding ends with it.
        { folder.file("photo.eps"),
            [](std::string const& path, int size) { return vs::imageOfPostScriptFile(path, {}, vs::RenderBox { float(size), float(size), 1 }); } },
    };
    test::writeFile(cases[0].path, test::readFile(test::corpusPath("ai/BlueSquare.ai")));
    test::writeFile(cases[1].path, test::readFile(test::corpusPath("eps/eps-flat_photoshop-e9-win-doseps.eps")));
    for (auto const& drawing : cases) {
        auto expected = drawing.draw(drawing.path, 128);
        ASSERT_TRUE(expected) << drawing.path;
        {
            host::EngineAhead ahead({ "--size=64", drawing.path, "out.png" });
            ASSERT_TRUE(ahead.started()) << drawing.path;
            auto image = drawing.draw(drawing.path, 128);
            EXPECT_TRUE(ahead.started()) << drawing.path; // not the drawing asked for
            ASSERT_TRUE(image) << drawing.path;
            EXPECT_TRUE(samePixels(*image, *expected)) << drawing.path;
        }
        EXPECT_TRUE(test::noChildLeft()) << drawing.path;
        {
            host::EngineAhead ahead({ "-s", "128", drawing.path, "out.png" });
            ASSERT_TRUE(ahead.started()) << drawing.path;
            // The document is replaced after the engine started reading it.
            timeval later[2] { { 1000, 0 }, { 1000, 0 } };
            ASSERT_EQ(::utimes(drawing.path.c_str(), later), 0);
            auto image = drawing.draw(drawing.path, 128);
            EXPECT_TRUE(ahead.started()) << drawing.path;
            ASSERT_TRUE(image) << drawing.path;
            EXPECT_TRUE(samePixels(*image, *expected)) << drawing.path;
        }
        EXPECT_TRUE(test::noChildLeft()) << drawing.path;
    }
}

TEST(EngineAhead, StartsOnlyForOneThumbnailOfAPDFOrPostScriptFile)
{
    test::TemporaryFolder folder;
    std::string pdf = test::corpusPath("ai/fixture-adobe-illustrator.pdf");
    std::string png = folder.file("picture.png");
    test::writeFile(png, test::halfTransparentPNG(4, 4));
    std::string fifo = folder.file("fifo.pdf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<host::Arguments> cases {
        { png, "out.png" }, // drawn by no engine
        { "--cache", pdf }, // the cache draws many documents, each in its own process
        { "-s", "0", pdf, "out.png" }, // refused by the command
        { pdf }, // no output named
        { fifo, "out.png" }, // never opened, so never blocks
        { "--help", pdf, "out.png" },
    };
    for (auto const& arguments : cases) {
        host::EngineAhead ahead(arguments);
        EXPECT_FALSE(ahead.started()) << arguments.front();
    }
    EXPECT_TRUE(test::noChildLeft());
}

// The engine is started before the request, by a process that has loaded nothing yet, and so may
// take nearly all of the request's memory. The library that takes it gives it the request's own
// limit; an engine that already holds more than that is stopped instead, and not taken.
TEST(EngineAhead, TheEngineTakenRunsUnderTheLimitOfTheRequestThatTakesIt)
{
    using namespace std::chrono_literals;
    test::TemporaryFolder folder;
    // Keeps the engine busy and growing until its limit stops it.
    std::string const pdf = folder.file("saves.pdf");
    test::writeFile(pdf, test::graphicsStateSavesPDF(3'000'000));
    auto const [width, height, scale] = vs::pdfEngineArguments(vs::RenderBox { 64, 64, 1 });
    struct Case {
        std::uint64_t limit;
        bool taken; // false: taken once the engine holds more than the limit
    } const cases[] = {
        { 200ull << 20, true },
        { 64ull << 20, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.limit);
        {
            host::EngineAhead ahead({ "-s", "64", pdf, "out.png" });
            ASSERT_TRUE(ahead.started());
            for (int wait = 0; !c.taken && largestChildAddressSpace() <= c.limit && wait < 2000; ++wait)
                ::usleep(10000);
            ASSERT_TRUE(c.taken || largestChildAddressSpace() > c.limit) << "the engine never grew past the limit";
            vs::Descriptor file(::open(pdf.c_str(), O_RDONLY | O_CLOEXEC));
            vs::ChildRun run;
            run.program = "vistrel-pdf";
            run.arguments = { run.program, width, height, scale };
            run.inputDescriptor = file.get();
            run.inputIsDescriptor = true;
            run.deadline = std::chrono::steady_clock::now() + 60s;
            run.memoryLimit = c.limit;
            auto child = vs::takeEngineStartedAhead(run);
            EXPECT_FALSE(ahead.started()); // the offer is gone either way
            ASSERT_EQ(child.has_value(), c.taken);
            if (child) {
                rlimit limit {};
                ASSERT_EQ(::prlimit(child->processID(), RLIMIT_AS, nullptr, &limit), 0);
                EXPECT_EQ(limit.rlim_cur, c.limit);
                EXPECT_EQ(limit.rlim_max, c.limit);
                // The page needs more: the engine fails at its limit, and gives nothing.
                EXPECT_EQ(vs::collectChild(*child, run), std::nullopt);
            }
        }
        EXPECT_TRUE(test::noChildLeft());
    }
}
