// vistrel thumbnail [-s SIZE] [-c TYPE] FILE OUT.png
// A freedesktop thumbnailer: the generator's thumbnail, scaled so that its longer side is at most
// SIZE, written as PNG with the Thumb::URI and Thumb::MTime text chunks.
#include "host/shared/BundleLoader.h"
#include "host/commands/Commands.h"
#include "host/shared/Terminal.h"
#include "host/shared/ContentTypes.h"
#include "host/shared/Files.h"
#include "host/shared/Options.h"
#include "host/commands/Thumbnail.h"

#include "platform/core/Budget.h"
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
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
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

// The bytes GLib leaves as they are in a file URI's path (g_filename_to_uri): RFC 3986's unreserved
// characters, the sub-delimiters but ';', and ':', '@' and '/'. The thumbnail cache names an entry by
// the MD5 of that URI, so one byte escaped differently is an entry nobody finds.
bool isLeftAsIsInFileURI(unsigned char character)
{
    return std::isalnum(character) || (character != 0 && std::strchr("-._~!$&'()*+,=:@/", character));
}

// The path as GLib makes it before a URI (g_canonicalize_filename): absolute against the working
// folder, without "." and ".." components or repeated slashes; exactly two leading slashes are kept.
std::string canonicalPath(std::string const& path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char folder[4096];
        if (::getcwd(folder, sizeof folder))
            absolute = std::string(folder) + "/" + path;
    }
    std::size_t leading = absolute.find_first_not_of('/');
    std::string canonical = leading == 2 ? "//" : "/";
    std::vector<std::string_view> parts;
    std::string_view rest(absolute);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (std::size_t index = 0; index < parts.size(); ++index)
        canonical.append(index ? "/" : "").append(parts[index]);
    return canonical;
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
    std::string uri = "file://";
    static char const hex[] = "0123456789ABCDEF";
    for (unsigned char character : canonicalPath(path)) {
        if (isLeftAsIsInFileURI(character)) {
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

std::optional<std::string> thumbnailFile(Generator const& generator, std::string const& path, std::string const& contentType,
    int size, std::string& error)
{
    auto png = thumbnailPNG(generator, path, contentType, size, error);
    if (!png)
        return std::nullopt;
    struct stat status {};
    ::stat(path.c_str(), &status);
    return pngWithTextChunks(*png, { { "Thumb::URI", fileURIForPath(path) }, { "Thumb::MTime", std::to_string(status.st_mtime) } });
}

std::optional<std::string> thumbnailOutputProblem(std::string const& output, ThumbnailOutput& how)
{
    std::string name = vs::lastPathComponent(output);
    std::string extension = vs::pathExtension(name);
    if (extension.size() != 3 || ::strcasecmp(extension.c_str(), "png") != 0)
        return std::string("OUT must be a .png file name: the thumbnail is written as PNG");
    struct stat status {};
    if (::lstat(output.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return std::string(std::strerror(errno));
        how = { false, underUmask(0666) };
        return std::nullopt;
    }
    // No thumbnailing client hands over a link; one here would send the picture over whatever it names.
    if (S_ISLNK(status.st_mode))
        return std::string("is a symbolic link; not followed");
    // Only a regular file is ever written: a device or a FIFO under that name is not ours to touch.
    if (!S_ISREG(status.st_mode))
        return std::string("not a regular file; a thumbnail replaces only a regular file");
    if ((status.st_mode & 0222) == 0 || ::access(output.c_str(), W_OK) != 0)
        return std::string("is read-only; left as it is");
    // The caller made this file and may read it back through a descriptor it keeps open (tumbler
    // does): the picture goes into that same file.
    how = { true, status.st_mode & 07777 };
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
    if (line->has("--recursive") || line->has("--jobs") || line->has("--shard")) {
        report(std::string(line->has("--recursive") ? "-r" : line->has("--jobs") ? "-j" : "--shard") + " goes with --cache");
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
    ThumbnailOutput how;
    if (auto problem = thumbnailOutputProblem(output, how)) {
        report(output + ": " + *problem);
        return problem->rfind("OUT must", 0) == 0 ? 2 : 1;
    }
    if (!checkReadableFile(path))
        return 1;
    auto contentType = resolveContentType(path, forcedType);
    if (!contentType)
        return 1;
    // The document is read in this process as well as by its engine: the process keeps to the
    // request's memory, and ends at its deadline (no picture) whatever its reading is doing. The
    // engine's own deadline, from a moment later, ends a drawing that takes too long first.
    vs::limitProcessMemory();
    vs::armProcessDeadline("vistrel: " + terminalText(path + ": reading it took longer than "
                               + std::to_string(vs::requestWallTime.count() / 1000) + " s") + "\n",
        STDERR_FILENO, vs::requestWallTime + vs::hostDeadlineGrace);
    auto generator = Generator::forContentType(*contentType, error);
    if (!generator) {
        report(path + ": " + error);
        return 1;
    }
    auto png = thumbnailPNG(*generator, path, *contentType, size, error);
    vs::disarmProcessDeadline();
    if (!png) {
        report(path + ": " + error);
        return 1;
    }
    struct stat status {};
    ::stat(path.c_str(), &status);
    std::string uri = files[0].rfind("file://", 0) == 0 ? files[0] : fileURIForPath(path);
    std::string bytes = pngWithTextChunks(*png, { { "Thumb::URI", uri }, { "Thumb::MTime", std::to_string(status.st_mtime) } });
    auto problem = how.inPlace ? writeFileInPlace(output, bytes) : writeFileByRenaming(output, bytes, how.mode);
    if (problem) {
        report(*problem);
        return 1;
    }
    return 0;
}

}
