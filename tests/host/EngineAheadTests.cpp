// The thumbnailer's engine started ahead: taken by the library only for the same file, unchanged,
// at the same box, and otherwise stopped; the picture is the same either way.
#include "support/Corpus.h"
#include "support/TestSupport.h"

#include "EngineAhead.h"

#include "platform/graphics/Pdf.h"
#include "platform/graphics/PostScript.h"

#include <filesystem>
#include <functional>

#include <cerrno>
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

// No child of this process is left, running or unreaped, once a child that closed its output after
// a whole answer has had a moment to end (those are reaped on a thread of their own). Asks without
// reaping, so as not to take a child from that thread.
bool noChildLeft()
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        siginfo_t info {};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
            return true;
        ::usleep(10000);
    }
    return false;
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
        EXPECT_TRUE(noChildLeft()) << drawing.path;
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
        EXPECT_TRUE(noChildLeft()) << drawing.path;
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
        EXPECT_TRUE(noChildLeft()) << drawing.path;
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
    EXPECT_TRUE(noChildLeft());
}
