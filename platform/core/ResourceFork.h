// Resource forks (Inside Macintosh: More Macintosh Toolbox, 1-121 "Resource File Format") as they
// live on Linux: in an AppleDouble sidecar "._NAME" beside the file or in "__MACOSX/" beside it, in
// the extended attribute user.com.apple.ResourceFork, or as entry 2 of an AppleSingle file.
#pragma once

#include "platform/core/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vs {

struct ResourceReference {
    std::uint32_t type { 0 };
    std::int16_t id { 0 };
    std::size_t dataOffset { 0 }; // of the resource's bytes (after their length) in the fork
    std::size_t dataLength { 0 };
};

// A parsed resource fork; it keeps its bytes.
class ResourceFork {
public:
    // Checks the header, the map, the type list and every reference list against the fork's size.
    static Result<ResourceFork> parse(std::string bytes);

    std::vector<ResourceReference> const& references() const { return m_references; }
    // The bytes of the resource of that type and id, or nothing.
    std::optional<std::string> resource(std::uint32_t type, std::int16_t id) const;

private:
    std::string m_bytes;
    std::vector<ResourceReference> m_references;
};

constexpr std::uint32_t fourCharCode(char const (&code)[5])
{
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16
        | std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint8_t(code[3]);
}

// Entry 2 (the resource fork) of AppleSingle or AppleDouble bytes; nothing when bytes are neither or
// have no such entry inside them.
std::optional<std::string> resourceForkOfAppleDouble(std::string const& bytes);
// The raw resource fork bytes of the file at path, from the first place that has a non-empty one.
std::optional<std::string> resourceForkBytesAtPath(std::string const& path);

// The Resource Manager calls the generator makes, over the forks found for a path.
using ResFileRefNum = std::shared_ptr<ResourceFork const>;
// The file's resource fork opened for reading; null (with ResError() non-zero) when there is none.
ResFileRefNum FSOpenResFile(std::string const& path);
// The last FSOpenResFile's result on this thread: 0, or -39 (eofErr) when no fork was found.
int ResError();
std::optional<std::string> GetResource(ResFileRefNum const& file, std::uint32_t type, std::int16_t id);
void CloseResFile(ResFileRefNum& file);

}
