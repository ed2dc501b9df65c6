// The engines a batch keeps running draw every document as the engine of its own would, keep each
// document's budget, and let no document change what the next one is drawn like.
#include "support/Corpus.h"
#include "support/TestSupport.h"

#include "platform/core/ChildProcess.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/PostScript.h"
#include "platform/graphics/WarmEngines.h"

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace vs;

namespace {

RenderBox const thumbnailBox { 128, 128, 1 };

// The pixels of a drawing, or "none".
std::string pixelsOf(ImagePtr const& image)
{
    if (!image)
        return "none";
    BitmapPtr bitmap = image->renderedBitmap();
    if (!bitmap)
        return "none";
    std::string bytes = std::to_string(bitmap->width) + "x" + std::to_string(bitmap->height) + ":";
    bytes.append(reinterpret_cast<char const*>(bitmap->pixels.data()), bitmap->pixels.size() * sizeof bitmap->pixels[0]);
    return bytes;
}

std::string drawn(std::string const& path, PostScriptOptions const& options = {})
{
    bool const pdf = path.ends_with(".pdf") || path.ends_with(".ai");
    return pixelsOf(pdf ? imageOfPDFFile(path, thumbnailBox) : imageOfPostScriptFile(path, options, thumbnailBox));
}

// Engines kept warm for the test's length.
struct WarmEngines {
    WarmEngines() { keepEnginesWarm(); }
    ~WarmEngines() { stopWarmEngines(); }
};

// This process's children running program (a name beside the library), from /proc.
std::vector<pid_t> childrenRunning(std::string const& name)
{
    std::vector<pid_t> found;
    DIR* processes = ::opendir("/proc");
    while (dirent* entry = processes ? ::readdir(processes) : nullptr) {
        pid_t process = std::atoi(entry->d_name);
        if (process <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos || line.substr(line.find('(') + 1, close - line.find('(') - 1) != name)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            found.push_back(process);
    }
    if (processes)
        ::closedir(processes);
    return found;
}

std::string statusLine(pid_t process, std::string const& key)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return line.substr(key.size() + 1 + line.substr(key.size() + 1).find_first_not_of(" \t"));
    return {};
}

std::string const eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n";

}

TEST(WarmEngines, EveryDocumentIsDrawnAsByAnEngineOfItsOwn)
{
    test::TemporaryFolder folder;
    // The corpus's PostScript and PDF documents, twice over, with documents that fail between them.
    test::writeFile(folder.file("broken.eps"), eps + "0 0 moveto undefinedoperator showpage\n");
    test::writeFile(folder.file("broken.pdf"), "%PDF-1.4\nnot a PDF at all\n");
    test::writeFile(folder.file("two-pages.eps"), eps + "0 0 50 50 rectfill showpage 50 50 50 50 rectfill showpage\n");
    std::vector<std::string> documents;
    for (char const* name : { "eps/tiger.eps", "eps/BlueSquare.eps", "eps/eps-flat_photoshop-e9-win-doseps.eps",
             "eps/eps-nested_xmp_ai-cs5-lev3.eps", "eps/illuCS6_preview.eps", "eps/eps-flat_oodraw_ai-3-lev2.eps",
             "ai/BlueSquare.ai", "ai/fixture-adobe-illustrator.pdf" })
        documents.push_back(test::corpusPath(name));
    for (char const* name : { "broken.eps", "broken.pdf", "two-pages.eps" })
        documents.push_back(folder.file(name));
    std::vector<std::string> alone;
    for (auto const& path : documents)
        alone.push_back(drawn(path));
    WarmEngines warm;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t index = 0; index < documents.size(); ++index) {
            SCOPED_TRACE(documents[index]);
            EXPECT_EQ(drawn(documents[index]), alone[index]);
        }
    }
    EXPECT_NE(alone[0], "none");
    EXPECT_EQ(alone[documents.size() - 3], "none");
    // Both engines stayed up for all of it, inside the same fence as an engine of its own.
    for (char const* engine : { "vistrel-ps", "vistrel-pdf" }) {
        SCOPED_TRACE(engine);
        auto running = childrenRunning(engine);
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(statusLine(running[0], "NoNewPrivs"), "1");
        EXPECT_EQ(statusLine(running[0], "Seccomp"), "2");
    }
}

