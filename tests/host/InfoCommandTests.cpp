// vistrel info's text output: a document's text and file names reach the terminal shown, never acted on.
#include "host/shared/Terminal.h"
#include "DocumentInfo.h"

#include "platform/core/Json.h"
#include "platform/core/TextEncoding.h"
#include "support/MetadataDocument.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <sys/wait.h>

namespace {

using test::shellQuoted;

struct Run {
    int status;
    std::string out;
    std::string err;
};

Run info(std::string const& arguments, test::TemporaryHome const& home)
{
    auto out = home.path() / "info-out.txt", err = home.path() / "info-err.txt";
    int raw = std::system(("timeout -s KILL 20 " + shellQuoted(std::string(VISTREL_BUILD_DIR) + "/vistrel") + " info "
        + arguments + " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string()))
                              .c_str());
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readFile(out), test::readFile(err) };
}

// Whether a terminal would act on some of the text: it is no valid UTF-8 (a lone byte may be a C1
// control), or holds a C0 control other than the line end, DEL, or a C1 control (C2 80 to C2 9F).
bool actsOnATerminal(std::string const& text)
{
    if (!vs::isValidUTF8(text))
        return true;
    for (std::string::size_type at = 0; at < text.size(); ++at) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F
            || (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F))
            return true;
    }
    return false;
}

}

TEST(TerminalText, ControlCharactersBecomeVisibleEscapesAndOtherTextStays)
{
    struct Case {
        char const* name;
        std::string text;
        std::string shown;
    } const cases[] = {
        { "plain", "Poster 2024.eps", "Poster 2024.eps" },
        { "window title", "Tool\x1B]0;pwned\x07", "Tool\\x1b]0;pwned\\x07" },
        { "clear screen", "\x1B[2J\x1B[H", "\\x1b[2J\\x1b[H" },
        { "line end, tab, return, NUL", std::string("a\nb\tc\rd\0e", 9), "a\\x0ab\\x09c\\x0dd\\x00e" },
        { "DEL", "a\x7F", "a\\x7f" },
        { "C1 CSI and NEL in UTF-8", "a\xC2\x9B" "2J\xC2\x85", "a\\u009b2J\\u0085" },
        { "the C1 edges", "\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0" },
        { "UTF-8 text", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xC2\xA9", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xC2\xA9" },
        { "a lone C1 byte", "a\x9B" "2J", "a\\x9b2J" },
        { "Latin-1, no UTF-8", "caf\xE9", "caf\\xe9" },
        { "cut-off sequence", "\xE6\x97", "\\xe6\\x97" },
        { "overlong and surrogate forms", "\xC0\x9B\xED\xA0\x80", "\\xc0\\x9b\\xed\\xa0\\x80" },
        { "backslashes stay", "C:\\Links\\a.tif", "C:\\Links\\a.tif" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::terminalText(c.text), c.shown);
    }
}

TEST(InfoCommand, TextShowsTheControlCharactersOfADocumentAndItsNameAsEscapes)
{
    test::TemporaryHome home;
    test::MetadataDocument document;
    document.creatorTool = "Tool\x1B]0;pwned\x07";
    document.fonts = { "Font\x1B[2J\x1B[H" };
    document.swatches = { "Swatch\xC2\x9B" "31m", "Rouge \xC3\xA9" "carlate \xC2\xA9" };
    document.links = { "/Links/photo\x7F\x08\x08.tif" };
    auto path = (home.path() / "poster\x1B[31m.eps").string();
    test::writeFile(path, document.eps());

    auto text = info(shellQuoted(path), home);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_FALSE(actsOnATerminal(text.out)) << text.out;
    for (std::string shown : { "File: " + home.path().string() + "/poster\\x1b[31m.eps\n", std::string("Creator tool: Tool\\x1b]0;pwned\\x07\n"),
             std::string("  Font\\x1b[2J\\x1b[H"), std::string("  Swatch\\u009b31m"), std::string("  photo\\x7f\\x08\\x08.tif") }) {
        EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
    }
    // Text that is no control stays as it is.
    EXPECT_NE(text.out.find("  Rouge \xC3\xA9" "carlate \xC2\xA9  ("), std::string::npos) << text.out;

    // JSON escapes by its own rules, unchanged: exactly the facts the generator gives.
    auto json = info("--json " + shellQuoted(path), home);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, vs::jsonFromObject(documentFacts(path, "com.adobe.encapsulated-postscript")) + "\n");

    // The line on stderr for a file that cannot be read names it the same way.
    auto missing = info(shellQuoted(home.path().string() + "/gone\x1B]0;x\x07.eps"), home);
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(actsOnATerminal(missing.err)) << missing.err;
    EXPECT_NE(missing.err.find("gone\\x1b]0;x\\x07.eps"), std::string::npos) << missing.err;
}

