// Corpus documents' metadata against exiftool's reading of the same files (exiftool -j -XMP:all), run
// where exiftool is installed: the documents whose packets are in attribute form, which the second
// reading reads, and element-form documents beside them.
#include "generator/MetadataTestSupport.h"
#include "support/Corpus.h"

#include "NSData-Base64Extensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace metadata_test;
using namespace vs;

namespace {

bool exiftoolIsInstalled() { return std::system("command -v exiftool >/dev/null 2>&1") == 0; }

// exiftool's one object for the file; empty when it gave none.
Dictionary exiftoolReading(std::string const& path)
{
    std::string command = "exiftool -j -XMP:all '" + path + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, count);
        ::pclose(pipe);
    }
    auto json = valueFromJSON(output);
    if (!json || !json->array() || json->array()->size() != 1 || !(*json->array())[0].dictionary())
        return {};
    return *(*json->array())[0].dictionary();
}

std::string textOf(Value const& value)
{
    if (auto const* text = value.string())
        return *text;
    // exiftool writes values that look like numbers as numbers.
    return value.number() ? jsonFromValue(value) : "?";
}

// A list tag; exiftool writes a list of one as its item.
std::vector<std::string> listOf(Dictionary const& reading, std::string const& tag)
{
    std::vector<std::string> items;
    Value const* value = find(reading, tag);
    if (!value)
        return items;
    if (auto const* array = value->array()) {
        for (auto const& item : *array)
            items.push_back(textOf(item));
    } else {
        items.push_back(textOf(*value));
    }
    return items;
}

// The size exiftool gives binary data: "(Binary data 3047 bytes, use -b option to extract)".
std::size_t binarySize(Dictionary const& reading, std::string const& tag)
{
    auto text = stringFor(reading, tag);
    if (!text)
        return 0;
    return std::size_t(
        std::strtoull(text->c_str() + std::min(text->size(), std::strlen("(Binary data ")), nullptr, 10));
}

}

TEST(MetadataExiftool, CorpusDocumentsReadAsExiftoolReadsThem)
{
    if (!exiftoolIsInstalled())
        GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    struct Case {
        char const* file;
        std::string const& type;
    } const cases[] = {
        // Attribute form.
        { "indd/BlueSquare.indd", inDesignType },
        { "eps/BlueSquare.eps", epsType },
        // Element form.
        { "indd/testINDD.indd", inDesignType },
        { "eps/fixture.eps", epsType },
        { "eps/illuCS6_preview.eps", epsType },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = test::corpusPath(c.file);
        Dictionary exiftool = exiftoolReading(path);
        ASSERT_FALSE(exiftool.empty());

        auto handle = FileHandle::forReadingAtPath(path);
        auto scanner = AuxilaryScannerFromFileHandle(handle, &c.type);
        ASSERT_NE(scanner, nullptr);

        EXPECT_EQ(CreatorToolFromAuxilaryScanner(scanner.get()), stringFor(exiftool, "CreatorTool"));

        // One row per family, its first face in document order.
        std::vector<std::string> expectedFonts;
        std::set<std::string> families;
        auto names = listOf(exiftool, "FontName"), familyNames = listOf(exiftool, "FontFamily");
        ASSERT_EQ(names.size(), familyNames.size());
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (families.insert(familyNames[index]).second)
                expectedFonts.push_back(names[index]);
        }
        std::vector<std::string> fonts;
        for (auto const& font : ParseFontsFromAuxilaryScanner(scanner.get()).value_or(RecordList {}))
            fonts.push_back(stringFor(font, "fontName").value_or("?"));
        EXPECT_EQ(fonts, expectedFonts);

        // InDesign's colorants list when there is one, else every swatch group's.
        auto expectedSwatches = listOf(exiftool, "ColorantSwatchName");
        if (expectedSwatches.empty())
            expectedSwatches = listOf(exiftool, "SwatchColorantSwatchName");
        std::vector<std::string> swatches;
        for (auto const& swatch : ParseColorsFromAuxilaryScanner(scanner.get(), &c.type).value_or(RecordList {}))
            swatches.push_back(stringFor(swatch, "swatchName").value_or("?"));
        EXPECT_EQ(swatches, expectedSwatches);

        // The thumbnail, or InDesign's page image, to the byte.
        std::size_t expectedThumbnail = binarySize(exiftool, "ThumbnailImage");
        if (expectedThumbnail == 0)
            expectedThumbnail = binarySize(exiftool, "PageImage");
        auto base64 = PreviewImageStringFromAuxilaryScanner(scanner.get());
        EXPECT_EQ(base64 ? dataWithBase64String(&*base64).size() : 0u, expectedThumbnail);
    }
}
