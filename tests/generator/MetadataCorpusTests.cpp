// Real documents: the fonts, links, swatches and probes their own metadata gives.
// Each expectation was checked against exiftool's reading of the same file; where the literal-tag
// rules give less than exiftool (a window that misses the packet, colorants that only a
// namespace-aware reader finds), the case says why. Attribute-form packets are read a second time
// (MetadataExiftoolTests compares those with exiftool as it runs).
#include "generator/MetadataTestSupport.h"
#include "support/Corpus.h"

#include "NSData-Base64Extensions.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace metadata_test;
using namespace vs;

namespace {

std::string corpus(char const* name)
{
    return test::corpusPath(name);
}

std::uint64_t fnv1a(std::string const& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

struct Facts {
    bool hasMetadata { false };
    bool pdfCompatible { false };
    std::string creatorTool;
    RecordList fonts;
    RecordList images;
    RecordList swatches;
    std::size_t thumbnailBytes { 0 };
    std::uint64_t thumbnailHash { 0 };
};

Facts factsOf(char const* name, std::string const& type)
{
    Facts facts;
    auto handle = FileHandle::forReadingAtPath(corpus(name));
    EXPECT_TRUE(handle.isOpen()) << name;
    auto scanner = AuxilaryScannerFromFileHandle(handle, &type);
    facts.hasMetadata = scanner != nullptr;
    facts.pdfCompatible = PDFCompatibleFromAuxiliaryScanner(scanner.get());
    facts.creatorTool = CreatorToolFromAuxilaryScanner(scanner.get()).value_or("");
    facts.fonts = ParseFontsFromAuxilaryScanner(scanner.get()).value_or(RecordList {});
    facts.images = ParseImagesFromAuxilaryScanner(scanner.get()).value_or(RecordList {});
    facts.swatches = ParseColorsFromAuxilaryScanner(scanner.get(), &type).value_or(RecordList {});
    if (auto base64 = PreviewImageStringFromAuxilaryScanner(scanner.get())) {
        std::string bytes = dataWithBase64String(&*base64);
        facts.thumbnailBytes = bytes.size();
        facts.thumbnailHash = fnv1a(bytes);
    }
    return facts;
}

std::vector<std::string> swatchNames(RecordList const& swatches)
{
    std::vector<std::string> names;
    for (auto const& swatch : swatches)
        names.push_back(stringFor(swatch, "swatchName").value_or("?"));
    return names;
}

Dictionary cmykSwatch(char const* name, char const* type, float cyan, float magenta, float yellow, float black)
{
    return { { "swatchName", name }, { "segment", "Color" }, { "mode", "CMYK" }, { "type", type }, { "cyan", cyan },
        { "magenta", magenta }, { "yellow", yellow }, { "black", black } };
}

}

TEST(MetadataCorpus, CurrentIllustratorDocument)
{
    // Illustrator 24.1 writes the current "xmp*" prefixes; they read as the old ones.
    auto facts = factsOf("ai/fixture-adobe-illustrator.pdf", illustratorType);
    EXPECT_TRUE(facts.hasMetadata);
    EXPECT_TRUE(facts.pdfCompatible);
    EXPECT_EQ(facts.creatorTool, "Adobe Illustrator 24.1 (Windows)");
    EXPECT_EQ(facts.fonts, (RecordList { { { "fontName", "MyriadPro-Regular" }, { "fontFamily", "Myriad Pro" }, { "fontType", "Open Type" },
                               { "fontFileName", "MyriadPro-Regular.otf" } } }));
    EXPECT_TRUE(facts.images.empty());
    // The plate list is "Black" alone; the colorants are those of all three swatch groups, 57 as
    // exiftool lists them: "Default Swatch Group" 40, "Grays" 11, "Brights" 6.
    ASSERT_EQ(facts.swatches.size(), 58u);
    EXPECT_EQ(facts.swatches[0], (Dictionary { { "swatchName", "Black" }, { "segment", "Plate" }, { "mode", "CMYK" }, { "type", "PROCESS" },
                                     { "cyan", 0.0f }, { "magenta", 0.0f }, { "yellow", 0.0f }, { "black", 100.0f } }));
    EXPECT_EQ(facts.swatches[1], cmykSwatch("White", "PROCESS", 0, 0, 0, 0));
    EXPECT_EQ(facts.swatches[2], cmykSwatch("Black", "PROCESS", 0, 0, 0, 100));
    EXPECT_EQ(facts.swatches[3], cmykSwatch("CMYK Red", "PROCESS", 0, 100, 100, 0));
    EXPECT_EQ(facts.swatches[9], cmykSwatch("C=15 M=100 Y=90 K=10", "PROCESS", 15, 100, 90, 10));
    EXPECT_EQ(facts.swatches[40], cmykSwatch("C=50 M=70 Y=80 K=70", "PROCESS", 50, 70, 80, 70));
    EXPECT_EQ(facts.swatches[41], cmykSwatch("C=0 M=0 Y=0 K=100", "PROCESS", 0, 0, 0, 100));
    EXPECT_EQ(facts.swatches[52], cmykSwatch("C=0 M=100 Y=100 K=0", "PROCESS", 0, 100, 100, 0));
    EXPECT_EQ(facts.swatches[57], cmykSwatch("C=60 M=90 Y=0 K=0", "PROCESS", 60, 90, 0.0031f, 0.0031f));
    // The thumbnail decodes to the JPEG exiftool extracts (256 x 88).
    EXPECT_EQ(facts.thumbnailBytes, 5055u);
    EXPECT_EQ(facts.thumbnailHash, 0x5672568e5081b64cull);
}

TEST(MetadataCorpus, LegacyIllustratorDocumentWithItsPacketBeyondTheWindow)
{
    // exiftool finds the packet at 1,175,977; the head window of 512 KiB does not reach it.
    // Its creator tool ("Adobe Illustrator CS2") is there too, out of reach with the rest.
    auto facts = factsOf("ai/BlueSquare.ai", illustratorType);
    EXPECT_FALSE(facts.hasMetadata);
    EXPECT_FALSE(facts.pdfCompatible);
    EXPECT_EQ(facts.creatorTool, "");
    EXPECT_EQ(facts.thumbnailBytes, 0u);
}

TEST(MetadataCorpus, IllustratorEpsFiles)
{
    // EPS is not an Illustrator type, and these have no page-text colorants: their swatches are
    // those of Illustrator's swatch groups, as exiftool lists them (see IllustratorEpsSwatchGroups).
    struct Case {
        char const* file;
        char const* creatorTool;
        std::vector<std::string> images;
        std::size_t swatches;
        std::size_t thumbnailBytes;
        std::uint64_t thumbnailHash;
    } const cases[] = {
        { "eps/eps-nested_xmp_ai-cs5-lev3.eps", "Adobe Illustrator CS5", { "zs_minimal_xmp.eps" }, 57, 4276,
            0xf215f1b0e3daa43eull },
        { "eps/illuCS6_preview.eps", "Adobe Illustrator CS6 (Windows)", {}, 2, 1511, 0x5598427db61f2c76ull },
        { "eps/fixture.eps", "Adobe Illustrator 24.1 (Macintosh)", {}, 54, 2593, 0x696fb378aaa07ed7ull },
        // Plate names but no swatch groups.
        { "eps/eps-flat_oodraw_ai-8-lev2.eps", "Adobe Illustrator CS5", {}, 0, 3166, 0xe76cf233eef34f17ull },
        { "eps/eps-flat_photoshop-e9-win-doseps.eps", "Adobe Photoshop Elements 9.0 Windows", {}, 0, 0, 0 },
        // Attribute-form XMP: no element holds the thumbnail or the tool, the second reading finds both
        // (the JPEG of 208 x 256 that exiftool extracts).
        { "eps/BlueSquare.eps", "Adobe Illustrator CS2", {}, 0, 3984, 0xcee31ba81873729aull },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto facts = factsOf(c.file, epsType);
        EXPECT_TRUE(facts.hasMetadata);
        EXPECT_FALSE(facts.pdfCompatible);
        EXPECT_EQ(facts.creatorTool, c.creatorTool);
        EXPECT_TRUE(facts.fonts.empty());
        std::vector<std::string> images;
        for (auto const& image : facts.images)
            images.push_back(stringFor(image, "imageName").value_or("?"));
        EXPECT_EQ(images, c.images);
        EXPECT_EQ(facts.swatches.size(), c.swatches);
        for (auto const& swatch : facts.swatches)
            EXPECT_EQ(stringFor(swatch, "segment"), "Color");
        EXPECT_EQ(facts.thumbnailBytes, c.thumbnailBytes);
        EXPECT_EQ(facts.thumbnailHash, c.thumbnailHash);
    }
    // The first packet is the document's; the placed EPS's packet further on is not read.
    auto nested = factsOf("eps/eps-nested_xmp_ai-cs5-lev3.eps", epsType);
    ASSERT_EQ(nested.images.size(), 1u);
    EXPECT_EQ(stringFor(nested.images[0], "imagePath"), "/Users/mul/projects/EPS/zs_minimal_xmp.eps");
}

TEST(MetadataCorpus, PlainEpsWithoutMetadata)
{
    for (char const* file : { "eps/tiger.eps", "eps/eps-flat_oodraw_ai-3-lev2.eps" }) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(factsOf(file, epsType).hasMetadata);
    }
}

