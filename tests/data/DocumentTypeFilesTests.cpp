// The files the build writes from the table of document types: the MIME package, as shared-mime-info
// compiles it and as our MIME database then reads it; the .thumbnailer entry; the bundle's document
// types; and the writer's refusal of a template it cannot fill.
#include "support/TestEnvironment.h"
#include "support/TestSupport.h"

#include "platform/core/DocumentTypes.h"
#include "platform/core/LaunchServices.h"
#include "platform/core/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace vs;

namespace {

using test::shellQuoted;

std::string const buildFolder = VISTREL_BUILD_DIR;

int run(std::string const& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}

// Installed under a prefix as `vistrel install` does it, compiled by update-mime-database, and read
// by the MIME database the kinds and icons come from: only that prefix's database, so every name
// must come from our package.
TEST(DocumentTypeFiles, TheMIMEPackageInstalledUnderAPrefixNamesEveryExtension)
{
    test::TemporaryFolder folder;
    std::string prefix = folder.file("prefix");
    ASSERT_EQ(run(shellQuoted(buildFolder + "/vistrel") + " install --prefix " + shellQuoted(prefix) + " >/dev/null 2>&1"), 0);
    std::string mime = prefix + "/share/mime";
    ASSERT_TRUE(fs::exists(mime + "/globs2")) << "update-mime-database did not compile the package";

    // shared-mime-info takes it without a complaint (told the folder is on its search path).
    std::string said = folder.file("said");
    EXPECT_EQ(run("XDG_DATA_DIRS=" + shellQuoted(prefix + "/share") + " update-mime-database " + shellQuoted(mime) + " >"
                  + shellQuoted(said) + " 2>&1"),
        0);
    EXPECT_EQ(test::readFile(said), "");

    MimeDatabase const ours({ mime });
    struct {
        char const* name;
        char const* mimeType;
    } const cases[] = {
        { "Poster.ai", "application/illustrator" },
        { "Art.EPS", "image/x-eps" },
        { "Brochure.indd", "application/x-indesign" },
        { "Story.inx", "application/x-indesign-interchange" },
        { "Logo.fh11", "application/x-freehand" },
        { "Template.ait", "application/illustrator" },
        { "Layout.INDT", "application/x-indesign" },
        { "Art.epsf", "image/x-eps" },
        { "Art.epsi", "image/x-eps" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ours.mimeTypeForName(c.name), c.mimeType);
    }
    for (auto const& type : documentTypes()) {
        for (auto extension : type.extensions)
            EXPECT_EQ(ours.mimeTypeForName("name." + std::string(extension)), std::string(type.mimeType)) << extension;
    }
    // The types the shared MIME database lacks are described and given icons; an alias is known.
    EXPECT_EQ(ours.commentForMimeType("application/x-indesign"), "Adobe InDesign document");
    EXPECT_EQ(ours.commentForMimeType("application/x-indesign-interchange"), "Adobe InDesign interchange document");
    EXPECT_EQ(ours.genericIconForMimeType("application/x-freehand"), "image-x-generic");
    EXPECT_NE(test::readFile(mime + "/aliases").find("image/x-freehand application/x-freehand"), std::string::npos);
    EXPECT_NE(test::readFile(mime + "/subclasses").find("application/x-indesign-interchange application/xml"), std::string::npos);
    // The InDesign identifier is magic the desktop sniffs by.
    EXPECT_NE(test::readFile(mime + "/magic").find(std::string("\x06\x06\xED\xF5\xD8\x1D\x46\xE5\xBD\x31\xEF\xE7\xFE\x74\xB7\x1D", 16)),
        std::string::npos);
    // A type the shared MIME database has keeps its own description: ours adds only extensions.
    EXPECT_EQ(ours.commentForMimeType("application/illustrator"), std::nullopt);
    MimeDatabase const withSystem({ mime, "/usr/share/mime" });
    EXPECT_EQ(withSystem.commentForMimeType("application/illustrator"), "Adobe Illustrator document");
    EXPECT_EQ(withSystem.genericIconForMimeType("application/illustrator"), "image-x-generic");
}

TEST(DocumentTypeFiles, TheDesktopEntriesListEveryTypeWithItsAliasesAndLeaveTheirFolderToInstall)
{
    std::string const everyType = "\nMimeType=application/illustrator;application/vnd.adobe.illustrator;image/x-eps;image/eps;"
                                  "application/eps;application/x-eps;application/x-indesign;application/x-indesign-interchange;"
                                  "application/x-freehand;image/x-freehand;\n";
    std::string entry = test::readFile(buildFolder + "/data/vistrel.thumbnailer");
    EXPECT_NE(entry.find(everyType), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=@BINDIR@/vistrel thumbnail -s %s %i %o\n"), std::string::npos) << entry;
    // tumbler's own plug-ins have priorities up to 3: ours must be above them, in tumbler's group.
    auto settings = entry.find("\n[X-Tumbler Settings]\n");
    ASSERT_NE(settings, std::string::npos) << entry;
    auto priority = entry.find("\nPriority=", settings);
    ASSERT_NE(priority, std::string::npos) << entry;
    EXPECT_GT(std::stoi(entry.substr(priority + 10)), 3);

    std::string open = test::readFile(buildFolder + "/data/vistrel-preview.desktop");
    EXPECT_NE(open.find(everyType), std::string::npos) << open;
    EXPECT_NE(open.find("\nName=Vistrel Preview\n"), std::string::npos) << open;
    EXPECT_NE(open.find("\nExec=@BINDIR@/vistrel open %F\n"), std::string::npos) << open;
}

// Both entries as installed must be what the desktop's own checker accepts.
TEST(DocumentTypeFiles, TheInstalledDesktopEntryIsValid)
{
    test::TemporaryFolder folder;
    std::string text = test::readFile(buildFolder + "/data/vistrel-preview.desktop");
    for (std::size_t at; (at = text.find("@BINDIR@")) != std::string::npos;)
        text.replace(at, 8, "/usr/bin");
    std::string path = folder.file("vistrel-preview.desktop");
    test::writeFile(path, text);
    std::string said = folder.file("said");
    EXPECT_EQ(std::system(("desktop-file-validate " + path + " >" + said + " 2>&1").c_str()), 0) << test::readFile(said);
    EXPECT_EQ(test::readFile(said), "");
}

TEST(DocumentTypeFiles, TheBundleServesEveryIdentifierOfTheTable)
{
    auto info = propertyListFromFile(test::builtBundlePath() + "/Contents/Info.plist");
    ASSERT_TRUE(info && info->dictionary());
    auto const* version = find(*info->dictionary(), "CFBundleShortVersionString");
    ASSERT_TRUE(version && version->string());
    EXPECT_EQ(*version->string(), VISTREL_VERSION);
    auto const* documentTypes = find(*info->dictionary(), "CFBundleDocumentTypes");
    ASSERT_TRUE(documentTypes && documentTypes->array() && documentTypes->array()->size() == 1);
    auto const* served = documentTypes->array()->front().dictionary();
    ASSERT_TRUE(served);
    auto const* identifiers = find(*served, "LSItemContentTypes");
    ASSERT_TRUE(identifiers && identifiers->array());
    std::vector<std::string> listed;
    for (auto const& identifier : *identifiers->array())
        listed.push_back(identifier.string() ? *identifier.string() : "(not a string)");
    std::vector<std::string> const expected { "com.adobe.illustrator.ai-image", "com.adobe.encapsulated-postscript",
        "com.adobe.indesign.indd-document", "dyn.ah62d4rv4gk8yw5wequ", "dyn.ah62d4rv4ge80w5xequ", "dyn.ah62d4rv4ge8xa",
        "com.adobe.indesign.inx-interchange", "com.macromedia.freehand.fh11-image" };
    EXPECT_EQ(listed, expected);
}

TEST(DocumentTypeFiles, ATemplateWithAPlaceholderNobodyFillsIsRefused)
{
    test::TemporaryFolder folder;
    std::string writer = shellQuoted(buildFolder + "/tools/vistrel-type-files");
    test::writeFile(folder.file("good.in"), "a@B@c e-mail@example.com@ MimeType=@MIME_TYPES@\n[@MIME_TYPES_JSON@]\n");
    ASSERT_EQ(run(writer + " fill " + shellQuoted(folder.file("good.in")) + " " + shellQuoted(folder.file("good")) + " B=b 2>/dev/null"), 0);
    EXPECT_EQ(test::readFile(folder.file("good")),
        "abc e-mail@example.com@ MimeType=application/illustrator;application/vnd.adobe.illustrator;image/x-eps;image/eps;"
        "application/eps;application/x-eps;application/x-indesign;application/x-indesign-interchange;application/x-freehand;"
        "image/x-freehand;\n"
        "[\"application/illustrator\", \"application/vnd.adobe.illustrator\", \"image/x-eps\", \"image/eps\", \"application/eps\", "
        "\"application/x-eps\", \"application/x-indesign\", \"application/x-indesign-interchange\", \"application/x-freehand\", "
        "\"image/x-freehand\"]\n");

    test::writeFile(folder.file("typo.in"), "<string>@PROJECT_VERSON@</string>\n");
    EXPECT_NE(run(writer + " fill " + shellQuoted(folder.file("typo.in")) + " " + shellQuoted(folder.file("typo")) + " PROJECT_VERSION=1 2>/dev/null"), 0);
    EXPECT_FALSE(fs::exists(folder.file("typo")));
}
