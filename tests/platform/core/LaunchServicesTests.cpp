// Document kinds: compiled MIME databases, uncompiled packages, built-in names and first bytes.
#include "generator/FileInfoTestSupport.h"
#include "support/Corpus.h"

#include "platform/core/LaunchServices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace vs;
using namespace fileinfo_test;

namespace {

// Gives a file the same access and modification time in seconds since 1970, so a test can make a
// package older or newer than the compiled database by its stamp alone.
void setModificationTime(std::string const& path, std::time_t seconds)
{
    struct utimbuf times {
        seconds, seconds
    };
    ::utime(path.c_str(), &times);
}

}

// The folder holds only mime/packages with the built package in it and no compiled globs files, so
// every answer below has to come from parsing that XML package directly.
TEST(DocumentKind, OurPackageIsReadWhereTheDatabaseWasNeverCompiled)
{
    TemporaryFolder folder;
    // VISTREL_BUILD_DIR is set by the build; the package is copied as the build wrote it, so the
    // test follows any change to the generated XML.
    writeFile(folder / "mime/packages/vistrel-mime.xml",
        readFile(std::string(VISTREL_BUILD_DIR) + "/data/vistrel-mime.xml"));
    MimeDatabase const database({ folder / "mime" });
    struct {
        char const* name;
        char const* mimeType;
        char const* comment;
    } const cases[] = {
        { "Brochure.indd", "application/x-indesign", "Adobe InDesign document" },
        { "TEMPLATE.INDT", "application/x-indesign", "Adobe InDesign document" },
        { "Story.inx", "application/x-indesign-interchange", "Adobe InDesign interchange document" },
        { "Logo.fh11", "application/x-freehand", "Macromedia FreeHand document" },
    };
    // Each row is checked both ways: the name maps to its type, and the type maps back to its
    // comment. The upper-case TEMPLATE.INDT row expects a match, so these globs are matched
    // without regard to case.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(database.mimeTypeForName(c.name), c.mimeType);
        EXPECT_EQ(database.commentForMimeType(c.mimeType), c.comment);
    }
    EXPECT_EQ(database.genericIconForMimeType("application/x-indesign"), "x-office-document");
    // A name the package gives no glob for yields nullopt here rather than a fallback type; the
    // fallback to application/octet-stream belongs to mimeTypeForPath.
    EXPECT_EQ(database.mimeTypeForName("notes.txt"), std::nullopt);
}

TEST(DocumentKind, PackageGlobsWeightsCaseAndCommentsAreRead)
{
    TemporaryFolder folder;
    // The package mixes forms a reader must cope with: a type hidden inside an XML comment, a
    // comment with xml:lang beside one without, an escaped ampersand, single-quoted attributes and
    // attributes in either order.
    writeFile(folder / "mime/packages/test.xml", R"(<?xml version="1.0"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <!-- <mime-type type="application/x-commented-out"><glob pattern="*.ai"/></mime-type> -->
  <mime-type type="application/x-studio">
    <comment xml:lang="de">Studiodokument</comment>
    <comment>R&amp;D studio document</comment>
    <glob pattern="*.studio"/>
  </mime-type>
  <mime-type type="application/x-studio-upper">
    <glob pattern="*.STUDIO" case-sensitive="true" weight="60"/>
  </mime-type>
  <mime-type type='application/x-studio-backup'>
    <comment>Studio backup</comment>
    <glob weight="80" pattern="*.studio.bak"/>
    <glob pattern="*.bak"/>
  </mime-type>
</mime-info>
)");
    MimeDatabase const database({ folder / "mime" });
    // "a.Studio" differs in case from *.studio yet matches it, since that glob carries no
    // case-sensitive mark.
    EXPECT_EQ(database.mimeTypeForName("a.Studio"), "application/x-studio");
    // "a.STUDIO" matches both studio globs; the expected answer is the case-sensitive one with
    // weight 60.
    EXPECT_EQ(database.mimeTypeForName("a.STUDIO"), "application/x-studio-upper");
    // "a.studio.bak" matches both *.studio.bak with weight 80 and *.bak; the heavier, longer
    // pattern is expected to win.
    EXPECT_EQ(database.mimeTypeForName("a.studio.bak"), "application/x-studio-backup");
    EXPECT_EQ(database.mimeTypeForName("a.ai"), std::nullopt);
    // The comment without xml:lang is the one given, with &amp; decoded to a plain ampersand.
    EXPECT_EQ(database.commentForMimeType("application/x-studio"), "R&D studio document");
    EXPECT_EQ(database.commentForMimeType("application/x-studio-backup"), "Studio backup");
    // The commented-out type has no comment either, so the whole commented block is skipped, not
    // only its glob.
    EXPECT_EQ(database.commentForMimeType("application/x-commented-out"), std::nullopt);
}

