// The XMP reader: one packet's properties alike in every RDF/XML form and under any prefixes, and texts
// beyond its limits or not well-formed refused before the toolkit reads them.
#include "platform/core/XmpReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vs;

namespace {

constexpr char const* rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

std::string packet(std::string const& descriptions)
{
    return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"") + rdf + "\">" + descriptions
        + "</rdf:RDF></x:xmpmeta>";
}

// One line per property, parents first: "namespace name [form] = value", indented by depth.
void describe(std::vector<XmpProperty> const& properties, std::string const& indent, std::vector<std::string>& lines)
{
    for (auto const& property : properties) {
        std::string line = indent + (property.name.empty() ? "[]" : property.namespaceURI + " " + property.name);
        if (property.form == XmpForm::Array)
            line += " array";
        else if (property.form == XmpForm::Struct)
            line += " struct";
        else
            line += " = " + property.value;
        lines.push_back(line);
        describe(property.children, indent + "  ", lines);
    }
}

std::vector<std::string> describe(std::string const& text)
{
    auto read = readXmpPacket(text);
    if (!read.ok())
        return { read.error().message };
    std::vector<std::string> lines;
    describe(read.value(), "", lines);
    return lines;
}

}

TEST(XmpReader, EveryRdfFormAndAnyPrefixGiveTheSameProperties)
{
    std::string const namespaces = " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                                   " xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\""
                                   " xmlns:stFnt=\"http://ns.adobe.com/xap/1.0/sType/Font#\"";
    std::vector<std::string> const expected = {
        "http://ns.adobe.com/xap/1.0/ CreatorTool = Tool 1.0",
        "http://ns.adobe.com/xap/1.0/t/pg/ Fonts array",
        "  [] struct",
        "    http://ns.adobe.com/xap/1.0/sType/Font# fontName = Times-Roman",
        "    http://ns.adobe.com/xap/1.0/sType/Font# fontFamily = Times",
    };
    struct Case {
        char const* form;
        std::string packet;
    } const cases[] = {
        { "elements, rdf:parseType=\"Resource\"",
            packet("<rdf:Description rdf:about=\"\"" + namespaces
                + "><xmp:CreatorTool>Tool 1.0</xmp:CreatorTool><xmpTPg:Fonts><rdf:Bag><rdf:li "
                  "rdf:parseType=\"Resource\">"
                  "<stFnt:fontName>Times-Roman</stFnt:fontName><stFnt:fontFamily>Times</stFnt:fontFamily>"
                  "</rdf:li></rdf:Bag></xmpTPg:Fonts></rdf:Description>") },
        { "attributes of rdf:Description and of rdf:li",
            packet("<rdf:Description rdf:about=\"\"" + namespaces
                + " xmp:CreatorTool=\"Tool 1.0\"><xmpTPg:Fonts><rdf:Bag>"
                  "<rdf:li stFnt:fontName=\"Times-Roman\" stFnt:fontFamily=\"Times\"/>"
                  "</rdf:Bag></xmpTPg:Fonts></rdf:Description>") },
        { "nested rdf:Description",
            packet("<rdf:Description rdf:about=\"\"" + namespaces
                + "><xmp:CreatorTool>Tool 1.0</xmp:CreatorTool><xmpTPg:Fonts><rdf:Bag><rdf:li><rdf:Description>"
                  "<stFnt:fontName>Times-Roman</stFnt:fontName><stFnt:fontFamily>Times</stFnt:fontFamily>"
                  "</rdf:Description></rdf:li></rdf:Bag></xmpTPg:Fonts></rdf:Description>") },
        { "nested rdf:Description with attributes",
            packet("<rdf:Description rdf:about=\"\"" + namespaces
                + " xmp:CreatorTool=\"Tool 1.0\"><xmpTPg:Fonts><rdf:Bag><rdf:li>"
                  "<rdf:Description stFnt:fontName=\"Times-Roman\" stFnt:fontFamily=\"Times\"/>"
                  "</rdf:li></rdf:Bag></xmpTPg:Fonts></rdf:Description>") },
        // The writer's prefixes, letter case included, and a default namespace: the URI decides.
        { "other prefixes",
            packet("<rdf:Description rdf:about=\"\" xmlns:a=\"http://ns.adobe.com/xap/1.0/\""
                   " xmlns:XMPTPG=\"http://ns.adobe.com/xap/1.0/t/pg/\" "
                   "xmlns:stFNT=\"http://ns.adobe.com/xap/1.0/sType/Font#\""
                   " a:CreatorTool=\"Tool 1.0\"><XMPTPG:Fonts><rdf:Bag><rdf:li><rdf:Description "
                   "stFNT:fontName=\"Times-Roman\">"
                   "<fontFamily xmlns=\"http://ns.adobe.com/xap/1.0/sType/Font#\">Times</fontFamily>"
                   "</rdf:Description></rdf:li></rdf:Bag></XMPTPG:Fonts></rdf:Description>") },
        // Two descriptions of one resource, as older writers made one per schema.
        { "one description per schema",
            packet("<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Tool "
                   "1.0\"/>"
                   "<rdf:Description rdf:about=\"\" xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\""
                   " xmlns:stFnt=\"http://ns.adobe.com/xap/1.0/sType/Font#\"><xmpTPg:Fonts><rdf:Bag>"
                   "<rdf:li stFnt:fontName=\"Times-Roman\" stFnt:fontFamily=\"Times\"/></rdf:Bag></xmpTPg:Fonts>"
                   "</rdf:Description>") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(describe(c.packet), expected);
    }
}

TEST(XmpReader, ValuesAreUtf8WithReferencesDecoded)
{
    std::string const description = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
    struct Case {
        char const* what;
        std::string packet;
        std::string value;
    } const cases[] = {
        { "references", packet(description + " xmp:CreatorTool=\"R&amp;D &lt;1&gt; &#233;\"/>"), "R&D <1> \xC3\xA9" },
        { "UTF-8 kept", packet(description + " xmp:CreatorTool=\"Wei\xC3\x9F\"/>"), "Wei\xC3\x9F" },
        // Bytes that are not UTF-8 are taken as Latin-1, as the toolkit takes them.
        { "Latin-1 byte", packet(description + " xmp:CreatorTool=\"caf\xE9\"/>"), "caf\xC3\xA9" },
        // Control characters are not XML; they read as spaces instead of refusing the packet.
        { "control character",
            packet(description
                + "><xmp:CreatorTool>a\x01"
                  "b</xmp:CreatorTool></rdf:Description>"),
            "a b" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = readXmpPacket(c.packet);
        ASSERT_TRUE(read.ok()) << read.error().message;
        ASSERT_EQ(read.value().size(), 1u);
        EXPECT_EQ(read.value()[0].value, c.value);
    }
}

TEST(XmpReader, TextsBeyondTheLimitsOrNotReadableAreRefused)
{
    XmpLimits const small { .depth = 8, .nodes = 60, .namedSiblings = 5, .topLevelProperties = 8, .newNamespaces = 2 };
    std::string const open = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
    auto nested = [](int depth) {
        std::string text;
        for (int level = 0; level < depth; ++level)
            text += "<xmp:Thumbnails rdf:parseType=\"Resource\">";
        for (int level = 0; level < depth; ++level)
            text += "</xmp:Thumbnails>";
        return text;
    };
    // rdf:about counts among a description's attributes.
    auto attributes = [](int count, int first = 0) {
        std::string text;
        for (int index = first; index < first + count; ++index)
            text += " xmp:p" + std::to_string(index) + "=\"v\"";
        return text;
    };
    auto items = [](int count) {
        std::string text;
        for (int index = 0; index < count; ++index)
            text += "<rdf:li>" + std::to_string(index) + "</rdf:li>";
        return text;
    };
    // Namespaces new to the process: a second run in the same process gets new ones again.
    static int run = 0;
    std::string const urn = "urn:vistrel-test:limits:" + std::to_string(++run) + ":";
    struct Case {
        char const* what;
        std::string packet;
        char const* refusal; // within the small limits; null when read
        bool readWithDefaultLimits;
    } const cases[] = {
        // x:xmpmeta, rdf:RDF and rdf:Description take three levels.
        { "5 levels of properties", packet(open + ">" + nested(5) + "</rdf:Description>"), nullptr, true },
        { "6 levels of properties", packet(open + ">" + nested(6) + "</rdf:Description>"), xmpBeyondLimits, true },
        { "5 attributes", packet(open + attributes(4) + "/>"), nullptr, true },
        { "6 attributes", packet(open + attributes(5) + "/>"), xmpBeyondLimits, true },
        { "4 attributes and a child", packet(open + attributes(3) + "><xmp:Label>a</xmp:Label></rdf:Description>"),
            nullptr, true },
        { "5 attributes and a child", packet(open + attributes(4) + "><xmp:Label>a</xmp:Label></rdf:Description>"),
            xmpBeyondLimits, true },
        // Array items are not counted among an element's named nodes, only among all nodes.
        { "55 nodes",
            packet(open + "><xmp:Identifier><rdf:Bag>" + items(49) + "</rdf:Bag></xmp:Identifier></rdf:Description>"),
            nullptr, true },
        { "61 nodes",
            packet(open + "><xmp:Identifier><rdf:Bag>" + items(55) + "</rdf:Bag></xmp:Identifier></rdf:Description>"),
            xmpBeyondLimits, true },
        // Top-level properties of all descriptions together.
        { "8 top-level attributes", packet(open + attributes(3) + "/>" + open + attributes(3, 3) + "/>"), nullptr,
            true },
        { "9 top-level attributes", packet(open + attributes(3) + "/>" + open + attributes(4, 3) + "/>"),
            xmpBeyondLimits, true },
        { "2 new namespaces", packet(open + " xmlns:a=\"" + urn + "1\" xmlns:b=\"" + urn + "2\" a:p=\"1\" b:p=\"2\"/>"),
            nullptr, true },
        { "3 new namespaces",
            packet(open + " xmlns:a=\"" + urn + "3\" xmlns:b=\"" + urn + "4\" xmlns:c=\"" + urn
                + "5\" a:p=\"1\" b:p=\"2\" c:p=\"3\"/>"),
            xmpBeyondLimits, true },
        // A prefix the toolkit would keep, and name every path of that namespace with, is short.
        { "prefix of 32 characters", packet(open + " xmlns:" + std::string(32, 'p') + "=\"" + urn + "6\"/>"), nullptr, true },
        { "prefix of 33 characters", packet(open + " xmlns:" + std::string(33, 'p') + "=\"" + urn + "7\"/>"),
            xmpBeyondLimits, false },
        { "document type", "<!DOCTYPE x:xmpmeta [<!ENTITY e \"e\">]>" + packet(open + "/>"), xmpMalformed, false },
        { "not well-formed", packet(open + "><xmp:CreatorTool>a</xmp:Creator></rdf:Description>"), xmpMalformed,
            false },
        { "unbound prefix", packet(open + " xmpTPg:Fonts=\"a\"/>"), xmpMalformed, false },
        { "a property twice",
            packet(open + " xmp:CreatorTool=\"a\"><xmp:CreatorTool>b</xmp:CreatorTool></rdf:Description>"),
            xmpMalformed, false },
        { "empty", "", xmpMalformed, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = readXmpPacket(c.packet, small);
        if (!c.refusal) {
            EXPECT_TRUE(read.ok()) << read.error().message;
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_STREQ(read.error().message, c.refusal);
        }
        EXPECT_EQ(readXmpPacket(c.packet).ok(), c.readWithDefaultLimits);
    }
}

TEST(XmpReader, AWindowFullOfNestingOrSiblingsIsRefusedQuickly)
{
    // Half a megabyte, the size of a metadata window: the toolkit would recurse once per level and
    // compare each property with all its siblings.
    std::string deep;
    while (deep.size() < (512u << 10))
        deep += "<a>";
    auto read = readXmpPacket(packet("<rdf:Description rdf:about=\"\">" + deep));
    ASSERT_FALSE(read.ok());
    EXPECT_STREQ(read.error().message, xmpBeyondLimits);

    std::string siblings = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";
    for (int index = 0; siblings.size() < (512u << 10); ++index)
        siblings += "<xmp:p" + std::to_string(index) + "/>";
    read = readXmpPacket(packet(siblings + "</rdf:Description>"));
    ASSERT_FALSE(read.ok());
    EXPECT_STREQ(read.error().message, xmpBeyondLimits);
}

namespace {

// Fields nested `levels` deep, each named by `nameLength` characters, around one list of `items` empty
// items: with 32 levels of 4000 characters over 28,000 items it fills a 512 KiB metadata window.
std::string nestedLongNames(std::size_t levels, std::size_t nameLength, std::size_t items)
{
    std::string const name = "xmp:" + std::string(nameLength, 'n');
    std::string text = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";
    for (std::size_t level = 1; level < levels; ++level)
        text += "<" + name + " rdf:parseType=\"Resource\">";
    text += "<" + name + "><rdf:Bag>";
    for (std::size_t item = 0; item < items; ++item)
        text += "<rdf:li/>";
    text += "</rdf:Bag>";
    for (std::size_t level = 0; level < levels; ++level)
        text += "</" + name + ">";
    return packet(text + "</rdf:Description>");
}

}

TEST(XmpReader, LongNamesAboveManyItemsAreRefusedBeforeTheToolkitBuildsTheirPaths)
{
    // The toolkit's iterator holds every node's whole path at once: 28,000 items under 32 fields of
    // 4000 characters would be 3.6 GB of paths. Each reading runs in a child with 1 GB of address
    // space, whose peak resident memory is measured.
    struct Case {
        char const* what;
        std::size_t levels, nameLength, items;
        bool read;
    } const cases[] = {
        { "long names over many items", 32, 4000, 28000, false },
        { "long names over few items", 32, 4000, 50, true },
        { "short names over many items", 6, 12, 28000, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const text = nestedLongNames(c.levels, c.nameLength, c.items);
        ASSERT_LE(text.size(), 512u << 10);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit const limit { 1ull << 30, 1ull << 30 };
            ::setrlimit(RLIMIT_AS, &limit);
            auto read = readXmpPacket(text);
            if (read.ok())
                ::_exit(read.value().size() == 1 ? 0 : 3);
            ::_exit(read.error().message == xmpBeyondLimits ? 1 : 2);
        }
        int status = 0;
        rusage usage {};
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.read ? 0 : 1);
        EXPECT_LT(usage.ru_maxrss, 128l << 10) << "peak resident KB";
    }
}

TEST(XmpReader, WhatAPacketMayDeclareDoesNotDependOnWhatWasReadBefore)
{
    auto declaring = [](std::string const& urn, int count, int first = 0) {
        std::string text = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
        for (int index = first; index < first + count; ++index)
            text += " xmlns:n" + std::to_string(index) + "=\"" + urn + std::to_string(index) + "\" n"
                + std::to_string(index) + ":p=\"v\"";
        return packet(text + " xmp:CreatorTool=\"Tool\"/>");
    };
    // Alone, a packet with one namespace of its own is read; one with 65 is beyond the limits.
    std::string const fresh = declaring("urn:vistrel-test:fresh:", 1);
    std::string const tooMany = declaring("urn:vistrel-test:many:", 65);
    auto const freshAlone = describe(fresh);
    ASSERT_EQ(freshAlone.size(), 2u);
    ASSERT_EQ(describe(tooMany), std::vector<std::string> { xmpBeyondLimits });

    // After 65 documents of 64 namespaces each, more than the toolkit is allowed to keep at once.
    for (int document = 0; document < 65; ++document) {
        SCOPED_TRACE(document);
        ASSERT_TRUE(readXmpPacket(declaring("urn:vistrel-test:heavy:" + std::to_string(document) + ":", 64)).ok());
    }
    EXPECT_EQ(describe(declaring("urn:vistrel-test:fresh-after:", 1)).size(), 2u);
    EXPECT_EQ(describe(fresh), freshAlone);
    // A packet that declares 64 of the 65 namespaces first does not make them the toolkit's own.
    ASSERT_TRUE(readXmpPacket(declaring("urn:vistrel-test:many:", 64)).ok());
    EXPECT_EQ(describe(tooMany), std::vector<std::string> { xmpBeyondLimits });
}

TEST(XmpReader, RefusalsAreSilent)
{
    // exempi reports a failed call on std::cerr; none of that reaches the standard error, while what
    // others write to std::cerr still does.
    char path[] = "/tmp/vistrel-xmp-stderr-XXXXXX";
    int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    int saved = ::dup(2);
    ::dup2(file, 2);
    auto read = readXmpPacket(packet("<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                                     " xmp:CreatorTool=\"a\"><xmp:CreatorTool>b</xmp:CreatorTool></rdf:Description>"));
    std::cerr << "after the reading" << std::flush;
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::stringstream written;
    written << std::ifstream(path).rdbuf();
    std::remove(path);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(written.str(), "after the reading");
}
