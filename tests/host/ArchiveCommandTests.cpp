// The command line over whole archives: the shared option parser, info over folders in parallel,
// the thumbnail cache, uninstall, and the files the commands may and may not touch (FIFOs, read-only
// and device outputs, links in a preview folder). Fixtures are made here, in temporary folders.
#include "support/TestEnvironment.h"
#include "support/TestSupport.h"

#include "host/shared/DocumentWalk.h"
#include "host/shared/Options.h"
#include "host/commands/Thumbnail.h"

#include "platform/core/Json.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using test::shellQuoted;

std::string const vistrel = std::string(VISTREL_BUILD_DIR) + "/vistrel";

struct Run {
    int status;
    std::string out;
    std::string err;
    double seconds;
};

// Runs a shell command line with a 20 s limit, so that a command that blocks fails the test instead of hanging it.
Run runShell(std::string const& commandLine, fs::path const& scratch)
{
    auto out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    auto start = std::chrono::steady_clock::now();
    int raw = std::system(("timeout -s KILL 20 " + commandLine + " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string())).c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readFile(out), test::readFile(err), seconds };
}

Run runVistrel(std::string const& arguments, fs::path const& scratch, std::string const& environment = {})
{
    return runShell((environment.empty() ? "" : "env " + environment + " ") + shellQuoted(vistrel) + " " + arguments, scratch);
}

// Runs a shell script that sets up surroundings and then becomes vistrel by exec.
Run runScript(std::string const& script, fs::path const& scratch) { return runShell("sh -c " + shellQuoted(script), scratch); }

std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string md5OfText(std::string const& text)
{
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), gssize(text.size()));
    std::string hex = digest;
    g_free(digest);
    return hex;
}

void copyCorpus(char const* name, fs::path const& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(test::corpusPath(name), to, fs::copy_options::overwrite_existing);
}

}

TEST(CommandLine, OptionsTakeTheirValueEitherWay)
{
    std::vector<host::OptionSpec> specs { { "-s", "--size", "SIZE" }, { "-r", "--recursive", nullptr }, { nullptr, "--json", nullptr } };
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> size; // the value --size ends with
        std::vector<std::string> operands;
        char const* error; // start of the error line, or null
    } const cases[] = {
        { { "-s", "128", "a.ai" }, "128", { "a.ai" }, nullptr },
        { { "--size", "128", "a.ai" }, "128", { "a.ai" }, nullptr },
        { { "--size=128", "a.ai" }, "128", { "a.ai" }, nullptr },
        { { "-s128", "a.ai" }, "128", { "a.ai" }, nullptr },
        { { "-s", "1", "--size=2" }, "2", {}, nullptr },                        // the last one wins
        { { "-r", "--", "-s", "--json" }, std::nullopt, { "-s", "--json" }, nullptr }, // operands after --
        { { "-", "a" }, std::nullopt, { "-", "a" }, nullptr },                  // "-" is an operand
        { { "--size" }, std::nullopt, {}, "--size needs SIZE" },
        { { "--json=yes" }, std::nullopt, {}, "--json takes no value" },
        { { "--sizes=1" }, std::nullopt, {}, "unknown option --sizes=1" },
        { { "-x" }, std::nullopt, {}, "unknown option -x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::string error;
        auto line = host::parseCommandLine(c.arguments, specs, error);
        if (c.error) {
            EXPECT_FALSE(line);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(line) << error;
        EXPECT_EQ(line->value("--size"), c.size);
        EXPECT_EQ(line->operands, c.operands);
    }
    std::string error;
    auto line = host::parseCommandLine({ "a", "--help" }, specs, error);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->help);

    EXPECT_EQ(host::integerInRange("4096", 1, 4096), 4096);
    for (char const* bad : { "4097", "0", "12px", "", "-1", "99999999999999999999" })
        EXPECT_FALSE(host::integerInRange(bad, 1, 4096)) << bad;
}

