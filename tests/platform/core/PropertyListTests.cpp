// Reading property lists without libplist: what the reader gives agrees with libplist's own reading of
// the same bytes (lists libplist writes, the bundle's Info.plist, a settings file, hand-written and
// byte-built lists), and malformed or hostile lists give nothing, quickly.
#include "platform/core/PropertyList.h"

#include "platform/core/Json.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace vs;

namespace {

// libplist's reading, converted as our code converted it before it read lists itself.
Value valueFromNode(plist_t node)
{
    // Each libplist node type maps to one Value kind; a type with no case here, such as a UID,
    // gives an empty Value.
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
    }
    // libplist holds integers as 64-bit unsigned, and the cast turns the upper half negative:
    // 18446744073709551615 becomes -1, as the hand-written integers case expects.
    case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return Value(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Value(number);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        // The string comes back as an allocated copy, freed once it is copied into the Value; a
        // null pointer reads as the empty string.
        plist_get_string_val(node, &text);
        Value result(std::string(text ? text : ""));
        free(text);
        return result;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        // A zero length gives an empty Data even when bytes stays null, since the range from bytes
        // to bytes + 0 is empty.
        plist_get_data_val(node, &bytes, &length);
        Data data(bytes, bytes + length);
        free(bytes);
        return Value(std::move(data));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Whole seconds and microseconds are added into one real count of seconds from the list
        // epoch, which the dates cases put at 2001-01-01T00:00:00Z.
        return Value(double(seconds) + microseconds / 1e6);
    }
    case PLIST_ARRAY: {
        Array array;
        // Items are converted in order by recursion, so the nesting here follows the list's own
        // depth.
        for (std::uint32_t index = 0; index < plist_array_get_size(node); ++index)
            array.push_back(valueFromNode(plist_array_get_item(node, index)));
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // The walk ends when libplist hands back no key; each key is copied into the map and
        // freed, and a key met twice keeps its later value, since assignment overwrites.
        while (iterator) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (!key)
                break;
            dictionary[key] = valueFromNode(item);
            free(key);
        }
        free(iterator);
        return Value(std::move(dictionary));
    }
    default:
        return {};
    }
}

// libplist detects the form from the bytes; a failed reading leaves root null, which gives
// nullopt, and the tree is freed once converted.
std::optional<Value> libplistReading(std::string const& bytes)
{
    plist_t root = nullptr;
    // The size is cast to 32 bits; every input in these tests is far below that range.
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    Value value = valueFromNode(root);
    plist_free(root);
    return value;
}

std::string describe(std::optional<Value> const& value)
{
    // Gives the JSON text of a reading for failure messages, or "nothing" when no value was read.
    return value ? jsonFromValue(*value) : "nothing";
}