TEST(WarmEngines, NoDocumentChangesHowTheNextIsDrawn)
{
    test::TemporaryFolder folder;
    // The probe draws a mark for each trace of an earlier document it finds.
    test::writeFile(folder.file("probe.eps"), eps
            + "0 0 1 setrgbcolor 10 10 80 80 rectfill 0 setgray\n"
              "globaldict /left known { 0 0 10 10 rectfill } if\n"
              "userdict /left known { 10 0 10 10 rectfill } if\n"
              "currentpagedevice /GraphicsAlphaBits get 4 ne { 20 0 10 10 rectfill } if\n"
              "currentuserparams /MaxOpStack get 1000 lt { 30 0 10 10 rectfill } if\n"
              "/showpage where pop /showpage get type /operatortype ne { 40 0 10 10 rectfill } if\n"
              "(%stdin) (r) file bytesavailable 0 gt { 50 0 10 10 rectfill } if\n"
              "showpage\n");
    // Changes a job may make within itself, and attempts to leave the job with the passwords gs
    // has by default.
    test::writeFile(folder.file("leaver.eps"), eps
            + "true setglobal globaldict /left true put false setglobal userdict /left true put\n"
              "<< /GraphicsAlphaBits 1 >> setpagedevice << /MaxOpStack 100 >> setuserparams\n"
              "userdict /showpage { } put 0 0 100 100 rectfill showpage\n");
    // Not an EPS (which gs runs inside a save of its own, where leaving the job is refused anyway).
    test::writeFile(folder.file("escaper.eps"), "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n"
            "{ serverdict begin 0 exitserver } stopped pop { serverdict begin () exitserver } stopped pop\n"
              "{ true 0 startjob pop } stopped pop { true () startjob pop } stopped pop\n"
              "true setglobal globaldict /left true put false setglobal userdict /left true put\n"
              "0 0 100 100 rectfill showpage\n");
    // Documents a job cannot answer exactly: drawn again by a gs of their own.
    test::writeFile(folder.file("quits.eps"), eps + "0 0 60 60 rectfill showpage quit\n");
    test::writeFile(folder.file("reads-its-input.eps"), eps + "(%stdin) (r) file 20 string readstring pop pop 0 0 60 60 rectfill showpage\n");
    std::string const probe = folder.file("probe.eps");
    std::string const probeAlone = drawn(probe);
    ASSERT_NE(probeAlone, "none");
    std::vector<std::string> others { folder.file("leaver.eps"), folder.file("escaper.eps"), folder.file("quits.eps"),
        folder.file("reads-its-input.eps") };
    std::vector<std::string> othersAlone;
    for (auto const& path : others)
        othersAlone.push_back(drawn(path));
    WarmEngines warm;
    for (std::size_t index = 0; index < others.size(); ++index) {
        SCOPED_TRACE(others[index]);
        EXPECT_EQ(drawn(others[index]), othersAlone[index]);
        EXPECT_EQ(drawn(probe), probeAlone);
    }
}

TEST(WarmEngines, NoDocumentLeavesItsJob)
{
    // startjob itself (not the name a document usually finds), with the passwords gs has by default:
    // refused, the document goes on in its job and draws what it draws without them. Let out, it
    // would stop there and draw nothing.
    test::TemporaryFolder folder;
    std::string const start = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n";
    std::string const page = "0 0 100 100 rectfill showpage\n";
    test::writeFile(folder.file("leaves.ps"), start + "true () systemdict /startjob get exec pop true 0 systemdict /startjob get exec pop\n" + page);
    test::writeFile(folder.file("stays.ps"), start + page);
    std::string const stays = drawn(folder.file("stays.ps"));
    ASSERT_NE(stays, "none");
    WarmEngines warm;
    EXPECT_EQ(drawn(folder.file("leaves.ps")), stays);
}

