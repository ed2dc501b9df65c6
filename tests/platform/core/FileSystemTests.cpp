// Reading parts of files: the bytes asked for, whatever memory they are read into.
#include "platform/core/FileSystem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace vs;

TEST(FileHandle, ReadBytesGivesTheSameBytesAsReadDataSmallOrLargeAndShortAtTheEnd)
{
    test::TemporaryFolder folder;
    std::string content(700 * 1024, '\0');
    std::mt19937 random(7);
    for (char& byte : content)
        byte = char(random());
    std::string const path = folder.file("document.bin");
    test::writeFile(path, content);

    struct Case {
        std::uint64_t offset;
        std::size_t length;
    } const cases[] = {
        { 0, 1000 }, // heap-sized
        { 5, 512 * 1024 }, // a whole metadata window, unaligned
        { 690 * 1024, 512 * 1024 }, // runs past the end: short
        { 200 * 1024, 128 * 1024 }, // at the size where reads move to huge pages
        { 700 * 1024, 4096 }, // at the end: nothing
        { 900 * 1024, 4096 }, // past the end: nothing
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.length));
        auto handle = FileHandle::forReadingAtPath(path);
        ASSERT_TRUE(handle.isOpen());
        handle.seekToFileOffset(c.offset);
        ReadBytes bytes = handle.readBytesOfLength(c.length);
        std::string expected = c.offset < content.size() ? content.substr(c.offset, c.length) : std::string();
        EXPECT_EQ(bytes.view(), expected);
        EXPECT_EQ(handle.offsetInFile(), c.offset + expected.size());

        handle.seekToFileOffset(c.offset);
        EXPECT_EQ(handle.readDataOfLength(c.length), expected);
    }
}

TEST(FileHandle, ReadBytesMovesAndTruncatesWithoutLosingTheBytes)
{
    test::TemporaryFolder folder;
    std::string content(300 * 1024, 'a');
    content[299 * 1024] = 'b';
    std::string const path = folder.file("document.bin");
    test::writeFile(path, content);

    auto handle = FileHandle::forReadingAtPath(path);
    ReadBytes large = handle.readBytesOfLength(content.size());
    ReadBytes moved = std::move(large);
    EXPECT_EQ(large.size(), 0u);
    ReadBytes assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), content);
    assigned.truncate(299 * 1024 + 1);
    EXPECT_EQ(assigned.size(), 299u * 1024 + 1);
    EXPECT_EQ(assigned.view().back(), 'b');
    assigned.truncate(content.size());
    EXPECT_EQ(assigned.size(), 299u * 1024 + 1) << "truncate never grows";

    // A handle that could not be opened reads as an empty file.
    auto missing = FileHandle::forReadingAtPath(folder.file("missing"));
    EXPECT_EQ(missing.readBytesOfLength(4096).size(), 0u);
}
