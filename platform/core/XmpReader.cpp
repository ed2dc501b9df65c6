// XMP packets read by exempi, after expat has checked that the text stays within the limits.
#include "platform/core/XmpReader.h"

#include <exempi/xmp.h>
#include <expat.h>

#include <climits>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace vs {

char const* const xmpMalformed = "xmp: not a packet the toolkit reads";
char const* const xmpBeyondLimits = "xmp: beyond the limits";
char const* const xmpNamespacesExhausted = "xmp: too many namespaces registered";

namespace {

    // The toolkit keeps every namespace a packet declares until it is stopped. A process that reads many
    // documents (a folder walked by info or the thumbnail cache) stops and restarts it before packets
    // have registered more than this many, so that what one packet may declare never depends on what
    // was read before it.
    constexpr std::size_t maximumNamespacesRegisteredByPackets = 4096;

    struct Toolkit {
        std::shared_mutex running; // held shared while reading a packet, alone to restart the toolkit
        std::mutex registering;
        std::set<std::string> registeredByPackets; // since it was last started
    };
    Toolkit& toolkit()
    {
        static Toolkit* const shared = new Toolkit; // never freed: a reading may run while the process ends
        return *shared;
    }

    constexpr char nameSeparator = '\x01';
    // The flag the toolkit's iterator sets on a schema's node (exempi's header names it only in a comment).
    constexpr std::uint32_t schemaNode = 0x80000000u;
    constexpr std::string_view rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    constexpr std::string_view metaNamespace = "adobe:ns:meta/";

    // What one step of a path ("/prefix:name" or "[n]") costs besides the local name: the prefix the
    // toolkit registered for the namespace (at most maximumPrefixLength, and "_12_" it may append to
    // keep prefixes apart), its separators, or an item's index. Counting this much whatever the
    // document's own prefix makes the bound independent of what earlier packets registered.
    constexpr std::size_t maximumPrefixLength = 32;
    constexpr std::size_t pathStepAllowance = maximumPrefixLength + 16;

    // exempi writes the message of every failed call to std::cerr. For the reader a packet the toolkit
    // refuses is an answer, not news for the user, so the toolkit's writes are dropped while the thread
    // is in the toolkit; anything else written to std::cerr goes through as before.
    class QuietWhileInToolkit : public std::streambuf {
    public:
        explicit QuietWhileInToolkit(std::streambuf* out)
            : m_out(out)
        {
        }
        static thread_local bool inToolkit;

    protected:
        int overflow(int character) override
        {
            if (inToolkit || traits_type::eq_int_type(character, traits_type::eof()))
                return traits_type::not_eof(character);
            return m_out->sputc(traits_type::to_char_type(character));
        }
        std::streamsize xsputn(char const* text, std::streamsize count) override
        {
            return inToolkit ? count : m_out->sputn(text, count);
        }
        int sync() override { return inToolkit ? 0 : m_out->pubsync(); }

    private:
        std::streambuf* m_out;
    };
    thread_local bool QuietWhileInToolkit::inToolkit = false;

    struct InToolkit {
        InToolkit() { QuietWhileInToolkit::inToolkit = true; }
        ~InToolkit() { QuietWhileInToolkit::inToolkit = false; }
        InToolkit(InToolkit const&) = delete;
        InToolkit& operator=(InToolkit const&) = delete;
    };

    bool startToolkit()
    {
        // Started once for the process and never stopped: later readings find it ready. The stream
        // buffer is never freed either, as std::cerr may be written to until the process ends.
        static bool const started = [] {
            std::cerr.rdbuf(new QuietWhileInToolkit(std::cerr.rdbuf()));
            return xmp_init();
        }();
        return started;
    }

    bool namespaceIsRegistered(char const* uri)
    {
        std::unique_ptr<_XmpString, void (*)(XmpStringPtr)> prefix(xmp_string_new(), xmp_string_free);
        return prefix && xmp_namespace_prefix(uri, prefix.get());
    }

    // Whether the toolkit knows the namespace of itself, not from an earlier packet. A packet registers
    // its namespaces only after they are added to registeredByPackets, so one registered and not there
    // is the toolkit's own.
    bool namespaceIsTheToolkits(char const* uri)
    {
        if (!namespaceIsRegistered(uri))
            return false;
        auto& shared = toolkit();
        std::lock_guard lock(shared.registering);
        return !shared.registeredByPackets.contains(uri);
    }

