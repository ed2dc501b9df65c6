// The vistrel host: content types, preview folders, and the command end to end.
#include "ContentTypes.h"
#include "PreviewWriter.h"

#include "platform/core/QuickLook.h"
#include "platform/graphics/Image.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

using namespace host;

TEST(ContentTypes, ExtensionsNameTypesWhateverTheirCase)
{
    struct Case {
        char const* extension;
        char const* type;
    } const cases[] = {
        { "ai", "com.adobe.illustrator.ai-image" }, { "AI", "com.adobe.illustrator.ai-image" },
        { "eps", "com.adobe.encapsulated-postscript" }, { "EPSF", "com.adobe.encapsulated-postscript" },
        { "epsi", "com.adobe.encapsulated-postscript" }, { "indd", "com.adobe.indesign.indd-document" },
        { "Indt", "com.adobe.indesign.indd-document" }, { "inx", "com.adobe.indesign.inx-interchange" },
        { "fh11", "com.macromedia.freehand.fh11-image" }, { "pdf", nullptr }, { "", nullptr }, { "aii", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.extension);
        auto type = contentTypeForExtension(c.extension);
        if (c.type)
            EXPECT_EQ(type, std::optional<std::string>(c.type));
        else
            EXPECT_FALSE(type);
    }
}

TEST(ContentTypes, FirstBytesNameTypesWhenTheExtensionSaysNothing)
{
    struct Case {
        char const* name;
        std::string head;
        char const* type;
    } const cases[] = {
        { "EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n", "com.adobe.encapsulated-postscript" },
        { "plain PostScript", "%!PS-Adobe-3.0\n%%Pages: 1\n", nullptr },
        { "DOS EPS", std::string("\xC5\xD0\xD3\xC6\x20\x00\x00\x00", 8), "com.adobe.encapsulated-postscript" },
        { "InDesign", std::string("\x06\x06\xED\xF5\xD8\x1D\x46\xE5\xBD\x31\xEF\xE7\xFE\x74\xB7\x1D" "DOCUMENT", 24), "com.adobe.indesign.indd-document" },
        { "Illustrator PDF", "%PDF-1.5\n1 0 obj << /Creator (Adobe Illustrator 24.1) >>", "com.adobe.illustrator.ai-image" },
        { "plain PDF", "%PDF-1.5\n1 0 obj << /Creator (Writer) >>", nullptr },
        { "nothing", "", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = contentTypeForContents(c.head);
        if (c.type)
            EXPECT_EQ(type, std::optional<std::string>(c.type));
        else
            EXPECT_FALSE(type);
    }
    EXPECT_EQ(contentTypeForFile(test::corpusPath("ai/fixture-adobe-illustrator.pdf")), "com.adobe.illustrator.ai-image");
    EXPECT_EQ(contentTypeForFile(test::corpusPath("eps/tiger.eps")), "com.adobe.encapsulated-postscript");
}

TEST(PreviewFolder, AttachmentReferencesBecomeFileNames)
{
    vs::Dictionary attachments;
    attachments["Icon.tiff"] = vs::Value(vs::Dictionary {});
    attachments["vs_colorIcon0.tiff"] = vs::Value(vs::Dictionary {});
    attachments["../escape.tiff"] = vs::Value(vs::Dictionary {});
    std::string page = "<img src=\"cid:Icon.tiff\"><img src=\"cid:vs_colorIcon0.tiff\"><img src=\"cid:Icon.tiff\">"
                       "<img src=\"cid:../escape.tiff\"><img src=\"cid:Unknown.tiff\">";
    EXPECT_EQ(pageWithFileReferences(page, attachments),
        "<img src=\"Icon.tiff.png\"><img src=\"vs_colorIcon0.tiff.png\"><img src=\"Icon.tiff.png\">"
        "<img src=\"cid:../escape.tiff\"><img src=\"cid:Unknown.tiff\">");
}

TEST(PreviewFolder, APictureForA2xScreenIsShownAtItsSizeInPoints)
{
    auto image = vs::Image::withSize({ 4, 2 });
    auto record = [&](double scale) {
        auto tiff = image->tiffRepresentation(scale);
        vs::Dictionary fields;
        fields[vs::kQLPreviewPropertyAttachmentDataKey] = vs::Value(vs::Data(tiff->begin(), tiff->end()));
        return vs::Value(fields);
    };
    vs::Dictionary attachments;
    attachments["Preview.tiff"] = record(2);
    attachments["Icon.tiff"] = record(1);
    std::string page = "<img src=\"cid:Preview.tiff\" alt=\"\"><img src=\"cid:Icon.tiff\"><a href=\"cid:Preview.tiff\">";
    EXPECT_EQ(pageWithFileReferences(page, attachments),
        "<img src=\"Preview.tiff.png\" srcset=\"Preview.tiff.png 2x\" alt=\"\"><img src=\"Icon.tiff.png\">"
        "<a href=\"Preview.tiff.png\">");
}

namespace {

struct RunResult {
    int status;
    std::string output;
};

RunResult runVistrel(std::string const& arguments, test::TemporaryHome const& home)
{
    auto outputFile = home.path() / "output.txt";
    std::string command = "'" + std::string(VISTREL_BUILD_DIR) + "/vistrel' " + arguments + " > '" + outputFile.string() + "' 2>&1";
    int raw = std::system(command.c_str());
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readFile(outputFile) };
}

}

TEST(VistrelCommand, PreviewWritesAFolderPerDocumentAndReportsBadOnesOnOneLine)
{
    test::TemporaryHome home;
    auto out = home.path() / "out";
    std::string sample = std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai";
    auto result = runVistrel("preview -o '" + out.string() + "' '" + sample + "' /nonexistent.ai '" + test::corpusPath("pict/VENUS.PCT") + "'", home);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("vistrel: /nonexistent.ai: No such file or directory\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("VENUS.PCT: not a document type"), std::string::npos) << result.output;
    auto folder = out / "Poster.ai.qlpreview";
    EXPECT_TRUE(std::filesystem::exists(folder / "Preview.html"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Icon.tiff"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Icon.tiff.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "spacer.png"));
    std::string page = test::readFile(folder / "Preview.html");
    EXPECT_EQ(page.find("cid:Icon.tiff"), std::string::npos);
    EXPECT_NE(page.find("Icon.tiff.png"), std::string::npos);
}

TEST(VistrelCommand, UsageErrorsExitWithTwo)
{
    test::TemporaryHome home;
    for (char const* arguments : { "", "frobnicate", "preview", "preview -o", "preview --screen 12 x.ai", "preview --bogus x.ai" }) {
        SCOPED_TRACE(arguments);
        auto result = runVistrel(arguments, home);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.output.find("vistrel"), std::string::npos);
    }
}
