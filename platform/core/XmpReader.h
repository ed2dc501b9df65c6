// XMP packets read by the system's XMP toolkit (exempi): properties found by their namespace URI,
// whatever prefixes the writer chose and whichever RDF/XML form it wrote them in (elements,
// attributes, rdf:li with attributes, nested rdf:Description, rdf:parseType="Resource").
//
// The toolkit is loaded and started on the first reading only, so a process that never reads a
// packet this way never pays for it.
#pragma once

#include "platform/core/Result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vs {

enum class XmpForm { Simple, Struct, Array };

struct XmpProperty {
    std::string namespaceURI; // empty for an array item
    std::string name; // the local name; empty for an array item
    XmpForm form { XmpForm::Simple };
    std::string value; // UTF-8, character references decoded; simple properties only
    std::vector<XmpProperty> children; // a struct's fields or an array's items, in document order
};

// Bounds checked on the text before the toolkit sees it. The toolkit builds its XML and RDF trees
// recursively and checks each new named node for a duplicate among its siblings one by one, so
// nesting and sibling counts decide its stack and its time; its iterator holds the whole path of
// every node at once; and it registers every namespace a packet declares until it is stopped. A
// real packet (114 swatches in groups, thumbnails, manifests) nests 14 deep, has a few thousand
// nodes, a few dozen siblings, two dozen namespaces and paths of three times its length together
// (the corpus's largest, 44 KB, counts 127 KB); these leave a wide margin and keep the worst
// 512 KiB packet's reading within tens of milliseconds and megabytes. A packet that declares a
// prefix longer than 32 characters is refused.
struct XmpLimits {
    std::size_t depth { 64 }; // element nesting
    std::size_t nodes { 65536 }; // elements and attributes
    std::size_t namedSiblings { 256 }; // one element's attributes and children other than rdf:li
    std::size_t topLevelProperties { 4096 }; // of all node elements directly in rdf:RDF, together
    std::size_t newNamespaces { 64 }; // namespace URIs the toolkit does not know of itself
    // The paths of all the tree's nodes together, as the toolkit's iterator builds them ("xmpTPg:Fonts[2]/
    // stFnt:fontName"), each step counted with the longest prefix a packet may declare (32 characters).
    // The iterator holds every path at once: long names nested above many items would take gigabytes.
    std::size_t pathText { 16u << 20 };
};

// Why readXmpPacket gave nothing.
extern char const* const xmpMalformed; // not well-formed XML, or XML the toolkit does not take as RDF
extern char const* const xmpBeyondLimits;
extern char const* const xmpNamespacesExhausted; // more new namespaces than the toolkit keeps at once

// The top-level properties of the packet text holds (its first x:xmpmeta element), schema by schema,
// each in document order; qualifiers (xml:lang and the like) are left out.
Result<std::vector<XmpProperty>> readXmpPacket(std::string_view text, XmpLimits const& limits = {});

}
