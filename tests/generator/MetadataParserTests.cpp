// Fonts, linked images, swatches and the single-property probes over metadata text.
#include "generator/MetadataTestSupport.h"

#include <gtest/gtest.h>

using namespace metadata_test;
using namespace vs;

namespace {

std::string fontItem(std::string const& fields)
{
    return "<rdf:li rdf:parseType=\"Resource\">" + fields + "</rdf:li>";
}

std::string fontsText(std::string const& items)
{
    return "<x:xmpmeta><xapTPg:Fonts><rdf:Bag>" + items + "</rdf:Bag></xapTPg:Fonts></x:xmpmeta>";
}

RecordList fontsOf(std::string const& text)
{
    Scanner scanner(text);
    auto fonts = ParseFontsFromAuxilaryScanner(&scanner);
    return fonts.value_or(RecordList {});
}

std::string manifestItem(std::string const& path, std::string const& before = "", std::string const& after = "")
{
    return "<rdf:li rdf:parseType=\"Resource\">" + before
        + "<stMfs:reference rdf:parseType=\"Resource\"><stRef:filePath>" + path + "</stRef:filePath></stMfs:reference>" + after
        + "</rdf:li>";
}

std::string manifestText(std::string const& items)
{
    return "<x:xmpmeta><xapMM:Manifest><rdf:Seq>" + items + "</rdf:Seq></xapMM:Manifest></x:xmpmeta>";
}

std::vector<std::string> imagePaths(std::string const& text)
{
    Scanner scanner(text);
    std::vector<std::string> paths;
    for (auto const& record : ParseImagesFromAuxilaryScanner(&scanner).value_or(RecordList {}))
        paths.push_back(stringFor(record, "imageName").value_or("?") + " " + stringFor(record, "imagePath").value_or("?"));
    return paths;
}

std::string colorant(std::string const& fields)
{
    return "<rdf:li rdf:parseType=\"Resource\">" + fields + "</rdf:li>";
}

std::string plates(std::vector<std::string> const& names)
{
    std::string text = "<xapTPg:PlateNames><rdf:Seq>";
    for (auto const& name : names)
        text += "<rdf:li>" + name + "</rdf:li>";
    return text + "</rdf:Seq></xapTPg:PlateNames>";
}

std::string colorants(std::string const& items, std::string const& container = "xapG:Colorants")
{
    return "<" + container + "><rdf:Seq>" + items + "</rdf:Seq></" + container + ">";
}

RecordList swatchesOf(std::string const& content, std::string const& type)
{
    Scanner scanner("<x:xmpmeta>" + content + "</x:xmpmeta>");
    return ParseColorsFromAuxilaryScanner(&scanner, &type).value_or(RecordList {});
}

// "name/segment" per record, to compare lists at a glance.
std::vector<std::string> namesAndSegments(RecordList const& records)
{
    std::vector<std::string> names;
    for (auto const& record : records)
        names.push_back(stringFor(record, "swatchName").value_or("?") + "/" + stringFor(record, "segment").value_or("?"));
    return names;
}

}

TEST(Fonts, NoScannerNoListNoContainerEmptyList)
{
    EXPECT_FALSE(ParseFontsFromAuxilaryScanner(nullptr));
    Scanner scanner("<x:xmpmeta><xap:CreatorTool>x</xap:CreatorTool></x:xmpmeta>");
    auto fonts = ParseFontsFromAuxilaryScanner(&scanner);
    ASSERT_TRUE(fonts);
    EXPECT_TRUE(fonts->empty());
}