TEST(WarmEngines, EachDocumentKeepsItsOwnDeadline)
{
    test::TemporaryFolder folder;
    test::writeFile(folder.file("forever.eps"), eps + "{ } loop\n");
    std::string const tiger = test::corpusPath("eps/tiger.eps");
    std::string const tigerAlone = drawn(tiger);
    WarmEngines warm;
    EXPECT_NE(drawn(tiger), "none");
    PostScriptOptions shortly;
    shortly.deadline = std::chrono::milliseconds(1500);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(drawn(folder.file("forever.eps"), shortly), "none");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The engine that ran out of time is gone; the next document gets a new one.
    EXPECT_EQ(drawn(tiger), tigerAlone);
}

// What gs keeps beyond a job (files in its %ram% device, the random numbers' seed, what a job is
// refused that a run of one file may do, errors that come of the engine's state) never makes a
// batch's picture differ from the document's single picture: every corpus document, and hostile
// ones of our own, each drawn alone and then in one batch, twice over, one after another.
TEST(WarmEngines, ABatchPictureIsAlwaysTheSinglePicture)
{
    test::TemporaryFolder folder;
    std::string const blue = "0 0 1 setrgbcolor 0 0 100 100 rectfill\n", red = "1 0 0 setrgbcolor 0 0 100 100 rectfill\n";
    struct Hostile {
        char const* name;
        std::string body;
    } const hostile[] = {
        // Blue alone, red after a document that left its file in %ram%.
        { "ram-writer.eps", "(%ram%vistrel-left) (w) file dup (left) writestring closefile 0 0 50 50 rectfill showpage\n" },
        { "ram-reader.eps", "(%ram%vistrel-left) status { pop pop pop pop " + red + "} { " + blue + "} ifelse showpage\n" },
        // 300 MB in %ram%: the next document must not fail for it.
        { "ram-filler.eps", "(%ram%vistrel-big) (w) file 1048576 string 300 { 2 copy writestring } repeat pop closefile showpage\n" },
        // The same picture every time it is drawn.
        { "random.eps", "rand 1000 mod 1000 div 0 0 setrgbcolor 0 0 100 100 rectfill showpage\n" },
        // A run of one file may set system parameters (its password is empty); a job may not.
        { "system-parameters.eps", "{ << /MaxFontCache 400000 >> setsystemparams } stopped { " + red + "} { " + blue + "} ifelse showpage\n" },
        // ^D as the document finds it, and after it took the no-op away.
        { "control-d.eps", "<04> cvn where { userdict eq { " + red + "} { " + blue + "} ifelse } if showpage\n" },
        { "control-d-undefined.eps", "userdict <04> cvn known { userdict <04> cvn undef } if " + blue + "\n\004\n" + red + " showpage\n" },
        // The resolution the document finds, and one it sets itself.
        { "resolution.eps", "currentpagedevice /HWResolution get 0 get 72 div 0 0 setrgbcolor 0 0 100 100 rectfill showpage\n" },
        { "sets-resolution.eps", "<< /HWResolution [300 300] >> setpagedevice 0 0 50 50 rectfill showpage\n" },
        // An error, caught or not, and running out of memory.
        { "error.eps", blue + "0 0 moveto nosuchoperator showpage\n" },
        { "vm-error.eps", blue + "[ 1 1 100000000 { 100 string } for ] pop showpage\n" },
    };
    std::vector<std::string> documents;
    for (auto const& document : hostile) {
        documents.push_back(folder.file(document.name));
        test::writeFile(documents.back(), eps + document.body);
    }
    for (auto const& entry : std::filesystem::recursive_directory_iterator(test::corpusPath(""))) {
        std::string path = entry.path().string();
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            documents.push_back(path);
    }
    std::vector<std::string> alone;
    for (auto const& path : documents)
        alone.push_back(drawn(path));
    WarmEngines warm;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t index = 0; index < documents.size(); ++index) {
            SCOPED_TRACE(documents[index]);
            EXPECT_TRUE(drawn(documents[index]) == alone[index]);
        }
    }
}