TEST(CommandLine, ContentTypesByTheirTypeShortOrMIMEName)
{
    struct Case {
        char const* name;
        char const* type;
    } const cases[] = {
        { "ai", "com.adobe.illustrator.ai-image" }, { "AI", "com.adobe.illustrator.ai-image" },
        { "application/illustrator", "com.adobe.illustrator.ai-image" },
        { "eps", "com.adobe.encapsulated-postscript" }, { "image/x-eps", "com.adobe.encapsulated-postscript" },
        { "com.adobe.encapsulated-postscript", "com.adobe.encapsulated-postscript" },
        { "indd", "com.adobe.indesign.indd-document" }, { "application/x-indesign", "com.adobe.indesign.indd-document" },
        { "inx", "com.adobe.indesign.inx-interchange" }, { "fh11", "com.macromedia.freehand.fh11-image" },
        { "application/x-freehand", "com.macromedia.freehand.fh11-image" }, { "image/x-freehand", "com.macromedia.freehand.fh11-image" },
        { "application/vnd.adobe.illustrator", "com.adobe.illustrator.ai-image" }, { "epsf", "com.adobe.encapsulated-postscript" },
        { "ait", "com.adobe.illustrator.ai-image" }, { "indt", "com.adobe.indesign.indd-document" },
        // Every identifier the generator's families know, exactly as written; any other identifier too,
        // for the generator's own gate to judge. Only an unknown short name or MIME type is refused.
        { "dyn.ah62d4rv4gk8yw5wequ", "dyn.ah62d4rv4gk8yw5wequ" }, { "dyn.ah62d4rv4ge80w5xequ", "dyn.ah62d4rv4ge80w5xequ" },
        { "dyn.ah62d4rv4ge8xa", "dyn.ah62d4rv4ge8xa" }, { "public.data", "public.data" }, { "com.adobe.pdf", "com.adobe.pdf" },
        { "pdf", nullptr }, { "application/pdf", nullptr }, { "", nullptr }, { "../ai", nullptr }, { ".ai", nullptr },
        { "public data", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = host::contentTypeForName(c.name);
        if (c.type)
            EXPECT_EQ(type, std::optional<std::string>(c.type));
        else
            EXPECT_FALSE(type);
    }
}

// Templates and the other EPS extensions are read as their types by name alone: an Illustrator 8
// document begins as EPS does, so its first bytes would call it EPS.
TEST(CommandLine, TemplatesAndEPSExtensionsAreReadAsTheirTypes)
{
    test::TemporaryFolder folder;
    fs::path scratch = folder.file("");
    struct {
        char const* document;
        char const* name;
        char const* type;
    } const cases[] = {
        { "eps/eps-flat_oodraw_ai-8-lev2.eps", "Template.ait", "com.adobe.illustrator.ai-image" },
        { "indd/testINDD.indd", "Layout.indt", "com.adobe.indesign.indd-document" },
        { "eps/tiger.eps", "Tiger.epsf", "com.adobe.encapsulated-postscript" },
        { "eps/BlueSquare.eps", "Square.EPSI", "com.adobe.encapsulated-postscript" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(test::corpusPath(c.document), folder.file(c.name));
        auto info = runVistrel("info --json " + shellQuoted(folder.file(c.name)), scratch);
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(std::string("\"contentType\": \"") + c.type + "\""), std::string::npos) << info.out;
    }
}

TEST(CommandLine, HelpVersionAndRefusals)
{
    test::TemporaryFolder folder;
    fs::path scratch = folder.file("");
    auto top = runVistrel("--help", scratch);
    EXPECT_EQ(top.status, 0);
    // What the tool is comes first, then what a person does with it: each command with one example,
    // info first; every option only after that.
    EXPECT_EQ(top.out.substr(0, top.out.find("\n\n")),
        "vistrel shows what is inside print design documents (Illustrator, EPS, InDesign, FreeHand): their\n"
        "picture, fonts, links and swatches, and whether a job folder is ready to print.");
    std::string const firstScreen = top.out.substr(0, top.out.find("Every command and option:"));
    EXPECT_EQ(firstScreen.find("  vistrel info FILE..."), top.out.find("\n\n") + 2) << top.out;
    for (char const* example : { "vistrel info poster.ai", "vistrel info --preflight -r ~/Jobs/Spring", "vistrel open brochure.indd",
             "vistrel preview -o pages poster.eps", "vistrel thumbnail --cache -r ~/Jobs", "sudo vistrel install",
             "vistrel settings background Gray" })
        EXPECT_NE(firstScreen.find("\n      " + std::string(example)), std::string::npos) << example << "\n" << top.out;
    EXPECT_LT(std::count(firstScreen.begin(), firstScreen.end(), '\n'), 25) << firstScreen;
    EXPECT_EQ(firstScreen.find("--screen"), std::string::npos) << firstScreen;
    for (char const* option : { "--picture", "--prefix", "--screen", "--cache", "--json", "-j", "-r", "--user", "--version", "uninstall" })
        EXPECT_NE(top.out.find(option), std::string::npos) << option;
    for (char const* command : { "preview", "thumbnail", "info", "install", "uninstall" }) {
        auto help = runVistrel(std::string(command) + " --help", scratch);
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.out.rfind(std::string("usage: vistrel ") + command, 0), 0u) << help.out;
    }
    // The content type identifiers are one option away, not in every help: --help-types lists every
    // name -c takes, the last MIME type included.
    for (char const* command : { "", "info ", "thumbnail ", "preview " }) {
        auto help = runVistrel(std::string(command) + "--help", scratch);
        EXPECT_EQ(help.out.find("dyn.ah62d4rv4gk8yw5wequ"), std::string::npos) << command;
        EXPECT_NE(help.out.find("vistrel --help-types"), std::string::npos) << command;
    }
    auto types = runVistrel("--help-types", scratch);
    EXPECT_EQ(types.status, 0);
    for (char const* name : { "dyn.ah62d4rv4gk8yw5wequ", "dyn.ah62d4rv4ge8xa", "fh11", "application/x-freehand" })
        EXPECT_NE(types.out.find(name), std::string::npos) << name;
    // A mistyped command is one line that says where the list is.
    auto unknown = runVistrel("foo", scratch);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "vistrel: unknown command foo (vistrel --help lists them)\n");
    auto version = runVistrel("--version", scratch);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vistrel " VISTREL_VERSION "\nPDF engine: poppler ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find(", the system's shared library\n"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\nengines contained by: seccomp"), std::string::npos) << version.out;

    std::string tiger = shellQuoted(test::corpusPath("eps/tiger.eps"));
    std::string out = shellQuoted(folder.file("t.png"));
    struct Case {
        std::string arguments;
        int status;
        char const* said;
    } const cases[] = {
        { "info -c pdf " + tiger, 2, "use one of ai, eps, indd, inx, fh11" },
        { "thumbnail -c pdf " + tiger + " " + out, 2, "dyn.ah62d4rv4ge8xa, com.adobe.indesign.inx-interchange" },
        { "preview --screen 20000x900 " + tiger, 2, "each side from 1 to 16384" },
        { "preview --screen=800x0 " + tiger, 2, "each side from 1 to 16384" },
        { "thumbnail --size=4097 " + tiger + " " + out, 2, "from 1 to 4096" },
        { "thumbnail " + tiger + " " + shellQuoted(folder.file("t.jpg")), 2, "must be a .png file name" },
        { "thumbnail --cache -s huge " + tiger, 2, "normal, large, x-large or xx-large" },
        { "info -j 0 " + tiger, 2, "from 1 to 256" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto result = runVistrel(c.arguments, scratch);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
    }
    EXPECT_FALSE(fs::exists(folder.file("t.jpg")));

    // Accepted spellings: -c by short name and by MIME type, --opt=value.
    auto byName = runVistrel("info --json -c eps " + tiger, scratch);
    auto byMime = runVistrel("info --json --content-type=image/x-eps " + tiger, scratch);
    EXPECT_EQ(byName.status, 0) << byName.err;
    EXPECT_EQ(byName.out, byMime.out);
    EXPECT_NE(byName.out.find("\"contentType\": \"com.adobe.encapsulated-postscript\""), std::string::npos);

    // An InDesign document read under each identifier the InDesign family knows: the same picture as
    // under its own type. An identifier no family claims reaches the generator, which makes nothing of it.
    std::string indd = shellQuoted(test::corpusPath("indd/testINDD.indd"));
    auto own = runVistrel("thumbnail -s 64 " + indd + " " + shellQuoted(folder.file("own.png")), scratch);
    ASSERT_EQ(own.status, 0) << own.err;
    for (char const* identifier : { "dyn.ah62d4rv4gk8yw5wequ", "dyn.ah62d4rv4ge80w5xequ", "dyn.ah62d4rv4ge8xa" }) {
        auto forced = runVistrel(std::string("thumbnail -s 64 -c ") + identifier + " " + indd + " " + shellQuoted(folder.file("forced.png")), scratch);
        EXPECT_EQ(forced.status, 0) << identifier << ": " << forced.err;
        EXPECT_EQ(test::readFile(folder.file("forced.png")), test::readFile(folder.file("own.png"))) << identifier;
        fs::remove(folder.file("forced.png"));
    }
    auto unclaimed = runVistrel("thumbnail -c public.data " + indd + " " + shellQuoted(folder.file("data.png")), scratch);
    EXPECT_EQ(unclaimed.status, 1);
    EXPECT_NE(unclaimed.err.find("no picture"), std::string::npos) << unclaimed.err;
    EXPECT_FALSE(fs::exists(folder.file("data.png")));
}

// A file name may hold any byte but '/' and NUL: a newline in one must not split a message or a
// printed path over two lines, and an escape sequence must not reach the terminal.
TEST(CommandLine, NamesWithControlCharactersStayOnOneLine)
{
    test::TemporaryFolder folder;
    fs::path scratch = folder.file("");
    std::string name = "Poster\nfinal \x1b]0;owned\x07 it's.eps";
    copyCorpus("eps/BlueSquare.eps", folder.file("in/" + name));
    fs::create_directories(folder.file("out"));

    auto previewed = runVistrel("preview -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(folder.file("in/" + name)), scratch);
    EXPECT_EQ(previewed.status, 0) << previewed.err;
    ASSERT_EQ(linesOf(previewed.out).size(), 1u) << previewed.out;
    // The page's file:// URL, percent-encoded so that a terminal makes all of it one link: no space
    // or control character in it, and decoded it names the page.
    std::string url = linesOf(previewed.out).front();
    ASSERT_EQ(url.rfind("file:///", 0), 0u) << url;
    EXPECT_EQ(url.find_first_of(std::string("\x1b\x07\n \t", 5)), std::string::npos) << url;
    std::string decoded;
    for (std::size_t at = 7; at < url.size(); ++at) {
        if (url[at] == '%' && at + 2 < url.size()) {
            decoded += char(std::stoi(url.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            decoded += url[at];
        }
    }
    EXPECT_EQ(decoded, folder.file("out/" + name + ".qlpreview/Preview.html"));

    for (std::string arguments : { "info ", "thumbnail ", "preview " }) {
        std::string missing = shellQuoted(folder.file("in/missing\n\x1b[2J.ai"));
        auto refused = runVistrel(arguments + missing + (arguments == "thumbnail " ? " " + shellQuoted(folder.file("t.png")) : ""), scratch);
        EXPECT_EQ(refused.status, 1) << arguments;
        EXPECT_EQ(linesOf(refused.err).size(), 1u) << refused.err;
        EXPECT_EQ(refused.err.find('\x1b'), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("missing\\x0a\\x1b[2J.ai: No such file or directory"), std::string::npos) << refused.err;
    }
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenIsAFailure)
{
    // /dev/full takes no byte: info's answer is lost, so the command must not say it succeeded.
    test::TemporaryFolder folder;
    std::string tiger = shellQuoted(test::corpusPath("eps/tiger.eps"));
    std::string err = folder.file("stderr.txt");
    for (std::string arguments : { "info --json " + tiger, "info " + tiger + " " + tiger, "info -r --json " + tiger }) {
        SCOPED_TRACE(arguments);
        int raw = std::system((shellQuoted(vistrel) + " " + arguments + " >/dev/full 2>" + shellQuoted(err)).c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        EXPECT_NE(test::readFile(err).find("cannot write the output"), std::string::npos) << test::readFile(err);
    }
    // Written normally, the same command succeeds.
    EXPECT_EQ(runVistrel("info --json " + tiger, folder.file("")).status, 0);
}

// A desktop stops the thumbnails it no longer needs: a thumbnail stopped by a signal, while gs
// draws a slow EPS, stops its engine and leaves nothing in the temporary folder.
TEST(CommandLine, AThumbnailStoppedBySignalLeavesNothingBehind)
{
    test::TemporaryFolder folder;
    fs::path const temporary = folder.file("tmp");
    fs::create_directory(temporary);
    std::string const slow = folder.file("slow.eps"), out = folder.file("slow.png");
    test::writeFile(slow, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n{ } loop\n");
    std::string const environment = "TMPDIR=" + temporary.string();
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(signal);
        pid_t child = ::fork();
        if (child == 0) {
            ::signal(signal, SIG_DFL);
            ::putenv(const_cast<char*>(environment.c_str()));
            ::execl(vistrel.c_str(), "vistrel", "thumbnail", "-s", "64", slow.c_str(), out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        // Stopped once its engine's folder is there (in the drawing host's own), and the engine has
        // had a moment to run.
        bool engineFolder = false;
        for (int wait = 0; wait < 200 && !engineFolder; ++wait) {
            std::error_code error; // a folder may go while it is listed
            for (auto entry = fs::recursive_directory_iterator(temporary, error); !error && entry != fs::recursive_directory_iterator();
                 entry.increment(error))
                engineFolder = engineFolder || entry->path().filename().string().rfind("vistrel-gs-", 0) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(engineFolder);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        std::vector<std::string> left;
        for (auto const& entry : fs::directory_iterator(temporary))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string> {});
        for (auto const& name : left)
            fs::remove_all(temporary / name);
    }
}

TEST(CommandLine, InfoTextRoundsPointsAndSaysPixels)
{
    test::TemporaryFolder folder;
    auto rendered = runVistrel("info --picture " + shellQuoted(test::corpusPath("ai/fixture-adobe-illustrator.pdf")), folder.file(""));
    EXPECT_NE(rendered.out.find("Picture: render, 595.3 x 841.9 pt\n"), std::string::npos) << rendered.out;
    auto embedded = runVistrel("info --picture " + shellQuoted(test::corpusPath("indd/testINDD.indd")), folder.file(""));
    EXPECT_NE(embedded.out.find("Picture: xmp-thumbnail, 198 x 256 px\n"), std::string::npos) << embedded.out;
}

namespace {

// An archive with one of each: good documents in nested folders, a document that is no document,
// a file with no read permission, a symbolic link loop, a link to nothing, a link to a folder outside
// it, a FIFO, AppleDouble sidecars and a file that is not ours.
struct Archive {
    test::TemporaryFolder folder;
    fs::path root = fs::path(folder.file("archive"));

    Archive()
    {
        copyCorpus("eps/tiger.eps", root / "b" / "tiger.eps");
        copyCorpus("indd/testINDD.indd", root / "a" / "deep" / "testINDD.indd");
        copyCorpus("ai/fixture-adobe-illustrator.pdf", root / "a" / "no-extension"); // found by its first bytes
        copyCorpus("inx/XMP.inx", root / "c.inx");
        test::writeFile((root / "notes.txt").string(), "not a document");
        test::writeFile((root / "._c.inx").string(), "sidecar");
        fs::create_directories(root / "__MACOSX");
        test::writeFile((root / "__MACOSX" / "._c.inx").string(), "sidecar");
        test::writeFile((root / "broken.indd").string(), "not really InDesign");
        fs::create_symlink(root / "a" / "deep" / "loop", root / "a" / "deep" / "loop");
        // A planted link to a folder outside the archive (as to /usr): never walked into.
        copyCorpus("ai/BlueSquare.ai", folder.file("outside") + "/not-in-the-archive.ai");
        fs::create_symlink(folder.file("outside"), root / "b" / "usr-link");
        fs::create_symlink(root / "missing.ai", root / "dangling.ai");
        ::mkfifo((root / "fifo.ai").c_str(), 0644);
    }
};

}

TEST(InfoOverArchives, EveryDocumentAnsweredEachBadEntryOneLineNothingHangs)
{
    Archive archive;
    auto result = runVistrel("info -r --json " + shellQuoted(archive.root.string()), archive.folder.file(""));
    EXPECT_EQ(result.status, 1); // some entries failed
    EXPECT_LT(result.seconds, 15.0);
    auto lines = linesOf(result.out);
    std::vector<std::string> files, errors;
    for (auto const& line : lines) {
        auto value = vs::valueFromJSON(line);
        ASSERT_TRUE(value && value->dictionary()) << line;
        auto const* file = vs::find(*value->dictionary(), "file");
        ASSERT_TRUE(file && file->string()) << line;
        std::string relative = fs::path(*file->string()).lexically_relative(archive.root).string();
        files.push_back(relative);
        if (vs::find(*value->dictionary(), "error"))
            errors.push_back(relative);
    }
    // Folders in name order, bytewise; sidecars and notes.txt skipped silently; each bad entry once.
    EXPECT_EQ(files, (std::vector<std::string> { "a/deep/loop", "a/deep/testINDD.indd", "a/no-extension", "b/tiger.eps",
                         "broken.indd", "c.inx", "dangling.ai", "fifo.ai" }));
    EXPECT_EQ(errors, (std::vector<std::string> { "a/deep/loop", "dangling.ai", "fifo.ai" }));
    EXPECT_NE(result.out.find("\"creatorTool\": \"Adobe InDesign CS6 (Windows)\""), std::string::npos);

    // Without -r a folder is one error; the exit status says so.
    auto flat = runVistrel("info --json " + shellQuoted(archive.root.string()) + " " + shellQuoted(test::corpusPath("eps/tiger.eps")),
        archive.folder.file(""));
    EXPECT_EQ(flat.status, 1);
    ASSERT_EQ(linesOf(flat.out).size(), 2u) << flat.out;
    EXPECT_NE(linesOf(flat.out)[0].find("\"error\": \"is a folder (use -r"), std::string::npos) << flat.out;
}

TEST(InfoOverArchives, OrderDoesNotDependOnWorkersAndOneFileIsAnsweredAsAlways)
{
    test::TemporaryFolder folder;
    fs::path scratch = folder.file("");
    std::string documents;
    for (char const* name : { "indd/testINDD.indd", "eps/tiger.eps", "ai/fixture-adobe-illustrator.pdf", "inx/XMP.inx",
             "eps/eps-nested_xmp_ai-cs5-lev3.eps", "indd/BlueSquare.indd", "eps/fixture.eps", "ai/BlueSquare.ai" })
        documents += " " + shellQuoted(test::corpusPath(name));
    documents += " " + shellQuoted(folder.file("missing.ai"));
    auto one = runVistrel("info --json -j 1" + documents, scratch);
    auto many = runVistrel("info --json -j 8" + documents, scratch);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.out, many.out);
    auto lines = linesOf(one.out);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.back(), "{\"file\": \"" + folder.file("missing.ai") + "\", \"error\": \"No such file or directory\"}");
    // Drawing too: each document's picture source and size are the same however many draw at once.
    auto drawnOne = runVistrel("info --json --picture -j 1" + documents, scratch);
    auto drawnMany = runVistrel("info --json --picture -j 4" + documents, scratch);
    EXPECT_EQ(drawnOne.out, drawnMany.out);
    EXPECT_NE(drawnMany.out.find("\"pictureSource\": \"render\""), std::string::npos) << drawnMany.out;
    // Each line is exactly what info --json says of that file alone.
    auto alone = runVistrel("info --json " + shellQuoted(test::corpusPath("eps/tiger.eps")), scratch);
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, lines[1] + "\n");
    // Text for several: one block each, a blank line between, the missing one on stderr.
    auto text = runVistrel("info" + documents, scratch);
    EXPECT_EQ(text.status, 1);
    auto count = [&](std::string const& what) {
        std::size_t found = 0;
        for (std::size_t at = 0; (at = text.out.find(what, at)) != std::string::npos; at += what.size())
            ++found;
        return found;
    };
    EXPECT_EQ(count("File: "), 8u);
    EXPECT_EQ(count("\n\nFile: "), 7u);
    EXPECT_EQ(text.err, "vistrel: " + folder.file("missing.ai") + ": No such file or directory\n");
}

TEST(InfoOverArchives, EachDocumentGetsWhatItGetsAloneWhateverWasReadBefore)
{
    // Fonts written as attributes are found only by the second reading, which registers every
    // namespace the packet declares with the toolkit for as long as the toolkit runs.
    auto document = [](std::string const& urn, int namespaces, std::string const& font) {
        std::string description = "<rdf:Description rdf:about=\"\" xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\""
                                  " xmlns:stFnt=\"http://ns.adobe.com/xap/1.0/sType/Font#\"";
        for (int index = 0; index < namespaces; ++index)
            description += " xmlns:n" + std::to_string(index) + "=\"" + urn + std::to_string(index) + "\" n"
                + std::to_string(index) + ":p=\"v\"";
        description += "><xmpTPg:Fonts><rdf:Bag><rdf:li stFnt:fontName=\"" + font + "\" stFnt:fontFamily=\"" + font
            + "\"/></rdf:Bag></xmpTPg:Fonts></rdf:Description>";
        return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
               "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            + description + "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n%%EOF\n";
    };
    test::TemporaryFolder folder;
    fs::path archive = folder.file("archive");
    fs::create_directories(archive);
    char name[16];
    for (int index = 0; index < 65; ++index) {
        std::snprintf(name, sizeof name, "heavy-%02d.eps", index);
        test::writeFile((archive / name).string(), document("urn:vistrel-test:heavy:" + std::to_string(index) + ":", 64, "Heavy"));
    }
    test::writeFile((archive / "last.eps").string(), document("urn:vistrel-test:last:", 1, "Minion-Regular"));

    auto alone = runVistrel("info --json " + shellQuoted((archive / "last.eps").string()), folder.file(""));
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_NE(alone.out.find("\"fontName\": \"Minion-Regular\""), std::string::npos) << alone.out;
    auto batch = runVistrel("info -r --json -j 1 " + shellQuoted(archive.string()), folder.file(""));
    EXPECT_EQ(batch.status, 0) << batch.err;
    auto lines = linesOf(batch.out);
    ASSERT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines.back() + "\n", alone.out);
    for (auto const& line : lines)
        EXPECT_NE(line.find("\"fontName\": \""), std::string::npos) << line;
}

TEST(InfoOverArchives, WalkStaysInTheTreeItIsGiven)
{
    test::TemporaryFolder folder;
    fs::path root = folder.file("root");
    fs::path outside = folder.file("outside");
    copyCorpus("eps/tiger.eps", root / "x" / "tiger.eps");
    copyCorpus("ai/BlueSquare.ai", outside / "elsewhere.ai");
    fs::create_symlink(root / "x", root / "y-second-way-in");   // links to folders, in the tree and out of it,
    fs::create_symlink(root, root / "x" / "up");                // up to the root,
    fs::create_symlink(outside, root / "outside-link");         // to a folder beside it,
    fs::create_symlink("/", root / "slash");                    // to the whole system: none followed
    fs::create_symlink(outside / "elsewhere.ai", root / "z.ai"); // a link to a document is read
    auto entries = host::documentEntries({ root.string() }, true);
    std::vector<std::string> seen;
    for (auto const& entry : entries)
        seen.push_back(fs::path(entry.path).lexically_relative(root).string() + (entry.problem ? " !" : ""));
    EXPECT_EQ(seen, (std::vector<std::string> { "x/tiger.eps", "z.ai" }));

    // The folder named on the command line is walked even when it is itself a link.
    fs::create_symlink(root, folder.file("root-link"));
    auto throughLink = host::documentEntries({ folder.file("root-link") }, true);
    ASSERT_EQ(throughLink.size(), 2u);
    EXPECT_EQ(fs::path(throughLink[0].path).filename(), "tiger.eps");
}

TEST(Shards, TheHashIsFNV1aOfTheRelativePathBytes)
{
    // Every machine of a cluster, and every later version, must split an archive the same way: the
    // published FNV-1a 64 test vectors, and paths relative to the folder named, with or without its '/'.
    EXPECT_EQ(host::pathHash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(host::pathHash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(host::pathHash("foobar"), 0x85944171f73967e8ull);
    EXPECT_EQ(host::shardOfPath("foobar", 7), 0x85944171f73967e8ull % 7);
    test::TemporaryFolder folder;
    copyCorpus("eps/tiger.eps", folder.file("root/x/tiger.eps"));
    for (auto const& root : { folder.file("root"), folder.file("root/"), folder.file("root//") }) {
        auto entries = host::documentEntries({ root, test::corpusPath("inx/XMP.inx") }, true);
        ASSERT_EQ(entries.size(), 2u) << root;
        EXPECT_EQ(entries[0].relativePath, "x/tiger.eps") << root;
        EXPECT_EQ(entries[1].relativePath, "XMP.inx"); // a file named itself: its name
    }
}

TEST(Shards, FourShardsOfTheCorpusAreDisjointAndComplete)
{
    test::TemporaryFolder folder;
    std::string corpus = shellQuoted(std::string(VISTREL_CORPUS_DIR));
    auto whole = runVistrel("info -r --json " + corpus, folder.file(""));
    auto all = linesOf(whole.out);
    ASSERT_GE(all.size(), 10u) << whole.err;
    std::multiset<std::string> expected(all.begin(), all.end()), merged;
    int nonEmpty = 0;
    for (int index = 0; index < 4; ++index) {
        auto shard
            = runVistrel("info -r --json -j 2 --shard " + std::to_string(index) + "/4 " + corpus, folder.file(""));
        EXPECT_EQ(shard.status, whole.status) << shard.err;
        auto lines = linesOf(shard.out);
        nonEmpty += !lines.empty();
        // In the walk's order, as one run gives them.
        std::vector<std::string> inOrder;
        std::copy_if(all.begin(), all.end(), std::back_inserter(inOrder),
            [&](std::string const& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
        EXPECT_EQ(lines, inOrder) << "shard " << index;
        merged.insert(lines.begin(), lines.end());
    }
    EXPECT_EQ(merged, expected); // each line once: disjoint, and nothing missing
    EXPECT_GE(nonEmpty, 3);
    // One shard of one is the whole.
    EXPECT_EQ(runVistrel("info -r --json --shard 0/1 " + corpus, folder.file("")).out, whole.out);
}

TEST(Shards, ThumbnailCacheShardsFillTheCacheOnce)
{
    Archive archive;
    auto entries = [&](std::string const& name, std::string const& shard) {
        fs::path cache = archive.folder.file(name);
        runVistrel("thumbnail --cache -r -s normal " + shard + " " + shellQuoted(archive.root.string()),
            archive.folder.file(""), "XDG_CACHE_HOME=" + shellQuoted(cache.string()));
        std::set<std::string> found;
        for (auto const& entry : fs::recursive_directory_iterator(cache / "thumbnails"))
            if (entry.is_regular_file())
                found.insert(entry.path().lexically_relative(cache).string());
        return found;
    };
    auto whole = entries("whole", "");
    auto first = entries("first", "--shard 0/2"), second = entries("second", "--shard 1/2");
    ASSERT_FALSE(whole.empty());
    std::set<std::string> both;
    std::set_intersection(first.begin(), first.end(), second.begin(), second.end(), std::inserter(both, both.end()));
    EXPECT_TRUE(both.empty());
    first.insert(second.begin(), second.end());
    EXPECT_EQ(first, whole);
}

TEST(Shards, TheSlurmScriptTakesAnArchiveNamedLikeAnOptionAsAnArchive)
{
    // The job script as a task of a one-task array runs it, without the scheduler.
    test::TemporaryFolder folder;
    fs::path scratch = folder.file("");
    copyCorpus("eps/tiger.eps", scratch / "-j1" / "tiger.eps");
    auto task = runScript("cd " + shellQuoted(folder.path()) + " && env SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MAX=0 SLURM_JOB_ID=7 VISTREL="
            + shellQuoted(vistrel) + " bash " + shellQuoted(std::string(VISTREL_SOURCE_DIR) + "/contrib/slurm/archive.sbatch")
            + " -j1 -out",
        scratch);
    EXPECT_EQ(task.status, 0) << task.err;
    auto lines = linesOf(test::readFile((scratch / "-out" / "0.jsonl").string()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"file\": \"-j1/tiger.eps\""), std::string::npos) << lines[0];
}

TEST(Shards, BadShardsAreRefusedInOneLine)
{
    test::TemporaryFolder folder;
    std::string document = shellQuoted(test::corpusPath("eps/tiger.eps"));
    for (char const* shard :
        { "4/4", "0/0", "-1/4", "1", "a/b", "1/", "/4", "0/4x", "1/2/3", "99999999999/100000000000" }) {
        for (std::string command : { "info -r --json", "thumbnail --cache" }) {
            auto result = runVistrel(command + " --shard " + shellQuoted(shard) + " " + document, folder.file(""),
                "XDG_CACHE_HOME=" + shellQuoted(folder.file("cache")));
            EXPECT_EQ(result.status, 2) << command << " " << shard;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
            EXPECT_NE(result.err.find("0 <= I < N"), std::string::npos) << result.err;
        }
    }
    auto alone = runVistrel("thumbnail --shard 0/2 " + document + " out.png", folder.file(""));
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "vistrel: --shard goes with --cache\n");
}

TEST(InfoThumbnails, EachDocumentsThumbnailUnderTheFolderAsOneProcessDrawsIt)
{
    test::TemporaryFolder folder;
    fs::path root = folder.file("archive"), thumbnails = folder.file("thumbs");
    copyCorpus("eps/tiger.eps", root / "x" / "tiger.eps");
    copyCorpus("indd/testINDD.indd", root / "x" / "y" / "testINDD.indd");
    copyCorpus("ai/BlueSquare.ai", root / "BlueSquare.ai");
    copyCorpus("inx/XMP.inx", root / "XMP.inx"); // no picture
    test::writeFile((root / "broken.indd").string(), "not really InDesign");
    auto result = runVistrel(
        "info -r --json -j 3 --thumbnails " + shellQuoted(thumbnails.string()) + " -s 64 " + shellQuoted(root.string()),
        folder.file(""));
    EXPECT_EQ(result.status, 0) << result.err;
    // The lines are info -r --json's, each with "thumbnail" last.
    auto plain = linesOf(runVistrel("info -r --json " + shellQuoted(root.string()), folder.file("")).out);
    auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), plain.size()) << result.out;
    std::map<std::string, std::optional<std::string>> said;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        auto thumbnail = lines[index].rfind(", \"thumbnail\": ");
        ASSERT_NE(thumbnail, std::string::npos) << lines[index];
        EXPECT_EQ(lines[index].substr(0, thumbnail) + "}", plain[index]);
        auto value = vs::valueFromJSON(lines[index]);
        ASSERT_TRUE(value && value->dictionary());
        auto relative = fs::path(*vs::find(*value->dictionary(), "file")->string()).lexically_relative(root).string();
        auto const* path = vs::find(*value->dictionary(), "thumbnail");
        said[relative] = path->string() ? std::optional<std::string>(*path->string()) : std::nullopt;
    }
    for (std::string relative : { "x/tiger.eps", "x/y/testINDD.indd", "BlueSquare.ai" }) {
        std::string expected = (thumbnails / (relative + ".png")).string();
        EXPECT_EQ(said[relative], expected) << relative;
        // Byte for byte what one `vistrel thumbnail` process writes.
        std::string alone = folder.file("alone.png");
        fs::remove(alone);
        ASSERT_EQ(runVistrel("thumbnail -s 64 " + shellQuoted((root / relative).string()) + " " + shellQuoted(alone),
                      folder.file(""))
                      .status,
            0);
        EXPECT_EQ(test::readFile(expected), test::readFile(alone)) << relative;
    }
    EXPECT_EQ(said["XMP.inx"], std::nullopt);
    EXPECT_EQ(said["broken.indd"], std::nullopt);
    std::set<std::string> written;
    for (auto const& entry : fs::recursive_directory_iterator(thumbnails))
        if (!entry.is_directory())
            written.insert(entry.path().lexically_relative(thumbnails).string());
    EXPECT_EQ(written, (std::set<std::string> { "BlueSquare.ai.png", "x/tiger.eps.png", "x/y/testINDD.indd.png" }));
}

TEST(InfoThumbnails, NothingIsWrittenOutsideTheFolder)
{
    test::TemporaryFolder folder;
    fs::path root = folder.file("archive"), thumbnails = folder.file("thumbs"), outside = folder.file("outside");
    copyCorpus("eps/tiger.eps", root / "x" / "tiger.eps");
    copyCorpus("eps/fixture.eps", root / "fixture.eps");
    copyCorpus("ai/BlueSquare.ai", root / "BlueSquare.ai");
    fs::create_directories(thumbnails);
    fs::create_directories(outside);
    test::writeFile((outside / "kept").string(), "kept");
    fs::create_symlink(outside, thumbnails / "x"); // a link where a folder goes
    fs::create_symlink(outside / "kept", thumbnails / "fixture.eps.png"); // a link where the picture goes
    auto result = runVistrel(
        "info -r --json --thumbnails " + shellQuoted(thumbnails.string()) + " -s 32 " + shellQuoted(root.string()),
        folder.file(""));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("x is not a folder"), std::string::npos) << result.err;
    auto said = linesOf(result.out);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[2].find("x/tiger.eps\""), std::string::npos) << said[2];
    EXPECT_NE(said[2].find("\"thumbnail\": null}"), std::string::npos) << said[2];
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(test::readFile((outside / "kept").string()), "kept");
    // The link at the picture's name was replaced by the picture, the file it led to left alone.
    EXPECT_FALSE(fs::is_symlink(thumbnails / "fixture.eps.png"));
    EXPECT_EQ(test::readFile((thumbnails / "fixture.eps.png").string()).substr(1, 3), "PNG");
    EXPECT_TRUE(fs::is_regular_file(thumbnails / "BlueSquare.ai.png"));

    // Two documents named with the same name: the first gets the place, the second says so.
    auto twice = runVistrel("info --json --thumbnails " + shellQuoted(folder.file("pair")) + " "
            + shellQuoted((root / "x" / "tiger.eps").string()) + " " + shellQuoted(test::corpusPath("eps/tiger.eps")),
        folder.file(""));
    EXPECT_EQ(twice.status, 1);
    auto lines = linesOf(twice.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"thumbnail\": \"" + folder.file("pair") + "/tiger.eps.png\""), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\"thumbnail\": null"), std::string::npos) << lines[1];
    EXPECT_NE(twice.err.find("another document's thumbnail is written there"), std::string::npos) << twice.err;
}