std::string xmlList(std::string const& body)
{
    // The prolog and DOCTYPE are those of a written list, so each case supplies only the value
    // element.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}

// Writes the low bytes of number, most significant first, into size bytes: bigEndian(258, 2) gives
// 0x01 0x02. For a size above 8 the leading bytes are zero, and the index < 8 test keeps the shift
// under 64 bits.
std::string bigEndian(std::uint64_t number, unsigned size)
{
    std::string bytes(size, '\0');
    for (unsigned index = 0; index < size; ++index)
        bytes[size - 1 - index] = index < 8 ? char(number >> (8 * index)) : '\0';
    return bytes;
}

// A binary list built from its objects' bytes (references one byte wide unless asked); the trailer's
// fields and the offset table may be given to lie.
struct BinaryList {
    // Each entry is one object's raw bytes, marker first; its position in this vector is the
    // number that references and root use.
    std::vector<std::string> objects;
    std::uint64_t root { 0 };
    // Width of each offset table entry in bytes, also written to the trailer; one byte holds
    // offsets only up to 255.
    unsigned offsetSize { 1 };
    unsigned referenceSize { 1 };
    // Unset, the count and the table offset are the true ones; set, they let a case make the
    // trailer lie.
    std::optional<std::uint64_t> objectCount {};
    std::optional<std::uint64_t> tableOffset {};
    // When not empty, these replace the computed offset table entry for entry, so a case can point
    // an object anywhere.
    std::vector<std::uint64_t> offsets {};

    // Layout: the eight-byte bplist00 header, the objects in order, the offset table, then a
    // 32-byte trailer of six zero bytes, offset size, reference size, and eight-byte big-endian
    // object count, root and table offset.
    std::string bytes() const
    {
        std::string bytes = "bplist00";
        std::vector<std::uint64_t> realOffsets;
        for (auto const& object : objects) {
            // Offsets are the length so far, so the first object always starts at 8, right after
            // the header.
            realOffsets.push_back(bytes.size());
            bytes += object;
        }
        std::uint64_t table = bytes.size();
        for (auto offset : offsets.empty() ? realOffsets : offsets)
            bytes += bigEndian(offset, std::max(offsetSize, 1u));
        // Both sizes are written as single raw bytes, so any value, even 0 or 9, can be put in the
        // trailer.
        bytes += std::string(6, '\0') + char(offsetSize) + char(referenceSize);
        // With a single one-byte object: object at 8, table at 9, one table byte, trailer at 10,
        // 42 bytes in all, which is why a cut to 40 bytes leaves the trailer short.
        bytes += bigEndian(objectCount.value_or(objects.size()), 8) + bigEndian(root, 8) + bigEndian(tableOffset.value_or(table), 8);
        return bytes;
    }
};

std::string bytesOf(std::initializer_list<int> bytes)
{
    // Each int is narrowed to char, so bytes up to 255 can be written as plain numbers.
    std::string text;
    for (int byte : bytes)
        text += char(byte);
    return text;
}

// One value with edge cases of every kind, used for the round trips in both forms and for the
// truncation check.
Value richValue()
{
    Data allBytes;
    // All 256 byte values, zero included, so the data encoding in either form must carry each one.
    for (int byte = 0; byte < 256; ++byte)
        allBytes.push_back(std::uint8_t(byte));
    Dictionary nested;
    nested["empty dictionary"] = Value(Dictionary {});
    nested["empty array"] = Value(Array {});
    nested["deeper"] = Value(Array { Value(Dictionary { { "x", Value(Array { Value(Array { Value(true) }) }) } }) });
    Dictionary root;
    // Markup characters, a CDATA end, surrounding spaces and control characters test XML escaping;
    // characters beyond the Basic Multilingual Plane need surrogate pairs in a UTF-16 binary
    // string.
    root["strings"] = Value(Array { Value(""), Value("plain"), Value("caf\u00e9 \u65e5\u672c"), Value("\U0001F600 \U0001D11E non-BMP"),
        Value("<tag> & \"quoted\" 'apostrophe' ]]> &amp;"), Value("  spaced  "), Value("line\nbreak\ttab") });
    // The pairs 255/256 and 65535/65536, the 32-bit limits and 1 << 32 sit where a binary integer
    // needs more bytes; both 64-bit extremes close the list.
    root["integers"] = Value(Array { Value(0), Value(1), Value(-1), Value(-5), Value(255), Value(256), Value(65535), Value(65536),
        Value(std::int64_t(std::numeric_limits<std::int32_t>::max())), Value(std::int64_t(std::numeric_limits<std::int32_t>::min())),
        Value(std::int64_t(1) << 32), Value(std::numeric_limits<std::int64_t>::max()),
        Value(std::numeric_limits<std::int64_t>::min()) });
    // Infinities, the largest double and the smallest denormal must come back exactly in both
    // forms.
    root["reals"] = Value(Array { Value(0.0), Value(0.1), Value(1.0 / 3), Value(3.0), Value(-2.5e-10), Value(1e300),
        Value(std::numeric_limits<double>::max()), Value(std::numeric_limits<double>::denorm_min()),
        Value(std::numeric_limits<double>::infinity()), Value(-std::numeric_limits<double>::infinity()) });
    // Data of zero to three bytes covers base64 with no group, two padding characters, one, and
    // none.
    root["data"] = Value(Array { Value(Data {}), Value(Data { 1 }), Value(Data { 1, 2 }), Value(Data { 1, 2, 3 }), Value(allBytes) });
    root["booleans"] = Value(Array { Value(true), Value(false) });
    root["nested"] = Value(nested);
    // A key with markup and non-BMP characters, and the empty key, test keys the way the strings
    // test values.
    root["\u043a\u043b\u044e\u0447 & <key> \U0001F511"] = Value("unicode key");
    root[""] = Value("empty key");
    return Value(root);
}

}

TEST(PropertyList, WhatLibplistWritesReadsBackAsTheValueWrittenInBothForms)
{
    Value value = richValue();
    for (auto format : { PropertyListFormat::Xml, PropertyListFormat::Binary }) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        // The bytes made by propertyListBytes must read back as the value written, and also as
        // libplist reads the same bytes.
        auto bytes = propertyListBytes(value, format);
        ASSERT_TRUE(bytes);
        auto read = propertyListFromBytes(*bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, value) << describe(read);
        // Comparing the optionals also requires both readers to succeed, or both to fail.
        EXPECT_EQ(read, libplistReading(*bytes));
    }
    // Not a number compares unequal to itself, so it is checked on its own.
    for (auto format : { PropertyListFormat::Xml, PropertyListFormat::Binary }) {
        auto read = propertyListFromBytes(*propertyListBytes(Value(std::nan("")), format));
        // number() gives the numeric part; its real is checked with isnan because an equality
        // check could never pass.
        ASSERT_TRUE(read && read->number());
        EXPECT_TRUE(std::isnan(read->number()->real));
    }
}