TEST(MetadataCorpus, IllustratorEpsSwatchGroups)
{
    // Every group in document order, checked against exiftool -XMP:all: fixture.eps has "Default Swatch
    // Group" 40 (RGB), "Cold" 3 and "Grays" 11.
    auto fixture = factsOf("eps/fixture.eps", epsType);
    ASSERT_EQ(fixture.swatches.size(), 54u);
    auto rgb = [](char const* name, int red, int green, int blue) {
        return Dictionary { { "swatchName", name }, { "segment", "Color" }, { "mode", "RGB" }, { "type", "PROCESS" },
            { "red", red }, { "green", green }, { "blue", blue } };
    };
    EXPECT_EQ(fixture.swatches[0], rgb("White", 255, 255, 255));
    EXPECT_EQ(fixture.swatches[40], rgb("C=56 M=0 Y=20 K=0", 101, 200, 208));
    EXPECT_EQ(fixture.swatches[53], rgb("R=242 G=242 B=242", 242, 242, 242));

    auto nested = factsOf("eps/eps-nested_xmp_ai-cs5-lev3.eps", epsType);
    ASSERT_EQ(nested.swatches.size(), 57u);
    EXPECT_EQ(nested.swatches[0], cmykSwatch("White", "PROCESS", 0, 0, 0, 0));
    EXPECT_EQ(nested.swatches[56], cmykSwatch("C=60 M=90 Y=0 K=0", "PROCESS", 60.000004f, 90, 0.003099f, 0.003099f));

    // Its plate "Black" gives no plate record: plates are Illustrator documents' only.
    auto german = factsOf("eps/illuCS6_preview.eps", epsType);
    EXPECT_EQ(german.swatches,
        (RecordList {
            cmykSwatch("Wei\xC3\x9F", "PROCESS", 0, 0, 0, 0), cmykSwatch("Schwarz", "PROCESS", 0, 0, 0, 100) }));
}

