// Finding the metadata element in a document's bounded windows.
#include "generator/MetadataTestSupport.h"

#include <gtest/gtest.h>

using namespace metadata_test;
using namespace vs;
using namespace std::string_literals;

namespace {

constexpr std::size_t window = VSMetadataWindowSize;

std::string filler(std::size_t size, char byte = '.')
{
    return std::string(size, byte);
}

}

TEST(MetadataLocation, SmallFileGivesTheWholeElementMinusTheSpaceAfterItsName)
{
    std::string bytes = "%PDF-1.4 " + element("Tool") + " trailer";
    ASSERT_LE(bytes.size(), 200u);
    auto text = metadataTextOf(bytes, illustratorType);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "<x:xmpmetaxmlns:x=\"adobe:ns:meta/\"><xap:CreatorTool>Tool</xap:CreatorTool></x:xmpmeta>");
}

TEST(MetadataLocation, WhichElementEachTypeFinds)
{
    struct Case {
        char const* name;
        std::string bytes;
        std::string const& type;
        char const* tool; // the element taken, by its creator tool
    } const cases[] = {
        { "non-InDesign element beyond the first window", filler(window) + element("Late"), illustratorType, "(none)" },
        { "element cut by the end of the first window",
            filler(window - 100) + "<x:xmpmeta><xap:CreatorTool>Cut</xap:CreatorTool>" + filler(100) + "</x:xmpmeta>", epsType, "Cut" },
        // The beginning string has no ">", so only whitespace between it and the end tag is empty.
        { "empty element", "<x:xmpmeta  \n </x:xmpmeta>" + element("Second"), epsType, "(none)" },
        { "no element", "%!PS-Adobe-3.0 EPSF-3.0\n", epsType, "(none)" },
        { "illustrator takes the first element, packet or not", element("Bare") + standardPacketHeader + element("Packet"),
            illustratorType, "Bare" },
        { "InDesign tail wins over head", element("Head") + filler(window) + standardPacketHeader + element("Tail"), inDesignType,
            "Tail" },
        { "InDesign head when the tail has no standard packet",
            standardPacketHeader + element("Head") + filler(window) + element("TailWithoutPacket"), inDesignType, "Head" },
        { "InDesign skips elements before the standard packet",
            element("Stale") + "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W6M1MpCehiHzreSzNTczkc0d\"?>" + element("OtherId")
                + standardPacketHeader + element("Document"),
            inDesignType, "Document" },
        { "interchange needs the standard packet", element("Bare"), interchangeType, "(none)" },
        { "interchange with the standard packet", element("Bare") + standardPacketHeader + element("Packet"), interchangeType,
            "Packet" },
        { "begin value as two single quotes", element("Bare") + "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>" + element("Quoted"),
            interchangeType, "Quoted" },
        { "begin value as two double quotes", "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + element("Empty"),
            interchangeType, "Empty" },
        { "NUL bytes inside the window", standardPacketHeader + "<x:xm\0pmeta><xap:Creator\0Tool>N\0UL</xap:CreatorTool></x:xmpmeta>"s,
            inDesignType, "NUL" },
        { "packet header cut by the end of the text", element("Bare") + "<?xpacket begin=\"\xEF", interchangeType, "(none)" },
        { "file no larger than the window: both InDesign passes read all of it", standardPacketHeader + element("Whole"), inDesignType,
            "Whole" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(creatorToolOf(metadataTextOf(c.bytes, c.type)), c.tool);
    }
}

TEST(MetadataLocation, ElementCutByTheWindowIsClosedByAnAddedEndTag)
{
    std::string start = "<x:xmpmeta><xap:CreatorTool>Cut</xap:CreatorTool><rest>";
    std::string bytes = filler(window - start.size() - 10) + start + "0123456789" + "more</x:xmpmeta>";
    auto text = metadataTextOf(bytes, epsType);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, start + "0123456789</x:xmpmeta>");
}

TEST(MetadataLocation, InDesignTailWindowEndingInsideAnElementEndsTheSearch)
{
    // The tail element has no end tag inside the file: it still counts, so the head is not read.
    std::string bytes = standardPacketHeader + element("Head") + filler(window) + standardPacketHeader
        + "<x:xmpmeta><xap:CreatorTool>Open</xap:CreatorTool>";
    EXPECT_EQ(creatorToolOf(metadataTextOf(bytes, inDesignType)), "Open");
}

TEST(MetadataLocation, NULsAreRemovedFromTheText)
{
    auto text = metadataTextOf(standardPacketHeader + "<x:xmpmeta>\0a\0b\0</x:xm\0\0pmeta>"s, inDesignType);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "<x:xmpmeta>ab</x:xmpmeta>");
}

TEST(MetadataLocation, NULsAnywhereAreRemovedWhateverTheirPattern)
{
    // Runs of every length between NULs, NULs in pairs and at the very end of the window.
    std::string content = ">";
    unsigned seed = 12345;
    for (int index = 0; index < 5000; ++index) {
        seed = seed * 1103515245u + 12345u;
        unsigned pick = (seed >> 16) % 7;
        content += pick == 0 ? std::string(1, '\0') : pick == 1 ? std::string(1, '\0') + '\0' : std::string(1 + (seed >> 8) % 19, char('a' + pick));
    }
    content += std::string("\0\0\0", 3);
    std::string expected = content;
    std::erase(expected, '\0');
    auto text = metadataTextOf(standardPacketHeader + "<x:xmpmeta" + content, inDesignType);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "<x:xmpmeta" + expected + "</x:xmpmeta>");
}