TEST(PropertyList, TheBundlesInfoPlistAndASettingsFileReadAsLibplistReadsThem)
{
    auto infoPath = test::builtBundlePath() + "/Contents/Info.plist";
    auto info = propertyListFromFile(infoPath);
    ASSERT_TRUE(info && info->dictionary());
    EXPECT_EQ(stringFor(*info->dictionary(), "CFBundleIdentifier"), "org.vistrel.VistrelPro.quicklook");
    // The whole dictionary, not only the identifier, must equal libplist's reading of the file.
    EXPECT_EQ(info, libplistReading(test::readFile(infoPath)));

    // Written by the command, in XML, then edited in binary form: the edit keeps the form.
    test::TemporaryHome home;
    // Runs the built vistrel command's settings subcommand with its output discarded;
    // std::system's result is 0 only when the command exits with 0.
    auto run = [&](std::string const& arguments) {
        std::string command = "'" + std::string(VISTREL_BUILD_DIR) + "/vistrel' settings " + arguments + " > /dev/null 2>&1";
        return std::system(command.c_str());
    };
    // The four settings give a boolean, a negative integer, a real and a string, which is why the
    // file holds four entries.
    ASSERT_EQ(run("show-fonts no"), 0);
    ASSERT_EQ(run("swatch-mode -3"), 0);
    ASSERT_EQ(run("thumbnail-threshold 2.5"), 0);
    ASSERT_EQ(run("background Gray"), 0);
    auto xml = test::readFile(home.preferencesFile());
    ASSERT_EQ(propertyListFormatOfBytes(xml), PropertyListFormat::Xml);
    auto settings = propertyListFromBytes(xml);
    ASSERT_TRUE(settings && settings->dictionary());
    EXPECT_EQ(settings->dictionary()->size(), 4u);
    EXPECT_EQ(settings, libplistReading(xml)) << describe(settings);

    // The settings are rewritten in binary by propertyListBytes, and the next command must keep
    // that form while adding a fifth entry.
    test::writeFile(home.preferencesFile(), *propertyListBytes(*settings, PropertyListFormat::Binary));
    ASSERT_EQ(run("show-links no"), 0);
    auto binary = test::readFile(home.preferencesFile());
    ASSERT_EQ(propertyListFormatOfBytes(binary), PropertyListFormat::Binary);
    auto edited = propertyListFromBytes(binary);
    ASSERT_TRUE(edited && edited->dictionary());
    EXPECT_EQ(edited->dictionary()->size(), 5u);
    EXPECT_EQ(edited, libplistReading(binary)) << describe(edited);
}

