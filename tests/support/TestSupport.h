// Helpers shared by the picture tests: corpus files, temporary folders, byte builders, pixels.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/core/FileSystem.h"
#include "support/Corpus.h"
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <zlib.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace test {

inline std::string readFile(std::string const& path)
{
    auto bytes = vs::readWholeFile(path, 1u << 30);
    EXPECT_TRUE(bytes.has_value()) << path;
    return bytes.value_or(std::string());
}

inline void writeFile(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline vs::Bytes bytesOf(std::string const& text)
{
    return vs::Bytes(reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vistrel-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    std::string const& path() const { return m_path; }
    std::string file(std::string const& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(char const* name, std::string const& value) : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

// Big-endian byte building for hand-made fixtures.
struct ByteWriter {
    std::string bytes;
    ByteWriter& u8(unsigned value)
    {
        bytes.push_back(char(value & 0xFF));
        return *this;
    }
    ByteWriter& u16(unsigned value) { return u8(value >> 8).u8(value); }
    ByteWriter& u32(std::uint32_t value) { return u16(value >> 16).u16(value & 0xFFFF); }
    ByteWriter& text(std::string const& value)
    {
        bytes += value;
        return *this;
    }
    ByteWriter& zeros(std::size_t count)
    {
        bytes.append(count, '\0');
        return *this;
    }
    ByteWriter& rect(int top, int left, int bottom, int right) { return u16(unsigned(top)).u16(unsigned(left)).u16(unsigned(bottom)).u16(unsigned(right)); }
};

struct ForkResource {
    std::string type; // four characters
    int id;
    std::string data;
};

// A resource fork: header, data at 256 (each resource's length, then its bytes), then the map with
// its type list and reference lists, resources of one type grouped in the order given.
inline std::string resourceFork(std::vector<ForkResource> const& resources)
{
    ByteWriter data;
    std::vector<std::size_t> offsets;
    for (auto const& resource : resources) {
        offsets.push_back(data.bytes.size());
        data.u32(std::uint32_t(resource.data.size())).text(resource.data);
    }
    std::vector<std::string> types;
    for (auto const& resource : resources)
        if (std::find(types.begin(), types.end(), resource.type) == types.end())
            types.push_back(resource.type);
    ByteWriter typeList, references;
    typeList.u16(unsigned(types.size()) - 1);
    std::size_t referencesStart = 2 + types.size() * 8;
    for (auto const& type : types) {
        std::vector<std::size_t> members;
        for (std::size_t index = 0; index < resources.size(); ++index)
            if (resources[index].type == type)
                members.push_back(index);
        typeList.text(type).u16(unsigned(members.size()) - 1).u16(unsigned(referencesStart + references.bytes.size()));
        for (std::size_t index : members)
            references.u16(unsigned(resources[index].id)).u16(0xFFFF).u8(0).u8(offsets[index] >> 16).u16(offsets[index] & 0xFFFF).u32(0);
    }
    std::uint32_t dataOffset = 256, mapOffset = dataOffset + std::uint32_t(data.bytes.size());
    std::string mapBody = typeList.bytes + references.bytes;
    std::uint32_t mapLength = 28 + std::uint32_t(mapBody.size());
    ByteWriter header;
    header.u32(dataOffset).u32(mapOffset).u32(std::uint32_t(data.bytes.size())).u32(mapLength);
    ByteWriter fork;
    fork.text(header.bytes).zeros(256 - 16).text(data.bytes);
    fork.text(header.bytes).u32(0).u16(0).u16(0).u16(28).u16(std::uint16_t(mapLength)).text(mapBody);
    return fork.bytes;
}

// AppleDouble (magic 0x00051607) or AppleSingle (0x00051600) bytes with the fork as entry 2 and,
// for AppleSingle, the data as entry 1.
inline std::string appleDouble(std::string const& fork, std::uint32_t magic = 0x00051607, std::string const& dataFork = {})
{
    bool single = magic == 0x00051600;
    ByteWriter out;
    out.u32(magic).u32(0x00020000).zeros(16).u16(single ? 2 : 1);
    std::uint32_t first = 26 + (single ? 24 : 12);
    out.u32(2).u32(first).u32(std::uint32_t(fork.size()));
    if (single)
        out.u32(1).u32(first + std::uint32_t(fork.size())).u32(std::uint32_t(dataFork.size()));
    out.text(fork).text(dataFork);
    return out.bytes;
}

// The straight (not premultiplied) colour at a pixel, as 0xAARRGGBB.
inline std::uint32_t pixelAt(vs::Image const& image, int x, int y)
{
    std::uint32_t pixel = image.bitmap().at(x, y);
    std::uint32_t alpha = pixel >> 24;
    if (alpha == 0 || alpha == 255)
        return pixel;
    auto unscale = [alpha](std::uint32_t value) { return std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha); };
    return alpha << 24 | unscale(pixel >> 16 & 0xFF) << 16 | unscale(pixel >> 8 & 0xFF) << 8 | unscale(pixel & 0xFF);
}

// A PNG of width × height whose left half is opaque red and right half fully transparent.
inline std::string halfTransparentPNG(int width, int height)
{
    vs::Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            bitmap.at(x, y) = vs::opaquePixel(255, 0, 0);
    return *vs::imageFromBitmap(bitmap)->pngRepresentation();
}

// No child of this process is left, running or unreaped, once a child that closed its output after
// a whole answer has had a moment to end (those are reaped on a thread of their own). Asks without
// reaping, so as not to take a child from that thread.
inline bool noChildLeft()
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        siginfo_t info {};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
            return true;
        ::usleep(10000);
    }
    return false;
}

// A PDF of these objects, numbered from 1 (the first is the catalogue), with its cross-reference table.
inline std::string pdfWithObjects(std::vector<std::string> const& objects)
{
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(out.size());
        out += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    std::size_t const xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A one-page PDF whose compressed content is `saves` graphics-state saves ("q") and nothing else: a
// few kilobytes for which a renderer keeps a copy of its state per save. Three million of them take
// poppler past half a gigabyte, slowly enough to watch.
inline std::string graphicsStateSavesPDF(int saves)
{
    std::string content;
    for (int index = 0; index < saves; ++index)
        content += "q ";
    uLongf packedLength = compressBound(uLong(content.size()));
    std::string packed(packedLength, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength, reinterpret_cast<Bytef const*>(content.data()), uLong(content.size()), 9);
    packed.resize(packedLength);
    return pdfWithObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream",
    });
}

}
