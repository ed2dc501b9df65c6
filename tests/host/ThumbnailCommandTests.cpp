// The desktop thumbnailer: `vistrel thumbnail` output as file managers read it, in the conditions
// GNOME's sandbox gives it, and `vistrel install` into a prefix that is then used.
#include "support/TestEnvironment.h"
#include "support/TestSupport.h"

#include "host/commands/Commands.h"
#include "host/commands/Thumbnail.h"

#include "platform/graphics/Png.h"

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

using namespace vs;
namespace fs = std::filesystem;

namespace {

// PNG chunks carry zlib's CRC-32.
std::uint32_t crc32(std::string_view bytes)
{
    return std::uint32_t(::crc32(0L, reinterpret_cast<Bytef const*>(bytes.data()), uInt(bytes.size())));
}

std::uint32_t bigEndian(std::string const& bytes, std::size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24 | std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16
        | std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8 | static_cast<unsigned char>(bytes[at + 3]);
}

struct PNGFile {
    int width { 0 }, height { 0 };
    std::vector<std::uint32_t> pixels;
    std::map<std::string, std::string> texts;
};

// Walks the chunks, checking every CRC, and decodes the pixels; fails the test on any fault.
PNGFile readPNG(std::string const& bytes)
{
    PNGFile file;
    auto decoded = png::decode(test::bytesOf(bytes));
    EXPECT_TRUE(decoded.ok());
    if (!decoded.ok())
        return file;
    file.width = decoded.value().width;
    file.height = decoded.value().height;
    file.pixels = decoded.value().pixels;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        std::uint32_t length = bigEndian(bytes, at);
        std::string type = bytes.substr(at + 4, 4);
        EXPECT_EQ(bigEndian(bytes, at + 8 + length), crc32(std::string_view(bytes).substr(at + 4, 4 + length))) << type;
        if (type == "tEXt") {
            std::string body = bytes.substr(at + 8, length);
            file.texts[body.substr(0, body.find('\0'))] = body.substr(body.find('\0') + 1);
        }
        at += 12 + length;
    }
    return file;
}

int run(std::string const& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuoted(std::string const& text) { return "'" + text + "'"; }

std::string const vistrel = std::string(VISTREL_BUILD_DIR) + "/vistrel";

}

TEST(Thumbnailer, TextChunksAndURIs)
{
    std::string png = test::halfTransparentPNG(4, 2);
    PNGFile file = readPNG(host::pngWithTextChunks(png, { { "Thumb::URI", "file:///x.ai" }, { "Thumb::MTime", "1234" } }));
    EXPECT_EQ(file.width, 4);
    EXPECT_EQ(file.texts["Thumb::URI"], "file:///x.ai");
    EXPECT_EQ(file.texts["Thumb::MTime"], "1234");
    EXPECT_EQ(host::pngWithTextChunks("not a png", { { "a", "b" } }), "not a png");

}

// The thumbnail cache's readers name an entry by the MD5 of GLib's URI of the file, so ours must be
// GLib's for every byte: every ASCII character, '%', spaces, UTF-8 and bytes that are not UTF-8, and
// paths GLib canonicalises first (relative, "." and "..", repeated slashes).
TEST(Thumbnailer, FileURIsAreGLibsForEveryByte)
{
    EXPECT_EQ(host::fileURIForPath("/art/Poster (final) v2.eps"), "file:///art/Poster%20(final)%20v2.eps");
    std::vector<std::string> names { "Poster (final) v2.eps", "#1 100%.eps", "R&D's !$*+,=@;:.ai", "Blue Square #2 ü.ai",
        "bad \xff\xfe\xc3 utf8.eps", "tab\there", "new\nline", "%41%2F", "~user", "" };
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '/')
            names.push_back(std::string("x") + char(byte) + "y.eps");
    }
    std::vector<std::string> folders { "/art/", "/art/./deep/../", "//srv/share/", "///art//", "relative/", "" };
    for (auto const& folder : folders) {
        for (auto const& name : names) {
            std::string path = folder + name;
            gchar* canonical = g_canonicalize_filename(path.c_str(), nullptr);
            gchar* uri = g_filename_to_uri(canonical, nullptr, nullptr);
            ASSERT_NE(uri, nullptr) << path;
            EXPECT_EQ(host::fileURIForPath(path), uri) << path;
            g_free(uri);
            g_free(canonical);
        }
    }
}