    // One pass of expat over the text, as the toolkit's own expat will see it, counting what the limits
    // bound; it stops at the first element beyond them.
    class LimitCheck {
    public:
        explicit LimitCheck(XmpLimits const& limits)
            : m_limits(limits)
        {
        }

        // Whether the text is well-formed and within the limits; the new namespaces it declares are then
        // in newNamespaces().
        bool check(std::string const& text)
        {
            // Read as ISO-8859-1, every byte is a character: bytes that are not UTF-8, which the toolkit
            // takes as Latin-1, do not stop the check where the toolkit would go on.
            std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
                XML_ParserCreateNS("ISO-8859-1", nameSeparator), XML_ParserFree);
            if (!parser || text.size() > std::size_t(INT_MAX))
                return false;
            m_parser = parser.get();
            XML_SetUserData(m_parser, this);
            XML_SetElementHandler(m_parser, startElement, endElement);
            XML_SetStartNamespaceDeclHandler(m_parser, startNamespace);
            // The toolkit refuses a document type declaration, and with it any entity defined there.
            XML_SetStartDoctypeDeclHandler(m_parser, startDoctype);
            bool const wellFormed = XML_Parse(m_parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
            m_parser = nullptr;
            return wellFormed && !m_refusal;
        }

        // Why the text was refused although it may be well-formed so far; null when it was not.
        char const* refusal() const { return m_refusal; }
        std::set<std::string> const& newNamespaces() const { return m_newNamespaces; }

    private:
        struct Open {
            std::size_t namedSiblings { 0 }; // of its attributes and children
            bool isRDF { false };
            bool isTopLevelNode { false };
            std::size_t pathLength { 0 }; // of the toolkit's path to it, at most
        };

        void refuse(char const* reason)
        {
            m_refusal = reason;
            XML_StopParser(m_parser, XML_FALSE);
        }

        // Counts one more named node (an attribute or a child other than rdf:li) of an open element.
        bool countNamed(Open& element, std::size_t count)
        {
            element.namedSiblings += count;
            if (element.isTopLevelNode)
                m_topLevelProperties += count;
            return element.namedSiblings <= m_limits.namedSiblings
                && m_topLevelProperties <= m_limits.topLevelProperties;
        }

        // Adds a node's path to what the toolkit's iterator will build; false past the limit.
        bool countPath(std::size_t length)
        {
            m_pathText += length;
            return m_pathText <= m_limits.pathText;
        }

        static std::string_view localNameOf(std::string_view name)
        {
            auto separator = name.rfind(nameSeparator);
            return separator == std::string_view::npos ? name : name.substr(separator + 1);
        }

        // How much an element adds to the paths of itself and what it holds: nothing for RDF's own
        // structure (the toolkit's tree has no node for it), an index for an item, a named step for a
        // property or a field.
        static std::size_t pathStepOf(std::string_view name)
        {
            if (name.starts_with(metaNamespace) && name.size() > metaNamespace.size()
                && name[metaNamespace.size()] == nameSeparator)
                return 0;
            for (auto term : { "RDF", "Description", "Bag", "Seq", "Alt" }) {
                if (isRDFTerm(name, term))
                    return 0;
            }
            if (isRDFTerm(name, "li"))
                return pathStepAllowance;
            return localNameOf(name).size() + pathStepAllowance;
        }

        static bool isInRDFNamespace(std::string_view name)
        {
            return name.size() > rdfNamespace.size() && name.starts_with(rdfNamespace)
                && name[rdfNamespace.size()] == nameSeparator;
        }

        static bool isRDFTerm(std::string_view name, std::string_view localName)
        {
            return name.size() == rdfNamespace.size() + 1 + localName.size() && name.starts_with(rdfNamespace)
                && name[rdfNamespace.size()] == nameSeparator && name.ends_with(localName);
        }