// Illustrator names its process swatches by their values ("C=15 M=100 Y=90 K=10") and stores those
// values in single precision (14.999998): the text a designer reads must say what the name says.
TEST(MetadataCorpus, ProcessSwatchTextsSayTheValuesTheirNamesSay)
{
    struct {
        char const* file;
        std::string const& type;
    } const documents[] = { { "eps/eps-nested_xmp_ai-cs5-lev3.eps", epsType }, { "ai/fixture-adobe-illustrator.pdf", illustratorType } };
    for (auto const& document : documents) {
        SCOPED_TRACE(document.file);
        std::size_t named = 0;
        for (auto const& swatch : factsOf(document.file, document.type).swatches) {
            std::string name = stringFor(swatch, "swatchName").value_or("");
            int c, m, y, k;
            char end;
            if (stringFor(swatch, "mode") != "CMYK" || std::sscanf(name.c_str(), "C=%d M=%d Y=%d K=%d%c", &c, &m, &y, &k, &end) != 4)
                continue;
            ++named;
            EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatch),
                "C=" + std::to_string(c) + "%, M=" + std::to_string(m) + "%, Y=" + std::to_string(y) + "%, K=" + std::to_string(k) + "%");
        }
        EXPECT_GE(named, 40u);
    }
}

TEST(MetadataCorpus, IllustratorEpsReadAsIllustratorGivesItsColorantsReDecoded)
{
    // Told it is an Illustrator document, the same file gives its plate and its first colorants
    // element, with the UTF-8 name "Weiß" re-decoded.
    auto facts = factsOf("eps/illuCS6_preview.eps", illustratorType);
    EXPECT_EQ(swatchNames(facts.swatches), (std::vector<std::string> { "Black", "Wei\xC3\x9F", "Schwarz" }));
    ASSERT_EQ(facts.swatches.size(), 3u);
    EXPECT_EQ(stringFor(facts.swatches[0], "segment"), "Plate");
    EXPECT_EQ(facts.swatches[1], cmykSwatch("Wei\xC3\x9F", "PROCESS", 0, 0, 0, 0));
    EXPECT_EQ(facts.swatches[2], cmykSwatch("Schwarz", "PROCESS", 0, 0, 0, 100));
}

