// JSON text, the generator's document facts and `vistrel info`.
#include "DocumentInfo.h"
#include "generator/MetadataTestSupport.h"
#include "support/Corpus.h"

#include "platform/core/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstdio>
#include <sys/wait.h>

using namespace metadata_test;
using namespace vs;

// Declared here with C linkage. The returned text is released with VistrelFreeDocumentInfo, which
// also accepts nullptr. A null path or a null content type gives nullptr.
extern "C" char* VistrelCopyDocumentInfoJSON(char const* path, char const* contentType) noexcept;
extern "C" void VistrelFreeDocumentInfo(char* info) noexcept;

namespace {

// Copies the C string into a std::string before freeing the buffer, so the result outlives it. A
// null result is recorded as a test failure, and an empty string is returned so the caller's
// comparison fails instead of dereferencing null.
std::string documentInfo(std::string const& path, std::string const& type)
{
    char* info = VistrelCopyDocumentInfoJSON(path.c_str(), type.c_str());
    EXPECT_NE(info, nullptr);
    std::string json = info ? info : "";
    VistrelFreeDocumentInfo(info);
    return json;
}

// A status of -1 means no exit code was obtained: either popen failed or the child did not exit
// normally, for example because it was killed by a signal.
struct CommandResult {
    int status { -1 };
    std::string output;
};

// Runs the vistrel command of this build with stderr folded into the output.
CommandResult vistrel(std::string const& arguments)
{
    // The arguments go into a shell command line as they are, so callers quote paths themselves,
    // as the tests do with '...'. Folding stderr in with 2>&1 lets the tests check error messages
    // and count output lines.
    std::string command = std::string(VISTREL_BUILD_DIR) + "/vistrel " + arguments + " 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    std::size_t count;
    // Reads in 4096-byte chunks until fread returns 0, at end of file or on error, because the
    // output may be longer than the buffer.
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), count);
    // pclose waits for the child and returns its wait status. WEXITSTATUS then extracts the exit
    // code, so a command that exits with 2 gives status 2.
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}

TEST(Json, WritesValuesWithTheirKindsAndEscapes)
{
    struct Case {
        Value value;
        char const* json;
    } const cases[] = {
        { Value(255), "255" },
        { Value(-3), "-3" },
        { Value(100.0f), "100" },
        { Value(12.5f), "12.5" },
        { Value(0.1f), "0.1" },
        { Value(1e30f), "1e+30" },
        { Value(std::numeric_limits<float>::infinity()), "null" },
        { Value(std::nan("")), "null" },
        { Value(true), "true" },
        { Value(), "null" },
        { Value("a\"b\\c\n\r\t\x01\x1f\x7f/"), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f\x7f/\"" },
        { Value("Wei\xC3\x9F"), "\"Wei\xC3\x9F\"" },
        // Not UTF-8: one character per byte.
        { Value("caf\xE9"), "\"caf\xC3\xA9\"" },
        { Value(Array { Value(1), Value("x") }), "[1, \"x\"]" },
        { Value(Dictionary { { "b", 1 }, { "a", Value(Array {}) } }), "{\"a\": [], \"b\": 1}" },
    };
    for (auto const& c : cases) {
        // Labels any failure with the expected JSON text, so a failing case can be told apart from
        // the others.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(jsonFromValue(c.value), c.json);
    }
    // jsonFromObject keeps the order it was given, z before a, unlike a Dictionary, whose keys
    // come out sorted.
    EXPECT_EQ(jsonFromObject({ { "z", 1 }, { "a", 2 } }), "{\"z\": 1, \"a\": 2}");
}

TEST(Json, ReadsWhatItWritesAndRefusesMalformedText)
{
    Value original(Dictionary { { "name", "Wei\xC3\x9F \"q\" \x01" }, { "n", 3 }, { "f", 2.5 }, { "list", Value(Array { Value(true), Value() }) } });
    auto read = valueFromJSON(jsonFromValue(original));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, original);
    EXPECT_EQ(valueFromJSON(" \"\\u00e9\\ud83d\\ude00\" "), Value("\xC3\xA9\xF0\x9F\x98\x80"));

    // The rejected texts are: empty, unclosed, a missing colon, a trailing comma, a number
    // followed by junk, a cut-off literal, text after the value, a lone surrogate, an unknown
    // escape and a raw newline inside a string.
    for (char const* bad : { "", "{", "{\"a\" 1}", "[1,]", "\"open", "01x", "tru", "{\"a\":1} x", "\"\\ud800\"", "\"\\q\"", "\"a\nb\"" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(valueFromJSON(bad));
    }
    // 100 nested arrays are refused while 60 are accepted, so the reader's nesting limit lies
    // somewhere from 60 to 99.
    EXPECT_FALSE(valueFromJSON(std::string(100, '[') + std::string(100, ']')));
    EXPECT_TRUE(valueFromJSON(std::string(60, '[') + std::string(60, ']')));
}