TEST(Fonts, RecordsAsTheFieldsAndTheirOrderGiveThem)
{
    std::string const all = "<stFnt:fontName>MyriadPro-Regular</stFnt:fontName><stFnt:fontFamily>Myriad Pro</stFnt:fontFamily>"
                            "<stFnt:fontType>Open Type</stFnt:fontType><stFnt:fontFileName>MyriadPro-Regular.otf</stFnt:fontFileName>";
    struct Case {
        char const* name;
        std::string text;
        std::vector<Dictionary> records;
    } const cases[] = {
        { "all four fields", fontsText(fontItem(all)),
            { { { "fontName", "MyriadPro-Regular" }, { "fontFamily", "Myriad Pro" }, { "fontType", "Open Type" },
                { "fontFileName", "MyriadPro-Regular.otf" } } } },
        { "tags match ignoring case, values keep theirs",
            "<x:xmpmeta><XAPTPG:FONTS><RDF:BAG><RDF:LI RDF:PARSETYPE=\"RESOURCE\"><STFNT:FONTNAME>Name</STFNT:FONTNAME></RDF:LI>"
            "</RDF:BAG></XAPTPG:FONTS></x:xmpmeta>",
            { { { "fontName", "Name" } } } },
        { "one record per family, the first",
            fontsText(fontItem("<stFnt:fontName>MyriadPro-Regular</stFnt:fontName><stFnt:fontFamily>Myriad Pro</stFnt:fontFamily>")
                + fontItem("<stFnt:fontName>MyriadPro-Bold</stFnt:fontName><stFnt:fontFamily>Myriad Pro</stFnt:fontFamily>")
                + fontItem("<stFnt:fontName>Other</stFnt:fontName><stFnt:fontFamily>myriad pro</stFnt:fontFamily>")),
            { { { "fontName", "MyriadPro-Regular" }, { "fontFamily", "Myriad Pro" } },
                { { "fontName", "Other" }, { "fontFamily", "myriad pro" } } } },
        { "type before family is not found",
            fontsText(fontItem("<stFnt:fontName>N</stFnt:fontName><stFnt:fontType>T</stFnt:fontType><stFnt:fontFamily>F</stFnt:fontFamily>")),
            { { { "fontName", "N" }, { "fontFamily", "F" } } } },
        { "unterminated field runs to the item's end and hides the later ones",
            fontsText(fontItem("<stFnt:fontName>N</stFnt:fontName><stFnt:fontFamily> Fam <stFnt:fontType>T</stFnt:fontType>")),
            { { { "fontName", "N" }, { "fontFamily", "Fam <stFnt:fontType>T</stFnt:fontType>" } } } },
        { "empty field counts as missing",
            fontsText(fontItem("<stFnt:fontName>  </stFnt:fontName><stFnt:fontFamily>F</stFnt:fontFamily>")),
            { { { "fontFamily", "F" } } } },
        { "items without a family are each kept",
            fontsText(fontItem("<stFnt:fontName>A</stFnt:fontName>") + fontItem("<stFnt:fontName>B</stFnt:fontName>")),
            { { { "fontName", "A" } }, { { "fontName", "B" } } } },
        { "plain rdf:li items are not seen",
            fontsText("<rdf:li><rdf:Description><stFnt:fontName>A</stFnt:fontName></rdf:Description></rdf:li>"), {} },
        { "an item without its end tag ends the list",
            fontsText(fontItem("<stFnt:fontName>A</stFnt:fontName>") + "<rdf:li rdf:parseType=\"Resource\"><stFnt:fontName>B"), 
            { { { "fontName", "A" } } } },
        { "no bag", "<x:xmpmeta><xapTPg:Fonts><rdf:Seq>" + fontItem(all) + "</rdf:Seq></xapTPg:Fonts></x:xmpmeta>", {} },
        { "container without end tag", "<x:xmpmeta><xapTPg:Fonts><rdf:Bag>" + fontItem(all) + "</rdf:Bag>", {} },
        // Values are taken up to the first end tag: a value spelled with whitespace keeps the trailing part.
        { "whitespace after the opening tag is dropped, before the closing tag kept",
            fontsText(fontItem("<stFnt:fontName>\n  Name \n</stFnt:fontName>")), { { { "fontName", "Name \n" } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fontsOf(c.text), c.records);
    }
}

TEST(Fonts, FamilyIsReDecodedNameKeepsItsBytes)
{
    // "Café" in UTF-8 bytes: the family shows the letter, the name one character per byte.
    std::string cafe = "Caf\xC3\xA9";
    auto fonts = fontsOf(fontsText(fontItem("<stFnt:fontName>" + cafe + "</stFnt:fontName><stFnt:fontFamily>" + cafe
        + "</stFnt:fontFamily><stFnt:fontType>\xE9</stFnt:fontType>")));
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(stringFor(fonts[0], "fontFamily"), "Caf\xC3\xA9");
    EXPECT_EQ(stringFor(fonts[0], "fontName"), "Caf\xC3\x83\xC2\xA9");
    EXPECT_EQ(stringFor(fonts[0], "fontType"), "\xC3\xA9");

    // A family that is not valid UTF-8 stays as read.
    auto latin = fontsOf(fontsText(fontItem("<stFnt:fontFamily>Caf\xE9</stFnt:fontFamily>")));
    ASSERT_EQ(latin.size(), 1u);
    EXPECT_EQ(stringFor(latin[0], "fontFamily"), "Caf\xC3\xA9");
}

TEST(Fonts, ParsersSetTheLocationThemselves)
{
    Scanner scanner(fontsText(fontItem("<stFnt:fontName>A</stFnt:fontName>")));
    scanner.setScanLocation(scanner.string().size());
    auto fonts = ParseFontsFromAuxilaryScanner(&scanner);
    ASSERT_TRUE(fonts);
    EXPECT_EQ(fonts->size(), 1u);
}

TEST(Images, OneRecordPerDistinctPathAfterTheLinkForm)
{
    struct Case {
        char const* name;
        std::string text;
        std::vector<std::string> images;
    } const cases[] = {
        { "a path", manifestText(manifestItem("/Volumes/Work/Links/photo.psd")), { "photo.psd /Volumes/Work/Links/photo.psd" } },
        { "same path twice gives one record",
            manifestText(manifestItem("/a/photo.psd") + manifestItem("/a/photo.psd")), { "photo.psd /a/photo.psd" } },
        { "same name in two folders gives two",
            manifestText(manifestItem("/a/photo.psd") + manifestItem("/b/photo.psd")), { "photo.psd /a/photo.psd", "photo.psd /b/photo.psd" } },
        { "paths differing in case are different", manifestText(manifestItem("/a/P.psd") + manifestItem("/a/p.psd")),
            { "P.psd /a/P.psd", "p.psd /a/p.psd" } },
        { "link form before the reference",
            manifestText(manifestItem("/a/x.tif", "<stMfs:linkForm>ReferenceStream</stMfs:linkForm>")), { "x.tif /a/x.tif" } },
        { "reference before the link form gives no record",
            manifestText(manifestItem("/a/x.tif", "", "<stMfs:linkForm>ReferenceStream</stMfs:linkForm>")), {} },
        { "link form without end tag gives no record",
            manifestText(manifestItem("/a/x.tif", "<stMfs:linkForm>ReferenceStream")), {} },
        { "reference without end tag gives no record",
            manifestText("<rdf:li rdf:parseType=\"Resource\"><stMfs:reference rdf:parseType=\"Resource\"><stRef:filePath>/a</stRef:filePath></rdf:li>"
                + manifestItem("/b/y")),
            { "y /b/y" } },
        { "path without end tag runs to the reference's end",
            manifestText("<rdf:li rdf:parseType=\"Resource\"><stMfs:reference rdf:parseType=\"Resource\"><stRef:filePath>/a/b.eps "
                         "</stMfs:reference></rdf:li>"),
            { "b.eps  /a/b.eps " } },
        { "reference without a path", manifestText("<rdf:li rdf:parseType=\"Resource\"><stMfs:reference rdf:parseType=\"Resource\">"
                                                   "<stRef:documentID>x</stRef:documentID></stMfs:reference></rdf:li>"),
            {} },
        { "plain rdf:li items are not seen",
            manifestText("<rdf:li><stMfs:reference rdf:parseType=\"Resource\"><stRef:filePath>/a</stRef:filePath></stMfs:reference></rdf:li>"),
            {} },
        { "no sequence", "<x:xmpmeta><xapMM:Manifest><rdf:Bag>" + manifestItem("/a") + "</rdf:Bag></xapMM:Manifest></x:xmpmeta>", {} },
        { "path re-decoded from UTF-8", manifestText(manifestItem("/Bilder/Gr\xC3\xBC\xC3\x9F" "e.tif")),
            { "Gr\xC3\xBC\xC3\x9F" "e.tif /Bilder/Gr\xC3\xBC\xC3\x9F" "e.tif" } },
        { "path that is not UTF-8 kept as read", manifestText(manifestItem("/a/\xE9t\xE9.tif")),
            { "\xC3\xA9t\xC3\xA9.tif /a/\xC3\xA9t\xC3\xA9.tif" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imagePaths(c.text), c.images);
    }
    EXPECT_FALSE(ParseImagesFromAuxilaryScanner(nullptr));
}

TEST(Swatches, ProcessPlatesLeadInCmykOrderAndSpotPlatesMatchTheirColorant)
{
    std::string const spot = colorant("<xapG:swatchName>Spot Orange</xapG:swatchName><xapG:mode>CMYK</xapG:mode>"
                                      "<xapG:type>SPOT</xapG:type><xapG:cyan>0</xapG:cyan><xapG:magenta>50.5</xapG:magenta>"
                                      "<xapG:yellow>100.000000</xapG:yellow><xapG:black>0</xapG:black>");
    auto swatches = swatchesOf(plates({ "Cyan", "Magenta", "Yellow", "Black", "Spot Orange" }) + colorants(spot), illustratorType);
    EXPECT_EQ(namesAndSegments(swatches),
        (std::vector<std::string> { "Cyan/Plate", "Magenta/Plate", "Yellow/Plate", "Black/Plate", "Spot Orange/PlateAndColor" }));
    ASSERT_EQ(swatches.size(), 5u);
    EXPECT_EQ(swatches[1], (Dictionary { { "swatchName", "Magenta" }, { "segment", "Plate" }, { "mode", "CMYK" }, { "type", "PROCESS" },
                               { "cyan", 0.0f }, { "magenta", 100.0f }, { "yellow", 0.0f }, { "black", 0.0f } }));
    EXPECT_EQ(swatches[4], (Dictionary { { "swatchName", "Spot Orange" }, { "segment", "PlateAndColor" }, { "mode", "CMYK" },
                               { "type", "SPOT" }, { "cyan", 0.0f }, { "magenta", 50.5f }, { "yellow", 100.0f }, { "black", 0.0f } }));

    // Only some process plates: Cyan then Black.
    EXPECT_EQ(namesAndSegments(swatchesOf(plates({ "Black", "Cyan" }), illustratorType)),
        (std::vector<std::string> { "Cyan/Plate", "Black/Plate" }));
}

TEST(Swatches, SegmentRule)
{
    auto item = [](std::string const& name, std::string const& type) {
        return colorant("<xapG:swatchName>" + name + "</xapG:swatchName><xapG:type>" + type + "</xapG:type>");
    };
    struct Case {
        char const* name;
        std::string content;
        std::string const& type;
        std::vector<std::string> swatches;
    } const cases[] = {
        { "spot plate", plates({ "Spot Orange" }) + colorants(item("Spot Orange", "SPOT")), illustratorType, { "Spot Orange/PlateAndColor" } },
        { "type not SPOT", plates({ "Spot Orange" }) + colorants(item("Spot Orange", "PROCESS")), illustratorType, { "Spot Orange/Color" } },
        { "type spot in lower case", plates({ "Spot Orange" }) + colorants(item("Spot Orange", "spot")), illustratorType,
            { "Spot Orange/Color" } },
        { "name differs in case", plates({ "Spot Orange" }) + colorants(item("spot orange", "SPOT")), illustratorType, { "spot orange/Color" } },
        // Plate names and the swatch name are both re-decoded from UTF-8 before they are compared.
        { "non-ASCII spot plate", plates({ "Wei\xC3\x9F" }) + colorants(item("Wei\xC3\x9F", "SPOT")), illustratorType,
            { "Wei\xC3\x9F/PlateAndColor" } },
        // A plate name that is not UTF-8 stays as read: its one byte reads as the same letter.
        { "Latin-1 plate name", plates({ "Wei\xDF" }) + colorants(item("Wei\xC3\x9F", "SPOT")), illustratorType,
            { "Wei\xC3\x9F/PlateAndColor" } },
        { "plate name differs", plates({ "Weiss" }) + colorants(item("Wei\xC3\x9F", "SPOT")), illustratorType,
            { "Wei\xC3\x9F/Color" } },
        { "non-Illustrator documents have no plates",
            plates({ "Cyan", "Spot Orange" }) + colorants(item("Spot Orange", "SPOT"), "xapTPg:Colorants"), epsType, { "Spot Orange/Color" } },
        { "non-Illustrator documents read the page-text colorants", colorants(item("A", "SPOT")) + colorants(item("B", "SPOT"), "xapTPg:Colorants"),
            inDesignType, { "B/Color" } },
        { "Illustrator documents read the graphics colorants", colorants(item("B", "SPOT"), "xapTPg:Colorants") + colorants(item("A", "SPOT")),
            illustratorType, { "A/Color" } },
        { "every swatch group in document order",
            colorants(item("A", "SPOT")) + colorants(item("B", "SPOT") + item("C", "SPOT")), illustratorType,
            { "A/Color", "B/Color", "C/Color" } },
        { "an empty group or one without a list is passed over",
            "<xapG:Colorants></xapG:Colorants><xapG:Colorants> x </xapG:Colorants>" + colorants(item("B", "SPOT")), illustratorType,
            { "B/Color" } },
        { "a group without its closing tag ends the groups",
            colorants(item("A", "SPOT")) + "<xapG:Colorants><rdf:Seq>" + item("B", "SPOT") + "</rdf:Seq>", illustratorType, { "A/Color" } },
        { "EPS without the page-text colorants reads every swatch group",
            colorants(item("A", "SPOT")) + colorants(item("B", "PROCESS")), epsType, { "A/Color", "B/Color" } },
        { "EPS swatch groups get no plates", plates({ "Cyan", "Wei\xC3\x9F" }) + colorants(item("Wei\xC3\x9F", "SPOT")), epsType,
            { "Wei\xC3\x9F/Color" } },
        { "page-text colorants without a list still shut out the swatch groups",
            "<xapTPg:Colorants> x </xapTPg:Colorants>" + colorants(item("A", "SPOT")), inDesignType, {} },
        { "colorants before the plate names are not read", colorants(item("A", "SPOT")) + plates({ "Cyan" }), illustratorType, { "Cyan/Plate" } },
        { "colorants after the plate names", colorants(item("A", "SPOT")) + plates({ "Cyan" }) + colorants(item("B", "SPOT")),
            illustratorType, { "Cyan/Plate", "B/Color" } },
        { "two items with the same name give two records", colorants(item("A", "SPOT") + item("A", "SPOT")), illustratorType,
            { "A/Color", "A/Color" } },
        { "item without a name is left out, the parse goes on",
            colorants(colorant("<xapG:type>SPOT</xapG:type>") + colorant("<xapG:swatchName></xapG:swatchName>") + item("B", "SPOT")),
            illustratorType, { "B/Color" } },
        { "unterminated plate item ends the plate list",
            "<xapTPg:PlateNames><rdf:Seq><rdf:li>Cyan</rdf:li><rdf:li>Black</rdf:Seq></xapTPg:PlateNames>", illustratorType, { "Cyan/Plate" } },
        { "empty plate list", plates({}) + colorants(item("A", "SPOT")), illustratorType, { "A/Color" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(namesAndSegments(swatchesOf(c.content, c.type)), c.swatches);
    }
}

TEST(Swatches, ColourValuesByModeWithTheirNumberKinds)
{
    auto item = [](std::string const& fields) {
        return colorants(colorant("<xapG:swatchName>S</xapG:swatchName>" + fields));
    };
    struct Case {
        char const* name;
        std::string content;
        Dictionary expected; // besides swatchName and segment
    } const cases[] = {
        { "RGB integers", item("<xapG:mode>RGB</xapG:mode><xapG:type>PROCESS</xapG:type><xapG:red>255</xapG:red><xapG:green>0</xapG:green>"
                               "<xapG:blue>0</xapG:blue>"),
            { { "mode", "RGB" }, { "type", "PROCESS" }, { "red", 255 }, { "green", 0 }, { "blue", 0 } } },
        { "RGB written as floats reads the integer part",
            item("<xapG:mode>RGB</xapG:mode><xapG:type>PROCESS</xapG:type><xapG:red>255.000000</xapG:red>"),
            { { "mode", "RGB" }, { "type", "PROCESS" }, { "red", 255 } } },
        { "lower-case mode gives no values",
            item("<xapG:mode>rgb</xapG:mode><xapG:type>PROCESS</xapG:type><xapG:red>255</xapG:red>"), { { "mode", "rgb" }, { "type", "PROCESS" } } },
        { "CMYK floats", item("<xapG:mode>CMYK</xapG:mode><xapG:type>PROCESS</xapG:type><xapG:cyan>100.000000</xapG:cyan>"
                              "<xapG:magenta>12.5</xapG:magenta><xapG:yellow>0</xapG:yellow><xapG:black>-1</xapG:black>"),
            { { "mode", "CMYK" }, { "type", "PROCESS" }, { "cyan", 100.0f }, { "magenta", 12.5f }, { "yellow", 0.0f }, { "black", -1.0f } } },
        { "GRAY integer", item("<xapG:mode>GRAY</xapG:mode><xapG:type>PROCESS</xapG:type><xapG:gray>50</xapG:gray>"),
            { { "mode", "GRAY" }, { "type", "PROCESS" }, { "gray", 50 } } },
        { "LAB: L float, A and B integers",
            item("<xapG:mode>LAB</xapG:mode><xapG:type>SPOT</xapG:type><xapG:L>53.2</xapG:L><xapG:A>80.1</xapG:A><xapG:B>-67.9</xapG:B>"),
            { { "mode", "LAB" }, { "type", "SPOT" }, { "L", 53.2f }, { "A", 80 }, { "B", -67 } } },
        { "a value before the previous one is not found",
            item("<xapG:mode>RGB</xapG:mode><xapG:type>PROCESS</xapG:type><xapG:blue>3</xapG:blue><xapG:red>1</xapG:red><xapG:green>2</xapG:green>"),
            { { "mode", "RGB" }, { "type", "PROCESS" }, { "red", 1 }, { "green", 2 } } },
        { "values before the type element are not found",
            item("<xapG:mode>RGB</xapG:mode><xapG:red>1</xapG:red><xapG:type>PROCESS</xapG:type><xapG:green>2</xapG:green>"),
            { { "mode", "RGB" }, { "type", "PROCESS" }, { "green", 2 } } },
        { "no type: values after the name",
            item("<xapG:mode>RGB</xapG:mode><xapG:red>1</xapG:red>"), { { "mode", "RGB" }, { "red", 1 } } },
        { "a value without a number gives no key and the next is read",
            item("<xapG:mode>RGB</xapG:mode><xapG:red>x</xapG:red><xapG:green>2</xapG:green>"), { { "mode", "RGB" }, { "green", 2 } } },
        { "mode, tint and type in any order after the name",
            item("<xapG:type>SPOT</xapG:type><xapG:tint>100.000000</xapG:tint><xapG:mode>GRAY</xapG:mode><xapG:gray>7</xapG:gray>"),
            { { "mode", "GRAY" }, { "tint", "100.000000" }, { "type", "SPOT" }, { "gray", 7 } } },
        { "elements before the name are not seen",
            colorants(colorant("<xapG:mode>RGB</xapG:mode><xapG:swatchName>S</xapG:swatchName>")), {} },
        { "unterminated mode and type give no key and no values",
            item("<xapG:mode>RGB<xapG:type>SPOT<xapG:red>1</xapG:red>"), {} },
        { "unterminated tint gives no key", item("<xapG:tint>50<xapG:type>SPOT</xapG:type>"), { { "type", "SPOT" } } },
        { "no mode, no values", item("<xapG:type>SPOT</xapG:type><xapG:red>1</xapG:red>"), { { "type", "SPOT" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto swatches = swatchesOf(c.content, illustratorType);
        ASSERT_EQ(swatches.size(), 1u);
        Dictionary expected = c.expected;
        expected["swatchName"] = "S";
        expected["segment"] = "Color";
        EXPECT_EQ(swatches[0], expected);
    }
}

TEST(Swatches, UnterminatedNameRunsToTheItemsEnd)
{
    auto swatches = swatchesOf(colorants(colorant("<xapG:swatchName>Red <xapG:mode>RGB</xapG:mode>")), illustratorType);
    ASSERT_EQ(swatches.size(), 1u);
    EXPECT_EQ(swatches[0], (Dictionary { { "swatchName", "Red <xapG:mode>RGB</xapG:mode>" }, { "segment", "Color" } }));
}

TEST(Swatches, NameIsReDecoded)
{
    auto swatches = swatchesOf(colorants(colorant("<xapG:swatchName>Wei\xC3\x9F</xapG:swatchName><xapG:tint>\xB0</xapG:tint>")), illustratorType);
    ASSERT_EQ(swatches.size(), 1u);
    EXPECT_EQ(stringFor(swatches[0], "swatchName"), "Wei\xC3\x9F");
    EXPECT_EQ(stringFor(swatches[0], "tint"), "\xC2\xB0");
}

TEST(Swatches, NoScannerNoList)
{
    EXPECT_FALSE(ParseColorsFromAuxilaryScanner(nullptr, &illustratorType));
    EXPECT_TRUE(swatchesOf("", illustratorType).empty());
}

TEST(Probes, PdfCompatibility)
{
    struct Case {
        char const* text;
        bool compatible;
    } const cases[] = {
        { "<x:xmpmeta><dc:format>application/pdf</dc:format></x:xmpmeta>", true },
        { "<x:xmpmeta><DC:FORMAT>application/PDF</DC:FORMAT></x:xmpmeta>", true },
        { "<x:xmpmeta><dc:format> application/pdf</dc:format></x:xmpmeta>", false },
        { "<x:xmpmeta><dc:format>application/postscript</dc:format></x:xmpmeta>", false },
        { "<x:xmpmeta dc:format=\"application/pdf\"/>", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Scanner scanner(c.text);
        scanner.setScanLocation(5);
        EXPECT_EQ(PDFCompatibleFromAuxiliaryScanner(&scanner), c.compatible);
    }
    EXPECT_FALSE(PDFCompatibleFromAuxiliaryScanner(nullptr));
}

TEST(Probes, CreatorTool)
{
    struct Case {
        char const* text;
        char const* tool; // null: none
    } const cases[] = {
        { "<x:xmpmeta><xap:CreatorTool>Adobe Illustrator CS5</xap:CreatorTool></x:xmpmeta>", "Adobe Illustrator CS5" },
        { "<x:xmpmeta><XAP:CREATORTOOL> Tool </XAP:CREATORTOOL></x:xmpmeta>", "Tool " },
        // As read, not re-decoded: each byte its own character.
        { "<x:xmpmeta><xap:CreatorTool>Caf\xC3\xA9</xap:CreatorTool></x:xmpmeta>", "Caf\xC3\x83\xC2\xA9" },
        { "<x:xmpmeta><xap:CreatorTool>open</x:xmpmeta>", nullptr },
        { "<x:xmpmeta xap:CreatorTool=\"attribute form\"/>", nullptr },
        { "<x:xmpmeta></x:xmpmeta>", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Scanner scanner(c.text);
        auto tool = CreatorToolFromAuxilaryScanner(&scanner);
        EXPECT_EQ(tool.has_value(), c.tool != nullptr);
        if (tool && c.tool) {
            EXPECT_EQ(*tool, c.tool);
        }
    }
    EXPECT_FALSE(CreatorToolFromAuxilaryScanner(nullptr));
}

TEST(Probes, PreviewImageTextIsTheFirstThumbnailWithLineBreakReferencesAsReturns)
{
    struct Case {
        char const* text;
        char const* base64; // null: none
    } const cases[] = {
        { "<x:xmpmeta><xapGImg:image>QUJD&#xA;REVG</xapGImg:image><xapGImg:image>WFla</xapGImg:image></x:xmpmeta>", "QUJD\rREVG" },
        { "<x:xmpmeta><xapGImg:image>&#xA;&#xA;QQ==&#xa;&#10;</xapGImg:image></x:xmpmeta>", "\r\rQQ==&#xa;&#10;" },
        { "<x:xmpmeta><xapGImg:image>  </xapGImg:image></x:xmpmeta>", nullptr },
        { "<x:xmpmeta><xapGImg:image>QUJD</x:xmpmeta>", nullptr },
        { "<x:xmpmeta xapGImg:image=\"QUJD\"/>", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Scanner scanner(c.text);
        auto base64 = PreviewImageStringFromAuxilaryScanner(&scanner);
        EXPECT_EQ(base64.has_value(), c.base64 != nullptr);
        if (base64 && c.base64) {
            EXPECT_EQ(*base64, c.base64);
        }
    }
    EXPECT_FALSE(PreviewImageStringFromAuxilaryScanner(nullptr));
    EXPECT_EQ(PreviewImageFromAuxilaryScanner(nullptr), nullptr);
    Scanner empty("<x:xmpmeta><xapGImg:image></xapGImg:image></x:xmpmeta>");
    EXPECT_EQ(PreviewImageFromAuxilaryScanner(&empty), nullptr);
}
