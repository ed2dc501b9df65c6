// The document types the system reads, each one row of the table in DocumentTypes.cpp: its family,
// file name extensions, content-type identifiers, MIME type and aliases, description and first bytes.
// The host's sniffer and -c names, the document kinds, the generator's family predicates and the
// files the build writes (the MIME package, the .thumbnailer entry, the bundle's document types)
// all read that table. Beside it, the two file headers more than one layer reads: PDF's and DOS EPS's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace vs {

// A short list held in place, so that a row of the table is one constant expression.
template<typename Item, std::size_t Capacity>
class ShortList {
public:
    constexpr ShortList() = default;
    constexpr ShortList(std::initializer_list<Item> items)
    {
        if (items.size() > Capacity)
            throw std::length_error("ShortList: more items than its capacity");
        for (auto const& item : items)
            m_items[m_count++] = item;
    }
    constexpr Item const* begin() const { return m_items.data(); }
    constexpr Item const* end() const { return m_items.data() + m_count; }
    constexpr std::size_t size() const { return m_count; }
    constexpr bool empty() const { return m_count == 0; }
    constexpr Item const& front() const { return m_items[0]; }

private:
    std::array<Item, Capacity> m_items {};
    std::size_t m_count { 0 };
};

using Names = ShortList<std::string_view, 6>;

// The generator's document families: how it reads a document is decided by its family alone.
enum class DocumentFamily { Illustrator, EPS, InDesign, InDesignInterchange, FreeHand };

// First bytes that show a type: the file starts with `start` and, when there are marks, one of them
// follows in the first line or anywhere in the bytes looked at.
struct DocumentSignature {
    enum class Within { FirstLine, Head };
    std::string_view start;
    Names marks {};
    Within within { Within::Head };
};

struct DocumentType {
    DocumentFamily family;
    // Lower case, without the dot; the first is the type's short name (vistrel -c).
    Names extensions;
    // The identifiers the generator knows the type by, compared exactly; the first is the one a file
    // of the type is given.
    Names contentTypes;
    std::string_view mimeType;
    Names mimeAliases;
    // The English kind of a document of the type.
    std::string_view description;
    // The freedesktop icon name for the type.
    std::string_view genericIcon;
    // The MIME type this one is a kind of, or empty.
    std::string_view mimeParent;
    // The shared MIME database defines the type itself, with its description in every language, its
    // icon and its first bytes; what we install adds only our extensions to it.
    bool inSharedMimeInfo;
    ShortList<DocumentSignature, 3> signatures;
};

// Every row, in the order the families are listed to users.
std::span<DocumentType const> documentTypes();

// By extension (any case, without the dot), by identifier (exactly as written), by MIME type or
// alias (any case); null when no row has it.
DocumentType const* documentTypeForExtension(std::string_view extension);
DocumentType const* documentTypeForContentType(std::string_view identifier);
DocumentType const* documentTypeForMimeType(std::string_view mimeType);

// How much of a file's start is looked at for a signature.
constexpr std::size_t documentSniffBytes = 65536;
// The type whose signature the first bytes of a file show, or null.
DocumentType const* documentTypeForContents(std::string_view head);
// Whether the first bytes of a file show one of the type's signatures.
bool contentsShowType(DocumentType const& type, std::string_view head);

// PDF: "%PDF-", which readers find anywhere in the first kilobyte; Illustrator writes it at byte 0.
constexpr std::string_view pdfHeader = "%PDF-";
constexpr std::size_t pdfHeaderSearchBytes = 1024;
std::optional<std::size_t> pdfHeaderOffset(std::string_view head);
bool startsWithPDFHeader(std::string_view head);

// PostScript: a text file starting "%!", or a DOS EPS file.
bool startsWithPostScript(std::string_view head);

// DOS EPS: a 30-byte binary header, then the PostScript and optional Windows metafile and TIFF
// previews it points at. Offsets and lengths are as the file states them, not yet checked against it.
constexpr std::string_view dosEPSSignature = "\xC5\xD0\xD3\xC6";
constexpr std::size_t dosEPSHeaderSize = 30;
struct DOSEPSHeader {
    std::uint32_t postScriptOffset, postScriptLength;
    std::uint32_t metafileOffset, metafileLength;
    std::uint32_t tiffOffset, tiffLength;
    std::uint16_t checksum;
};
bool startsWithDOSEPSSignature(std::string_view head);
// Nothing when head is shorter than the header or does not start with the signature.
std::optional<DOSEPSHeader> readDOSEPSHeader(std::string_view head);

}