// The integers case reads 18446744073709551615 as -1 and accepts hex, a sign and surrounding
// spaces; the reals accept -infinity; dates count seconds from 2001-01-01, so 1970-01-01 is
// -978307200.
TEST(PropertyList, HandWrittenXmlReadsAsLibplistReadsIt)
{
    // Forms writers other than libplist produce, each read the same as libplist reads it.
    struct Case {
        char const* name;
        std::string body;
        Value expected;
    } const cases[] = {
        { "entities", "<string>a&amp;b&lt;&gt;&quot;&apos;&#65;&#x263A;&#x1F600;</string>", Value("a&b<>\"'A\u263A\U0001F600") },
        { "CDATA and a comment inside text", "<string><![CDATA[x<y&]]>z<!-- gone -->!</string>", Value("x<y&z!") },
        { "line ends kept as written", "<string>a\r\nb</string>", Value("a\r\nb") },
        { "comments between elements", "<!-- a --><dict><!-- b --><key>k</key><!-- c --><true/><!-- d --></dict>",
            Value(Dictionary { { "k", Value(true) } }) },
        { "open and close instead of empty", "<array><true></true><string></string><dict></dict><array></array><data></data></array>",
            Value(Array { Value(true), Value(""), Value(Dictionary {}), Value(Array {}), Value(Data {}) }) },
        { "empty elements", "<array><string/><dict/><array/><data/></array>",
            Value(Array { Value(""), Value(Dictionary {}), Value(Array {}), Value(Data {}) }) },
        { "attributes and space in end tags", "<dict id='1' a=\"x>y\"><key>k</key><string>v</string ></dict >",
            Value(Dictionary { { "k", Value("v") } }) },
        { "integers", "<array><integer>-5</integer><integer> 12 </integer><integer>+7</integer><integer>0x1F</integer>"
                      "<integer>-0x10</integer><integer>18446744073709551615</integer><integer>-9223372036854775808</integer></array>",
            Value(Array { Value(-5), Value(12), Value(7), Value(31), Value(-16), Value(-1), Value(std::numeric_limits<std::int64_t>::min()) }) },
        { "reals", "<array><real>1.5e3</real><real> -2 </real><real>3</real><real>-infinity</real></array>",
            Value(Array { Value(1500.0), Value(-2.0), Value(3.0), Value(-std::numeric_limits<double>::infinity()) }) },
        { "dates from the epoch", "<array><date>2001-01-01T00:00:00Z</date><date>2020-06-15T12:34:56Z</date>"
                                  "<date>1999-12-31T23:59:59Z</date><date>1970-01-01T00:00:00Z</date></array>",
            Value(Array { Value(0.0), Value(613917296.0), Value(-31622401.0), Value(-978307200.0) }) },
        { "base64 across lines", "<data>\n\tSGVs\n\tbG8=\n</data>", Value(Data { 'H', 'e', 'l', 'l', 'o' }) },
        { "a later duplicate key wins", "<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>",
            Value(Dictionary { { "a", Value(2) } }) },
        { "keys keep their spaces and entities", "<dict><key> a&amp;b </key><string>  x  </string></dict>",
            Value(Dictionary { { " a&b ", Value("  x  ") } }) },
    };
    // Each body is wrapped by xmlList, then compared with its expected value and with libplist's
    // reading of the same bytes.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = xmlList(c.body);
        auto read = propertyListFromBytes(bytes);
        EXPECT_EQ(read, c.expected) << describe(read);
        EXPECT_EQ(read, libplistReading(bytes)) << describe(libplistReading(bytes));
    }

    // Prologs: none, processing instructions, a DTD with an internal subset or '>' in its identifiers,
    // and a byte-order mark.
    for (std::string bytes : { std::string("<plist><true/></plist>"), std::string("<?xml version='1.0'?><?other?>\n<plist><true/></plist>"),
             std::string("<!DOCTYPE plist [ <!ENTITY x \"y\"> ]><plist><true/></plist>"),
             std::string("<!DOCTYPE plist PUBLIC \"-//A>B//EN\" 'http://x/>'><plist><true/></plist>"), std::string("\xEF\xBB\xBF<plist><true/></plist>  \n") }) {
        SCOPED_TRACE(bytes);
        // Each prolog, including a byte-order mark and trailing space after the end tag, must
        // still give true.
        EXPECT_EQ(propertyListFromBytes(bytes), Value(true));
    }
}

TEST(PropertyList, XmlWhereLibplistLosesOrManglesValuesReadsWhatTheFileSays)
{
    struct Case {
        char const* name;
        std::string body;
        Value expected;
    } const cases[] = {
        // libplist 2.2 gave its dates as 32-bit seconds: outside 1932-12-13 to 2069-01-19 they came out
        // as -2147483648.
        { "dates before 1932 and after 2069", "<array><date>1900-01-01T00:00:00Z</date><date>2100-01-01T00:00:00Z</date></array>",
            Value(Array { Value(-3187296000.0), Value(3124137600.0) }) },
        // libplist dropped the fraction of an XML date, and a base64 group without padding.
        { "a fraction of a second", "<date>2020-06-15T12:34:56.5Z</date>", Value(613917296.5) },
        { "base64 without padding", "<data>SGVsbG8</data>", Value(Data { 'H', 'e', 'l', 'l', 'o' }) },
    };
    // Only the expected value is checked here; libplist is not consulted for these bodies.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = propertyListFromBytes(xmlList(c.body));
        EXPECT_EQ(read, c.expected) << describe(read);
    }
}