        static void XMLCALL startElement(void* data, XML_Char const* name, XML_Char const** attributes)
        {
            auto& self = *static_cast<LimitCheck*>(data);
            if (self.m_refusal)
                return;
            std::size_t attributeCount = 0;
            while (attributes[2 * attributeCount])
                ++attributeCount;
            self.m_nodes += 1 + attributeCount;
            Open element { 0, isRDFTerm(name, "RDF"), !self.m_open.empty() && self.m_open.back().isRDF,
                self.m_open.empty() ? 0 : self.m_open.back().pathLength };
            // The toolkit's iterator holds the whole path of every node of the tree at once, so long
            // names deep in the tree above many items cost their length once per item.
            std::size_t const step = pathStepOf(name);
            element.pathLength += step;
            bool within = self.m_nodes <= self.m_limits.nodes && self.m_open.size() < self.m_limits.depth
                && self.countNamed(element, attributeCount) && (step == 0 || self.countPath(element.pathLength));
            // RDF's own attributes (rdf:about, rdf:parseType) make no node.
            for (std::size_t index = 0; within && index < attributeCount; ++index) {
                std::string_view const attribute = attributes[2 * index];
                if (!isInRDFNamespace(attribute))
                    within = self.countPath(element.pathLength + localNameOf(attribute).size() + pathStepAllowance);
            }
            if (within && !self.m_open.empty() && !isRDFTerm(name, "li"))
                within = self.countNamed(self.m_open.back(), 1);
            if (!within)
                return self.refuse(xmpBeyondLimits);
            self.m_open.push_back(element);
        }

        static void XMLCALL endElement(void* data, XML_Char const*)
        {
            auto& self = *static_cast<LimitCheck*>(data);
            if (!self.m_refusal && !self.m_open.empty())
                self.m_open.pop_back();
        }

        static void XMLCALL startNamespace(void* data, XML_Char const* prefix, XML_Char const* uri)
        {
            auto& self = *static_cast<LimitCheck*>(data);
            if (self.m_refusal || !uri)
                return;
            // A schema's node is named by its namespace.
            if ((prefix && std::strlen(prefix) > maximumPrefixLength) || !self.countPath(std::strlen(uri)))
                return self.refuse(xmpBeyondLimits);
            if (self.m_newNamespaces.contains(uri) || namespaceIsTheToolkits(uri))
                return;
            self.m_newNamespaces.insert(uri);
            if (self.m_newNamespaces.size() > self.m_limits.newNamespaces)
                self.refuse(xmpBeyondLimits);
        }

        static void XMLCALL startDoctype(void* data, XML_Char const*, XML_Char const*, XML_Char const*, int)
        {
            static_cast<LimitCheck*>(data)->refuse(xmpMalformed);
        }

        XmpLimits const& m_limits;
        XML_Parser m_parser { nullptr };
        std::vector<Open> m_open;
        std::size_t m_nodes { 0 };
        std::size_t m_topLevelProperties { 0 };
        std::size_t m_pathText { 0 };
        std::set<std::string> m_newNamespaces;
        char const* m_refusal { nullptr };
    };

    // The toolkit's tree as plain properties. Its iterator gives every node once, parents first, each
    // with its whole path ("xmpTPg:Fonts[2]/stFnt:fontName"): a node's parent is the nearest earlier
    // node whose path its own extends by one step, "/prefix:name" for a field or "[n]" for an item.
    class TreeBuilder {
    public:
        std::vector<XmpProperty> build(XmpPtr packet)
        {
            std::unique_ptr<_XmpIterator, bool (*)(XmpIteratorPtr)> iterator(
                xmp_iterator_new(
                    packet, nullptr, nullptr, XmpIterOptions(XMP_ITER_PROPERTIES | XMP_ITER_OMITQUALIFIERS)),
                xmp_iterator_free);
            using StringPtr = std::unique_ptr<_XmpString, void (*)(XmpStringPtr)>;
            StringPtr schema(xmp_string_new(), xmp_string_free), path(xmp_string_new(), xmp_string_free),
                value(xmp_string_new(), xmp_string_free);
            std::vector<XmpProperty> properties;
            if (!iterator || !schema || !path || !value)
                return properties;
            std::uint32_t options = 0;
            while (xmp_iterator_next(iterator.get(), schema.get(), path.get(), value.get(), &options)) {
                std::string_view nodePath = xmp_string_cstr(path.get());
                if ((options & schemaNode) || nodePath.empty()) {
                    m_open.clear();
                    continue;
                }
                while (!m_open.empty() && !extends(nodePath, m_open.back().path))
                    m_open.pop_back();
                std::string_view step = m_open.empty() ? nodePath : nodePath.substr(m_open.back().path.size());
                XmpProperty* parent = m_open.empty() ? nullptr : m_open.back().property;
                bool const skipped = !m_open.empty() && !parent;

                XmpProperty* added = nullptr;
                // Qualifiers ("/?xml:lang") are left out, and so is whatever is under them.
                if (!skipped && !step.starts_with("/?")) {
                    XmpProperty property;
                    if (step.starts_with('[')) {
                        // An item of the parent array.
                    } else {
                        if (step.starts_with('/'))
                            step.remove_prefix(1);
                        auto colon = step.find(':');
                        if (colon != std::string_view::npos) {
                            property.namespaceURI = namespaceOfPrefix(std::string(step.substr(0, colon)));
                            property.name = std::string(step.substr(colon + 1));
                        } else {
                            property.name = std::string(step);
                        }
                    }
                    if (options & XMP_PROP_VALUE_IS_ARRAY)
                        property.form = XmpForm::Array;
                    else if (options & XMP_PROP_VALUE_IS_STRUCT)
                        property.form = XmpForm::Struct;
                    else
                        property.value = xmp_string_cstr(value.get());
                    auto& siblings = parent ? parent->children : properties;
                    siblings.push_back(std::move(property));
                    added = &siblings.back();
                }
                m_open.push_back({ std::string(nodePath), added });
            }
            return properties;
        }