TEST(DocumentInfo, OneObjectWithTheFactsInOrder)
{
    std::string bytes = "%PDF-1.4\n<x:xmpmeta><xap:CreatorTool>Tool \"1\"\x01</xap:CreatorTool><dc:format>application/pdf</dc:format>"
                        "<xapTPg:Fonts><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><stFnt:fontName>F\xC3\xA9</stFnt:fontName>"
                        "<stFnt:fontFamily>F\xC3\xA9</stFnt:fontFamily></rdf:li></rdf:Bag></xapTPg:Fonts>"
                        "<xapG:Colorants><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><xapG:swatchName>S</xapG:swatchName>"
                        "<xapG:mode>RGB</xapG:mode><xapG:type>SPOT</xapG:type><xapG:red>255.000000</xapG:red></rdf:li></rdf:Seq></xapG:Colorants>"
                        "</x:xmpmeta>";
    TemporaryFile file(bytes);
    EXPECT_EQ(documentInfo(file.path(), illustratorType),
        "{\"file\": \"" + file.path() + "\", \"contentType\": \"com.adobe.illustrator.ai-image\", \"hasMetadata\": true, "
        "\"pdfCompatible\": true, \"creatorTool\": \"Tool \\\"1\\\"\\u0001\", \"pageCount\": null, \"pageSizes\": [], "
        "\"fonts\": [{\"fontFamily\": \"F\xC3\xA9\", \"fontName\": \"F\xC3\x83\xC2\xA9\"}], "
        "\"fontFaces\": [{\"fontFamily\": \"F\xC3\xA9\", \"fontName\": \"F\xC3\x83\xC2\xA9\"}], \"images\": null, "
        "\"swatches\": [{\"mode\": \"RGB\", \"red\": 255, \"segment\": \"Color\", \"swatchName\": \"S\", \"type\": \"SPOT\"}], "
        "\"plates\": [], \"spotColors\": [\"S\"]}");
}

// Without metadata, the list facts are null, meaning unknown, rather than empty arrays. pageSizes
// is still [].
TEST(DocumentInfo, NoMetadataAndNoArguments)
{
    TemporaryFile file("%!PS-Adobe-3.0 EPSF-3.0\n");
    EXPECT_EQ(documentInfo(file.path(), epsType),
        "{\"file\": \"" + file.path() + "\", \"contentType\": \"com.adobe.encapsulated-postscript\", \"hasMetadata\": false, "
        "\"pdfCompatible\": false, \"creatorTool\": null, \"pageCount\": null, \"pageSizes\": [], \"fonts\": null, "
        "\"fontFaces\": null, \"images\": null, \"swatches\": null, \"plates\": null, \"spotColors\": null}");
    // Either null argument gives nullptr without reading anything, and freeing nullptr is
    // accepted.
    EXPECT_EQ(VistrelCopyDocumentInfoJSON(nullptr, "x"), nullptr);
    EXPECT_EQ(VistrelCopyDocumentInfoJSON("x", nullptr), nullptr);
    VistrelFreeDocumentInfo(nullptr);
}