// The one-, two- and four-byte integers read as unsigned values (255, 65534, 4294967294) while the
// eight-byte one reads as signed (-2); shared objects are expanded at every reference.
TEST(PropertyList, BuiltBinaryListsReadAsLibplistReadsThem)
{
    struct Case {
        char const* name;
        BinaryList list;
        Value expected;
    } const cases[] = {
        { "integers of 1, 2, 4 and 8 bytes", { { bytesOf({ 0xA4, 1, 2, 3, 4 }), bytesOf({ 0x10, 0xFF }), bytesOf({ 0x11, 0xFF, 0xFE }), bytesOf({ 0x12, 0xFF, 0xFF, 0xFF, 0xFE }), "\x13" + bigEndian(std::uint64_t(-2), 8) } },
            Value(Array { Value(255), Value(65534), Value(std::int64_t(4294967294)), Value(-2) }) },
        { "a 16-byte integer keeps its low 64 bits", { { "\x14" + bigEndian(1, 8) + bigEndian(std::uint64_t(-7), 8) } }, Value(-7) },
        { "reals of 4 and 8 bytes", { { bytesOf({ 0xA2, 1, 2 }), "\x22" + bigEndian(std::bit_cast<std::uint32_t>(0.1f), 4), "\x23" + bigEndian(std::bit_cast<std::uint64_t>(-2.5), 8) } },
            Value(Array { Value(double(0.1f)), Value(-2.5) }) },
        { "dates", { { bytesOf({ 0xA2, 1, 2 }), "\x33" + bigEndian(std::bit_cast<std::uint64_t>(123.25), 8), "\x33" + bigEndian(std::bit_cast<std::uint64_t>(613917296.0), 8) } },
            Value(Array { Value(123.25), Value(613917296.0) }) },
        { "data, long count", { { "\x4F\x10\x10" + std::string(16, '\x07') } }, Value(Data(16, 7)) },
        { "ASCII string keeps bytes above 127", { { bytesOf({ 0x52, 0xC3, 0xA9 }) } }, Value("\u00e9") },
        { "UTF-16 with a pair, a lone surrogate left out", { { bytesOf({ 0x64, 0xD8, 0x3D, 0xDE, 0x00, 0xD8, 0x00, 0x00, 0x41 }) } }, Value("\U0001F600A") },
        { "a set reads as an array", { { bytesOf({ 0xC1, 1 }), bytesOf({ 0x09 }) } }, Value(Array { Value(true) }) },
        { "a later duplicate key wins", { { bytesOf({ 0xD2, 1, 1, 2, 3 }), "\x51" "a", bytesOf({ 0x10, 1 }), bytesOf({ 0x10, 2 }) } },
            Value(Dictionary { { "a", Value(2) } }) },
        { "UTF-16 keys", { { bytesOf({ 0xD1, 1, 2 }), bytesOf({ 0x61, 0x00, 0xE9 }), bytesOf({ 0x08 }) } }, Value(Dictionary { { "\u00e9", Value(false) } }) },
        { "three-byte offsets, two-byte references, root last", { .objects = { bytesOf({ 0x09 }), bytesOf({ 0xA2, 0, 0, 0, 0 }) }, .root = 1, .offsetSize = 3, .referenceSize = 2 },
            Value(Array { Value(true), Value(true) }) },
        { "shared objects are read at each reference", { { bytesOf({ 0xA2, 1, 1 }), bytesOf({ 0xA2, 2, 2 }), "\x51x" } },
            Value(Array { Value(Array { Value("x"), Value("x") }), Value(Array { Value("x"), Value("x") }) }) },
    };
    // Each built list uses one-byte offsets and references unless its case asks otherwise.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = c.list.bytes();
        auto read = propertyListFromBytes(bytes);
        EXPECT_EQ(read, c.expected) << describe(read);
        EXPECT_EQ(read, libplistReading(bytes)) << describe(libplistReading(bytes));
    }
}

TEST(PropertyList, BinaryDatesBeforeTheEpochKeepTheirSign)
{
    // libplist 2.2 gave -1.5 seconds as -1 and +500000 microseconds, which our code added to -0.5.
    auto bytes = BinaryList { { "\x33" + bigEndian(std::bit_cast<std::uint64_t>(-1.5), 8) } }.bytes();
    EXPECT_EQ(propertyListFromBytes(bytes), Value(-1.5));
    // And to the microsecond, as libplist gave them.
    bytes = BinaryList { { "\x33" + bigEndian(std::bit_cast<std::uint64_t>(10.1234567), 8) } }.bytes();
    EXPECT_EQ(propertyListFromBytes(bytes), libplistReading(bytes));
}

TEST(PropertyList, ValuesNestedInAtMost64ContainersAreRead)
{
    // The root and 64 levels below it, in both forms; one level more gives nothing. In a binary list
    // the same limit ends a cycle of references.
    for (int levels : { 64, 65 }) {
        SCOPED_TRACE(levels);
        std::string xml = "<plist>";
        BinaryList binary;
        Value expected(true);
        // Level n adds one XML array and one binary array referring to object n + 1, so the root
        // is object 0 and the final true is the last object.
        for (int level = 0; level < levels; ++level) {
            xml += "<array>";
            binary.objects.push_back(bytesOf({ 0xA1, level + 1 }));
            // expected gains one Array wrapper per level, giving 64 or 65 arrays around true.
            expected = Value(Array { expected });
        }
        xml += "<true/>";
        binary.objects.push_back(bytesOf({ 0x09 }));
        for (int level = 0; level < levels; ++level)
            xml += "</array>";
        xml += "</plist>";
        // Both forms of the same depth go through one check: at 64 levels they match libplist, at
        // 65 neither reads.
        for (auto const& bytes : { xml, binary.bytes() }) {
            auto read = propertyListFromBytes(bytes);
            if (levels == 64) {
                EXPECT_EQ(read, expected);
                EXPECT_EQ(read, libplistReading(bytes));
            } else {
                // At 65 levels the reading gives nothing at all rather than a value cut short.
                EXPECT_FALSE(read);
            }
        }
    }
}

