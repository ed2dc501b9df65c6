// Resource forks: the map and its lists checked against the fork, and the places forks are kept.
#include "support/TestSupport.h"

#include "platform/core/ResourceFork.h"

#include <sys/xattr.h>

using namespace vs;
using test::ByteWriter;

namespace {

constexpr std::uint32_t pict = fourCharCode("PICT");

void setByte(std::string& bytes, std::size_t at, unsigned value) { bytes[at] = char(value & 0xFF); }
void setWord(std::string& bytes, std::size_t at, unsigned value)
{
    setByte(bytes, at, value >> 8);
    setByte(bytes, at + 1, value);
}

}

TEST(ResourceFork, FindsResourcesByTypeAndId)
{
    std::string fork = test::resourceFork({ { "PICT", 128, "one-two-eight" }, { "icns", 256, "icon" }, { "PICT", 256, "two-five-six" },
        { "PICT", -16455, "negative" } });
    auto parsed = ResourceFork::parse(fork);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().references().size(), 4u);
    EXPECT_EQ(parsed.value().resource(pict, 256), "two-five-six");
    EXPECT_EQ(parsed.value().resource(pict, 128), "one-two-eight");
    EXPECT_EQ(parsed.value().resource(pict, -16455), "negative");
    EXPECT_EQ(parsed.value().resource(fourCharCode("icns"), 256), "icon");
    EXPECT_EQ(parsed.value().resource(pict, 129), std::nullopt);
    EXPECT_EQ(parsed.value().resource(fourCharCode("PICX"), 256), std::nullopt);
}

TEST(ResourceFork, MalformedForksSayWhatAndWhere)
{
    std::string good = test::resourceFork({ { "PICT", 256, "abcd" } });
    std::size_t map = 256 + 8, typeList = map + 28, references = typeList + 2 + 8;
    auto broken = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        char const* name;
        std::string bytes;
        char const* message;
        std::size_t offset;
    } const cases[] = {
        { "shorter than its header", good.substr(0, 12), "resource_fork: header past end", 0 },
        { "data length past the end", broken([](std::string& b) { setWord(b, 10, 0x7FFF); }), "resource_fork: data outside the fork", 0 },
        { "map past the end", good.substr(0, good.size() - 1), "resource_fork: map outside the fork", 4 },
        { "type list outside the map", broken([&](std::string& b) { setWord(b, map + 24, 0x4000); }), "resource_fork: type list outside the map", map + 24 },
        { "type count past the map", broken([&](std::string& b) { setWord(b, typeList, 0x00FF); }), "resource_fork: type list past the map", typeList },
        { "reference list past the map", broken([&](std::string& b) { setWord(b, typeList + 2 + 4, 0x0100); }),
            "resource_fork: reference list past the map", typeList + 2 + 6 },
        { "resource outside the data", broken([&](std::string& b) { setByte(b, references + 5, 0x10); }),
            "resource_fork: resource outside the data", references + 5 },
        { "resource length past the data", broken([](std::string& b) { setByte(b, 256 + 3, 0x09); }),
            "resource_fork: resource length past the data", 256 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = ResourceFork::parse(c.bytes);
        ASSERT_FALSE(result.ok());
        EXPECT_STREQ(result.error().message, c.message);
        EXPECT_EQ(result.error().offset, c.offset);
    }
}

TEST(ResourceFork, TypesSharingOneReferenceListCannotMultiplyTheReferences)
{
    // 200 type entries, each claiming the same 300-entry reference list.
    ByteWriter map;
    map.zeros(16).u32(0).u16(0).u16(0).u16(28).u16(0);
    map.u16(199);
    for (int type = 0; type < 200; ++type)
        map.text("PICT").u16(299).u16(2 + 200 * 8);
    for (int reference = 0; reference < 300; ++reference)
        map.u16(unsigned(reference)).u16(0xFFFF).u8(0).u8(0).u16(0).u32(0);
    ByteWriter fork;
    fork.u32(16).u32(20).u32(4).u32(std::uint32_t(map.bytes.size())).u32(0).text(map.bytes);
    auto result = ResourceFork::parse(fork.bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_STREQ(result.error().message, "resource_fork: more references than the map holds");
}

TEST(ResourceFork, CorpusAppleDoubleAndAppleSingleFiles)
{
    // MacOS.macos: an AppleDouble sidecar whose 286-byte fork holds an empty map.
    auto fork = resourceForkOfAppleDouble(test::readFile(test::corpusPath("macfork/MacOS.macos")));
    ASSERT_TRUE(fork.has_value());
    EXPECT_EQ(fork->size(), 286u);
    auto parsed = ResourceFork::parse(*fork);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_TRUE(parsed.value().references().empty());
    // testAppleSingleFile.pdf: AppleSingle with a zero-length resource fork, so no fork at all.
    EXPECT_EQ(resourceForkBytesAtPath(test::corpusPath("macfork/testAppleSingleFile.pdf")), std::nullopt);
    ResFileRefNum file = FSOpenResFile(test::corpusPath("macfork/testAppleSingleFile.pdf"));
    EXPECT_EQ(file, nullptr);
    EXPECT_NE(ResError(), 0);
}

TEST(ResourceFork, FoundInEachPlaceForksAreKept)
{
    test::TemporaryFolder folder;
    std::string fork = test::resourceFork({ { "PICT", 256, "picture" } });
    struct Place {
        char const* name;
        std::function<bool(std::string const& document)> put;
    } const places[] = {
        { "._ sidecar", [&](std::string const& document) {
             test::writeFile(folder.file("._" + lastPathComponent(document)), test::appleDouble(fork));
             return true;
         } },
        { "__MACOSX sidecar", [&](std::string const& document) {
             std::filesystem::create_directories(folder.file("__MACOSX"));
             test::writeFile(folder.file("__MACOSX/._" + lastPathComponent(document)), test::appleDouble(fork));
             return true;
         } },
        { "AppleSingle file", [&](std::string const& document) {
             test::writeFile(document, test::appleDouble(fork, 0x00051600, "data fork"));
             return true;
         } },
        { "extended attribute", [&](std::string const& document) {
             return ::setxattr(document.c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size(), 0) == 0;
         } },
    };
    int index = 0;
    for (auto const& place : places) {
        SCOPED_TRACE(place.name);
        std::string document = folder.file("document" + std::to_string(index++) + ".eps");
        test::writeFile(document, "%!PS-Adobe-3.0 EPSF-3.0\n");
        EXPECT_EQ(resourceForkBytesAtPath(document), std::nullopt);
        if (!place.put(document)) {
            std::cout << "  (" << place.name << " not supported by this file system)\n";
            continue;
        }
        ResFileRefNum file = FSOpenResFile(document);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ResError(), 0);
        EXPECT_EQ(GetResource(file, pict, 256), "picture");
        CloseResFile(file);
        EXPECT_EQ(file, nullptr);
    }
}
