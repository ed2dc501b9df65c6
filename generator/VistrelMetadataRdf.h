// The metadata text read a second time, by an XMP toolkit, for the properties of which the text has no
// element the element search reads (AuxilaryStringHasElementsOf): the same properties in RDF/XML's other forms
// (attributes, rdf:li with attributes, elements under prefixes the search does not know), their namespaces known
// by URI, not by prefix.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A struct's simple fields in one namespace, by local name. Values stand as the element search would
// have taken them from the same property written as an element: XML-escaped ("&amp;", "&lt;", "&gt;"),
// leading whitespace dropped, one byte per character; empty values are left out.
using RdfFields = std::map<std::string, std::string, std::less<>>;

struct RdfMetadata {
    std::optional<std::string> creatorTool; // the first xmp:CreatorTool
    bool pdfCompatible { false }; // a dc:format of "application/pdf", letter case aside
    std::optional<std::string> thumbnail; // the first xmpGImg:image, Base64 text as written
    std::vector<RdfFields> fonts; // stFnt fields of each item of the first xmpTPg:Fonts
    std::vector<std::string> linkPaths; // each item's stMfs:reference/stRef:filePath, first xmpMM:Manifest
    std::vector<std::string> plateNames; // the items of the first xmpTPg:PlateNames
    std::optional<std::vector<RdfFields>> pageTextColorants; // xmpG fields of the first xmpTPg:Colorants' items
    std::vector<RdfFields> groupColorants; // xmpG fields of the items of every xmpG:Colorants, in order
};

// The second reading of a metadata text, or nothing when the toolkit cannot read it (not well-formed,
// beyond the reader's limits). Each property is searched for anywhere in the packet, as the element
// search searches the whole text. The last text read and its reading are kept for the thread, so the
// parsers that share one metadata scanner read it once.
std::shared_ptr<RdfMetadata const> RdfMetadataFromAuxilaryString(std::string_view metadataText);

// Whether the text names a property at all. RDF writes a property's local name literally in each of its
// forms (an XML name has no escapes), so a text without the name has nothing for a second reading to
// find, and is not read again.
bool AuxilaryStringNamesProperty(std::string_view metadataText, std::string_view localName);