TEST(InfoThumbnails, AHostileDocumentInTheMiddleCostsOnlyItself)
{
    // gs is stopped at the request's memory limit on the middle one; the documents after it are
    // drawn exactly as alone, one worker or two.
    test::TemporaryFolder folder;
    fs::path root = folder.file("archive");
    copyCorpus("eps/tiger.eps", root / "a-tiger.eps");
    test::writeFile((root / "b-memory.eps").string(),
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n"
        "/a [ 0 1 100000 { pop 10000000 string } for ] def\nshowpage\n");
    copyCorpus("eps/fixture.eps", root / "c-fixture.eps");
    for (char const* workers : { "1", "2" }) {
        fs::path thumbnails = folder.file(std::string("thumbs-") + workers);
        auto result = runVistrel("info -r --json -j " + std::string(workers) + " --thumbnails "
                + shellQuoted(thumbnails.string()) + " -s 96 " + shellQuoted(root.string()),
            folder.file(""));
        EXPECT_EQ(result.status, 0) << result.err;
        auto lines = linesOf(result.out);
        ASSERT_EQ(lines.size(), 3u) << result.out;
        EXPECT_NE(lines[1].find("\"thumbnail\": null}"), std::string::npos) << lines[1];
        for (char const* name : { "a-tiger.eps", "c-fixture.eps" }) {
            std::string alone = folder.file("alone.png");
            fs::remove(alone);
            ASSERT_EQ(runVistrel("thumbnail -s 96 " + shellQuoted((root / name).string()) + " " + shellQuoted(alone),
                          folder.file(""))
                          .status,
                0);
            EXPECT_EQ(test::readFile((thumbnails / (std::string(name) + ".png")).string()), test::readFile(alone))
                << name;
        }
        EXPECT_FALSE(fs::exists(thumbnails / "b-memory.eps.png"));
    }
}

