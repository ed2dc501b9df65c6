// A PostScript document's structuring comments: read from the header, the "(atend)" trailer and
// continuation lines, within bounds; shown as the metadata's records where the metadata has no
// element of a list.
#include "generator/MetadataTestSupport.h"
#include "support/Corpus.h"
#include "support/TestSupport.h"

#include "DocumentInfo.h"
#include "DscComments.h"

#include <gtest/gtest.h>

using namespace metadata_test;
using namespace vs;

namespace {

// Appends end after every item, the last included: lines({"a", "b"}) gives "a\nb\n".
std::string lines(std::initializer_list<std::string_view> items, std::string_view end = "\n")
{
    std::string text;
    for (auto item : items)
        text.append(item).append(end);
    return text;
}

// Keeps the colors' stored order so the result can be compared directly with a Names list.
std::vector<std::string> customColorNames(DscComments const& comments)
{
    std::vector<std::string> names;
    for (auto const& color : comments.customColors)
        names.push_back(color.name);
    return names;
}

using Names = std::vector<std::string>;

}

// For a key repeated in the header, the first value wins ("Second Creator" is dropped). In the
// trailer, the last wins (%%Pages 3 over 2). PostScript string escapes are decoded: \( and \) give
// parentheses, octal \101 gives 'A', \n gives a newline. For %%For, only the first string is used,
// so the empty "()" is ignored. The two date strings are joined with ", ". A single-% comment
// inside the header does not end it. Only "font" and "file" resources are kept, procsets are
// dropped, and a repeated font appears once. Of the process colors, "Orange" is dropped.
TEST(DscComments, ReadsTheHeaderTheTrailerAndContinuations)
{
    std::string const header = lines({
        "%!PS-Adobe-3.0 EPSF-3.0",
        "%%Creator: Adobe Illustrator(TM) 3.2",
        "%%Creator: Second Creator",
        "%%Title: (R\\(1\\) \\101\\nB)",
        "%%For: (Michael Ulbrich) ()",
        "%%CreationDate: (8/1/96) (4:59 PM)",
        "%%BoundingBox: 199 311 412 481",
        "%%Pages: (atend)",
        "%%DocumentNeededResources: procset Adobe_packedarray 2.0 0",
        "%%+ font Times-Roman Helvetica-Bold",
        "%%+ font Times-Roman",
        "%%+ file (Links/photo one.tif)",
        "%%DocumentFonts: (atend)",
        "%%DocumentProcessColors: Black Cyan Orange",
        "%%DocumentCustomColors: (PANTONE 185 CVC)",
        "%%+ (Spot Blue)",
        "%%CMYKCustomColor: 0 0.91 0.76 0 (PANTONE 185 CVC)",
        "%%RGBCustomColor: 0 0 1 (Spot Blue)",
        "%AI5_FileFormat 3",
        "%%DocumentNeededFiles: chart.eps",
        "%%EndComments",
        "%%DocumentFonts: NotInTheHeader",
        "%%IncludeFile: (Macintosh HD:Art:logo.eps)",
        "  %%IncludeFile: not-at-a-line-start.eps",
        "%%Trailer",
        "%%Pages: 2",
        "%%Pages: 3",
        "%%DocumentFonts: Courier",
        "%%+ Symbol",
        "%%EOF",
    });
    // The same with carriage returns alone, and with CR LF: the same comments.
    for (std::string_view end : { "\n", "\r", "\r\n" }) {
        // Rewrites each LF as the chosen ending, so the same comments are checked with CR alone
        // and with CR LF.
        std::string text = header;
        if (end != "\n") {
            text.clear();
            for (char character : header)
                character == '\n' ? text.append(end) : text.append(1, character);
        }
        SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF");
        DscComments const comments = readDscComments(text, text);
        EXPECT_EQ(comments.creator, "Adobe Illustrator(TM) 3.2");
        EXPECT_EQ(comments.title, "R(1) A\nB");
        EXPECT_EQ(comments.forWhom, "Michael Ulbrich");
        EXPECT_EQ(comments.creationDate, "8/1/96, 4:59 PM");
        EXPECT_EQ(comments.pages, 3);
        // The fonts read from the trailer come first, then the header's needed-resource fonts.
        // Comments after %%EndComments count only through %%IncludeFile at a line start.
        EXPECT_EQ(comments.fonts, (Names { "Courier", "Symbol", "Times-Roman", "Helvetica-Bold" }));
        EXPECT_EQ(comments.files, (Names { "Links/photo one.tif", "chart.eps", "Macintosh HD:Art:logo.eps" }));
        EXPECT_EQ(comments.processColors, (Names { "Black", "Cyan" }));
        EXPECT_EQ(customColorNames(comments), (Names { "PANTONE 185 CVC", "Spot Blue" }));
        ASSERT_EQ(comments.customColors.size(), 2u);
        EXPECT_EQ(comments.customColors[0].cmyk, (std::array<float, 4> { 0, 0.91f, 0.76f, 0 }));
        EXPECT_EQ(comments.customColors[1].rgb, (std::array<float, 3> { 0, 0, 1 }));
        ASSERT_TRUE(comments.boundingBox);
        // The box 199 311 412 481 gives width 412-199 = 213 and height 481-311 = 170.
        EXPECT_EQ(comments.boundingBox->width, 213);
        EXPECT_EQ(comments.boundingBox->height, 170);
    }
}

