// vistrel thumbnail [-s SIZE] [-c TYPE] FILE OUT.png
// A freedesktop thumbnailer: the generator's thumbnail, scaled so that its longer side is at most
// SIZE, written as PNG with the Thumb::URI and Thumb::MTime text chunks.
#include "BundleLoader.h"
#include "Commands.h"
#include "Thumbnail.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Tiff.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace host {

namespace {

// PNG chunks carry zlib's CRC-32.
std::uint32_t crc32(std::string_view bytes)
{
    return std::uint32_t(::crc32(0L, reinterpret_cast<Bytef const*>(bytes.data()), uInt(bytes.size())));
}

void appendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xFF));
}

bool isUnreserved(unsigned char character)
{
    return std::isalnum(character) || character == '-' || character == '.' || character == '_' || character == '~' || character == '/';
}

}

std::string pngWithTextChunks(std::string const& png, std::vector<std::pair<std::string, std::string>> const& texts)
{
    // PNG, 11.2.2: IHDR is the first chunk, 8 bytes of signature + 4 length + 4 type + 13 data + 4 CRC.
    constexpr std::size_t afterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < afterHeader || png.compare(12, 4, "IHDR") != 0)
        return png;
    std::string out = png.substr(0, afterHeader);
    for (auto const& [keyword, text] : texts) {
        // PNG, 11.3.4.3: tEXt is keyword, a NUL separator and Latin-1 text.
        std::string chunk = "tEXt" + keyword + '\0' + text;
        appendBigEndian(out, std::uint32_t(chunk.size() - 4));
        out += chunk;
        appendBigEndian(out, crc32(chunk));
    }
    out.append(png, afterHeader, std::string::npos);
    return out;
}

std::string fileURIForPath(std::string const& path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char folder[4096];
        if (::getcwd(folder, sizeof folder))
            absolute = std::string(folder) + "/" + path;
    }
    std::string uri = "file://";
    static char const hex[] = "0123456789ABCDEF";
    for (unsigned char character : absolute) {
        if (isUnreserved(character)) {
            uri.push_back(char(character));
        } else {
            uri.push_back('%');
            uri.push_back(hex[character >> 4]);
            uri.push_back(hex[character & 15]);
        }
    }
    return uri;
}

vs::ImagePtr scaledToFit(vs::ImagePtr image, int size)
{
    int width = image->pixelsWide(), height = image->pixelsHigh();
    int longer = std::max(width, height);
    if (longer <= size)
        return image;
    double scale = double(size) / longer;
    float scaledWidth = float(std::max(1.0, std::round(width * scale))), scaledHeight = float(std::max(1.0, std::round(height * scale)));
    image->setSize(vs::Size { scaledWidth, scaledHeight });
    return image;
}

int runThumbnail(Arguments const& arguments)
{
    int size = 256;
    std::optional<std::string> forcedType;
    std::vector<std::string> files;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string const& argument = arguments[index];
        bool hasValue = index + 1 < arguments.size();
        if (argument == "-s" || argument == "--size") {
            std::string const* text = hasValue ? &arguments[index + 1] : nullptr;
            int value = 0;
            auto parsed = text ? std::from_chars(text->data(), text->data() + text->size(), value) : std::from_chars_result {};
            if (!text || parsed.ec != std::errc {} || parsed.ptr != text->data() + text->size() || value < 1 || value > 4096) {
                report("-s needs a size in pixels from 1 to 4096");
                return 2;
            }
            size = value;
            ++index;
        } else if (argument == "-c") {
            if (!hasValue) {
                report("-c needs a content type");
                return 2;
            }
            forcedType = arguments[++index];
        } else if (argument.size() > 1 && argument[0] == '-') {
            report("unknown option " + argument);
            return 2;
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2) {
        report("usage: vistrel thumbnail [-s SIZE] [-c TYPE] FILE OUT.png");
        return 2;
    }
    std::string path = pathFromArgument(files[0]);
    std::string const& output = files[1];
    if (!checkReadableFile(path))
        return 1;
    auto contentType = resolveContentType(path, forcedType);
    if (!contentType)
        return 1;
    std::string error;
    auto generator = Generator::forContentType(*contentType, error);
    if (!generator) {
        report(path + ": " + error);
        return 1;
    }
    auto request = generator->thumbnail(path, *contentType, vs::CGSize { float(size), float(size) });
    if (!request.hasImage) {
        report(path + ": the document carries no picture that can be shown");
        return 1;
    }
    auto bitmap = vs::tiff::decode(vs::Bytes(reinterpret_cast<std::uint8_t const*>(request.imageData.data()), request.imageData.size()));
    vs::ImagePtr image = bitmap.ok() ? vs::imageFromBitmap(bitmap.value()) : nullptr;
    auto png = image ? scaledToFit(image, size)->pngRepresentation() : std::nullopt;
    if (!png) {
        report(path + ": the generator's picture could not be read");
        return 1;
    }
    struct stat status {};
    ::stat(path.c_str(), &status);
    std::string uri = files[0].rfind("file://", 0) == 0 ? files[0] : fileURIForPath(path);
    std::string bytes = pngWithTextChunks(*png, { { "Thumb::URI", uri }, { "Thumb::MTime", std::to_string(status.st_mtime) } });
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        report(output + ": cannot be written");
        ::unlink(output.c_str());
        return 1;
    }
    return 0;
}

}
