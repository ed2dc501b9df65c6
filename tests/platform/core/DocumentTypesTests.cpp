// The table of document types: rows that cannot shadow each other, lookups by extension, identifier
// and MIME name, first-byte signatures, and the PDF and DOS EPS headers.
#include "support/Corpus.h"
#include "support/TestSupport.h"

#include "platform/core/DocumentTypes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>

using namespace vs;

namespace {

// Turns a missing row into nullopt, so EXPECT_EQ compares families and prints both sides when they
// differ.
std::optional<DocumentFamily> familyOf(DocumentType const* type)
{
    return type ? std::optional(type->family) : std::nullopt;
}

}

// A name two rows share would answer for the first row only: the second would never be reached.
TEST(DocumentTypes, EveryRowIsWholeAndNoNameBelongsToTwoRows)
{
    // One set per kind of name. insert().second is false when the name is already there, which
    // marks a duplicate.
    std::set<std::string> extensions, identifiers, mimeNames;
    for (auto const& type : documentTypes()) {
        SCOPED_TRACE(std::string(type.mimeType));
        EXPECT_FALSE(type.extensions.empty());
        EXPECT_FALSE(type.contentTypes.empty());
        EXPECT_FALSE(type.description.empty());
        EXPECT_FALSE(type.genericIcon.empty());
        EXPECT_NE(type.mimeType.find('/'), std::string_view::npos);
        for (auto extension : type.extensions) {
            EXPECT_TRUE(extensions.insert(std::string(extension)).second) << extension << " is in two rows";
            // Extensions are stored lower case without a dot, so lookups such as "Eps" below must
            // fold the case of their input.
            EXPECT_EQ(extension.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string_view::npos)
                << extension << ": an extension is written in lower case, without its dot";
        }
        for (auto identifier : type.contentTypes)
            EXPECT_TRUE(identifiers.insert(std::string(identifier)).second) << identifier << " is in two rows";
        EXPECT_TRUE(mimeNames.insert(std::string(type.mimeType)).second) << type.mimeType << " is in two rows";
        // Aliases share a set with the main MIME names, so an alias cannot repeat another row's
        // main name.
        for (auto alias : type.mimeAliases)
            EXPECT_TRUE(mimeNames.insert(std::string(alias)).second) << alias << " is in two rows";
    }
}