    private:
        struct Open {
            std::string path;
            XmpProperty* property; // null for a node left out, whose children are left out too
        };

        static bool extends(std::string_view path, std::string_view parentPath)
        {
            return path.size() > parentPath.size() && path.starts_with(parentPath)
                && (path[parentPath.size()] == '/' || path[parentPath.size()] == '[');
        }

        // Paths name namespaces by the prefixes the toolkit registered for them: one per namespace.
        std::string const& namespaceOfPrefix(std::string const& prefix)
        {
            auto found = m_namespaces.find(prefix);
            if (found != m_namespaces.end())
                return found->second;
            std::string uri;
            std::unique_ptr<_XmpString, void (*)(XmpStringPtr)> text(xmp_string_new(), xmp_string_free);
            if (text && xmp_prefix_namespace_uri(prefix.c_str(), text.get()))
                uri = xmp_string_cstr(text.get());
            return m_namespaces.emplace(prefix, std::move(uri)).first->second;
        }

        std::vector<Open> m_open;
        std::map<std::string, std::string> m_namespaces;
    };

}

Result<std::vector<XmpProperty>> readXmpPacket(std::string_view text, XmpLimits const& limits)
{
    try {
        InToolkit quiet;
        if (!startToolkit())
            return DecodeError { 0, xmpMalformed };
        // Control characters other than tab and line breaks are not XML; the toolkit reads each as a
        // space, and so does the check.
        std::string packet(text);
        for (char& character : packet) {
            unsigned char const byte = static_cast<unsigned char>(character);
            if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F)
                character = ' ';
        }
        auto& shared = toolkit();
        for (;;) {
            std::shared_lock reading(shared.running);
            LimitCheck check(limits);
            if (!check.check(packet))
                return DecodeError { 0, check.refusal() ? check.refusal() : xmpMalformed };
            std::size_t const wanted = check.newNamespaces().size();
            if (wanted > maximumNamespacesRegisteredByPackets)
                return DecodeError { 0, xmpNamespacesExhausted };
            bool roomLeft = true;
            {
                std::lock_guard lock(shared.registering);
                std::size_t added = 0;
                for (auto const& uri : check.newNamespaces())
                    added += shared.registeredByPackets.contains(uri) ? 0 : 1;
                roomLeft = shared.registeredByPackets.size() + added <= maximumNamespacesRegisteredByPackets;
                if (roomLeft)
                    shared.registeredByPackets.insert(check.newNamespaces().begin(), check.newNamespaces().end());
            }
            if (!roomLeft) {
                // Every reading under way ends before the toolkit forgets what packets registered.
                reading.unlock();
                std::unique_lock restarting(shared.running);
                std::lock_guard lock(shared.registering);
                if (shared.registeredByPackets.size() + wanted > maximumNamespacesRegisteredByPackets) {
                    xmp_terminate();
                    if (!xmp_init())
                        return DecodeError { 0, xmpMalformed };
                    shared.registeredByPackets.clear();
                }
                continue;
            }

            std::unique_ptr<_Xmp, bool (*)(XmpPtr)> parsed(xmp_new_empty(), xmp_free);
            if (!parsed || !xmp_parse(parsed.get(), packet.data(), packet.size()))
                return DecodeError { 0, xmpMalformed };
            return TreeBuilder().build(parsed.get());
        }
    } catch (...) {
        // Memory ran out building the tree: nothing, as for any text the toolkit cannot read.
        return DecodeError { 0, xmpMalformed };
    }
}

}