TEST(PropertyList, MalformedXmlGivesNothing)
{
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        { "empty", "" },
        { "only space", "  \n" },
        { "JSON", "{\"a\": 1}" },
        { "no plist root", "<true/>" },
        { "empty plist", "<plist/>" },
        { "plist without a value", xmlList("") },
        { "plist with two values", xmlList("<true/><false/>") },
        { "truncated in the prolog", xmlList("<true/>").substr(0, 60) },
        { "truncated in a string", "<plist><dict><key>a</key><string>x" },
        { "truncated in a tag", "<plist><dict><key>a</key><str" },
        { "no end of plist", "<plist><true/>" },
        { "unclosed dict", xmlList("<dict><key>a</key><true/>") },
        { "mismatched end tag", xmlList("<string>x</key>") },
        { "text after the plist", xmlList("<true/>") + "junk" },
        { "text between elements", xmlList("<array>1<true/></array>") },
        { "element inside a string", xmlList("<string>a<b/>c</string>") },
        { "unknown element", xmlList("<foo>1</foo>") },
        { "key without a value", xmlList("<dict><key>a</key></dict>") },
        { "value without a key", xmlList("<dict><string>a</string></dict>") },
        { "unknown entity", xmlList("<string>a&foo;b</string>") },
        { "bare ampersand", xmlList("<string>a & b</string>") },
        { "unterminated entity", xmlList("<string>a&amp</string>") },
        { "character zero", xmlList("<string>&#0;</string>") },
        { "character zero written", xmlList(std::string("<string>a\0b</string>", 20)) },
        { "surrogate character", xmlList("<string>&#xD800;</string>") },
        { "character above Unicode", xmlList("<string>&#x110000;</string>") },
        { "unterminated comment", xmlList("<true/><!-- ") },
        { "unterminated CDATA", xmlList("<string><![CDATA[x</string>") },
        { "bad base64 character", xmlList("<data>SGV!sbG8=</data>") },
        { "base64 of one character", xmlList("<data>S</data>") },
        { "base64 padding in the middle", xmlList("<data>SGk=SGk=</data>") },
        { "base64 with too much padding", xmlList("<data>SGk==</data>") },
        { "integer with junk", xmlList("<integer>12abc</integer>") },
        { "empty integer", xmlList("<integer/>") },
        { "integer above 64 bits", xmlList("<integer>99999999999999999999</integer>") },
        { "integer below 64 bits", xmlList("<integer>-9223372036854775809</integer>") },
        { "real that is no number", xmlList("<real>abc</real>") },
        { "date that is no date", xmlList("<date>garbage</date>") },
        { "date without its zone", xmlList("<date>2020-06-15T12:34:56</date>") },
        { "date with month 13", xmlList("<date>2020-13-01T00:00:00Z</date>") },
        { "date with a signed field", xmlList("<date>2020-06-15T-1:34:56Z</date>") },
        { "text in true", xmlList("<true>yes</true>") },
        { "a key outside a dictionary", xmlList("<array><key>a</key></array>") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = propertyListFromBytes(c.bytes);
        EXPECT_FALSE(read) << describe(read);
    }

    // Cut anywhere before its end tag, a whole list is no list.
    auto whole = *propertyListBytes(richValue(), PropertyListFormat::Xml);
    // rfind finds the last end tag and 8 is its length, so end is just past the '>' that closes
    // the list.
    auto end = whole.rfind("</plist>") + 8;
    // Every prefix from empty up to one byte short of that '>' must fail; the longest one lacks
    // only the final '>'.
    for (std::size_t length = 0; length < end; ++length) {
        // ADD_FAILURE records a failure without stopping, so every length that reads is reported.
        if (propertyListFromBytes(whole.substr(0, length)))
            ADD_FAILURE() << "read from the first " << length << " bytes";
    }
}