// Lookups ignore case but nothing else: a leading dot, a trailing space or an empty string finds
// no row. "fh11" matches while "fh1" does not, so there is no prefix matching. Extensions of types
// outside the table, such as pdf and ps, answer nothing.
TEST(DocumentTypes, ExtensionsInAnyCaseNameTheirType)
{
    struct {
        char const* extension;
        std::optional<DocumentFamily> family;
    } const cases[] = {
        { "ai", DocumentFamily::Illustrator },
        { "AI", DocumentFamily::Illustrator },
        { "ait", DocumentFamily::Illustrator },
        { "AIT", DocumentFamily::Illustrator },
        { "indt", DocumentFamily::InDesign },
        { "epsf", DocumentFamily::EPS },
        { "EPSI", DocumentFamily::EPS },
        { "eps", DocumentFamily::EPS },
        { "Eps", DocumentFamily::EPS },
        { "indd", DocumentFamily::InDesign },
        { "inx", DocumentFamily::InDesignInterchange },
        { "fh11", DocumentFamily::FreeHand },
        { "pdf", std::nullopt },
        { "ps", std::nullopt },
        { "fh1", std::nullopt },
        { ".ai", std::nullopt },
        { "ai ", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(familyOf(documentTypeForExtension(c.extension)), c.family);
    }
}

// Identifiers differ by case ("COM.ADOBE…" finds nothing), and a trailing space breaks a match.
// MIME names fold case ("IMAGE/X-EPS"), but anything after a ";" is not stripped off.
TEST(DocumentTypes, IdentifiersAreComparedExactlyAndMIMENamesInAnyCase)
{
    struct {
        char const* identifier;
        std::optional<DocumentFamily> family;
    } const identifiers[] = {
        { "com.adobe.illustrator.ai-image", DocumentFamily::Illustrator },
        { "dyn.ah62d4rv4ge8xa", DocumentFamily::InDesign },
        { "com.adobe.indesign.inx-interchange", DocumentFamily::InDesignInterchange },
        { "COM.ADOBE.ILLUSTRATOR.AI-IMAGE", std::nullopt },
        { "dyn.AH62D4RV4GE8XA", std::nullopt },
        { "com.adobe.encapsulated-postscript ", std::nullopt },
        { "public.data", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : identifiers) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(familyOf(documentTypeForContentType(c.identifier)), c.family);
    }
    struct {
        char const* mimeType;
        std::optional<DocumentFamily> family;
    } const mimeTypes[] = {
        { "application/illustrator", DocumentFamily::Illustrator },
        { "application/vnd.adobe.illustrator", DocumentFamily::Illustrator },
        { "IMAGE/X-EPS", DocumentFamily::EPS },
        { "application/eps", DocumentFamily::EPS },
        { "image/x-freehand", DocumentFamily::FreeHand },
        { "application/x-indesign-interchange", DocumentFamily::InDesignInterchange },
        { "application/pdf", std::nullopt },
        { "application/postscript", std::nullopt },
        { "image/x-eps;", std::nullopt },
    };
    for (auto const& c : mimeTypes) {
        SCOPED_TRACE(c.mimeType);
        EXPECT_EQ(familyOf(documentTypeForMimeType(c.mimeType)), c.family);
    }
}

TEST(DocumentTypes, FirstBytesShowATypeOnlyWhenTheWholeSignatureIsThere)
{
    // The explicit length of 24 covers the 16 identifier bytes plus the 8 letters of "DOCUMENT".
    std::string const inDesign("\x06\x06\xED\xF5\xD8\x1D\x46\xE5\xBD\x31\xEF\xE7\xFE\x74\xB7\x1D"
                               "DOCUMENT",
        24);
    // documentSniffBytes spaces after the PDF header push "Adobe Illustrator" past the bytes
    // documentTypeForContents examines.
    std::string const padding(documentSniffBytes, ' ');
    struct {
        char const* name;
        std::string head;
        std::optional<DocumentFamily> family;
    } const cases[] = {
        { "EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n", DocumentFamily::EPS },
        { "EPS, CR line end", "%!PS-Adobe-3.1 EPSF-3.0\r%%Creator: x\r", DocumentFamily::EPS },
        { "PostScript saying EPSF on its second line", "%!PS-Adobe-3.0\n%%Title: EPSF\n", std::nullopt },
        { "PostScript", "%!PS-Adobe-3.0\n%%Pages: 1\n", std::nullopt },
        { "DOS EPS signature alone", std::string("\xC5\xD0\xD3\xC6", 4), DocumentFamily::EPS },
        { "three bytes of the DOS EPS signature", std::string("\xC5\xD0\xD3", 3), std::nullopt },
        { "InDesign", inDesign, DocumentFamily::InDesign },
        { "InDesign's identifier cut short", inDesign.substr(0, 15), std::nullopt },
        { "Illustrator PDF", "%PDF-1.5\n1 0 obj << /Creator (Adobe Illustrator 24.1) >>", DocumentFamily::Illustrator },
        { "Illustrator's private data", "%PDF-1.4\n%AIPDFPrivateData1\n", DocumentFamily::Illustrator },
        { "PDF", "%PDF-1.5\n1 0 obj << /Creator (Writer) >>", std::nullopt },
        { "Illustrator's mark beyond what is looked at", "%PDF-1.4\n" + padding + "Adobe Illustrator", std::nullopt },
        { "PDF header not at the start", " %PDF-1.5 Adobe Illustrator", std::nullopt },
        { "interchange", "<?xml version=\"1.0\"?>\n<?aid style=\"33\" type=\"document\"?>\n<docu/>",
            DocumentFamily::InDesignInterchange },
        { "XML", "<?xml version=\"1.0\"?>\n<docu/>", std::nullopt },
        { "nothing", "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(familyOf(documentTypeForContents(c.head)), c.family);
    }
    struct {
        char const* document;
        DocumentFamily family;
    } const documents[] = {
        { "ai/fixture-adobe-illustrator.pdf", DocumentFamily::Illustrator },
        { "eps/BlueSquare.eps", DocumentFamily::EPS },
        { "eps/tiger.eps", DocumentFamily::EPS },
        { "eps/illuCS6_preview.eps", DocumentFamily::EPS },
        { "indd/BlueSquare.indd", DocumentFamily::InDesign },
        { "inx/XMP.inx", DocumentFamily::InDesignInterchange },
    };
    for (auto const& c : documents) {
        SCOPED_TRACE(c.document);
        // Only the first documentSniffBytes of each file are read and passed in.
        auto head = FileHandle::forReadingAtPath(test::corpusPath(c.document)).readDataOfLength(documentSniffBytes);
        EXPECT_EQ(familyOf(documentTypeForContents(head)), c.family);
    }
    // Even given the whole file, the AppleSingle-wrapped PDF is recognised as no type.
    EXPECT_EQ(documentTypeForContents(test::readFile(test::corpusPath("macfork/testAppleSingleFile.pdf"))), nullptr);
}

// The five bytes "%PDF-" must lie within the first 1024 bytes. At offset 1019 they end at byte
// 1024 and count; at 1020 they would end at byte 1025, so there is no header.
TEST(DocumentTypes, PDFHeaderWithinTheFirstKilobyte)
{
    struct {
        char const* name;
        std::string head;
        std::optional<std::size_t> offset;
    } const cases[] = {
        { "at the start", "%PDF-1.7\n", 0 },
        { "after a preamble", "junk\r\n%PDF-1.4\n", 6 },
        { "ending at byte 1024", std::string(1019, ' ') + "%PDF-1.4", 1019 },
        { "crossing byte 1024", std::string(1020, ' ') + "%PDF-1.4", std::nullopt },
        { "without its dash", "%PDF1.4", std::nullopt },
        { "short", "%PD", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pdfHeaderOffset(c.head), c.offset);
        // startsWithPDFHeader is true exactly when the header's offset is 0.
        EXPECT_EQ(startsWithPDFHeader(c.head), c.offset == 0u);
    }
    // PostScript starts with "%!" or with the four-byte DOS EPS signature. A lone "%" is too short
    // to be either.
    EXPECT_TRUE(startsWithPostScript("%!PS"));
    EXPECT_TRUE(startsWithPostScript(std::string("\xC5\xD0\xD3\xC6", 4)));
    EXPECT_FALSE(startsWithPostScript("%PDF-1.4"));
    EXPECT_FALSE(startsWithPostScript("%"));
}

// Offsets and lengths are 32-bit little-endian and the checksum is 16-bit. A TIFF length with its
// top byte 0x84 checks that values above 2^31 are read unsigned.
TEST(DocumentTypes, DOSEPSHeaderFieldsAreLittleEndian)
{
    std::string const header("\xC5\xD0\xD3\xC6" // off:0  signature
                             "\x20\x00\x00\x00" // off:4  PostScript offset 32
                             "\x10\x27\x00\x00" // off:8  PostScript length 10000
                             "\x00\x00\x00\x00" // off:12 no metafile
                             "\x00\x00\x00\x00" // off:16
                             "\x30\x27\x00\x00" // off:20 TIFF offset 10032
                             "\x01\x02\x03\x84" // off:24 TIFF length 0x84030201
                             "\xFF\xFF", //         off:28 checksum
        30);
    auto read = readDOSEPSHeader(header);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->postScriptOffset, 32u);
    EXPECT_EQ(read->postScriptLength, 10000u);
    EXPECT_EQ(read->metafileOffset, 0u);
    EXPECT_EQ(read->metafileLength, 0u);
    EXPECT_EQ(read->tiffOffset, 10032u);
    EXPECT_EQ(read->tiffLength, 0x84030201u);
    EXPECT_EQ(read->checksum, 0xFFFFu);

    // A DOS EPS header is 30 bytes, and 29 are rejected outright.
    EXPECT_FALSE(readDOSEPSHeader(header.substr(0, 29))); // one byte short
    EXPECT_FALSE(readDOSEPSHeader("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n"));
    std::string wrongSignature = header;
    // Changing only the signature's last byte is enough to reject the header.
    wrongSignature[3] = '\xC7';
    EXPECT_FALSE(readDOSEPSHeader(wrongSignature));

    // A real one whose TIFF preview comes before its PostScript.
    auto photoshop = readDOSEPSHeader(test::readFile(test::corpusPath("eps/eps-flat_photoshop-e9-win-doseps.eps")).substr(0, 30));
    ASSERT_TRUE(photoshop);
    EXPECT_EQ(photoshop->tiffOffset, 30u);
    EXPECT_EQ(photoshop->postScriptOffset, 23812u);
}