TEST(MetadataLocation, HandleIsLeftAfterTheLastWindowRead)
{
    TemporaryFile file(filler(window + 1000) + element("Late"));
    auto handle = FileHandle::forReadingAtPath(file.path());
    EXPECT_FALSE(AuxilaryStringFromFileHandle(handle, &epsType));
    EXPECT_EQ(handle.offsetInFile(), window);
    EXPECT_EQ(AuxilaryScannerFromFileHandle(handle, &epsType), nullptr);
}

TEST(MetadataLocation, UnreadableDocumentHasNoText)
{
    auto handle = FileHandle::forReadingAtPath("/nonexistent/vistrel/document.ai");
    EXPECT_FALSE(AuxilaryStringFromFileHandle(handle, &illustratorType));
    EXPECT_EQ(AuxilaryScannerFromFileHandle(handle, &illustratorType), nullptr);
    EXPECT_FALSE(AuxilaryStringsFromFileHandle(handle));
}

TEST(MetadataLocation, CurrentPrefixesAreSpelledTheOldWayInTagsOnly)
{
    std::string content = "<xmpTPg:Fonts></xmpTPg:Fonts><XMPG:swatchName>n</XMPG:swatchName><xmpGImg:image>i</xmpGImg:image>"
                          "<xmpMM:Manifest a=\"xmpMM:x\" xmpMM:DocumentID=\"1\">xmpMM:id &lt;xmp:v</xmpMM:Manifest><xmp:CreatorTool>t</xmp:CreatorTool>"
                          "<xmpRights:Marked>x</xmpRights:Marked><xmpmeta/><xmpG:></xmpG:>";
    auto text = metadataTextOf("<x:xmpmeta>" + content + "</x:xmpmeta>", epsType);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
        "<x:xmpmeta><xapTPg:Fonts></xapTPg:Fonts><XAPG:swatchName>n</XAPG:swatchName><xapGImg:image>i</xapGImg:image>"
        "<xapMM:Manifest a=\"xmpMM:x\" xmpMM:DocumentID=\"1\">xmpMM:id &lt;xmp:v</xapMM:Manifest><xap:CreatorTool>t</xap:CreatorTool>"
        "<xmpRights:Marked>x</xmpRights:Marked><xmpmeta/><xapG:></xapG:></x:xmpmeta>");
}

TEST(MetadataLocation, AllDistinctElementsOfTheTailThenTheHead)
{
    struct Case {
        char const* name;
        std::string bytes;
        std::vector<std::string> tools; // empty: nil
    } const cases[] = {
        { "same element twice is listed once", element("A") + element("B") + element("A"), { "A", "B" } },
        { "an unterminated element is not listed", element("A") + element("B") + "<x:xmpmeta><xap:CreatorTool>C", { "A", "B" } },
        { "head only when the tail has none", element("Head") + filler(window), { "Head" } },
        { "tail first, no head pass", element("Head") + filler(window) + element("Tail"), { "Tail" } },
        { "none", filler(100), {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFile file(c.bytes);
        auto handle = FileHandle::forReadingAtPath(file.path());
        auto texts = AuxilaryStringsFromFileHandle(handle);
        if (c.tools.empty()) {
            EXPECT_FALSE(texts);
            continue;
        }
        ASSERT_TRUE(texts);
        std::vector<std::string> tools;
        for (auto const& text : *texts)
            tools.push_back(creatorToolOf(text));
        EXPECT_EQ(tools, c.tools);
    }
}

TEST(MetadataLocation, AllElementsKeepNULs)
{
    std::string bytes("<x:xmpmeta>a\0b</x:xmpmeta>", 26);
    TemporaryFile file(bytes);
    auto handle = FileHandle::forReadingAtPath(file.path());
    auto texts = AuxilaryStringsFromFileHandle(handle);
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 1u);
    EXPECT_EQ(texts->front(), "<x:xmpmeta>a\0b</x:xmpmeta>"s);
}

TEST(CreatorVersion, FirstDictionaryWithTheKeyAndAnInteger)
{
    struct Case {
        char const* text;
        std::int32_t version;
    } const cases[] = {
        { "<< /Type /Catalog >> << /CreatorVersion 12 >>", 12 },
        { "<< >> << /CreatorVersion 12 >>", 0 },
        { "<</CreatorVersion -3>>", -3 },
        { "<< /CreatorVersion /Name >> << /CreatorVersion 7 >>", 7 },
        // The dictionary text ends at the first ">>": a key after a nested dictionary is not seen.
        { "<< /A << /B 1 >> /CreatorVersion 9 >>", 0 },
        { "<< /creatorversion 24.1 >>", 24 },
        { "<< /CreatorVersion 5", 0 },
        { "no dictionary", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Scanner scanner(c.text);
        scanner.setScanLocation(3);
        EXPECT_EQ(CreatorVersionFromScanner(&scanner), c.version);
    }
    EXPECT_EQ(CreatorVersionFromScanner(nullptr), 0);
}