TEST(MetadataCorpus, InDesignDocuments)
{
    // testINDD: the tail window holds a stale packet with another id and the standard one; the
    // standard one is read. Ten Minion Pro faces make one row, the first.
    auto current = factsOf("indd/testINDD.indd", inDesignType);
    EXPECT_TRUE(current.hasMetadata);
    EXPECT_EQ(current.creatorTool, "Adobe InDesign CS6 (Windows)");
    EXPECT_EQ(current.fonts, (RecordList { { { "fontName", "MinionPro-BoldCn" }, { "fontFamily", "Minion Pro" }, { "fontType", "OpenTypeCFF" },
                                 { "fontFileName", "MinionPro-BoldCn.otf" } } }));
    EXPECT_TRUE(current.images.empty());
    EXPECT_EQ(current.swatches, (RecordList { cmykSwatch("Black", "Process", 0, 0, 0, 100), cmykSwatch("Paper", "Process", 0, 0, 0, 0),
                                    cmykSwatch("Registration", "Process", 100, 100, 100, 100) }));
    // The first thumbnail element is the page image (JPEG 198 x 256), as exiftool's PageImage.
    EXPECT_EQ(current.thumbnailBytes, 3567u);
    EXPECT_EQ(current.thumbnailHash, 0xf35e67cac9826466ull);

    // BlueSquare.indd: the standard-id packet is in compact attribute form (the element-form packet
    // before it carries another id and is skipped). No element gives anything; the second reading
    // gives what exiftool lists: the tool, four Times faces (one row, the first), three colorants and
    // the thumbnail, a JPEG of 197 x 256 (its packet says 256 x 256).
    auto attributeForm = factsOf("indd/BlueSquare.indd", inDesignType);
    EXPECT_TRUE(attributeForm.hasMetadata);
    EXPECT_EQ(attributeForm.creatorTool, "Adobe InDesign 4.0");
    EXPECT_EQ(attributeForm.fonts,
        (RecordList { { { "fontName", "Times-Roman" }, { "fontFamily", "Times" }, { "fontType", "TrueType" },
            { "fontFileName", "Times.dfont" } } }));
    EXPECT_TRUE(attributeForm.images.empty());
    EXPECT_EQ(attributeForm.swatches,
        (RecordList { cmykSwatch("Black", "Process", 0, 0, 0, 100), cmykSwatch("Paper", "Process", 0, 0, 0, 0),
            cmykSwatch("Registration", "Process", 100, 100, 100, 100) }));
    EXPECT_EQ(attributeForm.thumbnailBytes, 3047u);
    EXPECT_EQ(attributeForm.thumbnailHash, 0x33c0cf5808eb3749ull);

    // Neddy: 25 elements; the document's is the last standard-id packet. Its manifest items carry
    // ids only, no file path, so there are no links.
    auto neddy = factsOf("indd/Neddy_Flyer_HeatherRyan.indd", inDesignType);
    EXPECT_TRUE(neddy.hasMetadata);
    EXPECT_EQ(neddy.creatorTool, "Adobe InDesign 3.0");
    EXPECT_TRUE(neddy.fonts.empty());
    EXPECT_TRUE(neddy.images.empty());
    EXPECT_TRUE(neddy.swatches.empty());
}