TEST(Thumbnailer, WritesAPNGWithinTheSizeWithItsThumbnailFacts)
{
    test::TemporaryFolder folder;
    std::string tiger = test::corpusPath("eps/tiger.eps");
    struct stat status {};
    ASSERT_EQ(::stat(tiger.c_str(), &status), 0);
    struct Case {
        std::vector<std::string> arguments;
        int width, height;
    } const cases[] = {
        { { tiger }, 248, 256 },
        { { "-s", "64", tiger }, 62, 64 },
        { { "-s", "1000", "file://" + tiger }, 968, 1000 }, // a vector picture is drawn at the size asked for
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        auto arguments = c.arguments;
        arguments.push_back(folder.file("out.png"));
        ASSERT_EQ(host::runThumbnail(arguments), 0);
        PNGFile file = readPNG(test::readFile(folder.file("out.png")));
        EXPECT_EQ(file.width, c.width);
        EXPECT_EQ(file.height, c.height);
        EXPECT_EQ(file.texts["Thumb::URI"], "file://" + tiger);
        EXPECT_EQ(file.texts["Thumb::MTime"], std::to_string(status.st_mtime));
    }
}

TEST(Thumbnailer, APictureTheEngineDrawsLoadsNoDrawingLibrary)
{
    // What the dynamic loader opened, per process: the host's own list is the one naming the
    // commands module. A thumbnail of a PDF-based document is drawn by the engine and handed on as
    // it is, so cairo and libtiff stay unloaded; a preview draws, so they load when it does.
    test::TemporaryFolder folder;
    std::string document = shellQuoted(test::corpusPath("ai/fixture-adobe-illustrator.pdf"));
    auto hostLibraries = [&](std::string const& command) {
        for (auto const& entry : fs::directory_iterator(folder.file("")))
            if (entry.path().filename().string().rfind("loader.", 0) == 0)
                fs::remove(entry.path());
        EXPECT_EQ(run("LD_DEBUG=files LD_DEBUG_OUTPUT=" + shellQuoted(folder.file("loader")) + " " + vistrel + " " + command), 0);
        std::string found;
        for (auto const& entry : fs::directory_iterator(folder.file(""))) {
            if (entry.path().filename().string().rfind("loader.", 0) != 0)
                continue;
            std::string log = test::readFile(entry.path().string());
            if (log.find("libvistrel_commands.so") != std::string::npos)
                found += log;
        }
        EXPECT_FALSE(found.empty()) << command;
        return found;
    };
    std::string thumbnail = hostLibraries("thumbnail -s 128 " + document + " " + shellQuoted(folder.file("out.png")));
    EXPECT_EQ(readPNG(test::readFile(folder.file("out.png"))).width, 91);
    EXPECT_EQ(thumbnail.find("libcairo.so"), std::string::npos);
    EXPECT_EQ(thumbnail.find("libtiff.so"), std::string::npos);
    std::string preview = hostLibraries("preview -o " + shellQuoted(folder.file("previews")) + " " + document);
    EXPECT_NE(preview.find("libcairo.so"), std::string::npos);
    EXPECT_NE(preview.find("libtiff.so"), std::string::npos);
}