// Each case must give no creator, no fonts and no box. Text not opening with "%!" has no header. A
// blank line ends the header. Empty values, including a zero-area box, count as absent. A
// "(atend)" value with no trailer stays unknown, and an upside-down box is refused. A "%%+" line
// continues only the comment directly before it.
TEST(DscComments, WhatIsNoHeaderOrNoValueGivesNothing)
{
    struct Case {
        char const* what;
        std::string text;
    } const cases[] = {
        { "not PostScript", lines({ "Creator notes", "%%Creator: Someone" }) },
        { "the header ended by a line that is no comment", lines({ "%!PS-Adobe-3.0", "", "%%Creator: Someone" }) },
        { "an empty value",
            lines({ "%!PS-Adobe-3.0", "%%Creator:   ", "%%DocumentFonts:", "%%BoundingBox: 0 0 0 0" }) },
        { "atend without a trailer", lines({ "%!PS-Adobe-3.0", "%%Creator: (atend)", "%%EndComments" }) },
        { "a box without four numbers", lines({ "%!PS-Adobe-3.0", "%%BoundingBox: 0 0 10 x" }) },
        { "a box upside down", lines({ "%!PS-Adobe-3.0", "%%BoundingBox: 10 10 0 0" }) },
        { "a continuation with nothing before it", lines({ "%!PS-Adobe-3.0", "%%+ font Times-Roman" }) },
        { "a continuation after another line",
            lines({ "%!PS-Adobe-3.0", "%%DocumentFonts:", "%AI5_FileFormat 3", "%%+ Times-Roman" }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        DscComments const comments = readDscComments(c.text, c.text);
        EXPECT_FALSE(comments.creator);
        EXPECT_TRUE(comments.fonts.empty());
        EXPECT_FALSE(comments.boundingBox);
    }
    // A plain comment among the header's does not end it, as it does not for viewers.
    std::string const noted = lines({ "%!PS-Adobe-3.0 EPSF-3.0", "% Logo contributed by: someone",
        "%%Creator: GSview", "%%BoundingBox: 6 2 342 148", "%%EndComments" });
    EXPECT_EQ(readDscComments(noted, noted).creator.value_or(""), "GSview");
    // A HiRes box with an area is the one used, as the picture is cropped to it; else the integer box.
    auto boxOf = [](std::string const& hiRes) {
        std::string text = lines({ "%!PS-Adobe-3.0 EPSF-3.0", "%%BoundingBox: 0 0 289 361" })
            + "%%HiResBoundingBox: " + hiRes + "\n";
        return readDscComments(text, text).boundingBox.value_or(Rect {});
    };
    EXPECT_FLOAT_EQ(boxOf("0 0 288.9996 361").width, 288.9996f);
    // A zero-area HiRes box falls back to the integer box's width of 289.
    EXPECT_FLOAT_EQ(boxOf("0 0 0 0").width, 289);
    // One well inside a loose integer box (Illustrator 5 wrote such) is still the picture's.
    EXPECT_FLOAT_EQ(boxOf("7.04 7.22 79.65 42.37").width, 72.61f);
    EXPECT_FLOAT_EQ(boxOf("0.5 0 288.4 360.2").width, 287.9f);
}

TEST(DscComments, ListsAndValuesStayWithinTheirBounds)
{
    // A 5000-character title and 6000 fonts exceed the limits, so both are cut to DscValueLimit
    // and DscListLimit.
    std::string text = "%!PS-Adobe-3.0\n%%Title: (" + std::string(5000, 'T') + ")\n%%DocumentFonts:";
    for (int font = 0; font < 6000; ++font)
        text += " F" + std::to_string(font);
    // The custom colors come from one long header line plus 6000 continuation lines. Together they
    // are still capped at DscListLimit, and the bare "%%+" adds nothing.
    text += "\n%%DocumentCustomColors:";
    for (int color = 0; color < 6000; ++color)
        text += " (C" + std::to_string(color) + ")";
    text += "\n%%+";
    for (int line = 0; line < 6000; ++line)
        text += "\n%%+ (L" + std::to_string(line) + ")";
    // A string never closed runs to the line's end.
    text += "\n%%For: (Open\n";
    DscComments const comments = readDscComments(text, text);
    EXPECT_EQ(comments.title->size(), DscValueLimit);
    EXPECT_EQ(comments.fonts.size(), DscListLimit);
    EXPECT_EQ(comments.customColors.size(), DscListLimit);
    EXPECT_EQ(comments.forWhom, "Open");
}

// The font family is the name before its first hyphen, or the whole name if it has none. '&'
// becomes "&amp;" in both font fields. An image's name is the last part of its path, whether after
// '/' or ':'.
TEST(DscComments, RecordsAsTheMetadataParsersMakeThem)
{
    DscComments comments;
    comments.fonts = { "Times-Roman", "Times-Bold", "Symbol", "R&D-Sans" };
    comments.files = { "/Art/Links/photo.tif", "Macintosh HD:Art:logo.eps" };
    comments.processColors = { "Black", "Cyan", "Magenta", "Yellow" };
    comments.customColors = { { "PANTONE 185 CVC", std::array<float, 4> { 0, 0.91f, 0.76f, 0 }, std::nullopt, true },
        { "Spot Blue", std::nullopt, std::array<float, 3> { 0, 0.5f, 1 }, false },
        { "Unvalued", std::nullopt, std::nullopt, true } };
    EXPECT_EQ(FontsFromDscComments(comments),
        (RecordList { { { "fontName", "Times-Roman" }, { "fontFamily", "Times" } },
            { { "fontName", "Times-Bold" }, { "fontFamily", "Times" } },
            { { "fontName", "Symbol" }, { "fontFamily", "Symbol" } },
            { { "fontName", "R&amp;D-Sans" }, { "fontFamily", "R&amp;D" } } }));
    EXPECT_EQ(ImagesFromDscComments(comments),
        (RecordList { { { "imageName", "photo.tif" }, { "imagePath", "/Art/Links/photo.tif" } },
            { { "imageName", "logo.eps" }, { "imagePath", "Macintosh HD:Art:logo.eps" } } }));
    RecordList const swatches = SwatchesFromDscComments(comments);
    std::vector<std::string> names;
    for (auto const& swatch : swatches)
        names.push_back(stringFor(swatch, "swatchName").value_or("?"));
    // Process colors come out in Cyan, Magenta, Yellow, Black order whatever their listed order.
    // They are followed by the custom colors in their own order.
    EXPECT_EQ(names, (Names { "Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 CVC", "Spot Blue", "Unvalued" }));
    ASSERT_EQ(swatches.size(), 7u);
    // A process swatch has the "Plate" segment and 100 for its own ink, 0 for the others.
    EXPECT_EQ(swatches[0],
        (Dictionary { { "swatchName", "Cyan" }, { "segment", "Plate" }, { "mode", "CMYK" }, { "type", "PROCESS" },
            { "cyan", 100.0f }, { "magenta", 0.0f }, { "yellow", 0.0f }, { "black", 0.0f } }));
    // A custom color flagged true gets the "PlateAndColor" segment. CMYK fractions are scaled to
    // percent: 0.91 gives 91.
    EXPECT_EQ(swatches[4],
        (Dictionary { { "swatchName", "PANTONE 185 CVC" }, { "segment", "PlateAndColor" }, { "type", "SPOT" },
            { "mode", "CMYK" }, { "cyan", 0.0f }, { "magenta", 91.0f }, { "yellow", 76.0f }, { "black", 0.0f } }));
    // Flagged false gives the "Color" segment. RGB fractions are scaled to 0 to 255 and rounded:
    // 0.5 gives 127.5, shown as 128.
    EXPECT_EQ(swatches[5],
        (Dictionary { { "swatchName", "Spot Blue" }, { "segment", "Color" }, { "type", "SPOT" }, { "mode", "RGB" },
            { "red", 0 }, { "green", 128 }, { "blue", 255 } }));
    // A custom color without values gets no mode and no color values.
    EXPECT_EQ(
        swatches[6], (Dictionary { { "swatchName", "Unvalued" }, { "segment", "PlateAndColor" }, { "type", "SPOT" } }));
    // The description depends only on the mode and the color values, not on name, segment or type.
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(swatches[4]),
        ColorDescriptionFromSwatchInfo(Dictionary {
            { "mode", "CMYK" }, { "cyan", 0.0f }, { "magenta", 91.0f }, { "yellow", 76.0f }, { "black", 0.0f } }));
}

namespace {

// A full header shared by the document-level tests below, with one of each fact the comments can
// supply.
std::string const dscHeader = lines({
    "%!PS-Adobe-3.0 EPSF-3.0",
    "%%Creator: (FreeHand 8.0)",
    "%%Title: (Poster)",
    "%%For: (Ann)",
    "%%CreationDate: (1/2/99)",
    "%%BoundingBox: 0 0 200 100",
    "%%DocumentFonts: Times-Roman",
    "%%DocumentFiles: (/Art/photo.tif)",
    "%%DocumentProcessColors: Black",
    "%%DocumentCustomColors: (Spot Orange)",
    "%%CMYKCustomColor: 0 0.5 1 0 (Spot Orange)",
    "%%EndComments",
});

// Writes the bytes to a temporary file and reads its facts. They are copied into a Dictionary for
// lookup by key, which drops their order.
Dictionary factsOfDocument(std::string const& bytes, std::string const& type)
{
    TemporaryFile file(bytes);
    OrderedObject facts = documentFacts(file.path(), type);
    return Dictionary(facts.begin(), facts.end());
}

// Returns "?" for a record that is not a dictionary or lacks the key. Returns an empty list when
// the fact is missing or not an array.
Names namesIn(Dictionary const& facts, char const* list, char const* key)
{
    Names names;
    if (auto const* records = find(facts, list); records && records->array()) {
        for (auto const& record : *records->array())
            names.push_back(record.dictionary() ? stringFor(*record.dictionary(), key).value_or("?") : "?");
    }
    return names;
}

}

TEST(DscComments, TheFactsOfADocumentWithoutMetadata)
{
    std::string const body = "newpath 0 0 moveto 200 100 lineto stroke showpage\n%%EOF\n";
    // As text, and inside a DOS EPS binary whose header places the PostScript after a preview.
    std::string const postScript = dscHeader + body;
    // Builds a DOS EPS file: the magic bytes, six little-endian 32-bit words and a two-byte
    // checksum, 30 bytes in all. The first word puts the PostScript at offset 30 + 16 = 46, after
    // 16 filler bytes. The second gives its length. The zero words leave the other sections empty.
    std::string binary = "\xC5\xD0\xD3\xC6";
    auto word = [&](std::uint32_t value) {
        for (int index = 0; index < 4; ++index)
            binary.push_back(char(value >> (8 * index) & 0xFF));
    };
    word(30 + 16);
    word(std::uint32_t(postScript.size()));
    word(0), word(0), word(0), word(0);
    binary += "\xFF\xFF";
    // The bytes after the PostScript section contain a font comment that lies outside the section,
    // so it must not be read.
    binary += std::string(16, 'x') + postScript + "trailing preview bytes %%DocumentFonts: Not-This";
    for (auto const& [what, bytes, type] :
        { std::tuple { "EPS", postScript, epsType }, std::tuple { "DOS EPS", binary, epsType },
            std::tuple { "Illustrator PostScript", postScript, illustratorType } }) {
        SCOPED_TRACE(what);
        Dictionary const facts = factsOfDocument(bytes, type);
        EXPECT_EQ(stringFor(facts, "creatorTool"), "FreeHand 8.0");
        EXPECT_EQ(stringFor(facts, "title"), "Poster");
        EXPECT_EQ(stringFor(facts, "for"), "Ann");
        EXPECT_EQ(stringFor(facts, "creationDate"), "1/2/99");
        // With no %%Pages, a page count of 1 and a page size equal to the 200 by 100 box are
        // reported.
        EXPECT_EQ(jsonFromValue(*find(facts, "pageCount")), "1");
        EXPECT_EQ(jsonFromValue(*find(facts, "pageSizes")), "[[200, 100]]");
        EXPECT_EQ(namesIn(facts, "fonts", "fontName"), Names { "Times-Roman" });
        EXPECT_EQ(namesIn(facts, "images", "imagePath"), Names { "/Art/photo.tif" });
        EXPECT_EQ(namesIn(facts, "swatches", "swatchName"), (Names { "Black", "Spot Orange" }));
    }
    // Other types do not read PostScript comments; a PDF-based Illustrator file has none.
    Dictionary const inDesign = factsOfDocument(postScript, inDesignType);
    EXPECT_EQ(find(inDesign, "title"), nullptr);
    EXPECT_TRUE(namesIn(inDesign, "fonts", "fontName").empty());
}

// The comments supply a fact only where the metadata has no element for that list or property.
// Elements that are present but yield nothing still count.
TEST(DscComments, AnswerOnlyWhereTheMetadataHasNoElementOfAList)
{
    auto packet = [](std::string const& body) {
        return standardPacketHeader
            + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
              "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\""
              " xmlns:xapTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\" "
              "xmlns:stFnt=\"http://ns.adobe.com/xap/1.0/sType/Font#\">"
            + body + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
    };
    struct Case {
        char const* what;
        std::string metadata;
        std::optional<std::string> tool;
        Names fonts;
    } const cases[] = {
        { "no metadata", "", "FreeHand 8.0", { "Times-Roman" } },
        { "metadata without the properties", packet("<xap:CreateDate>1999-01-02</xap:CreateDate>"), "FreeHand 8.0",
            { "Times-Roman" } },
        { "elements the search reads",
            packet("<xap:CreatorTool>Writer 2</xap:CreatorTool><xapTPg:Fonts><rdf:Bag>"
                   "<rdf:li rdf:parseType=\"Resource\"><stFnt:fontName>Courier</stFnt:fontName>"
                   "</rdf:li></rdf:Bag></xapTPg:Fonts>"),
            "Writer 2", { "Courier" } },
        // The search sees the elements and its rules give nothing: nothing it is.
        { "elements that give nothing",
            packet("<xap:CreatorTool></xap:CreatorTool><xapTPg:Fonts><rdf:Bag><rdf:li><rdf:Description>"
                   "<stFnt:fontName>Courier</stFnt:fontName></rdf:Description></rdf:li></rdf:Bag></xapTPg:Fonts>"),
            std::nullopt, {} },
        // What the second reading gives stands before the comments.
        { "attributes", packet("<xapTPg:Fonts><rdf:Bag><rdf:li stFnt:fontName=\"Courier\"/></rdf:Bag></xapTPg:Fonts>"),
            "FreeHand 8.0", { "Courier" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The metadata packet sits between the DSC header and the PostScript body, so both are in
        // the same file.
        Dictionary const facts = factsOfDocument(dscHeader + c.metadata + "showpage\n%%EOF\n", epsType);
        EXPECT_EQ(stringFor(facts, "creatorTool"), c.tool);
        EXPECT_EQ(namesIn(facts, "fonts", "fontName"), c.fonts);
    }
}

// Real files without XMP: what their comments say is what the facts show.
TEST(DscComments, RealFilesShowTheirCommentsFacts)
{
    // This file has no font comments, so its font list is empty. Its fourth to seventh swatches
    // are custom colors with the "Color" segment.
    Dictionary const logo = factsOfDocument(test::readFile(test::corpusPath("eps/pwrdLogo.eps")), epsType);
    EXPECT_EQ(stringFor(logo, "creatorTool"), "Adobe Illustrator(TM) 5.5");
    EXPECT_EQ(stringFor(logo, "title"), "TCL PWRD LOGO.ILLUS");
    EXPECT_EQ(stringFor(logo, "for"), "Bud Northern, Mark Anderson Design");
    EXPECT_EQ(stringFor(logo, "creationDate"), "8/1/96, 4:59 PM");
    EXPECT_EQ(jsonFromValue(*find(logo, "pageCount")), "1");
    EXPECT_EQ(jsonFromValue(*find(logo, "pageSizes")), "[[134.28, 210.01]]");
    EXPECT_EQ(namesIn(logo, "swatches", "swatchName"),
        (Names { "Cyan", "Magenta", "Yellow", "Orange", "Orange Yellow", "PANTONE Warm Red CV", "TCL RED" }));
    EXPECT_EQ(namesIn(logo, "swatches", "segment"),
        (Names { "Plate", "Plate", "Plate", "Color", "Color", "Color", "Color" }));
    auto const* swatches = find(logo, "swatches");
    ASSERT_TRUE(swatches && swatches->array() && swatches->array()->size() == 7);
    // The description is formed from the sixth swatch's CMYK percentages.
    EXPECT_EQ(ColorDescriptionFromSwatchInfo(*(*swatches->array())[5].dictionary()), "C=0%, M=79%, Y=91%, K=0%");
    EXPECT_TRUE(namesIn(logo, "fonts", "fontName").empty());

    // The font list deferred to the trailer.
    Dictionary const plot = factsOfDocument(test::readFile(test::corpusPath("eps/parabel_fm.eps")), epsType);
    EXPECT_EQ(stringFor(plot, "creatorTool"), "gnuplot 3.7 patchlevel 1");
    EXPECT_EQ(namesIn(plot, "fonts", "fontName"), Names { "Helvetica" });
    EXPECT_EQ(namesIn(plot, "fonts", "fontFamily"), Names { "Helvetica" });
    EXPECT_EQ(jsonFromValue(*find(plot, "pageSizes")), "[[360, 252]]");
}

// Header and trailer are read in the metadata windows at the file's two ends, whatever lies between.
TEST(DscComments, ALargeDocumentsTrailerIsReadInItsLastWindow)
{
    std::string const header = lines({ "%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: (atend)", "%%DocumentFonts: (atend)",
        "%%BoundingBox: 0 0 10 10", "%%EndComments" });
    // Three windows of spaces put the trailer only within the file's last window, far from the
    // header.
    std::string const body = std::string(3 * VSMetadataWindowSize, ' ') + "\n";
    std::string const trailer = lines({ "%%Trailer", "%%Creator: Late Writer", "%%DocumentFonts: Courier", "%%EOF" });
    Dictionary const facts = factsOfDocument(header + body + trailer, epsType);
    EXPECT_EQ(stringFor(facts, "creatorTool"), "Late Writer");
    EXPECT_EQ(namesIn(facts, "fonts", "fontName"), Names { "Courier" });
    // A trailer before the last window is not looked for.
    Dictionary const early = factsOfDocument(header + trailer + body, epsType);
    EXPECT_FALSE(stringFor(early, "creatorTool"));
}
