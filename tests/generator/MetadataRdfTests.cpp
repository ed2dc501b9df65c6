// The second reading of the metadata text: one document written in RDF's other forms reads as its
// element-form twin, the element search wins list by list, and what the toolkit cannot read gives
// what the element search gave.
#include "generator/MetadataTestSupport.h"

#include "NSData-Base64Extensions.h"
#include "VistrelMetadataRdf.h"

#include <gtest/gtest.h>

using namespace metadata_test;
using namespace vs;

namespace {

// The forms a writer may choose for the same properties.
enum class Form {
    Elements, // what the element search reads: elements, items with rdf:parseType="Resource"
    Attributes, // properties as attributes of rdf:Description and of rdf:li
    NestedDescriptions, // items as <rdf:li><rdf:Description> with elements
    CurrentPrefixes, // attributes, with the "xmp" prefixes the metadata text respells in tags
    OtherPrefixes, // attributes and default namespaces, prefixes no reader expects
};

struct Prefixes {
    std::string xmp, pageText, graphics, image, mediaManagement, font, manifestItem, resourceRef;
};

Prefixes prefixesOf(Form form)
{
    if (form == Form::CurrentPrefixes)
        return { "xmp", "xmpTPg", "xmpG", "xmpGImg", "xmpMM", "stFnt", "stMfs", "stRef" };
    if (form == Form::OtherPrefixes)
        return { "tool", "PG", "g", "img", "mm", "stFNT", "item", "ref" };
    return { "xap", "xapTPg", "xapG", "xapGImg", "xapMM", "stFnt", "stMfs", "stRef" };
}

std::string declarations(Prefixes const& p)
{
    auto declare = [](std::string const& prefix, char const* uri) { return " xmlns:" + prefix + "=\"" + uri + "\""; };
    return declare(p.xmp, "http://ns.adobe.com/xap/1.0/") + declare(p.pageText, "http://ns.adobe.com/xap/1.0/t/pg/")
        + declare(p.graphics, "http://ns.adobe.com/xap/1.0/g/") + declare(p.image, "http://ns.adobe.com/xap/1.0/g/img/")
        + declare(p.mediaManagement, "http://ns.adobe.com/xap/1.0/mm/")
        + declare(p.font, "http://ns.adobe.com/xap/1.0/sType/Font#")
        + declare(p.manifestItem, "http://ns.adobe.com/xap/1.0/sType/ManifestItem#")
        + declare(p.resourceRef, "http://ns.adobe.com/xap/1.0/sType/ResourceRef#")
        + declare("dc", "http://purl.org/dc/elements/1.1/");
}

using Fields = std::vector<std::pair<std::string, std::string>>; // qualified name, value as written

std::string elements(Fields const& fields)
{
    std::string text;
    for (auto const& [name, value] : fields)
        text += "<" + name + ">" + value + "</" + name + ">";
    return text;
}

std::string attributes(Fields const& fields)
{
    std::string text;
    for (auto const& [name, value] : fields)
        text += " " + name + "=\"" + value + "\"";
    return text;
}

// An item of a list whose value is a struct of simple fields, in the form asked for.
std::string structItem(Form form, Fields const& fields)
{
    if (form == Form::Elements)
        return "<rdf:li rdf:parseType=\"Resource\">" + elements(fields) + "</rdf:li>";
    if (form == Form::NestedDescriptions)
        return "<rdf:li><rdf:Description>" + elements(fields) + "</rdf:Description></rdf:li>";
    return "<rdf:li" + attributes(fields) + "/>";
}

struct Swatch {
    std::string name, mode, type, tint;
    Fields values; // local names and values, in the order the element search wants them
};

// One XMP packet with a creator tool, PDF format, a thumbnail, fonts, links, plates and swatches: in
// swatch groups (as Illustrator writes them) or in the page-text colorants list (as InDesign does).
std::string packetOf(Form form, bool swatchGroups)
{
    Prefixes const p = prefixesOf(form);
    std::string const base64
        = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g&#xA;ISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BB";
    struct Font {
        std::string name, family, type, file;
    };
    // A family written twice gives one record; the UTF-8 family is re-decoded, the UTF-8 name kept as read.
    std::vector<Font> const fonts = {
        { "MyriadPro-Regular", "Myriad Pro", "Open Type", "MyriadPro-Regular.otf" },
        { "MyriadPro-Bold", "Myriad Pro", "Open Type", "MyriadPro-Bold.otf" },
        { "Gr\xC3\xB6"
          "tesk-Regular",
            "Gr\xC3\xB6tesk", "TrueType", "Groetesk.ttf" },
    };
    std::vector<Swatch> const swatches = {
        { "Red", "RGB", "PROCESS", "", { { "red", "255" }, { "green", "0" }, { "blue", "0" } } },
        { "Spot Orange", "CMYK", "SPOT", "100",
            { { "cyan", "0" }, { "magenta", "50.5" }, { "yellow", "100.000000" }, { "black", "0" } } },
        { "Wei\xC3\x9F", "CMYK", "PROCESS", "",
            { { "cyan", "0" }, { "magenta", "0" }, { "yellow", "0" }, { "black", "0" } } },
        { "R&amp;D Blue", "LAB", "PROCESS", "", { { "L", "32.5" }, { "A", "20" }, { "B", "-60" } } },
    };
    std::vector<std::string> const links = { "/Volumes/Work/Links/photo.psd", "/Volumes/Work/R&amp;D/chart.tif" };

    std::string description = "<rdf:Description rdf:about=\"\"" + declarations(p);
    Fields simple = { { p.xmp + ":CreatorTool", "Vistrel Test Writer 1.0" }, { "dc:format", "application/pdf" } };
    std::string body;
    if (form == Form::Elements || form == Form::NestedDescriptions) {
        description += ">";
        body += elements(simple);
    } else {
        description += attributes(simple) + ">";
    }
    body += "<" + p.xmp + ":Thumbnails><rdf:Alt>"
        + structItem(form, { { p.image + ":format", "JPEG" }, { p.image + ":image", base64 } }) + "</rdf:Alt></" + p.xmp
        + ":Thumbnails>";

    body += "<" + p.pageText + ":Fonts><rdf:Bag>";
    for (auto const& font : fonts)
        body += structItem(form,
            { { p.font + ":fontName", font.name }, { p.font + ":fontFamily", font.family },
                { p.font + ":fontType", font.type }, { p.font + ":fontFileName", font.file } });
    body += "</rdf:Bag></" + p.pageText + ":Fonts>";

    body += "<" + p.mediaManagement + ":Manifest><rdf:Seq>";
    for (auto const& link : links) {
        Fields reference = { { p.resourceRef + ":filePath", link } };
        std::string linkForm = p.manifestItem + ":linkForm";
        std::string referenceName = p.manifestItem + ":reference";
        if (form == Form::Elements)
            body += "<rdf:li rdf:parseType=\"Resource\">" + elements({ { linkForm, "ReferenceStream" } }) + "<"
                + referenceName + " rdf:parseType=\"Resource\">" + elements(reference) + "</" + referenceName
                + "></rdf:li>";
        else if (form == Form::NestedDescriptions)
            body += "<rdf:li><rdf:Description>" + elements({ { linkForm, "ReferenceStream" } }) + "<" + referenceName
                + "><rdf:Description>" + elements(reference) + "</rdf:Description></" + referenceName
                + "></rdf:Description></rdf:li>";
        else
            body += "<rdf:li><rdf:Description" + attributes({ { linkForm, "ReferenceStream" } }) + "><" + referenceName
                + attributes(reference) + "/></rdf:Description></rdf:li>";
    }
    body += "</rdf:Seq></" + p.mediaManagement + ":Manifest>";

    body += "<" + p.pageText
        + ":PlateNames><rdf:Seq><rdf:li>Cyan</rdf:li><rdf:li>Black</rdf:li><rdf:li>Spot Orange</rdf:li>"
          "</rdf:Seq></"
        + p.pageText + ":PlateNames>";

    std::string items;
    for (auto const& swatch : swatches) {
        Fields fields = { { p.graphics + ":swatchName", swatch.name }, { p.graphics + ":mode", swatch.mode } };
        if (!swatch.tint.empty())
            fields.push_back({ p.graphics + ":tint", swatch.tint });
        fields.push_back({ p.graphics + ":type", swatch.type });
        for (auto const& [name, value] : swatch.values)
            fields.push_back({ p.graphics + ":" + name, value });
        items += structItem(form, fields);
    }
    std::string const colorants
        = "<" + p.graphics + ":Colorants><rdf:Seq>" + items + "</rdf:Seq></" + p.graphics + ":Colorants>";
    if (swatchGroups) {
        std::string group = form == Form::Elements
            ? "<rdf:li rdf:parseType=\"Resource\">" + elements({ { p.graphics + ":groupName", "Default" } }) + colorants
                + "</rdf:li>"
            : "<rdf:li><rdf:Description" + attributes({ { p.graphics + ":groupName", "Default" } }) + ">" + colorants
                + "</rdf:Description></rdf:li>";
        body += "<" + p.pageText + ":SwatchGroups><rdf:Seq>" + group + "</rdf:Seq></" + p.pageText + ":SwatchGroups>";
    } else {
        body += "<" + p.pageText + ":Colorants><rdf:Seq>" + items + "</rdf:Seq></" + p.pageText + ":Colorants>";
    }
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        + description + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

struct Facts {
    std::optional<std::string> creatorTool;
    bool pdfCompatible { false };
    std::string thumbnail; // decoded
    RecordList fonts, images, swatches;

    bool operator==(Facts const&) const = default;
};

void PrintTo(Facts const& facts, std::ostream* out)
{
    *out << "tool " << facts.creatorTool.value_or("(none)") << ", pdf " << facts.pdfCompatible << ", thumbnail "
         << facts.thumbnail.size() << " bytes, fonts "
         << jsonFromValue(Value(Array(facts.fonts.begin(), facts.fonts.end()))) << ", images "
         << jsonFromValue(Value(Array(facts.images.begin(), facts.images.end()))) << ", swatches "
         << jsonFromValue(Value(Array(facts.swatches.begin(), facts.swatches.end())));
}

// What the parsers give for a document made of the packet, read through its metadata window.
Facts factsOf(std::string const& packet, std::string const& type)
{
    Facts facts;
    auto text = metadataTextOf("%!PS-Adobe-3.0\n" + standardPacketHeader + packet + "\n", type);
    if (!text)
        return facts;
    Scanner scanner(*text);
    facts.creatorTool = CreatorToolFromAuxilaryScanner(&scanner);
    facts.pdfCompatible = PDFCompatibleFromAuxiliaryScanner(&scanner);
    if (auto base64 = PreviewImageStringFromAuxilaryScanner(&scanner))
        facts.thumbnail = dataWithBase64String(&*base64);
    facts.fonts = ParseFontsFromAuxilaryScanner(&scanner).value_or(RecordList {});
    facts.images = ParseImagesFromAuxilaryScanner(&scanner).value_or(RecordList {});
    facts.swatches = ParseColorsFromAuxilaryScanner(&scanner, &type).value_or(RecordList {});
    return facts;
}

std::vector<std::string> namesOf(RecordList const& records, char const* key)
{
    std::vector<std::string> names;
    for (auto const& record : records)
        names.push_back(stringFor(record, key).value_or("?"));
    return names;
}

}

TEST(MetadataRdf, EveryFormReadsAsItsElementFormTwin)
{
    // The element-form twin, as the element search reads it.
    Facts const illustratorTwin = factsOf(packetOf(Form::Elements, true), illustratorType);
    EXPECT_EQ(illustratorTwin.creatorTool, "Vistrel Test Writer 1.0");
    EXPECT_TRUE(illustratorTwin.pdfCompatible);
    EXPECT_EQ(illustratorTwin.thumbnail.size(), 66u);
    EXPECT_EQ(illustratorTwin.fonts,
        (RecordList { { { "fontName", "MyriadPro-Regular" }, { "fontFamily", "Myriad Pro" },
                          { "fontType", "Open Type" }, { "fontFileName", "MyriadPro-Regular.otf" } },
            { { "fontName", "Gr\xC3\x83\xC2\xB6tesk-Regular" }, { "fontFamily", "Gr\xC3\xB6tesk" },
                { "fontType", "TrueType" }, { "fontFileName", "Groetesk.ttf" } } }));
    EXPECT_EQ(namesOf(illustratorTwin.images, "imagePath"),
        (std::vector<std::string> { "/Volumes/Work/Links/photo.psd", "/Volumes/Work/R&amp;D/chart.tif" }));
    EXPECT_EQ(namesOf(illustratorTwin.swatches, "swatchName"),
        (std::vector<std::string> { "Cyan", "Black", "Red", "Spot Orange", "Wei\xC3\x9F", "R&amp;D Blue" }));
    ASSERT_EQ(illustratorTwin.swatches.size(), 6u);
    EXPECT_EQ(illustratorTwin.swatches[2],
        (Dictionary { { "swatchName", "Red" }, { "segment", "Color" }, { "mode", "RGB" }, { "type", "PROCESS" },
            { "red", 255 }, { "green", 0 }, { "blue", 0 } }));
    EXPECT_EQ(illustratorTwin.swatches[3],
        (Dictionary { { "swatchName", "Spot Orange" }, { "segment", "PlateAndColor" }, { "mode", "CMYK" },
            { "tint", "100" }, { "type", "SPOT" }, { "cyan", 0.0f }, { "magenta", 50.5f }, { "yellow", 100.0f },
            { "black", 0.0f } }));
    EXPECT_EQ(illustratorTwin.swatches[5],
        (Dictionary { { "swatchName", "R&amp;D Blue" }, { "segment", "Color" }, { "mode", "LAB" },
            { "type", "PROCESS" }, { "L", 32.5f }, { "A", 20 }, { "B", -60 } }));
    // InDesign's colorants list: no plates.
    Facts const inDesignTwin = factsOf(packetOf(Form::Elements, false), inDesignType);
    EXPECT_EQ(namesOf(inDesignTwin.swatches, "swatchName"),
        (std::vector<std::string> { "Red", "Spot Orange", "Wei\xC3\x9F", "R&amp;D Blue" }));

    struct Case {
        char const* form;
        Form value;
    } const cases[] = {
        { "attributes", Form::Attributes },
        { "current prefixes", Form::CurrentPrefixes },
        { "other prefixes", Form::OtherPrefixes },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(factsOf(packetOf(c.value, true), illustratorType), illustratorTwin);
        EXPECT_EQ(factsOf(packetOf(c.value, false), inDesignType), inDesignTwin);
        EXPECT_EQ(factsOf(packetOf(c.value, true), epsType), factsOf(packetOf(Form::Elements, true), epsType));
    }
    // Items as plain "<rdf:li>" with nested descriptions: the element search sees their fields and
    // takes no item, so no list is read again. The tool, format and thumbnail are elements it finds.
    Facts const nested = factsOf(packetOf(Form::NestedDescriptions, true), illustratorType);
    EXPECT_EQ(nested.creatorTool, illustratorTwin.creatorTool);
    EXPECT_TRUE(nested.pdfCompatible);
    EXPECT_EQ(nested.thumbnail, illustratorTwin.thumbnail);
    EXPECT_TRUE(nested.fonts.empty());
    EXPECT_TRUE(nested.images.empty());
    EXPECT_EQ(namesOf(nested.swatches, "swatchName"), (std::vector<std::string> { "Cyan", "Black" }));
}

TEST(MetadataRdf, TheElementSearchWinsListByList)
{
    std::string const open
        = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\""
          " xmlns:xapTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\" xmlns:xapG=\"http://ns.adobe.com/xap/1.0/g/\""
          " xmlns:stFnt=\"http://ns.adobe.com/xap/1.0/sType/Font#\"";
    std::string const close = "</rdf:Description></rdf:RDF></x:xmpmeta>";
    // One bag, one item of each form: the element search finds one, so the other is not read.
    std::string const mixedBag = "<xapTPg:Fonts><rdf:Bag>"
                                 "<rdf:li stFnt:fontName=\"Attribute-Regular\" stFnt:fontFamily=\"Attribute\"/>"
                                 "<rdf:li rdf:parseType=\"Resource\"><stFnt:fontName>Element-Regular</stFnt:fontName>"
                                 "<stFnt:fontFamily>Element</stFnt:fontFamily></rdf:li></rdf:Bag></xapTPg:Fonts>";
    std::string const attributeSwatches
        = "<xapTPg:Colorants><rdf:Seq><rdf:li xapG:swatchName=\"Gray 50\" xapG:mode=\"GRAY\""
          " xapG:type=\"PROCESS\" xapG:gray=\"50\"/></rdf:Seq></xapTPg:Colorants>";
    auto facts = factsOf(open + " xap:CreatorTool=\"Attribute Tool\">"
            + "<xap:CreatorTool>Element Tool</xap:CreatorTool>" + mixedBag + attributeSwatches + close,
        inDesignType);
    // rdf:Description with the tool twice is not RDF: the toolkit refuses it all, the elements still count.
    EXPECT_EQ(facts.creatorTool, "Element Tool");
    EXPECT_EQ(namesOf(facts.fonts, "fontName"), std::vector<std::string> { "Element-Regular" });
    EXPECT_TRUE(facts.swatches.empty());

    facts
        = factsOf(open + ">" + "<xap:CreatorTool>Element Tool</xap:CreatorTool>" + mixedBag + attributeSwatches + close,
            inDesignType);
    EXPECT_EQ(facts.creatorTool, "Element Tool");
    EXPECT_EQ(namesOf(facts.fonts, "fontName"), std::vector<std::string> { "Element-Regular" });
    EXPECT_EQ(facts.swatches,
        (RecordList { { { "swatchName", "Gray 50" }, { "segment", "Color" }, { "mode", "GRAY" }, { "type", "PROCESS" },
            { "gray", 50 } } }));
}

TEST(MetadataRdf, WhatTheToolkitCannotReadGivesWhatTheElementSearchGave)
{
    std::string const attributeForm = packetOf(Form::Attributes, false);
    Facts const nothing;
    struct Case {
        char const* what;
        std::string packet;
    } const cases[] = {
        // The closing tag lies beyond the window's end, or was never written.
        { "cut short", attributeForm.substr(0, attributeForm.size() - 40) },
        { "an undeclared prefix",
            std::string(attributeForm).replace(attributeForm.find("xmlns:stFnt"), 11, "xmlns:stFnX") },
        { "nested too deep",
            attributeForm.substr(0, attributeForm.find("<xapTPg:Fonts>")) +
                [] {
                    std::string deep;
                    for (int level = 0; level < 100; ++level)
                        deep += "<xap:Nest rdf:parseType=\"Resource\">";
                    for (int level = 0; level < 100; ++level)
                        deep += "</xap:Nest>";
                    return deep;
                }()
                + attributeForm.substr(attributeForm.find("<xapTPg:Fonts>")) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Facts facts = factsOf(c.packet, inDesignType);
        // The plate names are plain items: the element search finds those whatever the toolkit says.
        EXPECT_EQ(facts.creatorTool, nothing.creatorTool);
        EXPECT_EQ(facts.fonts, nothing.fonts);
        EXPECT_EQ(facts.swatches, nothing.swatches);
        EXPECT_EQ(facts.images, nothing.images);
        EXPECT_EQ(facts.thumbnail, nothing.thumbnail);
    }
    EXPECT_NE(factsOf(attributeForm, inDesignType), nothing);
}

TEST(MetadataRdf, ATextIsReadAgainOnlyWhenItNamesTheProperty)
{
    EXPECT_TRUE(AuxilaryStringNamesProperty("<x:xmpmeta><rdf:li stFnt:fontName=\"a\"/></x:xmpmeta>", "fontName"));
    // Names are case-sensitive in XML, so "fonts" names no xmpTPg:Fonts.
    EXPECT_FALSE(AuxilaryStringNamesProperty("<x:xmpmeta>fonts</x:xmpmeta>", "Fonts"));
    // Read once for all the parsers of one text: the same reading comes back, and a new one for another text.
    std::string text = packetOf(Form::Attributes, false);
    auto first = RdfMetadataFromAuxilaryString(text);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RdfMetadataFromAuxilaryString(text), first);
    EXPECT_EQ(first->creatorTool, "Vistrel Test Writer 1.0");
    text.back() = ' ';
    EXPECT_NE(RdfMetadataFromAuxilaryString(text), first);
}

TEST(MetadataRdf, AFallbackAnswersOnlyWhereTheElementSearchSeesNoElementOfIt)
{
    // Where the element search sees a property's elements and its rules give nothing, nothing is the
    // answer: the second reading, which reads every form, must not bring back what the rules left out.
    // Each document twice: with its namespaces declared (the toolkit reads it) and with one prefix left
    // undeclared (the toolkit refuses it). Both give what the element search gives.
    auto packetWith = [](std::string const& body, bool declared) {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\""
            + declarations(prefixesOf(Form::Elements)) + (declared ? " xmlns:note=\"http://example.com/note/\"" : "")
            + "><note:Remark>twin</note:Remark>" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    };
    std::string const linkForm = "<stMfs:linkForm>ReferenceStream</stMfs:linkForm>";
    std::string const reference
        = "<stMfs:reference "
          "rdf:parseType=\"Resource\"><stRef:filePath>/Links/photo.psd</stRef:filePath></stMfs:reference>";
    std::string const colorants
        = "<xapG:Colorants><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><xapG:swatchName>Spot Orange</xapG:swatchName>"
          "<xapG:mode>CMYK</xapG:mode><xapG:type>SPOT</xapG:type><xapG:cyan>0</xapG:cyan></rdf:li></rdf:Seq></"
          "xapG:Colorants>";
    std::string const plates
        = "<xapTPg:PlateNames><rdf:Seq><rdf:li>Cyan</rdf:li><rdf:li>Spot Orange</rdf:li></rdf:Seq></xapTPg:PlateNames>";
    std::string const base64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g";
    auto thumbnail = [](std::string const& image) {
        return "<rdf:li rdf:parseType=\"Resource\"><xapGImg:format>JPEG</xapGImg:format><xapGImg:image>" + image
            + "</xapGImg:image></rdf:li>";
    };
    Facts const nothing;
    struct Case {
        char const* what;
        std::string body;
        std::string type;
        Facts expected;
    };
    Facts plateOnly;
    plateOnly.swatches = { Dictionary { { "swatchName", "Cyan" }, { "segment", "Plate" }, { "mode", "CMYK" },
        { "type", "PROCESS" }, { "cyan", 100.0f }, { "magenta", 0.0f }, { "yellow", 0.0f }, { "black", 0.0f } } };
    std::vector<Case> const cases = {
        { "a manifest item whose reference comes before its link form gives no record",
            "<xapMM:Manifest><rdf:Seq><rdf:li rdf:parseType=\"Resource\">" + reference + linkForm
                + "</rdf:li></rdf:Seq></xapMM:Manifest>",
            inDesignType, nothing },
        { "Illustrator colorants before the plate names are not read", colorants + plates, illustratorType, plateOnly },
        { "an empty first thumbnail element gives none",
            "<xap:Thumbnails><rdf:Alt>" + thumbnail("") + thumbnail(base64) + "</rdf:Alt></xap:Thumbnails>",
            inDesignType, nothing },
        { "a format element with a space in its tag is not PDF", "<dc:format >application/pdf</dc:format>",
            illustratorType, nothing },
        { "plain items with nested descriptions are not fonts",
            "<xapTPg:Fonts><rdf:Bag><rdf:li><rdf:Description><stFnt:fontName>MyriadPro-Regular</stFnt:fontName>"
            "<stFnt:fontFamily>Myriad Pro</stFnt:fontFamily></rdf:Description></rdf:li></rdf:Bag></xapTPg:Fonts>",
            inDesignType, nothing },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(factsOf(packetWith(c.body, true), c.type), c.expected);
        EXPECT_EQ(factsOf(packetWith(c.body, false), c.type), c.expected);
    }
    // Where there is no element of it, the second reading still answers: the same thumbnail and
    // format as attributes are read.
    Facts const attributes
        = factsOf(packetWith("<xap:Thumbnails><rdf:Alt><rdf:li xapGImg:format=\"JPEG\" xapGImg:image=\"" + base64
                          + "\"/></rdf:Alt></xap:Thumbnails>",
                      true)
                      .replace(packetWith("", true).find("><note:Remark>"), 1, " dc:format=\"application/pdf\">"),
            illustratorType);
    EXPECT_TRUE(attributes.pdfCompatible);
    EXPECT_EQ(attributes.thumbnail.size(), 33u);
}
