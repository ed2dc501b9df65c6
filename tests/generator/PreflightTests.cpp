// Preflight: linked files found where the job folder keeps them, fonts checked against this
// machine, on the page and in `vistrel info --preflight`.
#include "DocumentInfo.h"
#include "GeneratePreviewForURL.h"
#include "VistrelUtilities.h"
#include "generator/MetadataTestSupport.h"
#include "support/InstalledFont.h"

#include "platform/core/Bundle.h"
#include "platform/core/Json.h"
#include "platform/graphics/Fonts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

using namespace metadata_test;
using namespace vs;
namespace fs = std::filesystem;

extern "C" char* VistrelCopyDocumentInfoWithOptionsJSON(
    char const* path, char const* contentType, unsigned options) noexcept;
extern "C" void VistrelFreeDocumentInfo(char* info) noexcept;

namespace {

// A job folder as a designer hands it on, removed at the end of the test.
struct JobFolder {
    JobFolder()
    {
        path = fs::temp_directory_path()
            / ("vistrel-job-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)) / "Spring Campaign";
        fs::create_directories(path);
    }
    ~JobFolder() { fs::remove_all(path.parent_path()); }
    std::string file(fs::path const& relative, std::string const& bytes = "x") const
    {
        fs::create_directories((path / relative).parent_path());
        std::ofstream((path / relative).string(), std::ios::binary) << bytes;
        return (path / relative).string();
    }
    std::string at(fs::path const& relative) const { return (path / relative).string(); }
    fs::path path;
    static inline int serial = 0;
};

std::string resourceItem(std::string const& fields)
{
    return "<rdf:li rdf:parseType=\"Resource\">" + fields + "</rdf:li>";
}

std::string swatchGroup(std::string const& name, std::string const& colorants)
{
    return resourceItem("<xmpG:groupName>" + name
        + "</xmpG:groupName><xmpG:groupType>0</xmpG:groupType><xmpG:Colorants><rdf:Seq>" + colorants
        + "</rdf:Seq></xmpG:Colorants>");
}

std::string link(std::string const& path)
{
    return resourceItem("<stMfs:linkForm>ReferenceStream</stMfs:linkForm><stMfs:reference rdf:parseType=\"Resource\">"
                        "<stRef:filePath>"
        + path + "</stRef:filePath></stMfs:reference>");
}

// An EPS as Illustrator saves one, with the current "xmp" prefixes: an installed font and a made-up
// one, a spot plate whose name is UTF-8, two swatch groups, and two links recorded on the designer's machine.
std::string illustratorEps(test::InstalledFont const& font)
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
           "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\">"
           "<xmpTPg:Fonts><rdf:Bag>"
        + resourceItem("<stFnt:fontName>" + font.postScriptName + "</stFnt:fontName><stFnt:fontFamily>" + font.family
            + "</stFnt:fontFamily><stFnt:fontType>Open Type</stFnt:fontType>")
        + resourceItem("<stFnt:fontName>VistrelMadeUp-Regular</stFnt:fontName><stFnt:fontFamily>Vistrel Made "
                       "Up</stFnt:fontFamily>")
        + "</rdf:Bag></xmpTPg:Fonts>"
          "<xmpTPg:PlateNames><rdf:Seq><rdf:li>Cyan</rdf:li><rdf:li>Wei\xC3\x9F</rdf:li></rdf:Seq></xmpTPg:PlateNames>"
          "<xmpTPg:SwatchGroups><rdf:Seq>"
        + swatchGroup("Default Swatch Group",
            resourceItem(
                "<xmpG:swatchName>White</xmpG:swatchName><xmpG:mode>RGB</xmpG:mode><xmpG:type>PROCESS</xmpG:type>"
                "<xmpG:red>255</xmpG:red><xmpG:green>255</xmpG:green><xmpG:blue>255</xmpG:blue>"))
        + swatchGroup("Spots",
            resourceItem(
                "<xmpG:swatchName>Wei\xC3\x9F</xmpG:swatchName><xmpG:mode>CMYK</xmpG:mode><xmpG:type>SPOT</xmpG:type>"
                "<xmpG:cyan>0</xmpG:cyan><xmpG:magenta>0</xmpG:magenta><xmpG:yellow>0</xmpG:yellow><xmpG:black>0</"
                "xmpG:black>"))
        + "</rdf:Seq></xmpTPg:SwatchGroups>"
          "<xmpMM:Manifest><rdf:Seq>"
        + link("/Users/studio/Jobs/Spring Campaign/Links/hero-photo.psd")
        + link("/Users/studio/Jobs/Spring Campaign/Links/missing.tif")
        + "</rdf:Seq></xmpMM:Manifest>"
          "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n%%EOF\n";
}

Dictionary infoOf(std::string const& path, std::string const& type, unsigned options)
{
    char* json = VistrelCopyDocumentInfoWithOptionsJSON(path.c_str(), type.c_str(), options);
    EXPECT_NE(json, nullptr);
    auto value = valueFromJSON(json ? json : "");
    VistrelFreeDocumentInfo(json);
    return value && value->dictionary() ? *value->dictionary() : Dictionary {};
}

Array const& arrayFor(Dictionary const& info, char const* key)
{
    static Array const none;
    auto const* value = find(info, key);
    return value && value->array() ? *value->array() : none;
}

Value member(Array const& records, std::size_t index, char const* key)
{
    if (index >= records.size() || !records[index].dictionary())
        return Value("(no record)");
    auto const* value = find(*records[index].dictionary(), key);
    return value ? *value : Value("(no key)");
}

std::vector<std::string> namesAndSegments(Array const& swatches)
{
    std::vector<std::string> names;
    for (auto const& swatch : swatches)
        names.push_back(stringFor(*swatch.dictionary(), "swatchName").value_or("?") + "/"
            + stringFor(*swatch.dictionary(), "segment").value_or("?"));
    return names;
}

std::string vistrelOutput(std::string const& arguments, int& status)
{
    std::string command = std::string(VISTREL_BUILD_DIR) + "/vistrel " + arguments + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> buffer;
    std::size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), count);
    int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

}

