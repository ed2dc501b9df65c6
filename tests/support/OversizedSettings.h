// Preferences files beyond what any settings file is, each small enough to write in a test. Every one
// also turns Show Fonts In Preview off, so a reader that took the file shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct OversizedSettings {
    char const* name;
    std::string bytes;
    char const* problem; // what `vistrel settings` says of it
};

namespace oversized {

inline std::string bigEndian(std::uint64_t number, unsigned size)
{
    std::string bytes(size, '\0');
    for (unsigned index = 0; index < size; ++index)
        bytes[size - 1 - index] = char(number >> (8 * index));
    return bytes;
}

// A binary list of these objects, the first the root; offsets four bytes wide, references as given.
inline std::string binaryList(std::vector<std::string> const& objects, unsigned referenceSize)
{
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (auto const& object : objects) {
        offsets.push_back(bytes.size());
        bytes += object;
    }
    std::uint64_t table = bytes.size();
    for (auto offset : offsets)
        bytes += bigEndian(offset, 4);
    bytes += std::string(6, '\0') + char(4) + char(referenceSize);
    return bytes + bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
}

// The root dictionary: Show Fonts In Preview false (objects 1 and 3), and under "Other" (2) object 4.
inline std::vector<std::string> rootWithOther(unsigned referenceSize)
{
    auto reference = [&](std::uint64_t index) { return bigEndian(index, referenceSize); };
    return { "\xD2" + reference(1) + reference(2) + reference(3) + reference(4), "\x5F\x10\x15Show Fonts In Preview",
        "\x55Other", "\x08" };
}

// An array of count references, each referenceSize bytes wide, to the objects first, first + step, ...
inline std::string arrayOf(std::uint64_t count, unsigned referenceSize, std::uint64_t first, std::uint64_t step)
{
    std::string array = "\xAF\x12" + bigEndian(count, 4);
    for (std::uint64_t index = 0; index < count; ++index)
        array += bigEndian(first + index * step, referenceSize);
    return array;
}

inline std::string xmlList(std::string const& other)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Show Fonts In Preview</key>\n\t<false/>\n\t<key>Other</key>\n\t"
        + other + "\n</dict>\n</plist>\n";
}

}

inline std::vector<OversizedSettings> oversizedSettingsFiles()
{
    using namespace oversized;
    std::vector<OversizedSettings> files;

    files.push_back({ "over 1 MiB", xmlList("<string>" + std::string(1u << 20, 'x') + "</string>"), "too large" });

    // A million references to one value in less than a megabyte.
    auto shared = rootWithOther(1);
    shared.push_back(arrayOf(1000000, 1, 3, 0));
    files.push_back({ "a million references to one value", binaryList(shared, 1), "more values" });

    // More objects than a settings file has values: refused from the table's length alone.
    auto many = rootWithOther(2);
    many.push_back(arrayOf(5000, 2, 5, 1));
    for (int index = 0; index < 5000; ++index)
        many.push_back("\x09");
    files.push_back({ "5000 objects", binaryList(many, 2), "more values" });

    std::string trues;
    for (int index = 0; index < 5000; ++index)
        trues += "<true/>";
    files.push_back({ "5000 values in XML", xmlList("<array>" + trues + "</array>"), "more values" });

    // Twenty references to one 100 KB string: 2 MB of text from 100 KB.
    auto text = rootWithOther(1);
    text.push_back(arrayOf(20, 1, 5, 0));
    text.push_back("\x5F\x12" + bigEndian(100000, 4) + std::string(100000, 'x'));
    files.push_back({ "one string shared to 2 MB", binaryList(text, 1), "more text" });

    std::string nested = "<true/>";
    for (int level = 0; level < 20; ++level)
        nested = "<array>" + nested + "</array>";
    files.push_back({ "nested 20 levels", xmlList(nested), "nested deeper" });
    return files;
}

}