TEST(InfoThumbnails, AWorkerBroughtDownCostsOnlyItsDocumentAndLeavesNoTemporaryFile)
{
    // The worker drawing the first document (gs looping in it) is killed; the next document gets a
    // new worker and its thumbnail, and the engines' folders of both are gone with the batch.
    test::TemporaryFolder folder;
    fs::path root = folder.file("archive"), thumbnails = folder.file("thumbs"), temporary = folder.file("tmp");
    fs::create_directories(temporary);
    fs::create_directories(root);
    test::writeFile((root / "a-forever.eps").string(), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ } loop\n");
    copyCorpus("eps/tiger.eps", root / "b-tiger.eps");
    auto result = runScript("TMPDIR=" + shellQuoted(temporary.string()) + " " + shellQuoted(vistrel) + " info -r --json -j 1 --thumbnails "
            + shellQuoted(thumbnails.string()) + " -s 64 " + shellQuoted(root.string())
            + " & command=$!; sleep 1; pkill -KILL -P $command; wait $command",
        folder.file(""));
    auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out << result.err;
    EXPECT_NE(lines[0].find("\"error\": \"reading it failed (its process ended by a signal)\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"thumbnail\": \"" + (thumbnails / "b-tiger.eps.png").string() + "\""), std::string::npos) << lines[1];
    EXPECT_LT(result.seconds, 10);
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary), fs::directory_iterator()), 0);
}

