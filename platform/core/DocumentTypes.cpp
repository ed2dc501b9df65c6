// The document types the system reads: one row each. A new type, or a new extension of one, is a
// change here (and a test); everything else that knows types reads this table or is written from it.
#include "platform/core/DocumentTypes.h"

#include <algorithm>

namespace vs {

namespace {

using Within = DocumentSignature::Within;

// Lookups scan the rows in this order and return the first that matches, so if two rows ever
// claimed the same extension, identifier, MIME name or first bytes, the earlier row would win.
constexpr DocumentType table[] = {
    {
        .family = DocumentFamily::Illustrator,
        .extensions = { "ai", "ait" },
        .contentTypes = { "com.adobe.illustrator.ai-image" },
        .mimeType = "application/illustrator",
        .mimeAliases = { "application/vnd.adobe.illustrator" },
        .description = "Adobe Illustrator document",
        .genericIcon = "image-x-generic",
        .mimeParent = {},
        .inSharedMimeInfo = true,
        // Illustrator's PDF-based documents name their creator and carry its private data.
        .signatures = { { pdfHeader, { "Adobe Illustrator", "AIPrivateData", "AIPDFPrivateData", "illustrator" }, Within::Head } },
    },
    {
        .family = DocumentFamily::EPS,
        .extensions = { "eps", "epsf", "epsi" },
        .contentTypes = { "com.adobe.encapsulated-postscript" },
        .mimeType = "image/x-eps",
        .mimeAliases = { "image/eps", "application/eps", "application/x-eps" },
        .description = "EPS image",
        .genericIcon = "image-x-generic",
        .mimeParent = "application/postscript",
        .inSharedMimeInfo = true,
        // The header comment of an encapsulated PostScript file says so ("%!PS-Adobe-3.0 EPSF-3.0").
        .signatures = { { dosEPSSignature }, { "%!PS-Adobe-", { " EPSF" }, Within::FirstLine } },
    },
    {
        .family = DocumentFamily::InDesign,
        .extensions = { "indd", "indt" },
        .contentTypes = { "com.adobe.indesign.indd-document", "dyn.ah62d4rv4gk8yw5wequ", "dyn.ah62d4rv4ge80w5xequ",
            "dyn.ah62d4rv4ge8xa" },
        .mimeType = "application/x-indesign",
        .mimeAliases = {},
        .description = "Adobe InDesign document",
        .genericIcon = "x-office-document",
        .mimeParent = {},
        .inSharedMimeInfo = false,
        // The class identifier that opens every InDesign database file.
        .signatures = { { "\x06\x06\xED\xF5\xD8\x1D\x46\xE5\xBD\x31\xEF\xE7\xFE\x74\xB7\x1D" } },
    },
    {
        .family = DocumentFamily::InDesignInterchange,
        .extensions = { "inx" },
        .contentTypes = { "com.adobe.indesign.inx-interchange" },
        .mimeType = "application/x-indesign-interchange",
        .mimeAliases = {},
        .description = "Adobe InDesign interchange document",
        .genericIcon = "x-office-document",
        .mimeParent = "application/xml",
        .inSharedMimeInfo = false,
        // XML with InDesign's processing instruction.
        .signatures = { { "<?xml", { "<?aid " }, Within::Head } },
    },
    {
        .family = DocumentFamily::FreeHand,
        .extensions = { "fh11" },
        .contentTypes = { "com.macromedia.freehand.fh11-image" },
        .mimeType = "application/x-freehand",
        .mimeAliases = { "image/x-freehand" },
        .description = "Macromedia FreeHand document",
        .genericIcon = "image-x-generic",
        .mimeParent = {},
        .inSharedMimeInfo = false,
        .signatures = {},
    },
};

// Folds only A to Z, so any other byte, including UTF-8, must match exactly. Lengths are compared
// first, so "AI" equals "ai" but "ai " does not.
constexpr bool equalIgnoringASCIICase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// A signature without marks matches on its start alone. Example: for EPS's second signature,
// "%!PS-Adobe-3.0 EPSF-3.0\n..." starts with "%!PS-Adobe-", the first line is cut at the newline,
// and " EPSF" is found in it, so it matches.
bool matches(DocumentSignature const& signature, std::string_view head)
{
    if (!head.starts_with(signature.start))
        return false;
    if (signature.marks.empty())
        return true;
    std::string_view within = head;
    // With no line break in head, find_first_of gives npos and substr keeps the whole head, so the
    // search covers everything that was read.
    if (signature.within == Within::FirstLine)
        within = head.substr(0, head.find_first_of("\r\n"));
    return std::any_of(signature.marks.begin(), signature.marks.end(),
        [within](std::string_view mark) { return within.find(mark) != std::string_view::npos; });
}

// The caller must leave four readable bytes from at. Bytes are taken from the highest index down,
// each shifted in below the last, so bytes 01 02 03 04 give 0x04030201.
std::uint32_t littleEndian32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t index = 4; index-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

}

// The span views the static table, so it and every row pointer the lookups return stay valid for
// the life of the program.
std::span<DocumentType const> documentTypes() { return table; }

// The first row whose list holds the extension is returned. An extension with a leading dot never
// matches, since the listed ones have none.
DocumentType const* documentTypeForExtension(std::string_view extension)
{
    for (auto const& type : table) {
        for (auto known : type.extensions) {
            if (equalIgnoringASCIICase(extension, known))
                return &type;
        }
    }
    return nullptr;
}

// Compared byte for byte, so the identifier's case must match the row's.
DocumentType const* documentTypeForContentType(std::string_view identifier)
{
    for (auto const& type : table) {
        if (std::find(type.contentTypes.begin(), type.contentTypes.end(), identifier) != type.contentTypes.end())
            return &type;
    }
    return nullptr;
}

// Within each row the main MIME type is tried before its aliases, and rows are tried in table
// order.
DocumentType const* documentTypeForMimeType(std::string_view mimeType)
{
    for (auto const& type : table) {
        if (equalIgnoringASCIICase(mimeType, type.mimeType))
            return &type;
        for (auto alias : type.mimeAliases) {
            if (equalIgnoringASCIICase(mimeType, alias))
                return &type;
        }
    }
    return nullptr;
}

bool contentsShowType(DocumentType const& type, std::string_view head)
{
    // Capped so that a caller passing a longer buffer gets the same answer as one that read only
    // documentSniffBytes. A mark beyond that point is never seen.
    head = head.substr(0, std::min(head.size(), documentSniffBytes));
    return std::any_of(type.signatures.begin(), type.signatures.end(),
        [head](DocumentSignature const& signature) { return matches(signature, head); });
}

DocumentType const* documentTypeForContents(std::string_view head)
{
    // Signatures are tried row by row in table order, and within a row in listed order. A row with
    // no signatures, like FreeHand, is never the answer.
    head = head.substr(0, std::min(head.size(), documentSniffBytes));
    for (auto const& type : table) {
        for (auto const& signature : type.signatures) {
            if (matches(signature, head))
                return &type;
        }
    }
    return nullptr;
}

std::optional<std::size_t> pdfHeaderOffset(std::string_view head)
{
    // Only the first pdfHeaderSearchBytes are searched, and the offset counts from the start of
    // head: "junk\n%PDF-1.4" gives 5.
    std::size_t at = head.substr(0, std::min(head.size(), pdfHeaderSearchBytes)).find(pdfHeader);
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

bool startsWithPDFHeader(std::string_view head) { return head.starts_with(pdfHeader); }

// Any text starting "%!" counts here, while EPS's signature needs the fuller "%!PS-Adobe-" header
// with an EPSF mark.
bool startsWithPostScript(std::string_view head) { return head.starts_with("%!") || startsWithDOSEPSSignature(head); }

bool startsWithDOSEPSSignature(std::string_view head) { return head.starts_with(dosEPSSignature); }

std::optional<DOSEPSHeader> readDOSEPSHeader(std::string_view head)
{
    // The length check comes before any field is read at offsets up to 29, which keeps
    // littleEndian32 and the checksum bytes within head.
    if (head.size() < dosEPSHeaderSize || !startsWithDOSEPSSignature(head))
        return std::nullopt;
    // Each offset and length pair is read in 4-byte steps starting at byte 4, in the order
    // DOSEPSHeader declares. The checksum is the little-endian 16-bit value at bytes 28 and 29.
    return DOSEPSHeader {
        littleEndian32(head, 4), littleEndian32(head, 8), // PostScript
        littleEndian32(head, 12), littleEndian32(head, 16), // Windows metafile
        littleEndian32(head, 20), littleEndian32(head, 24), // TIFF
        std::uint16_t(static_cast<unsigned char>(head[28]) | static_cast<unsigned char>(head[29]) << 8),
    };
}

}