TEST(Thumbnailer, BadRequestsExitNonZeroWithOneLine)
{
    test::TemporaryFolder folder;
    test::writeFile(folder.file("notes.txt"), "just text");
    struct Case {
        std::vector<std::string> arguments;
        int status;
    } const cases[] = {
        { { test::corpusPath("eps/tiger.eps") }, 2 },                                        // no output named
        { { "-s", "0", test::corpusPath("eps/tiger.eps"), folder.file("a.png") }, 2 },       // size out of range
        { { "-s", "12px", test::corpusPath("eps/tiger.eps"), folder.file("a.png") }, 2 },    // not a number
        { { folder.file("missing.eps"), folder.file("a.png") }, 1 },                        // no such file
        { { folder.file("notes.txt"), folder.file("a.png") }, 1 },                          // not our type
        { { test::corpusPath("indd/Neddy_Flyer_HeatherRyan.indd"), folder.file("a.png") }, 1 }, // no picture
        { { test::corpusPath("eps/tiger.eps"), folder.file("no/such/folder/a.png") }, 1 },  // cannot write
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        testing::internal::CaptureStderr();
        EXPECT_EQ(host::runThumbnail(c.arguments), c.status);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.rfind("vistrel: ", 0), 0u) << said;
    }
    EXPECT_FALSE(fileExistsAtPath(folder.file("a.png")));
}

TEST(Thumbnailer, WorksAsGNOMEsSandboxRunsIt)
{
    // No HOME, an empty environment, the working folder /, and the input copied under a made-up
    // name that keeps only its extension. Library messages must not reach the terminal.
    test::TemporaryFolder folder;
    for (char const* file : { "eps/tiger.eps", "ai/fixture-adobe-illustrator.pdf" }) {
        SCOPED_TRACE(file);
        std::string extension = std::string(file).find(".pdf") != std::string::npos ? ".ai" : ".eps";
        std::string input = folder.file("gnome-desktop-thumbnailer-XJ3K1Z" + extension);
        test::writeFile(input, test::readFile(test::corpusPath(file)));
        std::string output = folder.file("out.png");
        std::filesystem::remove(output);
        std::string command = "cd / && env -i " + shellQuoted(vistrel) + " thumbnail -s 128 " + shellQuoted(input) + " " + shellQuoted(output)
            + " >" + shellQuoted(folder.file("stdout")) + " 2>" + shellQuoted(folder.file("stderr"));
        EXPECT_EQ(run(command), 0);
        EXPECT_EQ(test::readFile(folder.file("stdout")), "");
        EXPECT_EQ(test::readFile(folder.file("stderr")), "");
        PNGFile png = readPNG(test::readFile(output));
        EXPECT_EQ(std::max(png.width, png.height), 128);
    }
}

namespace {

// What GLib makes of an installed entry: TryExec's file and Exec's arguments, read by GKeyFile as
// GNOME's thumbnail factory and GDesktopAppInfo read them, Exec split by g_shell_parse_argv.
struct EntryAsRead {
    std::string tryExec;
    std::vector<std::string> exec;
};

EntryAsRead entryAsGLibReadsIt(std::string const& path, char const* group)
{
    EntryAsRead read;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (gchar* tryExec = g_key_file_get_string(file, group, "TryExec", nullptr)) {
            read.tryExec = tryExec;
            g_free(tryExec);
        }
        gchar* exec = g_key_file_get_string(file, group, "Exec", nullptr);
        gchar** arguments = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &arguments, nullptr)) {
            for (gchar** argument = arguments; *argument; ++argument)
                read.exec.push_back(*argument);
        }
        g_strfreev(arguments);
        g_free(exec);
    }
    g_key_file_free(file);
    return read;
}

}