// Parsing the whole output with valueFromJSON requires `info --json` to print exactly one JSON
// document, with nothing else on stdout or stderr, since stderr is folded in.
TEST(InfoCommand, JsonOfACorpusDocument)
{
    std::string path = test::corpusPath("inx/XMP.inx");
    auto result = vistrel("info --json '" + path + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    auto value = valueFromJSON(result.output);
    ASSERT_TRUE(value && value->dictionary()) << result.output;
    auto const& info = *value->dictionary();
    EXPECT_EQ(stringFor(info, "contentType"), "com.adobe.indesign.inx-interchange");
    EXPECT_EQ(stringFor(info, "creatorTool"), "Adobe InDesign 5.0");
    ASSERT_TRUE(find(info, "fonts") && find(info, "fonts")->array());
    EXPECT_EQ(find(info, "fonts")->array()->size(), 1u);
    ASSERT_TRUE(find(info, "swatches") && find(info, "swatches")->array());
    // The swatch's color values are compared as numbers, so 0 and 100 must be written as JSON
    // numbers, not strings.
    EXPECT_EQ(*find(info, "swatches")->array(),
        (Array { Value(Dictionary { { "swatchName", "Black" }, { "segment", "Color" }, { "mode", "CMYK" }, { "type", "Process" },
            { "cyan", 0 }, { "magenta", 0 }, { "yellow", 0 }, { "black", 100 } }) }));
}

TEST(InfoCommand, TextForAPersonAndAForcedType)
{
    std::string path = test::corpusPath("eps/illuCS6_preview.eps");
    // The -c option forces the content type, so an EPS file is read as an Illustrator document.
    auto result = vistrel("info -c com.adobe.illustrator.ai-image '" + path + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Content type: com.adobe.illustrator.ai-image\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Creator tool: Adobe Illustrator CS6 (Windows)\n"), std::string::npos) << result.output;
    // Each swatch line shows the name followed by segment, type, mode and the color's percentages
    // in parentheses.
    EXPECT_NE(result.output.find("Swatches (3):\n  Black  (Plate, PROCESS, CMYK, C=0%, M=0%, Y=0%, K=100%)\n"
                                 "  Wei\xC3\x9F  (Color, PROCESS, CMYK, C=0%, M=0%, Y=0%, K=0%)\n"),
        std::string::npos)
        << result.output;
    // The document's metadata holds no font or link list: unknown, not none.
    EXPECT_NE(result.output.find("Fonts: no font list in this document\nLinks: no link list in this document\n"), std::string::npos)
        << result.output;
}

// Usage errors exit with 2 and file errors with 1. Each error prints exactly one line. A file of
// unknown type fails with 1, while forcing the unknown type "plaintext" is a usage error, exiting
// with 2.
TEST(InfoCommand, BadInputGivesOneLineAndAFailingStatus)
{
    TemporaryFile unknown("just text");
    struct Case {
        std::string arguments;
        int status;
        char const* message;
    } const cases[] = {
        { "info", 2, "vistrel: info needs a FILE or a folder\n" },
        { "info --bogus x", 2, "vistrel: unknown option --bogus\n" },
        { "info -j 0 x", 2, "vistrel: -j 0: the number of workers must be from 1 to 256\n" },
        { "info x -c", 2, "vistrel: -c needs TYPE\n" },
        { "info /nonexistent/file.ai", 1, "vistrel: /nonexistent/file.ai: No such file or directory\n" },
        { "info /tmp", 1, "vistrel: /tmp: is a folder (use -r to read the documents in it)\n" },
        { "info " + unknown.path(), 1, nullptr },
        { "info -c plaintext " + unknown.path(), 2, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto result = vistrel(c.arguments);
        EXPECT_EQ(result.status, c.status);
        // A null message means only the status and the line count are checked for that case.
        if (c.message) {
            EXPECT_EQ(result.output, c.message);
        }
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
}

// What the first bytes say about a file named as EPS or as an interchange document, whatever else it
// gives (here, a picture): only what is plainly not the type gets a warning.
TEST(DocumentInfo, AWarningWhenTheBytesAreNotTheNamedType)
{
    // The DOS EPS case is its four magic bytes followed by 26 zero bytes, a 30-byte header in all.
    // "%PDF" is warned about even though it also opens with '%'. For the interchange type, XML
    // alone is not enough: a document without the aid processing instruction gets the warning, and
    // a byte-order mark before the declaration is allowed.
    std::string const notPostScript = "not PostScript", notInterchange = "not an InDesign interchange document";
    struct Case {
        char const* what;
        std::string bytes;
        std::string const& type;
        std::optional<std::string> warning;
    } const cases[] = {
        { "EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n", epsType, std::nullopt },
        { "PostScript without EPSF", "%!PS-Adobe-2.0\n", epsType, std::nullopt },
        { "DOS EPS", "\xC5\xD0\xD3\xC6" + std::string(26, '\0'), epsType, std::nullopt },
        // gs reads a file that opens with any comment as PostScript.
        { "a doubled header", "%%!PS-Adobe-3.0 EPSF-3.0\n", epsType, std::nullopt },
        { "a banner", "%%%%%%%%\r\n% figure\r\n%!PS\r\n", epsType, std::nullopt },
        { "a box alone", "%%BoundingBox: 0 0 72 72\n0 0 moveto\n", epsType, std::nullopt },
        { "a Control-D first", "\x04%!PS-Adobe-3.0\n", epsType, std::nullopt },
        { "text", "Meeting notes\n", epsType, notPostScript },
        { "a shell's error", "sh: 1: fig2dev: not found\n", epsType, notPostScript },
        { "PDF", "%PDF-1.4\n", epsType, notPostScript },
        { "an interchange document",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<?aid style=\"33\" "
            "type=\"document\"?>\n<Document/>",
            interchangeType, std::nullopt },
        { "one with a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<?aid style=\"33\"?>\n<Document/>",
            interchangeType, std::nullopt },
        { "another program's XML", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n",
            interchangeType, notInterchange },
        { "not XML", "Meeting notes\n", interchangeType, notInterchange },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFile file(c.bytes);
        EXPECT_EQ(documentWarning(file.path(), c.type, true, true), c.warning);
    }
}