TEST(InfoThumbnails, OptionsThatDoNotGoTogether)
{
    test::TemporaryFolder folder;
    std::string document = " " + shellQuoted(test::corpusPath("eps/tiger.eps"));
    struct Case {
        char const* arguments;
        char const* said;
    } const cases[] = {
        { "info --thumbnails t", "--thumbnails goes with --json" },
        { "info --json -s 64", "-s goes with --thumbnails" },
        { "info --json --thumbnails t -s 0", "-s 0" },
    };
    for (auto const& [arguments, said] : cases) {
        auto result = runVistrel(arguments + document, folder.file(""));
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(folder.file("t"))) << arguments;
    }
}

TEST(FilesTouched, FIFOsAreNeitherOpenedAsDocumentsNorAsSidecars)
{
    test::TemporaryFolder folder;
    fs::path scratch = folder.file("");
    ::mkfifo(folder.file("fifo.ai").c_str(), 0644);
    for (std::string command : std::vector<std::string> { "info ", "info --picture ", "preview -o " + shellQuoted(folder.file("out")) + " ",
             "thumbnail -s 64 " }) {
        std::string arguments = command + shellQuoted(folder.file("fifo.ai")) + (command.rfind("thumbnail", 0) == 0 ? " " + shellQuoted(folder.file("f.png")) : "");
        auto result = runVistrel(arguments, scratch);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.err, "vistrel: " + folder.file("fifo.ai") + ": not a regular file\n") << arguments;
    }
    // An InDesign file without an embedded picture looks for its resource fork in sidecars.
    test::writeFile(folder.file("Plain.indd"), "no picture here");
    ::mkfifo(folder.file("._Plain.indd").c_str(), 0644);
    fs::create_directories(folder.file("__MACOSX"));
    ::mkfifo(folder.file("__MACOSX/._Plain.indd").c_str(), 0644);
    auto thumbnail = runVistrel("thumbnail " + shellQuoted(folder.file("Plain.indd")) + " " + shellQuoted(folder.file("p.png")), scratch);
    EXPECT_EQ(thumbnail.status, 1);
    EXPECT_NE(thumbnail.err.find("no picture"), std::string::npos) << thumbnail.err;
    auto preview = runVistrel("preview -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(folder.file("Plain.indd")), scratch);
    EXPECT_EQ(preview.status, 0) << preview.err;
}