TEST(PropertyList, MalformedOrHostileBinaryGivesNothing)
{
    // A chain of 40 arrays each referring twice to the next stands for 2^40 values in 130 bytes.
    BinaryList doubling;
    // Forty levels lie within the 64-level depth limit, so depth alone cannot stop this list; each
    // array's two references point to the next object.
    for (int level = 0; level < 40; ++level)
        doubling.objects.push_back(bytesOf({ 0xA2, level + 1, level + 1 }));
    // The last object ends the chain that every array reference leads to.
    doubling.objects.push_back(bytesOf({ 0x09 }));
    // One 64 KiB string referred to 20000 times: 1.3 GB of text from 86 KB.
    BinaryList sharedString { .objects = { "\xAF\x11" + bigEndian(20000, 2) + std::string(20000, '\x01'),
                                  "\x5F\x12" + bigEndian(65536, 4) + std::string(65536, 'x') },
        .offsetSize = 4 };

    // Apart from the two lists built above, each case breaks one trailer field, table entry or
    // object of an otherwise readable list. The shared-string list uses four-byte offsets because
    // its second object starts at 20012, past what one byte holds.
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        { "header only", "bplist00" },
        { "another version", "bplist01" + BinaryList { { "\x09" } }.bytes().substr(8) },
        { "trailer cut short", BinaryList { { "\x09" } }.bytes().substr(0, 40) },
        { "offset size 0", BinaryList { .objects = { "\x09" }, .offsetSize = 0 }.bytes() },
        { "offset size 9", BinaryList { .objects = { "\x09" }, .offsetSize = 9 }.bytes() },
        { "reference size 0", BinaryList { .objects = { "\x09" }, .referenceSize = 0 }.bytes() },
        { "no objects", BinaryList { .objects = { "\x09" }, .objectCount = 0 }.bytes() },
        { "more objects than the table holds", BinaryList { .objects = { "\x09" }, .objectCount = 2 }.bytes() },
        { "object count that overflows", BinaryList { .objects = { "\x09" }, .objectCount = std::uint64_t(1) << 62 }.bytes() },
        { "root out of range", BinaryList { .objects = { "\x09" }, .root = 1 }.bytes() },
        { "table offset in the header", BinaryList { .objects = { "\x09" }, .tableOffset = 8 }.bytes() },
        { "table offset past the end", BinaryList { .objects = { "\x09" }, .tableOffset = std::uint64_t(1) << 63 }.bytes() },
        { "offset into the header", BinaryList { .objects = { "\x09" }, .offsets = { 2 } }.bytes() },
        { "offset into the offset table", BinaryList { .objects = { "\x09" }, .offsets = { 9 } }.bytes() },
        { "offset past the end", BinaryList { .objects = { "\x09" }, .offsets = { 200 } }.bytes() },
        { "reference out of range", BinaryList { { bytesOf({ 0xA1, 5 }), "\x09" } }.bytes() },
        { "an array holding itself", BinaryList { { bytesOf({ 0xA1, 0 }) } }.bytes() },
        { "two arrays holding each other", BinaryList { { bytesOf({ 0xA1, 1 }), bytesOf({ 0xA1, 0 }) } }.bytes() },
        { "doubling references", doubling.bytes() },
        { "a long string shared 20000 times", sharedString.bytes() },
        { "string running into the offset table", BinaryList { { "\x55" "abc" } }.bytes() },
        { "huge string count", BinaryList { { "\x5F\x13" + bigEndian(std::uint64_t(1) << 62, 8) + "abc" } }.bytes() },
        { "negative count", BinaryList { { "\x5F\x13" + bigEndian(std::uint64_t(-1), 8) + "abc" } }.bytes() },
        { "UTF-16 count that overflows when doubled", BinaryList { { "\x6F\x13" + bigEndian(std::uint64_t(1) << 63, 8) + "abcd" } }.bytes() },
        { "huge array count", BinaryList { { "\xAF\x13" + bigEndian(std::uint64_t(1) << 40, 8), "\x09" } }.bytes() },
        { "count that is no integer", BinaryList { { bytesOf({ 0x5F, 0x22, 0, 0, 0, 0, 'a', 'b', 'c', 'd', 'e' }) } }.bytes() },
        { "32-byte integer", BinaryList { { "\x15" + std::string(32, '\0') } }.bytes() },
        { "16-byte real", BinaryList { { "\x24" + std::string(16, '\0') } }.bytes() },
        { "4-byte date", BinaryList { { "\x32" + std::string(4, '\0') } }.bytes() },
        { "integer cut by the table", BinaryList { { "\x13\x01\x02" } }.bytes() },
        { "null", BinaryList { { std::string(1, '\0') } }.bytes() },
        { "fill byte", BinaryList { { "\x0F" } }.bytes() },
        { "UID", BinaryList { { bytesOf({ 0xA1, 1 }), bytesOf({ 0x80, 5 }) } }.bytes() },
        { "UTF-8 string marker", BinaryList { { "\x73" "abc" } }.bytes() },
        { "unknown marker", BinaryList { { "\x90" } }.bytes() },
        { "integer key", BinaryList { { bytesOf({ 0xD1, 1, 2 }), bytesOf({ 0x10, 1 }), "\x09" } }.bytes() },
        { "dictionary with its values cut off", BinaryList { { bytesOf({ 0xD2, 1, 1 }), "\x51" "a" } }.bytes() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = propertyListFromBytes(c.bytes);
        EXPECT_FALSE(read) << describe(read);
    }
}

