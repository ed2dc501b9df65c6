// One request, one budget: engines run as child processes with the request's deadline and a
// memory limit, and decoders stop at what the request can show.
#include "support/TestEnvironment.h"
#include "support/TestSupport.h"

#include "platform/core/Budget.h"
#include "platform/core/ChildProcess.h"
#include "platform/graphics/Ghostscript.h"
#include "platform/graphics/Gif.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/PostScript.h"

#include <atomic>
#include <cairo-pdf.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vs;
using namespace std::chrono_literals;

namespace {

ChildRun shell(std::string const& script, std::chrono::milliseconds deadline = 10s)
{
    ChildRun run;
    run.program = "/bin/sh";
    run.arguments = { "sh", "-c", script };
    run.environment = { "PATH=/usr/bin:/bin" };
    run.deadline = std::chrono::steady_clock::now() + deadline;
    // The scripts run other programs, which an engine's fence refuses; these tests are of the runner.
    run.contained = false;
    return run;
}

// A PDF whose page draws a form that draws the form below it twice, depth levels deep: 2^depth
// fills, which no renderer finishes.
std::string nestedFormsPDF(int depth)
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /F 5 0 R >> >> >>",
        "<< /Length 5 >>\nstream\n/F Do\nendstream",
    };
    for (int level = 0; level < depth; ++level) {
        int number = 5 + level;
        std::string content = level == depth - 1 ? "0 0 1 rg 10 10 180 180 re f" : "q /F Do Q q 0.5 0 0 0.5 0 0 cm /F Do Q";
        std::string resources = level == depth - 1 ? "" : " /Resources << /XObject << /F " + std::to_string(number + 1) + " 0 R >> >>";
        objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 200 200]" + resources + " /Length " + std::to_string(content.size())
            + " >>\nstream\n" + content + "\nendstream");
    }
    return test::pdfWithObjects(objects);
}

// A GIF whose screen and image claim width x height pixels; its data holds almost nothing.
std::string promisingGIF(int width, int height)
{
    std::string out = "GIF89a";
    auto u16 = [&out](int value) { out += char(value & 0xFF); out += char(value >> 8 & 0xFF); };
    u16(width);
    u16(height);
    out += std::string("\x80\x00\x00", 3) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6) + ",";
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out += std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return out;
}

// The address-space limit of the first child of this process running `programName` that shows up
// while work runs; 0 when none did.
std::uint64_t childLimitWhile(std::string const& programName, std::function<void()> const& work)
{
    namespace fs = std::filesystem;
    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> seen { 0 };
    std::thread watcher([&] {
        while (!done && !seen) {
            std::error_code error;
            for (auto const& task : fs::directory_iterator("/proc/self/task", error)) {
                std::ifstream children(task.path() / "children");
                for (int child; children >> child;) {
                    auto program = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
                    rlimit limit {};
                    if (!error && program.filename() == programName && ::prlimit(child, RLIMIT_AS, nullptr, &limit) == 0)
                        seen = std::uint64_t(limit.rlim_cur);
                }
            }
            ::usleep(200);
        }
    });
    work();
    done = true;
    watcher.join();
    return seen;
}

}

TEST(ChildProcess, OutputOfAProgramThatEndsWell)
{
    auto run = shell("cat; echo done");
    std::string input = "from the parent\n";
    run.inputBytes = &input;
    run.inputLength = input.size();
    EXPECT_EQ(runChild(run), "from the parent\ndone\n");
    EXPECT_EQ(runChild(shell("echo partial; exit 3")), std::nullopt);
    EXPECT_EQ(runChild(shell("kill -SEGV $$")), std::nullopt);
    auto missing = shell("true");
    missing.program = "/nonexistent/program";
    EXPECT_EQ(runChild(missing), std::nullopt);
}