TEST(Thumbnailer, InstallsIntoAPrefixAndRunsFromThere)
{
    test::TemporaryFolder folder;
    // Spaces and what a shell or a desktop entry would take for its own: the entries still name the program.
    std::string prefix = folder.file("Vistrel Pro $HOME \"1\" 'a' \\ (b) #c");
    ASSERT_EQ(run(shellQuoted(vistrel) + " install --prefix " + test::shellQuoted(prefix) + " >/dev/null 2>&1"), 0);
    for (char const* file : { "bin/vistrel", "lib/vistrel/libvistrel_graphics.so", "lib/vistrel/vistrel-pdf",
             "share/QuickLook/Vistrel Pro.qlgenerator/Contents/Info.plist", "share/QuickLook/Vistrel Pro.qlgenerator/Contents/Linux/VistrelPro.so",
             "share/mime/packages/vistrel-mime.xml" })
        EXPECT_TRUE(fileExistsAtPath(prefix + "/" + file)) << file;
    std::string const program = prefix + "/bin/vistrel";
    std::string entry = test::readFile(prefix + "/share/thumbnailers/vistrel.thumbnailer");
    auto thumbnailer = entryAsGLibReadsIt(prefix + "/share/thumbnailers/vistrel.thumbnailer", "Thumbnailer Entry");
    EXPECT_EQ(thumbnailer.tryExec, program) << entry;
    EXPECT_EQ(thumbnailer.exec, (std::vector<std::string> { program, "thumbnail", "-s", "%s", "%i", "%o" })) << entry;
    for (char const* type : { "application/illustrator;", "image/x-eps;", "application/x-indesign;", "application/x-indesign-interchange;",
             "application/x-freehand;" })
        EXPECT_NE(entry.find(type), std::string::npos) << type;
    // "Open With": the desktop entry runs the installed command.
    std::string desktopEntry = test::readFile(prefix + "/share/applications/vistrel-preview.desktop");
    auto opener = entryAsGLibReadsIt(prefix + "/share/applications/vistrel-preview.desktop", "Desktop Entry");
    EXPECT_EQ(opener.tryExec, program) << desktopEntry;
    EXPECT_EQ(opener.exec, (std::vector<std::string> { program, "open", "%F" })) << desktopEntry;
    EXPECT_NE(test::readFile(prefix + "/share/vistrel/installed-files").find("file " + prefix + "/share/applications/vistrel-preview.desktop\n"),
        std::string::npos);
    // The installed copy runs on its own: its libraries, bundle and PDF engine come from the prefix.
    std::string output = folder.file("installed.png");
    EXPECT_EQ(run("cd / && env -i " + test::shellQuoted(prefix + "/bin/vistrel") + " thumbnail " + shellQuoted(test::corpusPath("ai/fixture-adobe-illustrator.pdf"))
                  + " " + shellQuoted(output)),
        0);
    EXPECT_EQ(readPNG(test::readFile(output)).height, 256);
    // And gs, with the execution fence preloaded from a folder whose name has spaces.
    std::string const drawnEps = folder.file("installed-eps.png");
    EXPECT_EQ(run("cd / && env -i " + test::shellQuoted(prefix + "/bin/vistrel") + " thumbnail " + shellQuoted(test::corpusPath("eps/tiger.eps"))
                  + " " + shellQuoted(drawnEps)),
        0);
    EXPECT_EQ(readPNG(test::readFile(drawnEps)).height, 256);

    // A per-user install goes under XDG_DATA_HOME's parent and says GNOME cannot see it.
    std::string home = folder.file("home");
    std::string said = folder.file("said");
    ASSERT_EQ(run("env -i HOME=" + shellQuoted(home) + " " + shellQuoted(vistrel) + " install --user >" + shellQuoted(said) + " 2>/dev/null"), 0);
    EXPECT_TRUE(fileExistsAtPath(home + "/.local/bin/vistrel"));
    EXPECT_TRUE(fileExistsAtPath(home + "/.local/share/QuickLook/Vistrel Pro.qlgenerator/Contents/Info.plist"));
    EXPECT_NE(test::readFile(said).find("GNOME"), std::string::npos);
    EXPECT_EQ(run("cd / && env -i HOME=" + shellQuoted(home) + " " + shellQuoted(home + "/.local/bin/vistrel") + " thumbnail "
                  + shellQuoted(test::corpusPath("eps/tiger.eps")) + " " + shellQuoted(output)),
        0);
}