TEST(FilesTouched, ThumbnailWritesOnlyARegularFileNeverThroughALink)
{
    test::TemporaryFolder folder;
    fs::path scratch = folder.file("");
    std::string document = shellQuoted(test::corpusPath("ai/BlueSquare.ai"));
    auto entries = [&] {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(scratch))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // A read-only OUT is kept as it is, bytes and all, whoever runs the command.
    test::writeFile(folder.file("readonly.png"), "mine");
    ::chmod(folder.file("readonly.png").c_str(), 0444);
    auto readOnly = runVistrel("thumbnail " + document + " " + shellQuoted(folder.file("readonly.png")), scratch);
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_NE(readOnly.err.find("is read-only"), std::string::npos) << readOnly.err;
    EXPECT_EQ(test::readFile(folder.file("readonly.png")), "mine");

    // A device node under the OUT name is not replaced or removed (made here when we may: as root).
    if (::mknod(folder.file("device.png").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        auto device = runVistrel("thumbnail " + document + " " + shellQuoted(folder.file("device.png")), scratch);
        EXPECT_EQ(device.status, 1);
        EXPECT_NE(device.err.find("not a regular file"), std::string::npos) << device.err;
        struct stat status {};
        ASSERT_EQ(::lstat(folder.file("device.png").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        ::unlink(folder.file("device.png").c_str());
    }

    // A link at OUT is refused, and neither it nor the file it names is touched.
    test::writeFile(folder.file("precious.txt"), "precious");
    fs::create_symlink(folder.file("precious.txt"), folder.file("link.png"));
    auto linked = runVistrel("thumbnail -s 64 " + document + " " + shellQuoted(folder.file("link.png")), scratch);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("is a symbolic link"), std::string::npos) << linked.err;
    EXPECT_TRUE(fs::is_symlink(folder.file("link.png")));
    EXPECT_EQ(test::readFile(folder.file("precious.txt")), "precious");

    // A writable OUT the caller made is written into, the same file: a caller holding it open (as
    // tumbler does) reads the picture through its own descriptor. Its permissions stay.
    test::writeFile(folder.file("old.png"), "old bytes, longer than nothing");
    ::chmod(folder.file("old.png").c_str(), 0640);
    int held = ::open(folder.file("old.png").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    auto replaced = runVistrel("thumbnail -s 64 " + document + " " + shellQuoted(folder.file("old.png")), scratch);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    std::string throughDescriptor(1 << 20, '\0');
    ssize_t count = ::pread(held, throughDescriptor.data(), throughDescriptor.size(), 0);
    ::close(held);
    ASSERT_GT(count, 8);
    throughDescriptor.resize(std::size_t(count));
    EXPECT_EQ(throughDescriptor.substr(1, 3), "PNG");
    EXPECT_EQ(throughDescriptor, test::readFile(folder.file("old.png")));
    struct stat status {};
    ::stat(folder.file("old.png").c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    // A new OUT is made whole under a temporary name and renamed into place.
    auto made = runVistrel("thumbnail -s 64 " + document + " " + shellQuoted(folder.file("new.png")), scratch);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(test::readFile(folder.file("new.png")), throughDescriptor);

    // Nothing else is left behind: no temporary file of a failed or finished write.
    auto failed = runVistrel("thumbnail " + shellQuoted(test::corpusPath("indd/Neddy_Flyer_HeatherRyan.indd")) + " " + shellQuoted(folder.file("none.png")), scratch);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(entries(),
        (std::vector<std::string> { "link.png", "new.png", "old.png", "precious.txt", "readonly.png", "stderr.txt", "stdout.txt" }));
}

TEST(FilesTouched, PreviewFoldersAreMadeFreshAndNeverWrittenThrough)
{
    test::TemporaryFolder folder;
    fs::path scratch = folder.file("");
    fs::path out = folder.file("out");
    test::writeFile(folder.file("precious.txt"), "precious");
    std::string sample = std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai";

    // Links unpacked into NAME.qlpreview/ from elsewhere: the folder is not ours, so it is refused.
    fs::create_directories(out / "Poster.ai.qlpreview");
    for (char const* name : { "Preview.html", "Icon.tiff", "Icon.tiff.png", "spacer.png" })
        fs::create_symlink(folder.file("precious.txt"), out / "Poster.ai.qlpreview" / name);
    auto refused = runVistrel("preview -o " + shellQuoted(out.string()) + " " + shellQuoted(sample), scratch);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("was not made by vistrel preview"), std::string::npos) << refused.err;
    EXPECT_EQ(test::readFile(folder.file("precious.txt")), "precious");
    // Even with our marker planted among the links, they are removed as links, never followed.
    test::writeFile((out / "Poster.ai.qlpreview" / ".vistrel-preview").string(), "");
    auto replaced = runVistrel("preview -o " + shellQuoted(out.string()) + " " + shellQuoted(sample), scratch);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(test::readFile(folder.file("precious.txt")), "precious");
    EXPECT_FALSE(fs::is_symlink(out / "Poster.ai.qlpreview" / "Preview.html"));

    // A folder of ours is replaced whole: an earlier run's extra file is gone.
    test::writeFile((out / "Poster.ai.qlpreview" / "chips-of-an-earlier-run.tiff").string(), "stale");
    auto again = runVistrel("preview -o " + shellQuoted(out.string()) + " " + shellQuoted(sample), scratch);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(out / "Poster.ai.qlpreview" / "chips-of-an-earlier-run.tiff"));
    EXPECT_TRUE(fs::exists(out / "Poster.ai.qlpreview" / "Preview.html"));

    // Two documents of one name: two folders, named in the order given; nothing else in DIR.
    copyCorpus("ai/BlueSquare.ai", folder.file("other/Poster.ai"));
    auto twice = runVistrel("preview -o " + shellQuoted(out.string()) + " " + shellQuoted(sample) + " " + shellQuoted(folder.file("other/Poster.ai")), scratch);
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(linesOf(twice.out), (std::vector<std::string> { "file://" + (out / "Poster.ai.qlpreview" / "Preview.html").string(),
                                      "file://" + (out / "Poster.ai-2.qlpreview" / "Preview.html").string() }));
    EXPECT_NE(test::readFile(out / "Poster.ai-2.qlpreview" / "Preview.html").find("1.1 MB"), std::string::npos);
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(out))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Poster.ai-2.qlpreview", "Poster.ai.qlpreview" }));

    // Single-file pages of two documents of one name: two pages, the second not written over the first.
    fs::path pages = folder.file("pages");
    auto single = runVistrel("preview --single-file -o " + shellQuoted(pages.string()) + " " + shellQuoted(sample) + " "
            + shellQuoted(folder.file("other/Poster.ai")),
        scratch);
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(linesOf(single.out),
        (std::vector<std::string> { "file://" + (pages / "Poster.ai.html").string(), "file://" + (pages / "Poster.ai-2.html").string() }));
    EXPECT_EQ(test::readFile(pages / "Poster.ai.html").find("1.1 MB"), std::string::npos);
    EXPECT_NE(test::readFile(pages / "Poster.ai-2.html").find("1.1 MB"), std::string::npos);
}

TEST(FilesTouched, ASingleFilePageNeverWritesThroughALinkAtItsTemporaryName)
{
    // The shell plants a link at the temporary name a page written by its process id would take,
    // then becomes the command (exec keeps the id): the page must not go where the link points.
    test::TemporaryFolder folder;
    fs::path out = folder.file("out");
    fs::create_directories(out);
    test::writeFile(folder.file("precious.txt"), "precious");
    std::string sample = std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai";
    std::string script = "ln -s " + shellQuoted(folder.file("precious.txt")) + " " + shellQuoted(out.string()) + "/Poster.ai.html.part-$$; exec "
        + shellQuoted(vistrel) + " preview --single-file -o " + shellQuoted(out.string()) + " " + shellQuoted(sample);
    auto planted = runScript(script, folder.file(""));
    EXPECT_TRUE(test::readFile(folder.file("precious.txt")) == "precious") << "the page went through the planted link";
    EXPECT_NE(test::readFile(out / "Poster.ai.html").find("data:image/png;base64,"), std::string::npos) << planted.err;
}

// A write that fails part way (a full disk, here a file size limit) fails the preview: exit 1, one
// line, and no folder, page or temporary file left behind.
TEST(FilesTouched, APreviewThatCannotBeWrittenWholeFailsAndLeavesNothing)
{
    test::TemporaryFolder folder;
    fs::path out = folder.file("out");
    fs::create_directories(out);
    std::string document = shellQuoted(test::corpusPath("eps/BlueSquare.eps"));
    for (std::string mode : { "", "--single-file " }) {
        for (int kilobytes : { 4, 24 }) {
            SCOPED_TRACE(mode + std::to_string(kilobytes) + " KB");
            auto full = runScript("trap '' XFSZ; ulimit -f " + std::to_string(kilobytes * 2) + "; exec " + shellQuoted(vistrel)
                    + " preview " + mode + "-o " + shellQuoted(out.string()) + " " + document,
                folder.file(""));
            EXPECT_EQ(full.status, 1) << full.out;
            EXPECT_NE(full.err.find("cannot be written"), std::string::npos) << full.err;
            EXPECT_EQ(linesOf(full.err).size(), 1u) << full.err;
            EXPECT_TRUE(full.out.empty()) << full.out;
            EXPECT_TRUE(fs::is_empty(out)) << fs::directory_iterator(out)->path();
        }
    }
}

TEST(ThumbnailCache, FillsTheFreedesktopCacheOnceAndRemembersFailures)
{
    Archive archive;
    fs::path cache = archive.folder.file("cache");
    std::string environment = "XDG_CACHE_HOME=" + shellQuoted(cache.string());
    auto first = runVistrel("thumbnail --cache -r -s normal -j 3 " + shellQuoted(archive.root.string()), archive.folder.file(""), environment);
    EXPECT_EQ(first.status, 1) << first.err; // the loop, the dangling link, the FIFO, and two without a picture
    EXPECT_EQ(first.out, "");
    EXPECT_LT(first.seconds, 60.0);

    std::set<std::string> found;
    for (auto const& entry : fs::directory_iterator(cache / "thumbnails" / "normal")) {
        found.insert(entry.path().filename().string());
        struct stat status {};
        ::stat(entry.path().c_str(), &status);
        EXPECT_EQ(status.st_mode & 0777, 0600u); // the cache is private to its user
    }
    // tiger.eps, testINDD.indd and the Illustrator PDF have pictures; XMP.inx and broken.indd none.
    std::set<std::string> expected;
    for (auto const& relative : { "b/tiger.eps", "a/deep/testINDD.indd", "a/no-extension" }) {
        std::string uri = host::fileURIForPath((archive.root / relative).string());
        expected.insert(md5OfText(uri) + ".png");
    }
    EXPECT_EQ(found, expected);
    for (char const* relative : { "broken.indd", "c.inx" }) {
        auto failure = cache / "thumbnails" / "fail" / ("vistrel-" VISTREL_VERSION)
            / (md5OfText(host::fileURIForPath((archive.root / relative).string())) + ".png");
        EXPECT_NE(test::readFile(failure).find("Thumb::MTime"), std::string::npos) << relative;
    }
    for (char const* said : { "loop: symbolic link loop", "dangling.ai: symbolic link to nothing", "fifo.ai: not a regular file",
             "broken.indd: no picture that can be shown (failure entry written)" })
        EXPECT_NE(first.err.find(said), std::string::npos) << said << "\n" << first.err;

    // A second run finds every entry current and draws nothing.
    auto second = runVistrel("thumbnail --cache -r -s normal " + shellQuoted(archive.root.string()), archive.folder.file(""), environment);
    EXPECT_NE(second.err.find("0 thumbnails written"), std::string::npos) << second.err;
}

TEST(ThumbnailCache, LinksWhereTheCachesFoldersGoAreNotWrittenThrough)
{
    // A document without a picture (its failure entry goes under fail/) and one with (under large/).
    test::TemporaryFolder folder;
    fs::path documents = folder.file("documents");
    copyCorpus("inx/XMP.inx", documents / "c.inx");
    copyCorpus("eps/tiger.eps", documents / "tiger.eps");
    fs::path elsewhere = folder.file("elsewhere");
    struct Case {
        char const* what;
        fs::path link; // below the cache's thumbnails folder
        char const* said;
        int status;
    } const cases[] = {
        { "the failure entries' folder", fs::path("fail") / ("vistrel-" VISTREL_VERSION), "no failure entry is written", 1 },
        { "the failures' folder", "fail", "no failure entry is written", 1 },
        { "the size's folder", "large", "not a folder (a link is not followed)", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path cache = folder.file(std::string("cache-") + c.link.filename().string());
        fs::create_directories((cache / "thumbnails" / c.link).parent_path());
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        fs::create_directory_symlink(elsewhere, cache / "thumbnails" / c.link);
        auto run = runVistrel("thumbnail --cache -j 1 " + shellQuoted((documents / "c.inx").string()) + " "
                + shellQuoted((documents / "tiger.eps").string()),
            folder.file(""), "XDG_CACHE_HOME=" + shellQuoted(cache.string()));
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
        EXPECT_TRUE(fs::is_symlink(cache / "thumbnails" / c.link));
    }
}

// Documents without a picture keep their failure entries, and a later run still counts them: the
// same folder gives the same exit status every time.
TEST(ThumbnailCache, TheSameFolderGivesTheSameExitStatusOnEveryRun)
{
    test::TemporaryFolder folder;
    copyCorpus("inx/XMP.inx", folder.file("docs/a.inx"));
    copyCorpus("inx/XMP.inx", folder.file("docs/b.inx"));
    copyCorpus("eps/tiger.eps", folder.file("docs/tiger.eps"));
    std::string environment = "XDG_CACHE_HOME=" + shellQuoted(folder.file("cache"));
    std::string command = "thumbnail --cache -r " + shellQuoted(folder.file("docs"));
    auto first = runVistrel(command, folder.file(""), environment);
    auto second = runVistrel(command, folder.file(""), environment);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(second.status, first.status) << second.err;
    EXPECT_NE(second.err.find("0 thumbnails written, 1 already current, 2 without a picture (2 known from an earlier run)"),
        std::string::npos)
        << second.err;
}

// Previews go to the cache, not into the folder the command is run in (a job folder); a folder that
// cannot be written is one line that says what to do.
TEST(FilesTouched, PreviewsGoToTheCacheUnlessToldAndAnUnwritableFolderIsOneLine)
{
    test::TemporaryFolder folder;
    copyCorpus("eps/tiger.eps", folder.file("job/tiger.eps"));
    std::string environment = "XDG_CACHE_HOME=" + shellQuoted(folder.file("cache"));
    auto inJob = [&](std::string const& arguments) {
        return runScript("cd " + shellQuoted(folder.file("job")) + " && exec env " + environment + " " + shellQuoted(vistrel)
                + " preview " + arguments,
            folder.file(""));
    };
    auto previewed = inJob("tiger.eps");
    EXPECT_EQ(previewed.status, 0) << previewed.err;
    EXPECT_EQ(previewed.out, host::fileURIForPath(folder.file("cache/vistrel/previews/tiger.eps.qlpreview/Preview.html")) + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.file("job")), fs::directory_iterator()), 1) << "the job folder was written";

    test::writeFile(folder.file("a-file"), "x");
    std::string const unwritable = folder.file("a-file/previews");
    auto refused = inJob("-o " + shellQuoted(unwritable) + " tiger.eps");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "vistrel: cannot write the preview folder in " + unwritable + ": Not a directory (use -o DIR)\n");
}