TEST(DocumentKind, PackagesOlderThanTheCompiledDatabaseAreLeftToIt)
{
    TemporaryFolder folder;
    // globs2 lines have the form weight:type:pattern, and a line starting with # is skipped.
    writeFile(folder / "mime/globs2", "# comment\n50:text/x-compiled:*.cmp\n");
    writeFile(folder / "mime/text/x-compiled.xml",
        "<mime-type type=\"text/x-compiled\"><comment>Compiled text</comment></mime-type>");
    writeFile(folder / "mime/packages/late.xml",
        "<mime-info><mime-type type=\"text/x-late\"><comment>Late</comment><glob "
        "pattern=\"*.late\"/></mime-type></mime-info>");
    setModificationTime(folder / "mime/globs2", 2000000000);

    // The package is dated 1000000000, before globs2 at 2000000000, so its *.late glob is left
    // unread even though the file lists it.
    setModificationTime(folder / "mime/packages/late.xml", 1000000000);
    MimeDatabase const compiled({ folder / "mime" });
    EXPECT_EQ(compiled.mimeTypeForName("x.cmp"), "text/x-compiled");
    EXPECT_EQ(compiled.commentForMimeType("text/x-compiled"), "Compiled text");
    EXPECT_EQ(compiled.mimeTypeForName("x.late"), std::nullopt);

    // One second after globs2 the package counts as newer; a new database is built so the folder
    // is read again.
    setModificationTime(folder / "mime/packages/late.xml", 2000000001);
    MimeDatabase const newer({ folder / "mime" });
    EXPECT_EQ(newer.mimeTypeForName("x.late"), "text/x-late");
    EXPECT_EQ(newer.commentForMimeType("text/x-late"), "Late");
}

TEST(DocumentKind, ServedTypesHaveKindsWithoutAnyDatabase)
{
    TemporaryFolder folder;
    // The folder named does not exist, so every answer below comes from the built-in names.
    MimeDatabase const empty({ folder / "no-mime-here" });
    struct {
        char const* name;
        char const* kind;
    } const cases[] = {
        { "Poster.AI", "Adobe Illustrator document" },
        { "Art.eps", "EPS image" },
        { "Layout.indd", "Adobe InDesign document" },
        { "Story.inx", "Adobe InDesign interchange document" },
        { "Logo.fh11", "Macromedia FreeHand document" },
        { "notes.txt", "Document" },
    };
    // Each file gets one byte so that it exists; a missing path gives nullopt, as the last check
    // shows.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / c.name, "x");
        EXPECT_EQ(LSCopyKindStringForPath(folder / c.name, empty), c.kind);
    }
    // A name the built-in table lacks gives application/octet-stream here, and the kind "Document"
    // above.
    EXPECT_EQ(mimeTypeForPath(folder / "Layout.indd", empty), "application/x-indesign");
    EXPECT_EQ(mimeTypeForPath(folder / "notes.txt", empty), "application/octet-stream");
    EXPECT_EQ(genericIconForMimeType("application/x-indesign", empty), "x-office-document");
    // A folder is "Folder"; a missing file gives nullopt even when its extension is a known one.
    EXPECT_EQ(LSCopyKindStringForPath(folder.path(), empty), "Folder");
    EXPECT_EQ(LSCopyKindStringForPath(folder / "missing.ai", empty), std::nullopt);
}

TEST(DocumentKind, FilesWithoutAKnownNameAreKnownByTheirFirstBytes)
{
    TemporaryFolder folder;
    MimeDatabase const empty({ folder / "no-mime-here" });
    // Sixteen escaped bytes and the eight letters of DOCUMENT make the 24 given as the length.
    std::string const inDesign("\x06\x06\xed\xf5\xd8\x1d\x46\xe5\xbd\x31\xef\xe7\xfe\x74\xb7\x1d"
                               "DOCUMENT",
        24);
    // Heads that hold zero bytes are built with an explicit length, since a C string would end at
    // the first zero.
    struct {
        char const* name;
        std::string head;
        char const* kind;
    } const cases[] = {
        { "layout", inDesign, "Adobe InDesign document" },
        { "art", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n", "EPS image" },
        { "dos-art", std::string("\xc5\xd0\xd3\xc6\x20\x00\x00\x00", 8), "EPS image" },
        { "story", "<?xml version=\"1.0\"?>\n<?aid style=\"33\" type=\"document\"?>\n<docu/>",
            "Adobe InDesign interchange document" },
        { "short", std::string("\x06\x06\xed", 3), "Document" },
        { "empty", "", "Document" },
    };
    // The files have no extension, so only their contents decide; "short" holds just the first
    // three bytes of the InDesign head and must not match it.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / c.name, c.head);
        EXPECT_EQ(LSCopyKindStringForPath(folder / c.name, empty), c.kind);
    }
    // A PostScript head without the EPSF part gives application/postscript, not the EPS type.
    EXPECT_EQ(mimeTypeForContents("%!PS-Adobe-3.0\n"), "application/postscript");
    EXPECT_EQ(mimeTypeForContents("%PDF-1.4\n"), "application/pdf");
}

// Uses the machine's own /usr/share/mime and real documents from the corpus; the expected kinds
// are the same ones the built-in names give without any database.
TEST(DocumentKind, RealDocumentsWithTheSystemDatabase)
{
    MimeDatabase const system({ "/usr/share/mime" });
    EXPECT_EQ(LSCopyKindStringForPath(test::corpusPath("ai/BlueSquare.ai"), system), "Adobe Illustrator document");
    EXPECT_EQ(LSCopyKindStringForPath(test::corpusPath("indd/testINDD.indd"), system), "Adobe InDesign document");
    EXPECT_EQ(LSCopyKindStringForPath(test::corpusPath("inx/XMP.inx"), system), "Adobe InDesign interchange document");
}