TEST(PropertyList, RealsOutsideTheIntegerRangeReadWithoutOverflow)
{
    // A value keeps a real's integer part beside it; for these it saturates, where converting them
    // was undefined (the sanitizer build of the fuzz target stopped on "+infinity").
    auto read = propertyListFromBytes(xmlList("<array><real>1e300</real><real>-infinity</real><real>nan</real></array>"));
    ASSERT_TRUE(read && read->array() && read->array()->size() == 3);
    auto const& reals = *read->array();
    // 1e300 saturates to the int64 maximum, -infinity to its minimum, and NaN gives zero.
    EXPECT_EQ(reals[0].number()->integer, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(reals[1].number()->integer, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(reals[2].number()->integer, 0);
    // intValue gives the int32 maximum for 1e300, while doubleValue keeps the real as read.
    EXPECT_EQ(reals[0].intValue(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(reals[1].doubleValue(), -std::numeric_limits<double>::infinity());
}

// At the limits the XML dict holds three values (dict, key, string) and four bytes of text (k and
// abc); each error case passes one limit by one.
TEST(PropertyList, ReadingStopsAtEachLimitAndSaysWhich)
{
    // Limits of three values (keys count), 4 bytes of text and one level below the root.
    PropertyListLimits const limits { 3, 4, 1 };
    // An array of two references to one three-byte string: six bytes of text when counted at each
    // reference, over the limit of four.
    BinaryList sharedText { { bytesOf({ 0xA2, 1, 1 }), "\x53xyz" } };
    struct Case {
        char const* name;
        std::string bytes;
        char const* error; // null: read
    } const cases[] = {
        { "XML at the limits", xmlList("<dict><key>k</key><string>abc</string></dict>"), nullptr },
        { "XML, one value more", xmlList("<array><true/><true/><true/></array>"), propertyListTooManyValues },
        { "XML, a key is a value", xmlList("<dict><key>a</key><true/><key>b</key><true/></dict>"), propertyListTooManyValues },
        { "XML, one byte of text more", xmlList("<array><string>abc</string><string>de</string></array>"), propertyListTooMuchText },
        { "XML, data counts its bytes", xmlList("<data>AAECAwQ=</data>"), propertyListTooMuchText },
        { "XML, one level more", xmlList("<array><array><true/></array></array>"), propertyListTooDeep },
        { "binary at the limits", BinaryList { { bytesOf({ 0xA2, 1, 1 }), "\x09" } }.bytes(), nullptr },
        { "binary, a shared value counts at each reference", BinaryList { { bytesOf({ 0xA3, 1, 1, 1 }), "\x09" } }.bytes(),
            propertyListTooManyValues },
        { "binary, shared text counts at each reference", sharedText.bytes(), propertyListTooMuchText },
        { "binary, one level more", BinaryList { { bytesOf({ 0xA1, 1 }), bytesOf({ 0xA1, 2 }), "\x09" } }.bytes(),
            propertyListTooDeep },
        { "malformed", xmlList("<array><true/>"), propertyListMalformed },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = readPropertyList(c.bytes, limits);
        // For a list within the limits, the limited reading must equal the unlimited one.
        if (!c.error) {
            EXPECT_TRUE(read.ok()) << read.error().message;
            // The value is wrapped in an optional so it compares with what propertyListFromBytes
            // gives.
            EXPECT_EQ(std::optional(read.value()), propertyListFromBytes(c.bytes));
            continue;
        }
        ASSERT_FALSE(read.ok());
        // EXPECT_STREQ compares the message text, not the pointers.
        EXPECT_STREQ(read.error().message, c.error);
        // Without the tight limits the lists that are well formed read.
        EXPECT_EQ(propertyListFromBytes(c.bytes).has_value(), c.error != propertyListMalformed);
    }

    // A table with more objects than values allowed is refused where the table starts, before any
    // object is read.
    BinaryList fourObjects { { bytesOf({ 0xA3, 1, 2, 3 }), "\x09", "\x08", "\x09" } };
    // Four objects against a three-value limit, so the count in the trailer alone is enough to
    // refuse.
    auto bytes = fourObjects.bytes();
    auto read = readPropertyList(bytes, limits);
    ASSERT_FALSE(read.ok());
    EXPECT_STREQ(read.error().message, propertyListTooManyValues);
    // The offset table starts before the 32-byte trailer and its four one-byte entries, so the
    // error offset is the size less 36.
    EXPECT_EQ(read.error().offset, bytes.size() - 32 - 4);
}