TEST(ThumbnailCache, ARunWithNothingToDoSaysSoOnATerminal)
{
    test::TemporaryFolder folder;
    copyCorpus("eps/tiger.eps", folder.file("docs/tiger.eps"));
    copyCorpus("ai/BlueSquare.ai", folder.file("docs/BlueSquare.ai"));
    std::string environment = "XDG_CACHE_HOME=" + shellQuoted(folder.file("cache"));
    std::string command = "env " + environment + " " + shellQuoted(vistrel) + " thumbnail --cache -r " + shellQuoted(folder.file("docs"));
    ASSERT_EQ(runVistrel("thumbnail --cache -r " + shellQuoted(folder.file("docs")), folder.file(""), environment).status, 0);
    // On a terminal (script gives the command one) the run says what it found.
    auto again = runShell("script -qec " + shellQuoted(command) + " /dev/null", folder.file(""));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("vistrel: 2 documents up to date"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("written"), std::string::npos) << again.out;
    copyCorpus("eps/BlueSquare.eps", folder.file("docs/BlueSquare.eps"));
    auto more = runShell("script -qec " + shellQuoted(command) + " /dev/null", folder.file(""));
    EXPECT_NE(more.out.find("1 thumbnails written, 2 already current"), std::string::npos) << more.out;
}