TEST(Preflight, LinkedFilesAreFoundWhereTheJobFolderKeepsThem)
{
    JobFolder job;
    std::string document = job.file("poster.eps");
    std::string beside = job.file("beside.psd");
    std::string inLinks = job.file("Links/hero-photo.psd");
    std::string inImages = job.file("Images/photo.tif");
    fs::create_directories(job.path / "Links" / "folder.psd");
    // Outside the job folder: a recorded ".." never leads there.
    std::string outside = (job.path.parent_path() / "secret.tif").string();
    std::ofstream(outside) << "x";

    struct Case {
        char const* name;
        std::string recorded;
        std::string document;
        std::optional<std::string> found;
    } const cases[] = {
        { "at its recorded path", beside, document, beside },
        { "in the Links folder", "/Users/studio/Jobs/Spring Campaign/Links/hero-photo.psd", document, inLinks },
        { "beside the document", "/Users/studio/Old Job/beside.psd", document, beside },
        { "in the folder named as the recorded one", "/Volumes/Work/Images/photo.tif", document, inImages },
        { "recorded on Windows", "C:\\Jobs\\Spring\\Links\\hero-photo.psd", document, inLinks },
        { "recorded on classic Mac OS", "Macintosh HD:Jobs:Images:photo.tif", document, inImages },
        { "relative, as PostScript comments name files", "Links/hero-photo.psd", document, inLinks },
        // The process's working folder is not the document's.
        { "relative to the working folder", fs::relative(outside, fs::current_path()).string(), document,
            std::nullopt },
        { "another folder name", "/Volumes/Work/Other/photo.tif", document, std::nullopt },
        { "a folder is not the file", "/Users/studio/Links/folder.psd", document, std::nullopt },
        { "a recorded .. stays in the job folder", "/Users/studio/../secret.tif", document, std::nullopt },
        { "a name of .. is no name", "/Users/studio/Links/..", document, std::nullopt },
        { "nothing recorded", "", document, std::nullopt },
        { "no document to look beside", "/Users/studio/Jobs/Spring Campaign/Links/hero-photo.psd", "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VSLinkedFilePath(c.recorded, c.document), c.found);
    }
    fs::remove(outside);
}

TEST(Preflight, ImageRowsShowWhereTheLinkWasFoundAndMissingOnesStayMissing)
{
    Bundle::registerLoadedBundle(Bundle::bundleWithPath(std::string(VISTREL_BUILD_DIR) + "/Vistrel Pro.qlgenerator"));
    JobFolder job;
    std::string document = job.file("poster.eps");
    std::string linked = job.file("Links/R&D photo.psd");
    std::string const recorded = "/Users/studio/Jobs/Spring Campaign/Links/R&amp;D photo.psd";
    RecordList images { Dictionary { { "imageName", Value("R&amp;D photo.psd") }, { "imagePath", Value(recorded) } } };
    std::string const pattern = "<vs_imageRow><tr><td><vs_imageRowIcon/><vs_imageRowName/></td>"
                                "<td title=\"<vs_imageRowRecordedPath/>\"><vs_imageRowPath/></td></tr></vs_imageRow>";
    auto rows = [&] {
        std::string page = pattern;
        Scanner scanner(page);
        PreviewAttachments attachments;
        buildImageRows(page, scanner, images, attachments, document);
        return page;
    };

    std::string found = rows();
    EXPECT_NE(found.find("title=\"R&amp;D photo.psd\""), std::string::npos) << found;
    EXPECT_NE(found.find("<td title=\"/Users/studio/Jobs/Spring Campaign/Links/R&amp;D photo.psd\">"
                  + job.at("Links/R&amp;D photo.psd") + "</td>"),
        std::string::npos)
        << found;
    EXPECT_EQ(found.find("File Missing"), std::string::npos) << found;

    // Moved away, the link is missing again and the column shows the recorded path.
    fs::rename(linked, job.at("elsewhere.psd.moved"));
    std::string missing = rows();
    EXPECT_NE(missing.find("title=\"File Missing\""), std::string::npos) << missing;
    EXPECT_NE(missing.find("\">/Users/studio/Jobs/Spring Campaign/Links/R&amp;D photo.psd</td>"), std::string::npos)
        << missing;
}

TEST(Preflight, FontRowsSayWhichFontsAreNotInstalled)
{
    Bundle::registerLoadedBundle(Bundle::bundleWithPath(std::string(VISTREL_BUILD_DIR) + "/Vistrel Pro.qlgenerator"));
    auto font = test::anyInstalledFont();
    ASSERT_TRUE(font);
    RecordList fonts { Dictionary {
                           { "fontName", Value(font->postScriptName) }, { "fontFamily", Value(font->family) } },
        Dictionary { { "fontName", Value("VistrelMadeUp-Regular") }, { "fontFamily", Value("Vistrel Made Up") } } };
    std::string page = "<vs_fontRow><tr><td><vs_fontWYSIWYGbegin/><vs_fontRowName/><vs_fontWYSIWYGend/"
                       "><vs_fontRowStatus/></td></tr></vs_fontRow>";
    Scanner scanner(page);
    buildFontRows(page, scanner, fonts, Dictionary { { showWYSIWYGFontsInPreview, Value(true) } });
    // The installed font is still set in its own face; the made-up one is flagged.
    EXPECT_NE(page.find("<font face=\"" + font->postScriptName + "\">" + font->postScriptName + "</font></span></td>"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("VistrelMadeUp-Regular</font></span><span class=\"missingNote\">Not Installed</span></td>"),
        std::string::npos)
        << page;
    EXPECT_EQ(page.find("missingNote"), page.rfind("missingNote")) << page;
}

TEST(Preflight, InfoAnswersWhatIsMissingAndTheSwatchGroupsOfAnIllustratorEps)
{
    auto font = test::anyInstalledFont();
    ASSERT_TRUE(font);
    JobFolder job;
    std::string document = job.file("poster.eps", illustratorEps(*font));
    std::string linked = job.file("Links/hero-photo.psd");

    Dictionary info = infoOf(document, epsType, VistrelDocumentInfoPreflight);
    auto const& fonts = arrayFor(info, "fonts");
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(member(fonts, 0, "installed"), Value(true));
    EXPECT_EQ(member(fonts, 1, "installed"), Value(false));
    auto const& images = arrayFor(info, "images");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(member(images, 0, "found"), Value(true));
    EXPECT_EQ(member(images, 0, "foundPath"), Value(linked));
    EXPECT_EQ(member(images, 1, "found"), Value(false));
    EXPECT_EQ(member(images, 1, "foundPath"), Value());
    EXPECT_EQ(find(info, "missingFonts") ? *find(info, "missingFonts") : Value(), Value(1));
    EXPECT_EQ(find(info, "missingLinks") ? *find(info, "missingLinks") : Value(), Value(1));
    // Both swatch groups; an EPS has no plates.
    EXPECT_EQ(namesAndSegments(arrayFor(info, "swatches")),
        (std::vector<std::string> { "White/Color", "Wei\xC3\x9F/Color" }));
    // Read as an Illustrator document, the UTF-8 spot plate meets its colorant.
    EXPECT_EQ(namesAndSegments(arrayFor(infoOf(document, illustratorType, 0), "swatches")),
        (std::vector<std::string> { "Cyan/Plate", "White/Color", "Wei\xC3\x9F/PlateAndColor" }));

    // Without preflight the facts are the facts alone.
    char* plain = VistrelCopyDocumentInfoWithOptionsJSON(document.c_str(), epsType.c_str(), 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain), jsonFromObject(documentFacts(document, epsType)));
    VistrelFreeDocumentInfo(plain);

    fs::remove(linked);
    Dictionary moved = infoOf(document, epsType, VistrelDocumentInfoPreflight);
    EXPECT_EQ(member(arrayFor(moved, "images"), 0, "found"), Value(false));
    EXPECT_EQ(find(moved, "missingLinks") ? *find(moved, "missingLinks") : Value(), Value(2));
}

TEST(Preflight, VistrelInfoPreflightAsJsonAndAsText)
{
    auto font = test::anyInstalledFont();
    ASSERT_TRUE(font);
    JobFolder job;
    std::string document = job.file("poster.eps", illustratorEps(*font));
    std::string linked = job.file("Links/hero-photo.psd");

    int status = -1;
    std::string json = vistrelOutput("info --preflight --json '" + document + "'", status);
    ASSERT_EQ(status, 0) << json;
    auto value = valueFromJSON(json);
    ASSERT_TRUE(value && value->dictionary()) << json;
    EXPECT_EQ(
        find(*value->dictionary(), "missingFonts") ? *find(*value->dictionary(), "missingFonts") : Value(), Value(1))
        << json;
    EXPECT_EQ(member(arrayFor(*value->dictionary(), "images"), 0, "foundPath"), Value(linked)) << json;

    std::string plain = vistrelOutput("info --json '" + document + "'", status);
    ASSERT_EQ(status, 0) << plain;
    EXPECT_EQ(plain, jsonFromObject(documentFacts(document, epsType)) + "\n");

    std::string text = vistrelOutput("info --preflight '" + document + "'", status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Missing fonts: 1 of 2 faces not installed\n  not installed: VistrelMadeUp-Regular\n"), std::string::npos) << text;
    // Only what is found nowhere is listed as missing; where a link was found shows beside it.
    EXPECT_NE(text.find("Missing links: 1 of 2\n  missing: /Users/studio/Jobs/Spring Campaign/Links/missing.tif\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  (/Users/studio/Jobs/Spring Campaign/Links/hero-photo.psd, found at " + linked + ")\n"),
        std::string::npos)
        << text;
    std::size_t const missingLinks = text.find("Missing links");
    EXPECT_EQ(text.substr(missingLinks, text.find("Metadata:") - missingLinks).find("found at"), std::string::npos) << text;
}

// The metadata is XML: "R&amp;D" there is "R&D". Whatever info prints, text or JSON, with or without
// preflight, is the decoded text the page shows; a path found on this machine is a file name, and a
// name that holds "&amp;" itself is decoded once only.
TEST(Preflight, InfoShowsDocumentTextWithItsXMLReferencesDecoded)
{
    JobFolder job;
    std::string const eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\">"
                            "<xmp:CreatorTool>Studio &amp; Co</xmp:CreatorTool><xmpTPg:Fonts><rdf:Bag>"
        + resourceItem("<stFnt:fontName>RandD-Bold</stFnt:fontName><stFnt:fontFamily>R&amp;D Serif &#233;dition</stFnt:fontFamily>")
        + "</rdf:Bag></xmpTPg:Fonts><xmpTPg:SwatchGroups><rdf:Seq>"
        + swatchGroup("Default",
            resourceItem("<xmpG:swatchName>Sky &lt;Blue&gt; &#x2116;1</xmpG:swatchName><xmpG:mode>RGB</xmpG:mode>"
                         "<xmpG:type>PROCESS</xmpG:type><xmpG:red>1</xmpG:red><xmpG:green>2</xmpG:green><xmpG:blue>3</xmpG:blue>"))
        + "</rdf:Seq></xmpTPg:SwatchGroups><xmpMM:Manifest><rdf:Seq>" + link("/Users/studio/Jobs/R&amp;D/Links/logo R&amp;D.eps")
        + link("/Users/studio/Jobs/R&amp;D/Links/a&amp;amp;b.psd") + "</rdf:Seq></xmpMM:Manifest></rdf:Description></rdf:RDF></x:xmpmeta>\n";
    std::string document = job.file("poster.eps", eps);
    std::string logo = job.file("Links/logo R&D.eps");
    std::string literal = job.file("Links/a&amp;b.psd");

    for (char const* options : { "", "--preflight " }) {
        SCOPED_TRACE(options);
        int status = -1;
        std::string json = vistrelOutput(std::string("info --json ") + options + "'" + document + "'", status);
        ASSERT_EQ(status, 0) << json;
        auto value = valueFromJSON(json);
        ASSERT_TRUE(value && value->dictionary()) << json;
        Dictionary const& info = *value->dictionary();
        EXPECT_EQ(stringFor(info, "creatorTool"), "Studio & Co");
        EXPECT_EQ(member(arrayFor(info, "fonts"), 0, "fontFamily"), Value("R&D Serif \xC3\xA9" "dition"));
        EXPECT_EQ(member(arrayFor(info, "swatches"), 0, "swatchName"), Value("Sky <Blue> \xE2\x84\x96" "1"));
        auto const& images = arrayFor(info, "images");
        EXPECT_EQ(member(images, 0, "imageName"), Value("logo R&D.eps"));
        EXPECT_EQ(member(images, 0, "imagePath"), Value("/Users/studio/Jobs/R&D/Links/logo R&D.eps"));
        EXPECT_EQ(member(images, 1, "imagePath"), Value("/Users/studio/Jobs/R&D/Links/a&amp;b.psd"));
        if (*options) {
            EXPECT_EQ(member(images, 0, "foundPath"), Value(logo));
            EXPECT_EQ(member(images, 1, "foundPath"), Value(literal));
        }

        std::string text = vistrelOutput(std::string("info ") + options + "'" + document + "'", status);
        ASSERT_EQ(status, 0) << text;
        EXPECT_NE(text.find("Creator tool: Studio & Co\n"), std::string::npos) << text;
        EXPECT_NE(text.find("  logo R&D.eps  (/Users/studio/Jobs/R&D/Links/logo R&D.eps"), std::string::npos) << text;
        EXPECT_NE(text.find("  Sky <Blue> \xE2\x84\x96" "1  (Color, PROCESS, RGB, R=1, G=2, B=3)\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("&amp;D"), std::string::npos) << text;
    }
}

namespace {

// An EPS whose metadata lists these fonts, links and swatch groups as given (each a list's items;
// nullopt leaves the list out of the metadata altogether).
std::string epsWithLists(std::optional<std::string> const& fontItems, std::optional<std::string> const& linkItems,
    std::optional<std::string> const& swatchGroups)
{
    std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\">"
                      "<xmp:CreatorTool>Test</xmp:CreatorTool>";
    if (fontItems)
        xmp += "<xmpTPg:Fonts><rdf:Bag>" + *fontItems + "</rdf:Bag></xmpTPg:Fonts>";
    if (linkItems)
        xmp += "<xmpMM:Manifest><rdf:Seq>" + *linkItems + "</rdf:Seq></xmpMM:Manifest>";
    if (swatchGroups)
        xmp += "<xmpTPg:SwatchGroups><rdf:Seq>" + *swatchGroups + "</rdf:Seq></xmpTPg:SwatchGroups>";
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 494 10\n%%HiResBoundingBox: 0 0 493.3236 10\n%%EndComments\n"
        + xmp + "</rdf:Description></rdf:RDF></x:xmpmeta>\n%%EOF\n";
}

std::string fontItem(std::string const& name, std::string const& family)
{
    return resourceItem("<stFnt:fontName>" + name + "</stFnt:fontName><stFnt:fontFamily>" + family + "</stFnt:fontFamily>");
}

Value memberOf(Dictionary const& info, char const* key) { return find(info, key) ? *find(info, key) : Value("(no key)"); }

}

// The rows keep one record per family; every face the document lists is checked, counted and named,
// the family's record saying which of its faces are missing.
TEST(Preflight, EveryFaceIsCheckedAndAFamilyNamesItsMissingFaces)
{
    auto font = test::anyInstalledFont();
    ASSERT_TRUE(font);
    JobFolder job;
    std::string document = job.file("brochure.eps",
        epsWithLists(fontItem(font->postScriptName, font->family) + fontItem("VistrelNoSuch-VistrelHairline", font->family)
                + fontItem("VistrelNoSuch-VistrelShadow", font->family),
            "", std::nullopt));

    Dictionary info = infoOf(document, epsType, VistrelDocumentInfoPreflight);
    auto const& fonts = arrayFor(info, "fonts");
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(member(fonts, 0, "installed"), Value(false));
    EXPECT_EQ(member(fonts, 0, "missingFaces"),
        Value(Array { Value("VistrelNoSuch-VistrelHairline"), Value("VistrelNoSuch-VistrelShadow") }));
    auto const& faces = arrayFor(info, "fontFaces");
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(member(faces, 0, "installed"), Value(true));
    EXPECT_EQ(member(faces, 1, "installed"), Value(false));
    EXPECT_EQ(member(faces, 2, "fontName"), Value("VistrelNoSuch-VistrelShadow"));
    EXPECT_EQ(memberOf(info, "missingFonts"), Value(2));
    // Without preflight the faces are listed too, with nothing looked up.
    Dictionary plain = infoOf(document, epsType, 0);
    EXPECT_EQ(arrayFor(plain, "fontFaces").size(), 3u);
    EXPECT_EQ(member(arrayFor(plain, "fontFaces"), 1, "installed"), Value("(no key)"));

    int status = -1;
    std::string text = vistrelOutput("info --preflight '" + document + "'", status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Missing fonts: 2 of 3 faces not installed\n  not installed: VistrelNoSuch-VistrelHairline\n"
                        "  not installed: VistrelNoSuch-VistrelShadow\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Fonts (1):\n  " + font->postScriptName + "  (" + font->family
                  + ", not installed: VistrelNoSuch-VistrelHairline, VistrelNoSuch-VistrelShadow)\n"),
        std::string::npos)
        << text;

    // On the page the family row says which faces are missing, and the script gets the count.
    Bundle::registerLoadedBundle(Bundle::bundleWithPath(std::string(VISTREL_BUILD_DIR) + "/Vistrel Pro.qlgenerator"));
    RecordList rows { fonts[0].dictionary() ? *fonts[0].dictionary() : Dictionary {} };
    RecordList faceRecords;
    for (auto const& face : faces)
        faceRecords.push_back(*face.dictionary());
    std::string page = "/*vs_fontFaces*/<vs_fontRow><tr><td><vs_fontRowName/><vs_fontRowStatus/></td></tr></vs_fontRow>";
    Scanner scanner(page);
    buildFontRows(page, scanner, rows, Dictionary {}, &faceRecords);
    EXPECT_NE(page.find("<span class=\"missingNote\">2 of 3 faces not installed: VistrelNoSuch-VistrelHairline, "
                        "VistrelNoSuch-VistrelShadow</span>"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("fontFaces = { total: 3, missing: ['VistrelNoSuch-VistrelHairline', 'VistrelNoSuch-VistrelShadow'] };"),
        std::string::npos)
        << page;
}

// A list the document says nothing of is unknown: null in JSON, said in words as text, never a count
// of 0; a list the metadata holds empty is an answer.
TEST(Preflight, AListTheDocumentLacksIsUnknownNotEmpty)
{
    JobFolder job;
    std::string silent = job.file("silent.eps", epsWithLists(std::nullopt, std::nullopt, std::nullopt));
    std::string empty = job.file("empty-lists.eps", epsWithLists("", "", ""));

    Dictionary unknown = infoOf(silent, epsType, VistrelDocumentInfoPreflight);
    for (char const* key : { "fonts", "fontFaces", "images", "swatches", "plates", "spotColors", "missingFonts", "missingLinks" })
        EXPECT_EQ(memberOf(unknown, key), Value()) << key;
    Dictionary known = infoOf(empty, epsType, VistrelDocumentInfoPreflight);
    for (char const* key : { "fonts", "fontFaces", "images", "swatches", "plates", "spotColors" })
        EXPECT_EQ(memberOf(known, key), Value(Array {})) << key;
    EXPECT_EQ(memberOf(known, "missingFonts"), Value(0));

    int status = -1;
    std::string text = vistrelOutput("info --preflight '" + silent + "'", status);
    ASSERT_EQ(status, 0) << text;
    for (char const* said : { "Missing fonts: unknown (no font list in this document)\n",
             "Missing links: unknown (no link list in this document)\n", "Fonts: no font list in this document\n",
             "Links: no link list in this document\n", "Swatches: no swatch list in this document\n" })
        EXPECT_NE(text.find(said), std::string::npos) << said << text;
    EXPECT_EQ(text.find(": 0"), std::string::npos) << text;
    std::string plain = vistrelOutput("info --json '" + silent + "'", status);
    EXPECT_NE(plain.find("\"fonts\": null"), std::string::npos) << plain;

    // A PDF-based Illustrator file knows its page count, which the engine reads with the picture.
    std::string ai = vistrelOutput("info '" + std::string(VISTREL_SOURCE_DIR) + "/tests/corpus/ai/BlueSquare.ai'", status);
    EXPECT_NE(ai.find("Pages: - (count needs --picture)\n"), std::string::npos) << ai;
}

// What fontconfig draws in place of a font that is not installed is named beside it; a made-up
// family has no stand-in but the generic default, which is no substitute.
TEST(Preflight, AMetricCompatibleSubstituteIsNamedBesideNotInstalled)
{
    if (!fontIsInstalled("", "Nimbus Sans", ""))
        GTEST_SKIP() << "no Nimbus Sans here";
    JobFolder job;
    std::string document = job.file("ad.eps",
        epsWithLists(fontItem("Helvetica", "Helvetica") + fontItem("VistrelMadeUp-Regular", "Vistrel Made Up"), "", std::nullopt));
    Dictionary info = infoOf(document, epsType, VistrelDocumentInfoPreflight);
    auto const& faces = arrayFor(info, "fontFaces");
    EXPECT_EQ(member(faces, 0, "installed"), Value(false));
    EXPECT_EQ(member(faces, 0, "substitute"), Value("Nimbus Sans"));
    EXPECT_EQ(member(faces, 1, "substitute"), Value("(no key)"));

    int status = -1;
    std::string text = vistrelOutput("info --preflight '" + document + "'", status);
    EXPECT_NE(text.find("  not installed: Helvetica (substituted by Nimbus Sans)\n  not installed: VistrelMadeUp-Regular\n"),
        std::string::npos)
        << text;

    Bundle::registerLoadedBundle(Bundle::bundleWithPath(std::string(VISTREL_BUILD_DIR) + "/Vistrel Pro.qlgenerator"));
    RecordList rows { Dictionary { { "fontName", Value("Helvetica") }, { "fontFamily", Value("Helvetica") } } };
    std::string page = "<vs_fontRow><tr><td><vs_fontRowName/><vs_fontRowStatus/></td></tr></vs_fontRow>";
    Scanner scanner(page);
    buildFontRows(page, scanner, rows, Dictionary {});
    EXPECT_NE(page.find("<span class=\"missingNote\">Not Installed</span><span class=\"substituteNote\">substituted by "
                        "Nimbus Sans</span>"),
        std::string::npos)
        << page;
}

// Mac file servers and zip files hand on "ü" decomposed: the link is found whatever the form, and
// one that differs in case only is found and marked.
TEST(Preflight, LinksAreFoundWhateverUnicodeFormAndCaseTheirNamesHave)
{
    JobFolder job;
    std::string document = job.file("map.eps");
    std::string const composed = "Karte S\xC3\xBC" "d (2024).tif";   // ü as one character
    std::string const decomposed = "Karte Su\xCC\x88" "d (2024).tif"; // u and a combining diaeresis
    std::string inLinks = job.file("Links/" + decomposed);
    std::string otherCase = job.file("Links/LEGENDE S\xC3\x9C" "D.PSD");
    std::string composedOnDisk = job.file("Links/Hafen Br\xC3\xBC" "cke.tif");

    struct Case {
        char const* name;
        std::string recorded;
        std::optional<std::string> found;
        bool caseDiffers;
    } const cases[] = {
        { "recorded composed, stored decomposed", "/Volumes/Server/Job/Links/" + composed, inLinks, false },
        { "recorded decomposed, stored composed", "/Volumes/Server/Job/Links/Hafen Bru\xCC\x88" "cke.tif", composedOnDisk, false },
        { "differs in case, and in form", "/Volumes/Server/Job/Links/Legende Su\xCC\x88" "d.psd", otherCase, true },
        { "another name is still missing", "/Volumes/Server/Job/Links/Karte Nord.tif", std::nullopt, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = VSLinkedFile(c.recorded, document);
        EXPECT_EQ(found.path, c.found);
        EXPECT_EQ(found.nameDiffersInCase, c.caseDiffers);
    }

    std::string eps = epsWithLists(std::nullopt,
        link("/Volumes/Server/Job/Links/" + composed) + link("/Volumes/Server/Job/Links/Legende S\xC3\xBC" "d.psd"), std::nullopt);
    job.file("map.eps", eps);
    Dictionary info = infoOf(document, epsType, VistrelDocumentInfoPreflight);
    EXPECT_EQ(memberOf(info, "missingLinks"), Value(0));
    EXPECT_EQ(member(arrayFor(info, "images"), 1, "nameDiffersInCase"), Value(true));
    EXPECT_EQ(member(arrayFor(info, "images"), 0, "nameDiffersInCase"), Value("(no key)"));
    int status = -1;
    std::string text = vistrelOutput("info --preflight '" + document + "'", status);
    EXPECT_NE(text.find("found at " + otherCase + ", name differs in case)\n"), std::string::npos) << text;
}

// The plates and the spot colours, by name, in JSON and as text; a tint is a number; sizes are to a
// hundredth of a point.
TEST(Preflight, PlatesSpotColoursAndNumbersAScriptCanUse)
{
    JobFolder job;
    std::string const spot = resourceItem(
        "<xmpG:swatchName>PANTONE 185 C</xmpG:swatchName><xmpG:mode>CMYK</xmpG:mode><xmpG:type>SPOT</xmpG:type>"
        "<xmpG:tint>100.000000</xmpG:tint><xmpG:cyan>0</xmpG:cyan><xmpG:magenta>91</xmpG:magenta><xmpG:yellow>76</xmpG:yellow>"
        "<xmpG:black>0</xmpG:black>");
    std::string const odd = resourceItem(
        "<xmpG:swatchName>Odd</xmpG:swatchName><xmpG:mode>RGB</xmpG:mode><xmpG:type>PROCESS</xmpG:type><xmpG:tint>n/a</xmpG:tint>");
    std::string eps = epsWithLists("", "", swatchGroup("Spots", spot + odd));
    // Illustrator's plate list: the four process plates and the spot.
    eps.insert(eps.find("<xmpTPg:SwatchGroups>"),
        "<xmpTPg:PlateNames><rdf:Seq><rdf:li>Cyan</rdf:li><rdf:li>Magenta</rdf:li><rdf:li>Yellow</rdf:li><rdf:li>Black</rdf:li>"
        "<rdf:li>PANTONE 185 C</rdf:li></rdf:Seq></xmpTPg:PlateNames>");
    std::string document = job.file("label.ai", eps);

    Dictionary info = infoOf(document, illustratorType, 0);
    EXPECT_EQ(memberOf(info, "plates"),
        Value(Array { Value("Cyan"), Value("Magenta"), Value("Yellow"), Value("Black"), Value("PANTONE 185 C") }));
    EXPECT_EQ(memberOf(info, "spotColors"), Value(Array { Value("PANTONE 185 C") }));
    auto const& swatches = arrayFor(info, "swatches");
    ASSERT_EQ(swatches.size(), 6u);
    EXPECT_EQ(jsonFromValue(member(swatches, 4, "tint")), "100");
    EXPECT_EQ(member(swatches, 5, "tint"), Value("(no key)")); // no number, no tint: never 0
    EXPECT_EQ(jsonFromValue(memberOf(info, "pageSizes")), "[[493.32, 10]]");

    int status = -1;
    std::string text = vistrelOutput("info -c ai '" + document + "'", status);
    EXPECT_NE(text.find("Plates (5): Cyan, Magenta, Yellow, Black, PANTONE 185 C\nSpot colours (1): PANTONE 185 C\n"),
        std::string::npos)
        << text;
}

// A job folder checked as text: each document's missing faces and links first in its block, then
// what the folder holds in all.
TEST(Preflight, AJobFolderEndsWithItsSummaryAndEachBlockStartsWithWhatIsMissing)
{
    auto font = test::anyInstalledFont();
    ASSERT_TRUE(font);
    JobFolder job;
    job.file("a-poster.eps", illustratorEps(*font));
    job.file("Links/hero-photo.psd");
    job.file("b-silent.eps", epsWithLists(std::nullopt, std::nullopt, std::nullopt));
    job.file("c-label.eps",
        epsWithLists(fontItem("VistrelNoSuch-Bold", "Vistrel No Such") + fontItem("VistrelNoSuch-Light", "Vistrel No Such"), "",
            swatchGroup("Spots",
                resourceItem("<xmpG:swatchName>PANTONE 185 C</xmpG:swatchName><xmpG:mode>CMYK</xmpG:mode>"
                             "<xmpG:type>SPOT</xmpG:type><xmpG:cyan>0</xmpG:cyan>"))));

    int status = -1;
    std::string text = vistrelOutput("info --preflight -r -j 2 '" + job.path.string() + "'", status);
    ASSERT_EQ(status, 0) << text;
    std::size_t const block = text.find("File: " + job.at("c-label.eps") + "\n");
    ASSERT_NE(block, std::string::npos) << text;
    EXPECT_EQ(text.find("\nMissing fonts: 2 of 2 faces not installed\n", block),
        text.find("\n", text.find("Content type: ", block)))
        << text;
    EXPECT_NE(text.rfind("\nSummary: 3 documents\n"
                         "  Missing fonts: 3 of 4 faces not installed (1 document without a font list)\n"
                         "  Missing links: 1 of 2 (1 document without a link list)\n"
                         "  Spot colours (2): Wei\xC3\x9F, PANTONE 185 C\n"),
        std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("PANTONE 185 C\n")) << text;
    // JSON Lines stay one object per document.
    std::string json = vistrelOutput("info --preflight --json -r '" + job.path.string() + "'", status);
    EXPECT_EQ(json.find("Summary"), std::string::npos) << json;
}

namespace {

// A one-page PDF whose text is set in Helvetica, which the file does not embed, and no metadata.
std::string pdfWithHelvetica()
{
    std::vector<std::string> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length 38 >>\nstream\nBT /F1 24 Tf 20 40 Td (Preflight) Tj ET\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    std::size_t const xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref)
        + "\n%%EOF\n";
    return pdf;
}

}

// A PDF-based Illustrator file without a font list in its metadata: its pages' fonts, as the PDF
// engine lists them, embedded or not, and its page count from the same run.
TEST(Preflight, APDFWithoutAFontListIsAskedForItsFonts)
{
    JobFolder job;
    std::string document = job.file("flyer.ai", pdfWithHelvetica());
    Dictionary plain = infoOf(document, illustratorType, 0);
    EXPECT_EQ(memberOf(plain, "fonts"), Value());

    Dictionary info = infoOf(document, illustratorType, VistrelDocumentInfoPreflight);
    auto const& faces = arrayFor(info, "fontFaces");
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(member(faces, 0, "fontName"), Value("Helvetica"));
    EXPECT_EQ(member(faces, 0, "embedded"), Value(false));
    EXPECT_EQ(member(faces, 0, "installed"), Value(false));
    EXPECT_EQ(memberOf(info, "missingFonts"), Value(1));
    EXPECT_EQ(jsonFromValue(memberOf(info, "pageCount")), "1");
    Dictionary drawn = infoOf(document, illustratorType, VistrelDocumentInfoPicture);
    EXPECT_EQ(member(arrayFor(drawn, "fonts"), 0, "fontName"), Value("Helvetica"));

    int status = -1;
    std::string text = vistrelOutput("info --preflight '" + document + "'", status);
    EXPECT_NE(text.find("Missing fonts: 1 of 1 face not installed\n  not installed: Helvetica"), std::string::npos) << text;
    EXPECT_NE(text.find("Pages: 1\n"), std::string::npos) << text;
    std::string facts = vistrelOutput("info '" + document + "'", status);
    EXPECT_NE(facts.find("Pages: - (count needs --picture)\n"), std::string::npos) << facts;

    // The page lists them too, from the run that draws its picture.
    std::string out = job.at("pages");
    std::string said = vistrelOutput("preview -o '" + out + "' '" + document + "'", status);
    ASSERT_EQ(status, 0) << said;
    std::ifstream pageFile(out + "/flyer.ai.qlpreview/Preview.html");
    std::string page((std::istreambuf_iterator<char>(pageFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find("fontFaces = { total: 1, missing: ['Helvetica'] };"), std::string::npos) << said;
    EXPECT_NE(page.find("knownLists = { sectionFonts: true "), std::string::npos);
}