TEST(MetadataCorpus, InDesignInterchangeFile)
{
    // Legacy "xap" prefixes inside a CDATA section. The cut-down file keeps only the end of its
    // thumbnail element ("...</xapGImg:height></xapGImg:image>"), so there is no thumbnail.
    auto facts = factsOf("inx/XMP.inx", interchangeType);
    EXPECT_TRUE(facts.hasMetadata);
    EXPECT_EQ(facts.creatorTool, "Adobe InDesign 5.0");
    EXPECT_EQ(facts.fonts, (RecordList { { { "fontName", "Times-Roman" }, { "fontFamily", "Times" }, { "fontType", "TrueType" },
                               { "fontFileName", "Times.dfont" } } }));
    EXPECT_TRUE(facts.images.empty());
    EXPECT_EQ(facts.swatches, (RecordList { cmykSwatch("Black", "Process", 0, 0, 0, 100) }));
    EXPECT_EQ(facts.thumbnailBytes, 0u);
}

TEST(MetadataCorpus, EveryElementOfATailWindow)
{
    // The two packets of testINDD's tail window, in file order: the stale one, then the document's.
    auto handle = FileHandle::forReadingAtPath(corpus("indd/testINDD.indd"));
    auto texts = AuxilaryStringsFromFileHandle(handle);
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 2u);
    Scanner documents((*texts)[1]);
    EXPECT_EQ(CreatorToolFromAuxilaryScanner(&documents), "Adobe InDesign CS6 (Windows)");
}

TEST(MetadataCorpus, LegacyPrefixesLeaveTheTextAsReadCurrentOnesAreRespelled)
{
    // Documents with the old "xap" prefixes: the element's text stands in the file byte for byte.
    // Documents with current prefixes: it does not, but it does once its "xap" tags are spelled "xmp".
    struct Case {
        char const* file;
        std::string const& type;
        bool legacy;
    } const cases[] = {
        { "inx/XMP.inx", interchangeType, true },
        { "eps/BlueSquare.eps", epsType, true },
        { "indd/Neddy_Flyer_HeatherRyan.indd", inDesignType, true },
        { "ai/fixture-adobe-illustrator.pdf", illustratorType, false },
        { "eps/eps-nested_xmp_ai-cs5-lev3.eps", epsType, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto bytes = readWholeFile(corpus(c.file), 4u << 20);
        ASSERT_TRUE(bytes);
        std::erase(*bytes, '\0');
        auto handle = FileHandle::forReadingAtPath(corpus(c.file));
        auto text = AuxilaryStringFromFileHandle(handle, &c.type);
        ASSERT_TRUE(text);
        std::string content = text->substr(10, text->size() - 10 - 12);
        EXPECT_EQ(bytes->find(content) != std::string::npos, c.legacy);
        if (c.legacy)
            continue;
        for (char const* prefix : { "<xapTPg:", "</xapTPg:", "<xapG:", "</xapG:", "<xapGImg:", "</xapGImg:", "<xapMM:", "</xapMM:",
                 "<xap:", "</xap:" }) {
            std::string current = prefix;
            for (std::size_t at = content.find(current); at != std::string::npos; at = content.find(current, at + 1))
                content[at + (current[1] == '/' ? 3 : 2)] = 'm';
        }
        EXPECT_NE(bytes->find(content), std::string::npos);
    }
}