TEST(ChildProcess, KilledAtTheDeadlineAndOverTheMemoryLimit)
{
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runChild(shell("sleep 30; echo late", 300ms)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    // The shell holds the whole output of the pipe in memory: 300 MB does not fit in 200 MB of
    // address space, 3 MB does.
    std::string const script = "x=$(head -c %d /dev/zero | tr -c a a); echo ${#x}";
    char big[128], small[128];
    std::snprintf(big, sizeof big, script.c_str(), 300'000'000);
    std::snprintf(small, sizeof small, script.c_str(), 3'000'000);
    auto limited = shell(big, 60s);
    limited.memoryLimit = 200u << 20;
    EXPECT_EQ(runChild(limited), std::nullopt);
    auto fits = shell(small, 60s);
    fits.memoryLimit = 200u << 20;
    EXPECT_EQ(runChild(fits), "3000000\n");

    // More output than allowed stops the child too.
    auto chatty = shell("yes");
    chatty.maximumOutput = 1 << 20;
    EXPECT_EQ(runChild(chatty), std::nullopt);
}

TEST(ChildProcess, AWholeAnswerIsTakenWhenTheChildClosesItsOutput)
{
    // The child answers, closes its output and lingers past the deadline. A whole answer is taken
    // (the child is killed at the deadline all the same); one that is not whole waits for the exit,
    // which the deadline stops, so it gives nothing.
    auto whole = [](std::string const& output) { return output == "5 hello"; };
    struct Case {
        char const* script;
        std::function<bool(std::string const&)> isWhole;
        std::optional<std::string> expected;
    } const cases[] = {
        { "printf '5 hello'; exec >&-; sleep 30", whole, "5 hello" },
        { "printf '5 hel'; exec >&-; sleep 30", whole, std::nullopt },
        { "printf '5 hello'; exec >&-; sleep 30", nullptr, std::nullopt },
        { "printf '5 hello'; exit 3", whole, "5 hello" }, // whole before the status is known
        { "printf '5 hello'", nullptr, "5 hello" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        auto run = shell(c.script, 1500ms);
        run.answerIsWhole = c.isWhole;
        EXPECT_EQ(runChild(run), c.expected);
    }
    // Every child is gone soon after the deadline, reaped or killed by whoever waited for it.
    EXPECT_TRUE(test::noChildLeft());
}

TEST(Ghostscript, ItsHeapIsAskedForHugePagesWithThePersonsOwnTunablesKept)
{
    struct Case {
        char const* theirs; // GLIBC_TUNABLES as the person set it; nullptr: not set
        char const* expected;
    };
    Case const cases[] = {
        { nullptr, "GLIBC_TUNABLES=glibc.malloc.hugetlb=1" },
        { "", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1" },
        { "glibc.malloc.arena_max=2", "GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1" },
        { "glibc.malloc.hugetlb=0", "GLIBC_TUNABLES=glibc.malloc.hugetlb=0" },
    };
    char const* saved = std::getenv("GLIBC_TUNABLES");
    std::string const restore = saved ? saved : "";
    for (auto const& c : cases) {
        if (c.theirs)
            ::setenv("GLIBC_TUNABLES", c.theirs, 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        auto environment = ghostscriptEnvironment("/tmp/vistrel-gs-test");
        std::vector<std::string> tunables;
        std::copy_if(environment.begin(), environment.end(), std::back_inserter(tunables),
            [](std::string const& entry) { return entry.rfind("GLIBC_TUNABLES=", 0) == 0; });
        EXPECT_EQ(tunables, std::vector<std::string> { c.expected }) << (c.theirs ? c.theirs : "(not set)");
    }
    if (saved)
        ::setenv("GLIBC_TUNABLES", restore.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

TEST(RequestBudget, APDFThatNeverFinishesEndsAtTheRequestsDeadline)
{
    test::TemporaryFolder folder;
    test::writeFile(folder.file("nested.pdf"), nestedFormsPDF(40));
    test::writeFile(folder.file("shallow.pdf"), nestedFormsPDF(3));
    RequestBudget budget(256 * 256, 1500ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(imageOfPDFFile(folder.file("nested.pdf"), RenderBox { 256, 256 }), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    // The same structure a few levels deep is an ordinary document; but the request's time is
    // spent, and nothing more is started for it.
    EXPECT_EQ(imageOfPDFFile(folder.file("shallow.pdf"), RenderBox { 256, 256 }), nullptr);
}

TEST(RequestBudget, ShallowFormsRenderWithinABudget)
{
    test::TemporaryFolder folder;
    test::writeFile(folder.file("shallow.pdf"), nestedFormsPDF(3));
    RequestBudget budget(256 * 256);
    ImagePtr image = imageOfPDFFile(folder.file("shallow.pdf"), RenderBox { 256, 256 });
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide(), 256);
    EXPECT_EQ(test::pixelAt(*image, 128, 128) & 0xFFFFFF, 0x0000FFu);
}

TEST(RequestBudget, PostScriptThatTakesTooMuchMemoryGivesNoPicture)
{
    // 300 strings of 1 MB, then a red square: gs draws it when it may take the memory, and fails
    // within a request of 320 MB, whose engines get what this process leaves of it (or at least
    // their minimum of 192 MB of address space). A few megabytes are fine.
    std::string const head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 20\n%%EndComments\n";
    std::string const draw = " 1 0 0 setrgbcolor 0 0 20 20 rectfill\nshowpage\n";
    std::string const hungry = head + "/a [ 0 1 300 { pop 1000000 string } for ] def" + draw;
    std::string const modest = head + "/a [ 0 1 3 { pop 1000000 string } for ] def" + draw;
    {
        RequestBudget budget(0, 60s, 320u << 20);
        EXPECT_LE(childMemoryLimit(), std::uint64_t(320u << 20));
        EXPECT_EQ(imageOfPostScriptData(hungry), nullptr);
        ImagePtr image = imageOfPostScriptData(modest);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(test::pixelAt(*image, 5, 10), 0xFFFF0000u);
    }
    // The whole request's memory is enough for the hungry program.
    RequestBudget budget(0, 60s);
    EXPECT_NE(imageOfPostScriptData(hungry), nullptr);
}

TEST(RequestBudget, AnEnginesLimitIsWhatThisProcessLeavesOfTheRequest)
{
    struct Case {
        std::uint64_t memory, answerRoom;
        bool floor; // the engine gets its minimum
    } const cases[] = {
        { requestMemoryBytes, 0, false },
        { requestMemoryBytes, 64u << 20, false },
        { minimumChildMemoryBytes, 0, true }, // this process holds something
        { requestMemoryBytes, 1ull << 30, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.memory);
        SCOPED_TRACE(c.answerRoom);
        RequestBudget budget(0, 60s, c.memory);
        std::uint64_t const before = vs::processMemory().resident;
        std::uint64_t const limit = childMemoryLimit(c.answerRoom);
        std::uint64_t const after = vs::processMemory().resident;
        if (c.floor) {
            EXPECT_EQ(limit, minimumChildMemoryBytes);
        } else {
            EXPECT_LE(limit, c.memory - c.answerRoom - std::min(before, after));
            EXPECT_GE(limit, c.memory - c.answerRoom - std::max(before, after));
        }
    }
}

// The PDF engine gets the request's memory less what this process holds and the room it keeps for
// the engine's answer (a 1000 x 1000 picture, 4 MB), so that the two together stay within the
// request. Three million graphics-state saves need more: the engine is stopped at its limit and
// the page gives no picture, leaving no process behind.
TEST(RequestBudget, ThePDFEngineGetsWhatThisProcessLeavesOfTheRequest)
{
    test::TemporaryFolder folder;
    test::writeFile(folder.file("saves.pdf"), test::graphicsStateSavesPDF(3'000'000));
    RenderBox const box { 1000, 1000, 1 };
    std::uint64_t const answer = 1000 * 1000 * 4;
    RequestBudget budget(0, 60s);
    std::uint64_t const before = vs::processMemory().resident;
    ASSERT_LT(before + answer + minimumChildMemoryBytes, requestMemoryBytes) << "this process holds too much for the test";
    ImagePtr image;
    std::uint64_t const limit = childLimitWhile("vistrel-pdf", [&] { image = imageOfPDFFile(folder.file("saves.pdf"), box); });
    std::uint64_t const after = vs::processMemory().resident;
    EXPECT_EQ(image, nullptr);
    ASSERT_GT(limit, 0u) << "the engine was not seen";
    EXPECT_LE(limit + before + answer, requestMemoryBytes);
    // All the rest is the engine's, but for the room the answer and the picture made of it take.
    EXPECT_GE(limit + after + 4 * answer, requestMemoryBytes);
    // Gone, or about to be: a child that answered may be reaped on a thread of its own.
    EXPECT_TRUE(test::noChildLeft());
}

TEST(RequestBudget, DecodedPicturesAreBoundedByWhatTheRequestShows)
{
    std::string const large = promisingGIF(5000, 4000), fits = promisingGIF(3000, 3000);
    // Outside any request the absolute cap applies: 20 million pixels are allowed.
    EXPECT_TRUE(gif::decode(test::bytesOf(large)).ok());
    {
        // A 256-pixel thumbnail allows its minimum of 16 million.
        RequestBudget budget(256 * 256);
        EXPECT_EQ(requestDecodedPixelLimit(), minimumDecodedPixels);
        auto refused = gif::decode(test::bytesOf(large));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(imageWithData(large), nullptr);
        EXPECT_TRUE(gif::decode(test::bytesOf(fits)).ok());
        // A budget opened inside a request shares the outer one.
        RequestBudget inner(10'000'000);
        EXPECT_EQ(requestDecodedPixelLimit(), minimumDecodedPixels);
    }
    {
        // A preview on a large screen shows more, and may decode more.
        RequestBudget budget(2'000'000);
        EXPECT_EQ(requestDecodedPixelLimit(), 32'000'000);
        EXPECT_TRUE(gif::decode(test::bytesOf(large)).ok());
    }
}

TEST(RequestBudget, ALargeJPEGIsDecodedScaledDownToWhatTheRequestAllows)
{
    // 6000 x 4000 is 24 million pixels: whole outside a request, at half size (6 million) within a
    // thumbnail's 16 million.
    std::string const jpeg = test::halvesJPEG(6000, 4000);
    auto whole = jpeg::decode(test::bytesOf(jpeg));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value().width, 6000);
    RequestBudget budget(256 * 256);
    auto scaled = jpeg::decode(test::bytesOf(jpeg));
    ASSERT_TRUE(scaled.ok());
    EXPECT_EQ(scaled.value().width, 3000);
    EXPECT_EQ(scaled.value().height, 2000);
    EXPECT_EQ(scaled.value().at(10, 10), opaquePixel(0, 0, 0));
    EXPECT_EQ(scaled.value().at(2990, 1990), opaquePixel(255, 255, 255));
}
