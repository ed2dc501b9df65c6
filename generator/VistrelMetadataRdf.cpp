// The second reading of the metadata text, through the platform's XMP reader.
#include "VistrelMetadataRdf.h"

#include "DscComments.h"

#include "platform/core/Scanner.h"
#include "platform/core/XmpReader.h"

#include <algorithm>

using namespace vs;

namespace {

constexpr std::string_view xmpNamespace = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view pageTextNamespace = "http://ns.adobe.com/xap/1.0/t/pg/";
constexpr std::string_view graphicsNamespace = "http://ns.adobe.com/xap/1.0/g/";
constexpr std::string_view imageNamespace = "http://ns.adobe.com/xap/1.0/g/img/";
constexpr std::string_view mediaManagementNamespace = "http://ns.adobe.com/xap/1.0/mm/";
constexpr std::string_view fontNamespace = "http://ns.adobe.com/xap/1.0/sType/Font#";
constexpr std::string_view manifestItemNamespace = "http://ns.adobe.com/xap/1.0/sType/ManifestItem#";
constexpr std::string_view resourceRefNamespace = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
constexpr std::string_view dublinCoreNamespace = "http://purl.org/dc/elements/1.1/";

constexpr std::string_view metadataBeginning = "<x:xmpmeta";

// The metadata text spells the current prefixes of five namespaces the old way in its tags (for the
// element search) but keeps their declarations as the writer made them: the text is read inside an
// element that binds the old spellings to those namespaces, so a respelled tag means what it meant.
// The space that the text drops after "<x:xmpmeta" is put back.
std::string documentOfMetadataText(std::string_view text)
{
    constexpr std::string_view opening = "<vistrel-metadata xmlns:x=\"adobe:ns:meta/\""
                                         " xmlns:xap=\"http://ns.adobe.com/xap/1.0/\""
                                         " xmlns:xapTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\""
                                         " xmlns:xapG=\"http://ns.adobe.com/xap/1.0/g/\""
                                         " xmlns:xapGImg=\"http://ns.adobe.com/xap/1.0/g/img/\""
                                         " xmlns:xapMM=\"http://ns.adobe.com/xap/1.0/mm/\">";
    constexpr std::string_view closing = "</vistrel-metadata>";
    std::string document;
    document.reserve(opening.size() + text.size() + 1 + closing.size());
    document.append(opening);
    if (text.starts_with(metadataBeginning)) {
        document.append(metadataBeginning).push_back(' ');
        text.remove_prefix(metadataBeginning.size());
    }
    document.append(text).append(closing);
    return document;
}

// A value as the element search takes the same value from an element: character references written
// back as the writer of an element escapes them, and leading whitespace dropped. Nothing when empty.
std::optional<std::string> elementFormOf(std::string_view value)
{
    while (!value.empty() && Scanner::isSkippedCharacter(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    return xmlEscapedText(value);
}

bool is(XmpProperty const& property, std::string_view namespaceURI, std::string_view name)
{
    return property.name == name && property.namespaceURI == namespaceURI;
}

// Every property in the packet, at any depth, parents before their children, in document order.
template <typename Visit> void forEachProperty(std::vector<XmpProperty> const& properties, Visit const& visit)
{
    for (auto const& property : properties) {
        visit(property);
        forEachProperty(property.children, visit);
    }
}

XmpProperty const* firstProperty(
    std::vector<XmpProperty> const& properties, std::string_view namespaceURI, std::string_view name, XmpForm form)
{
    XmpProperty const* found = nullptr;
    forEachProperty(properties, [&](XmpProperty const& property) {
        if (!found && property.form == form && is(property, namespaceURI, name))
            found = &property;
    });
    return found;
}

// A struct's simple fields in one namespace.
RdfFields fieldsOf(XmpProperty const& item, std::string_view namespaceURI)
{
    RdfFields fields;
    for (auto const& field : item.children) {
        if (field.form != XmpForm::Simple || field.namespaceURI != namespaceURI)
            continue;
        if (auto value = elementFormOf(field.value))
            fields.emplace(field.name, std::move(*value));
    }
    return fields;
}

std::vector<RdfFields> structItems(XmpProperty const& array, std::string_view namespaceURI)
{
    std::vector<RdfFields> items;
    for (auto const& item : array.children) {
        if (item.form == XmpForm::Struct)
            items.push_back(fieldsOf(item, namespaceURI));
    }
    return items;
}

bool equalIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    return std::equal(text.begin(), text.end(), lowerCase.begin(), lowerCase.end(), [](char character, char expected) {
        return (character >= 'A' && character <= 'Z' ? char(character + ('a' - 'A')) : character) == expected;
    });
}

RdfMetadata metadataOf(std::vector<XmpProperty> const& packet)
{
    RdfMetadata metadata;
    if (auto const* tool = firstProperty(packet, xmpNamespace, "CreatorTool", XmpForm::Simple))
        metadata.creatorTool = elementFormOf(tool->value);
    forEachProperty(packet, [&](XmpProperty const& property) {
        if (property.form == XmpForm::Simple && is(property, dublinCoreNamespace, "format")
            && equalIgnoringCase(property.value, "application/pdf"))
            metadata.pdfCompatible = true;
    });
    // The thumbnail is data, not text: it keeps its characters, which the Base64 decoder passes over.
    forEachProperty(packet, [&](XmpProperty const& property) {
        if (!metadata.thumbnail && property.form == XmpForm::Simple && is(property, imageNamespace, "image")
            && elementFormOf(property.value))
            metadata.thumbnail = property.value;
    });
    if (auto const* fonts = firstProperty(packet, pageTextNamespace, "Fonts", XmpForm::Array))
        metadata.fonts = structItems(*fonts, fontNamespace);
    if (auto const* manifest = firstProperty(packet, mediaManagementNamespace, "Manifest", XmpForm::Array)) {
        for (auto const& item : manifest->children) {
            for (auto const& reference : item.children) {
                if (reference.form != XmpForm::Struct || !is(reference, manifestItemNamespace, "reference"))
                    continue;
                auto fields = fieldsOf(reference, resourceRefNamespace);
                if (auto path = fields.find("filePath"); path != fields.end())
                    metadata.linkPaths.push_back(path->second);
            }
        }
    }
    if (auto const* plates = firstProperty(packet, pageTextNamespace, "PlateNames", XmpForm::Array)) {
        for (auto const& item : plates->children) {
            if (item.form != XmpForm::Simple)
                continue;
            if (auto name = elementFormOf(item.value))
                metadata.plateNames.push_back(std::move(*name));
        }
    }
    if (auto const* colorants = firstProperty(packet, pageTextNamespace, "Colorants", XmpForm::Array))
        metadata.pageTextColorants = structItems(*colorants, graphicsNamespace);
    forEachProperty(packet, [&](XmpProperty const& property) {
        if (property.form == XmpForm::Array && is(property, graphicsNamespace, "Colorants")) {
            auto items = structItems(property, graphicsNamespace);
            metadata.groupColorants.insert(metadata.groupColorants.end(), items.begin(), items.end());
        }
    });
    return metadata;
}

}

std::shared_ptr<RdfMetadata const> RdfMetadataFromAuxilaryString(std::string_view metadataText)
{
    // One entry per thread, no lock: the parsers of one request ask one after the other.
    thread_local std::string lastText;
    thread_local std::shared_ptr<RdfMetadata const> lastReading;
    thread_local bool haveLast = false;
    if (haveLast && lastText == metadataText)
        return lastReading;

    std::shared_ptr<RdfMetadata const> reading;
    auto packet = readXmpPacket(documentOfMetadataText(metadataText));
    if (packet.ok())
        reading = std::make_shared<RdfMetadata const>(metadataOf(packet.value()));
    lastText.assign(metadataText);
    lastReading = reading;
    haveLast = true;
    return reading;
}

bool AuxilaryStringNamesProperty(std::string_view metadataText, std::string_view localName)
{
    return metadataText.find(localName) != std::string_view::npos;
}
