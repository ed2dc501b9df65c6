// Resource fork parsing and the places forks are kept outside HFS.
#include "platform/core/ResourceFork.h"

#include "platform/core/FileSystem.h"

#include <sys/xattr.h>

namespace vs {

namespace {

// Classic resource forks address their data with 24-bit offsets; the format holds at most 16 MiB of
// data plus its map.
constexpr std::size_t maximumForkBytes = 32u << 20;

std::uint32_t bigEndian(std::string const& bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int index = 0; index < width; ++index)
        value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(index)]);
    return value;
}

// True when [offset, offset + length) lies inside size, checked without overflowing.
bool within(std::size_t size, std::size_t offset, std::size_t length)
{
    return offset <= size && length <= size - offset;
}

thread_local int lastResourceError = 0;

}

Result<ResourceFork> ResourceFork::parse(std::string bytes)
{
    std::size_t size = bytes.size();
    // Header: offsets and lengths of the data and the map.
    if (size < 16)
        return DecodeError { 0, "resource_fork: header past end" };
    std::size_t dataOffset = bigEndian(bytes, 0, 4), mapOffset = bigEndian(bytes, 4, 4);
    std::size_t dataLength = bigEndian(bytes, 8, 4), mapLength = bigEndian(bytes, 12, 4);
    if (!within(size, dataOffset, dataLength))
        return DecodeError { 0, "resource_fork: data outside the fork" };
    // Map: a copy of the header (16), next map (4), file reference (2), attributes (2), then the
    // offsets of the type list and of the name list from the start of the map (2 each).
    if (mapLength < 30 || !within(size, mapOffset, mapLength))
        return DecodeError { 4, "resource_fork: map outside the fork" };
    std::size_t typeList = mapOffset + bigEndian(bytes, mapOffset + 24, 2);
    std::size_t mapEnd = mapOffset + mapLength;
    if (!within(mapEnd, typeList, 2))
        return DecodeError { mapOffset + 24, "resource_fork: type list outside the map" };
    // The type count is stored minus one; 0xFFFF means no types.
    std::size_t typeCount = (bigEndian(bytes, typeList, 2) + 1) & 0xFFFF;
    if (!within(mapEnd, typeList + 2, typeCount * 8))
        return DecodeError { typeList, "resource_fork: type list past the map" };

    ResourceFork fork;
    for (std::size_t typeIndex = 0; typeIndex < typeCount; ++typeIndex) {
        std::size_t entry = typeList + 2 + typeIndex * 8;
        std::uint32_t type = bigEndian(bytes, entry, 4);
        std::size_t count = bigEndian(bytes, entry + 4, 2) + 1;
        std::size_t references = typeList + bigEndian(bytes, entry + 6, 2);
        if (!within(mapEnd, references, count * 12))
            return DecodeError { entry + 6, "resource_fork: reference list past the map" };
        // Type entries may share one reference list only in files made to hurt; no map holds more
        // references than fit in it.
        if (fork.m_references.size() + count > mapLength / 12)
            return DecodeError { entry + 4, "resource_fork: more references than the map holds" };
        for (std::size_t index = 0; index < count; ++index) {
            std::size_t reference = references + index * 12;
            // id (2), name offset (2), attributes (1), data offset (3), handle (4).
            auto id = std::int16_t(bigEndian(bytes, reference, 2));
            std::size_t offset = dataOffset + bigEndian(bytes, reference + 5, 3);
            if (!within(dataOffset + dataLength, offset, 4))
                return DecodeError { reference + 5, "resource_fork: resource outside the data" };
            std::size_t length = bigEndian(bytes, offset, 4);
            if (!within(dataOffset + dataLength, offset + 4, length))
                return DecodeError { offset, "resource_fork: resource length past the data" };
            fork.m_references.push_back({ type, id, offset + 4, length });
        }
    }
    fork.m_bytes = std::move(bytes);
    return fork;
}

std::optional<std::string> ResourceFork::resource(std::uint32_t type, std::int16_t id) const
{
    for (auto const& reference : m_references) {
        if (reference.type == type && reference.id == id)
            return m_bytes.substr(reference.dataOffset, reference.dataLength);
    }
    return std::nullopt;
}

std::optional<std::string> resourceForkOfAppleDouble(std::string const& bytes)
{
    // AppleSingle/AppleDouble (RFC 1740): magic, version, 16 filler bytes, entry count, then entries
    // of id, offset and length (4 bytes each).
    if (bytes.size() < 26)
        return std::nullopt;
    std::uint32_t magic = bigEndian(bytes, 0, 4);
    if (magic != 0x00051600 && magic != 0x00051607)
        return std::nullopt;
    std::size_t count = bigEndian(bytes, 24, 2);
    if (!within(bytes.size(), 26, count * 12))
        return std::nullopt;
    for (std::size_t index = 0; index < count; ++index) {
        std::size_t entry = 26 + index * 12;
        if (bigEndian(bytes, entry, 4) != 2)
            continue;
        std::size_t offset = bigEndian(bytes, entry + 4, 4), length = bigEndian(bytes, entry + 8, 4);
        if (!within(bytes.size(), offset, length))
            return std::nullopt;
        return bytes.substr(offset, length);
    }
    return std::nullopt;
}

std::optional<std::string> resourceForkBytesAtPath(std::string const& path)
{
    auto nonEmpty = [](std::optional<std::string> fork) { return fork && !fork->empty() ? fork : std::nullopt; };

    // Copied from a Mac with its attributes: the fork as one extended attribute.
    ssize_t length = ::getxattr(path.c_str(), "user.com.apple.ResourceFork", nullptr, 0);
    if (length > 0 && std::size_t(length) <= maximumForkBytes) {
        std::string fork(std::size_t(length), '\0');
        length = ::getxattr(path.c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size());
        if (length > 0) {
            fork.resize(std::size_t(length));
            return fork;
        }
    }
    // Copied by a tool that keeps forks in AppleDouble sidecars, or unpacked from a zip made on a Mac.
    std::string folder = stringByDeletingLastPathComponent(path), name = lastPathComponent(path);
    for (std::string const& sidecar : { stringByAppendingPathComponent(folder, "._" + name),
             stringByAppendingPathComponent(stringByAppendingPathComponent(folder, "__MACOSX"), "._" + name) }) {
        if (auto bytes = readWholeFile(sidecar, maximumForkBytes)) {
            if (auto fork = nonEmpty(resourceForkOfAppleDouble(*bytes)))
                return fork;
        }
    }
    // The file itself in AppleSingle form.
    auto handle = FileHandle::forReadingAtPath(path);
    std::string head = handle.readDataOfLength(4);
    if (head.size() == 4 && bigEndian(head, 0, 4) == 0x00051600) {
        if (auto bytes = readWholeFile(path, maximumForkBytes))
            return nonEmpty(resourceForkOfAppleDouble(*bytes));
    }
    return std::nullopt;
}

ResFileRefNum FSOpenResFile(std::string const& path)
{
    lastResourceError = -39;
    auto bytes = resourceForkBytesAtPath(path);
    if (!bytes)
        return nullptr;
    auto fork = ResourceFork::parse(std::move(*bytes));
    if (!fork.ok())
        return nullptr;
    lastResourceError = 0;
    return std::make_shared<ResourceFork const>(std::move(fork.value()));
}

int ResError()
{
    return lastResourceError;
}

std::optional<std::string> GetResource(ResFileRefNum const& file, std::uint32_t type, std::int16_t id)
{
    return file ? file->resource(type, id) : std::nullopt;
}

void CloseResFile(ResFileRefNum& file)
{
    file.reset();
}

}