// GNOME takes a per-user thumbnailer before a system-wide one and cannot run it in its sandbox: a
// per-user install leaves out every type that a system-wide thumbnailer (one whose TryExec is there)
// already serves, and says why; with none, it serves all and says GNOME needs the system-wide install.
TEST(Thumbnailer, APerUserInstallLeavesOutTheTypesASystemWideThumbnailerServes)
{
    test::TemporaryFolder folder;
    std::string system = folder.file("usr");
    ASSERT_EQ(run(shellQuoted(vistrel) + " install --prefix " + shellQuoted(system) + " >/dev/null 2>&1"), 0);
    auto other = [&](char const* name, char const* tryExec) {
        std::string share = folder.file(name);
        fs::create_directories(share + "/thumbnailers");
        test::writeFile(share + "/thumbnailers/other.thumbnailer",
            std::string("[Thumbnailer Entry]\nTryExec=") + tryExec + "\nExec=" + tryExec
                + " %i %o\nMimeType=application/pdf;application/illustrator;image/x-eps;\n");
        return share;
    };
    // Each type with its aliases.
    std::string const everyType = "MimeType=application/illustrator;application/vnd.adobe.illustrator;image/x-eps;image/eps;application/eps;application/x-eps;"
                                  "application/x-indesign;application/x-indesign-interchange;application/x-freehand;image/x-freehand;\n";
    struct Case {
        char const* name;
        std::string dataDirs;
        std::optional<std::string> mimeTypeLine; // the per-user entry's, or no entry
        std::vector<std::string> said;
    } const cases[] = {
        { "no system-wide thumbnailer", folder.file("empty"), everyType,
            { "Xfce uses the per-user thumbnailer", "`sudo vistrel install`" } },
        { "vistrel installed system-wide", system + "/share", std::nullopt,
            { "no per-user thumbnailer", system + "/share/thumbnailers/vistrel.thumbnailer: application/illustrator, image/x-eps, "
                                                  "application/x-indesign, application/x-indesign-interchange, application/x-freehand" } },
        { "another thumbnailer for two of the types", other("viewer", "/bin/true") + ":" + folder.file("empty"),
            // The aliases of the types the other serves go with them.
            "MimeType=application/x-indesign;application/x-indesign-interchange;application/x-freehand;image/x-freehand;\n",
            { "leaves out", "other.thumbnailer: application/illustrator, image/x-eps", "`sudo vistrel install`" } },
        { "a thumbnailer whose program is not there", other("gone", "/nonexistent/thumbnailer"), everyType, { "`sudo vistrel install`" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string home = folder.file(std::string("home-") + c.name);
        std::string said = folder.file("said");
        std::string environment = "env -i PATH=/usr/bin:/bin HOME=" + shellQuoted(home) + " XDG_DATA_DIRS=" + shellQuoted(c.dataDirs) + " ";
        ASSERT_EQ(run(environment + shellQuoted(vistrel) + " install --user >" + shellQuoted(said) + " 2>&1"), 0) << test::readFile(said);
        std::string entryPath = home + "/.local/share/thumbnailers/vistrel.thumbnailer";
        std::string manifest = test::readFile(home + "/.local/share/vistrel/installed-files");
        if (c.mimeTypeLine) {
            ASSERT_TRUE(fileExistsAtPath(entryPath));
            std::string entry = test::readFile(entryPath);
            EXPECT_NE(entry.find("\n" + *c.mimeTypeLine), std::string::npos) << entry;
            EXPECT_EQ(entryAsGLibReadsIt(entryPath, "Thumbnailer Entry").exec,
                (std::vector<std::string> { home + "/.local/bin/vistrel", "thumbnail", "-s", "%s", "%i", "%o" }))
                << entry;
            EXPECT_NE(manifest.find("file " + entryPath + "\n"), std::string::npos) << manifest;
        } else {
            EXPECT_FALSE(fileExistsAtPath(entryPath));
            EXPECT_EQ(manifest.find("thumbnailers"), std::string::npos) << manifest;
        }
        for (auto const& words : c.said)
            EXPECT_NE(test::readFile(said).find(words), std::string::npos) << words << "\n" << test::readFile(said);
        // The command and its bundle are there whatever the thumbnailer, and uninstall takes all away.
        EXPECT_TRUE(fileExistsAtPath(home + "/.local/bin/vistrel"));
        EXPECT_EQ(run(environment + shellQuoted(vistrel) + " uninstall --user >/dev/null 2>&1"), 0);
        EXPECT_FALSE(fileExistsAtPath(home + "/.local/bin/vistrel"));
        EXPECT_FALSE(fileExistsAtPath(entryPath));
    }

    // An entry an earlier per-user install made goes once a system-wide install is there.
    std::string home = folder.file("home-earlier");
    std::string entryPath = home + "/.local/share/thumbnailers/vistrel.thumbnailer";
    ASSERT_EQ(run("env -i HOME=" + shellQuoted(home) + " XDG_DATA_DIRS=" + shellQuoted(folder.file("empty")) + " " + shellQuoted(vistrel)
                  + " install --user >/dev/null 2>&1"),
        0);
    ASSERT_TRUE(fileExistsAtPath(entryPath));
    ASSERT_EQ(run("env -i HOME=" + shellQuoted(home) + " XDG_DATA_DIRS=" + shellQuoted(system + "/share") + " " + shellQuoted(vistrel)
                  + " install --user >/dev/null 2>&1"),
        0);
    EXPECT_FALSE(fileExistsAtPath(entryPath));
    EXPECT_FALSE(fileExistsAtPath(home + "/.local/share/thumbnailers"));
}

TEST(Thumbnailer, WorksInsideBubblewrapAsGNOMERunsIt)
{
    // GNOME's sandbox: /usr read-only (our install bound at /usr/local), a private /tmp holding the
    // input under another name, no environment, no network, no other file. The engines are fenced
    // inside it too, and must draw exactly what they draw outside.
    if (!fileExistsAtPath("/usr/bin/bwrap") || run("/usr/bin/bwrap --ro-bind / / --unshare-all true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bubblewrap is not installed or cannot make namespaces here";
    test::TemporaryFolder folder;
    std::string prefix = folder.file("usr");
    ASSERT_EQ(run(shellQuoted(vistrel) + " install --prefix " + shellQuoted(prefix) + " >/dev/null 2>&1"), 0);
    std::filesystem::create_directories(folder.file("out"));
    for (char const* file : { "eps/tiger.eps", "eps/BlueSquare.eps", "ai/fixture-adobe-illustrator.pdf", "ai/BlueSquare.ai" }) {
        SCOPED_TRACE(file);
        std::string extension = std::string(file).find(".eps") != std::string::npos ? ".eps" : ".ai";
        std::string inside = "/tmp/gnome-desktop-file-to-thumbnail" + extension;
        std::string command = "/usr/bin/bwrap --ro-bind /usr /usr --ro-bind " + shellQuoted(prefix)
            + " /usr/local --symlink usr/lib /lib --symlink usr/lib64 /lib64 --symlink usr/bin /bin --proc /proc --dev /dev"
              " --tmpfs /tmp --ro-bind "
            + shellQuoted(test::corpusPath(file)) + " " + inside + " --bind " + shellQuoted(folder.file("out"))
            + " /tmp/out --unshare-all --die-with-parent --clearenv /usr/local/bin/vistrel thumbnail -s 128 " + inside
            + " /tmp/out/thumb.png";
        EXPECT_EQ(run(command), 0) << command;
        PNGFile sandboxed = readPNG(test::readFile(folder.file("out/thumb.png")));
        EXPECT_EQ(std::max(sandboxed.width, sandboxed.height), 128);
        std::filesystem::remove(folder.file("out/thumb.png"));

        ASSERT_EQ(run(shellQuoted(prefix + "/bin/vistrel") + " thumbnail -s 128 " + shellQuoted(test::corpusPath(file)) + " "
                      + shellQuoted(folder.file("out/outside.png"))),
            0);
        PNGFile outside = readPNG(test::readFile(folder.file("out/outside.png")));
        EXPECT_EQ(sandboxed.width, outside.width);
        EXPECT_EQ(sandboxed.height, outside.height);
        EXPECT_TRUE(sandboxed.pixels == outside.pixels) << "the picture drawn inside the sandbox differs from the one drawn outside";
        std::filesystem::remove(folder.file("out/outside.png"));
    }
}
