// vistrel thumbnail [-s SIZE] [-c TYPE] FILE OUT.png
// A freedesktop thumbnailer: the generator's thumbnail, scaled so that its longer side is at most
// SIZE, written as PNG with the Thumb::URI and Thumb::MTime text chunks.
#include "BundleLoader.h"
#include "Commands.h"
#include "Options.h"
#include "Thumbnail.h"

#include "platform/core/FileSystem.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/Tiff.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cctype>
#include <charconv>
#include <cmath>
#include <strings.h>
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

std::optional<std::string> thumbnailPNG(Generator const& generator, std::string const& path, std::string const& contentType,
    int size, std::string& error)
{
    auto request = generator.thumbnail(path, contentType, vs::CGSize { float(size), float(size) });
    if (!request.hasImage) {
        error = "the document carries no picture that can be shown";
        return std::nullopt;
    }
    vs::Bytes data(reinterpret_cast<std::uint8_t const*>(request.imageData.data()), request.imageData.size());
    std::optional<std::string> png;
    // Already within the size (a vector picture is drawn at it) and uncompressed, as the generator
    // hands a thumbnail over: written from where its samples lie. Anything else is decoded, then
    // scaled down to the size.
    auto samples = vs::tiff::uncompressedRGBA(data);
    if (samples && std::max(samples->width, samples->height) <= size) {
        png = vs::png::encodePremultipliedRGBA(samples->samples, samples->width, samples->height);
    } else if (auto bitmap = vs::tiff::decode(data); bitmap.ok()) {
        if (vs::ImagePtr image = vs::imageFromBitmap(bitmap.value()))
            png = scaledToFit(image, size)->pngRepresentation();
    }
    if (!png)
        error = "the generator's picture could not be read";
    return png;
}

std::optional<std::string> thumbnailOutputProblem(std::string const& output, std::string& target, mode_t& mode)
{
    std::string name = vs::lastPathComponent(output);
    std::string extension = vs::pathExtension(name);
    if (extension.size() != 3 || ::strcasecmp(extension.c_str(), "png") != 0)
        return std::string("OUT must be a .png file name: the thumbnail is written as PNG");
    target = output;
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
    struct stat status {};
    if (::stat(output.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return std::string(std::strerror(errno));
        struct stat link {};
        if (::lstat(output.c_str(), &link) == 0)
            return std::string("is a symbolic link to nothing; not followed");
        return std::nullopt;
    }
    // Only a regular file is ever replaced: a device or a FIFO under that name is not ours to touch.
    if (!S_ISREG(status.st_mode))
        return std::string("not a regular file; a thumbnail replaces only a regular file");
    if ((status.st_mode & 0222) == 0 || ::access(output.c_str(), W_OK) != 0)
        return std::string("is read-only; left as it is");
    // A link to a file is kept: the file it names is replaced.
    char resolved[PATH_MAX];
    if (::realpath(output.c_str(), resolved))
        target = resolved;
    mode = status.st_mode & 07777;
    return std::nullopt;
}

int runThumbnail(Arguments const& arguments)
{
    std::string error;
    auto line = parseCommandLine(arguments, thumbnailOptionSpecs(), error);
    if (!line) {
        report(error);
        return 2;
    }
    if (line->has("--cache"))
        return runThumbnailCache(*line);
    if (line->has("--recursive") || line->has("--jobs")) {
        report(std::string(line->has("--recursive") ? "-r" : "-j") + " goes with --cache");
        return 2;
    }
    auto requestedSize = thumbnailSize(*line, error);
    if (!requestedSize) {
        report(error);
        return 2;
    }
    int size = *requestedSize;
    auto forcedType = forcedContentType(*line, error);
    if (!error.empty()) {
        report(error);
        return 2;
    }
    auto const& files = line->operands;
    if (files.size() != 2) {
        report("thumbnail takes FILE and OUT.png (see vistrel thumbnail --help)");
        return 2;
    }
    std::string path = pathFromArgument(files[0]);
    std::string const& output = files[1];
    std::string target;
    mode_t mode = 0;
    if (auto problem = thumbnailOutputProblem(output, target, mode)) {
        report(output + ": " + *problem);
        return problem->rfind("OUT must", 0) == 0 ? 2 : 1;
    }
    if (!checkReadableFile(path))
        return 1;
    auto contentType = resolveContentType(path, forcedType);
    if (!contentType)
        return 1;
    auto generator = Generator::forContentType(*contentType, error);
    if (!generator) {
        report(path + ": " + error);
        return 1;
    }
    auto png = thumbnailPNG(*generator, path, *contentType, size, error);
    if (!png) {
        report(path + ": " + error);
        return 1;
    }
    struct stat status {};
    ::stat(path.c_str(), &status);
    std::string uri = files[0].rfind("file://", 0) == 0 ? files[0] : fileURIForPath(path);
    std::string bytes = pngWithTextChunks(*png, { { "Thumb::URI", uri }, { "Thumb::MTime", std::to_string(status.st_mtime) } });
    if (auto problem = writeFileByRenaming(target, bytes, mode)) {
        report(*problem);
        return 1;
    }
    return 0;
}

}