// A text file named .ai or .eps, another program's XML named .inx, an empty .eps and a cut .indd still
// get their page, but the command says in one line that the file is not what its name says, and info's facts carry that
// as "warning".
TEST(NotWhatItsNameSays, OneLineOnThePreviewAndAWarningInTheFacts)
{
    test::TemporaryFolder folder;
    fs::create_directories(folder.file("docs"));
    test::writeFile(folder.file("docs/notes.ai"), "Meeting notes, not a drawing.\n");
    test::writeFile(folder.file("docs/empty.eps"), "");
    test::writeFile(folder.file("docs/text.eps"), "Meeting notes, not PostScript.\n");
    test::writeFile(folder.file("docs/pdf.eps"), "%PDF-1.4\n%%EOF\n");
    test::writeFile(
        folder.file("docs/drawing.inx"), "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    std::string indd = test::readFile(test::corpusPath("indd/testINDD.indd"));
    test::writeFile(folder.file("docs/cut.indd"), indd.substr(0, 65536));
    test::writeFile(folder.file("docs/renamed.ai"), test::readFile(test::corpusPath("eps/tiger.eps")));
    std::string const notIllustrator = "not an Illustrator file: neither PDF nor PostScript";
    std::string const damaged = "looks empty or damaged: no metadata and no picture found";
    std::string const notPostScript = "not PostScript";
    std::string const notInterchange = "not an InDesign interchange document";
    struct Case {
        char const* name;
        std::optional<std::string> facts; // info --json, without looking for the picture
        std::optional<std::string> preview; // the line the preview adds, and info --picture's warning
    } const cases[] = {
        { "notes.ai", notIllustrator, notIllustrator },
        { "empty.eps", damaged, damaged },
        { "cut.indd", damaged, damaged },
        // What the bytes show is said before any look for a picture.
        { "text.eps", notPostScript, notPostScript },
        { "pdf.eps", notPostScript, notPostScript },
        { "drawing.inx", notInterchange, notInterchange },
        // An EPS saved as .ai is PostScript and has its picture.
        { "renamed.ai", std::nullopt, std::nullopt },
    };
    fs::path scratch = folder.file("");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string document = folder.file(std::string("docs/") + c.name);
        auto facts = runVistrel("info --json " + shellQuoted(document), scratch);
        EXPECT_EQ(facts.status, 0) << facts.err;
        auto value = vs::valueFromJSON(facts.out);
        ASSERT_TRUE(value && value->dictionary()) << facts.out;
        EXPECT_EQ(vs::stringFor(*value->dictionary(), "warning"), c.facts) << facts.out;

        auto picture = runVistrel("info --json --picture " + shellQuoted(document), scratch);
        value = vs::valueFromJSON(picture.out);
        ASSERT_TRUE(value && value->dictionary()) << picture.out;
        EXPECT_EQ(vs::stringFor(*value->dictionary(), "warning"), c.preview) << picture.out;

        auto previewed = runVistrel("preview -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(document), scratch);
        EXPECT_EQ(previewed.status, 0) << previewed.err;
        EXPECT_EQ(linesOf(previewed.out).size(), 1u) << previewed.out;
        EXPECT_TRUE(fs::exists(folder.file(std::string("out/") + c.name + ".qlpreview/Preview.html")));
        EXPECT_EQ(previewed.err, c.preview ? "vistrel: " + document + ": " + *c.preview + "\n" : "") << previewed.err;
    }
    auto text = runVistrel("info " + shellQuoted(folder.file("docs/notes.ai")), scratch);
    EXPECT_NE(text.out.find("Content type: com.adobe.illustrator.ai-image\nWarning: " + notIllustrator + "\n"), std::string::npos)
        << text.out;
}

TEST(Uninstall, RemovesExactlyWhatInstallPutThere)
{
    test::TemporaryFolder folder;
    fs::path prefix = folder.file("prefix");
    fs::create_directories(prefix / "share" / "mime" / "packages");
    test::writeFile((prefix / "share" / "mime" / "packages" / "someone-else.xml").string(),
        "<?xml version=\"1.0\"?><mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\"/>\n");
    test::writeFile((prefix / "share" / "keep.txt").string(), "keep");
    // What is under the prefix, leaving out the MIME database that update-mime-database derives
    // from share/mime/packages (it stays, rebuilt without our types, for someone-else.xml).
    auto listing = [&] {
        std::vector<std::string> paths;
        for (auto const& entry : fs::recursive_directory_iterator(prefix))
            if (entry.path().string().find("/share/mime/") == std::string::npos || entry.path().parent_path().filename() == "packages")
                paths.push_back(entry.path().lexically_relative(prefix).string());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    auto before = listing();
    auto install = runVistrel("install --prefix " + shellQuoted(prefix.string()), folder.file(""));
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_TRUE(fs::exists(prefix / "bin" / "vistrel"));
    auto uninstall = runVistrel("uninstall --prefix=" + shellQuoted(prefix.string()), folder.file(""));
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(test::readFile(prefix / "share" / "keep.txt"), "keep");

    // Nothing installed there: said so, nothing removed.
    auto nothing = runVistrel("uninstall --prefix " + shellQuoted(prefix.string()), folder.file(""));
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(listing(), before);
}