TEST(InfoCommand, NamesThatAreNotUTF8NeitherCollideNorLoseTheirBytes)
{
    // The bytes FF FE and the real UTF-8 name "ÿþ" (C3 BF C3 BE), each the other's Latin-1 reading.
    test::TemporaryHome home;
    auto folder = home.path() / "names";
    std::filesystem::create_directories(folder);
    test::MetadataDocument document;
    document.creatorTool = "Tool";
    std::string const bad = (folder / "bad\xFF\xFE.eps").string(), real = (folder / "bad\xC3\xBF\xC3\xBE.eps").string();
    test::writeFile(bad, document.eps());
    test::writeFile(real, document.eps());

    auto json = info("-r --json -j 1 " + shellQuoted(folder.string()), home);
    ASSERT_EQ(json.status, 0) << json.err;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = json.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(json.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_TRUE(vs::isValidUTF8(json.out));
    // Bytes in name order: "bad\xC3…" first. A byte that is no UTF-8 is a lone surrogate's escape, as
    // Python's surrogateescape reads it, and the name's bytes follow in Base64.
    gchar* base64 = g_base64_encode(reinterpret_cast<guchar const*>(bad.data()), bad.size());
    EXPECT_EQ(lines[0].rfind("{\"file\": \"" + real + "\", \"contentType\"", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("{\"file\": \"" + folder.string() + "/bad\\udcff\\udcfe.eps\", \"fileBytes\": \"" + base64 + "\", ", 0), 0u)
        << lines[1];
    g_free(base64);
    for (auto const& line : lines) {
        auto value = vs::valueFromJSON(line);
        ASSERT_TRUE(value && value->dictionary()) << line;
        EXPECT_EQ(vs::nameMember(*value->dictionary(), "file"), line == lines[0] ? real : bad);
    }
    // As text, the name's bytes as the terminal is shown them.
    auto text = info(shellQuoted(bad), home);
    EXPECT_NE(text.out.find("File: " + folder.string() + "/bad\\xff\\xfe.eps\n"), std::string::npos) << text.out;
}

// With --picture, a document without a picture says why, in JSON and as text; one with a picture
// gives its source and size, measured as its kind of source is.
TEST(InfoCommand, PictureSaysWhyThereIsNone)
{
    test::TemporaryHome home;
    auto none = test::corpusPath("indd/Neddy_Flyer_HeatherRyan.indd");
    auto json = info("--json --picture " + shellQuoted(none), home);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"pictureSource\": null, \"pictureSize\": null, \"pictureError\": \"no embedded picture\""),
        std::string::npos) << json.out;
    auto text = info("--picture " + shellQuoted(none), home);
    EXPECT_NE(text.out.find("\nPicture: none (no embedded picture)\n"), std::string::npos) << text.out;

    auto tiger = test::corpusPath("eps/tiger.eps");
    auto drawn = info("--json --picture " + shellQuoted(tiger), home);
    EXPECT_NE(drawn.out.find("\"pictureSource\": \"render\", \"pictureSize\": [550, 568], \"pictureError\": null"),
        std::string::npos) << drawn.out;
    EXPECT_NE(info("--picture " + shellQuoted(tiger), home).out.find("\nPicture: render, 550 x 568 pt\n"), std::string::npos);
    auto embedded = info("--picture " + shellQuoted(test::corpusPath("indd/testINDD.indd")), home);
    EXPECT_NE(embedded.out.find("\nPicture: xmp-thumbnail, 198 x 256 px\n"), std::string::npos) << embedded.out;
}

// An EPS without XMP: its PostScript comments' facts in the same lines as the metadata's, and the
// texts only comments give on lines of their own.
TEST(InfoCommand, TextOfAPostScriptDocumentsComments)
{
    test::TemporaryHome home;
    auto text = info(shellQuoted(test::corpusPath("eps/pwrdLogo.eps")), home);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(
        text.out.find("Creator tool: Adobe Illustrator(TM) 5.5\nTitle: TCL PWRD LOGO.ILLUS\nCreated: 8/1/96, 4:59 PM\n"
                      "For: Bud Northern, Mark Anderson Design\nPages: 1\n"),
        std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Swatches (7):\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  TCL RED  (Color, SPOT, CMYK, C=0%, M=79%, Y=91%, K=0%)\n"), std::string::npos)
        << text.out;
    // A document with metadata and no such comments has no such lines.
    auto inDesign = info(shellQuoted(test::corpusPath("indd/BlueSquare.indd")), home);
    EXPECT_EQ(inDesign.out.find("\nTitle:"), std::string::npos) << inDesign.out;
}
