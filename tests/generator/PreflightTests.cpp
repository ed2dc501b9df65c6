// Preflight: linked files found where the job folder keeps them, fonts checked against this
// machine, on the page and in `vistrel info --preflight`.
#include "DocumentInfo.h"
#include "GeneratePreviewForURL.h"
#include "VistrelUtilities.h"
#include "generator/MetadataTestSupport.h"
#include "support/InstalledFont.h"

#include "platform/core/Bundle.h"
#include "platform/core/Json.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    EXPECT_NE(text.find("Missing fonts: 1\n  not installed: VistrelMadeUp-Regular\n"), std::string::npos) << text;
    // Only what is found nowhere is listed as missing; where a link was found shows beside it.
    EXPECT_NE(text.find("Missing links: 1\n  missing: /Users/studio/Jobs/Spring Campaign/Links/missing.tif\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  (/Users/studio/Jobs/Spring Campaign/Links/hero-photo.psd, found at " + linked + ")\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("found at", text.find("Missing links")), std::string::npos) << text;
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
