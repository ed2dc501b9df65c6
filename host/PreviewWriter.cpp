// Preview folders on disk.
#include "PreviewWriter.h"

#include "platform/core/FileSystem.h"
#include "platform/graphics/Image.h"

#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

bool writeFile(std::filesystem::path const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

vs::Dictionary const* attachmentsOf(vs::QLPreviewRequest const& request)
{
    auto const* attachments = vs::find(request.properties, vs::kQLPreviewPropertyAttachmentsKey);
    return attachments ? attachments->dictionary() : nullptr;
}

// Attachment names come from the generator; keep them to a plain file name all the same.
bool isPlainFileName(std::string const& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}

std::string pageWithFileReferences(std::string const& page, vs::Dictionary const& attachments)
{
    std::string result = page;
    for (auto const& [name, record] : attachments) {
        if (!isPlainFileName(name))
            continue;
        std::string reference = "cid:" + name;
        std::string replacement = name + ".png";
        std::size_t position = 0;
        while ((position = result.find(reference, position)) != std::string::npos) {
            result.replace(position, reference.size(), replacement);
            position += replacement.size();
        }
    }
    return result;
}

namespace {

// Marks a folder as written by preview, and so as one preview may replace.
std::string const previewFolderMarker = ".vistrel-preview";

// Ours when it holds the marker, or (written before the marker existed) when it holds Preview.html
// and nothing but regular files.
bool madeByPreview(std::string const& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::symlink_status(fs::path(folder) / previewFolderMarker, error).type() == fs::file_type::regular)
        return true;
    if (fs::symlink_status(fs::path(folder) / "Preview.html", error).type() != fs::file_type::regular)
        return false;
    for (auto const& entry : fs::directory_iterator(folder, error)) {
        if (entry.symlink_status(error).type() != fs::file_type::regular)
            return false;
    }
    return !error;
}

std::optional<std::string> replaceFolder(std::string const& fresh, std::string const& folder)
{
    namespace fs = std::filesystem;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return folder + ": " + std::strerror(errno);
        if (::rename(fresh.c_str(), folder.c_str()) != 0)
            return folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Only a folder an earlier preview made is replaced; anything else under that name is someone else's.
    if (!S_ISDIR(status.st_mode) || !madeByPreview(folder))
        return folder + ": exists and was not made by vistrel preview; remove it or write elsewhere with -o";
    // Swapped in one step where the file system can; the old folder is then removed, links and all,
    // without following any link in it.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
        std::string old = fresh + ".old";
        if (::rename(folder.c_str(), old.c_str()) != 0 || ::rename(fresh.c_str(), folder.c_str()) != 0)
            return folder + ": " + std::strerror(errno);
        std::error_code ignored;
        fs::remove_all(old, ignored);
        return std::nullopt;
    }
    std::error_code ignored;
    fs::remove_all(fresh, ignored);
    return std::nullopt;
}

}

bool writePreviewFolder(vs::QLPreviewRequest const& request, vs::Bundle const& bundle, std::string const& documentPath,
    std::string const& outputFolder, std::string& folderOrError, std::string const& folderName)
{
    namespace fs = std::filesystem;
    if (!request.hasData) {
        folderOrError = "the generator made no page";
        return false;
    }
    std::string name = folderName.empty() ? vs::lastPathComponent(documentPath) + ".qlpreview" : folderName;
    fs::path folder = fs::path(outputFolder) / name;
    std::error_code error;
    fs::create_directories(outputFolder, error);
    if (error) {
        folderOrError = outputFolder + ": " + error.message();
        return false;
    }
    // Everything is written into a new folder of our own beside the final one and then put in its
    // place: nothing already in NAME.qlpreview/ (a link unpacked from an archive, an earlier run's
    // chips) is written through or mixed in.
    std::string fresh = (fs::path(outputFolder) / ("." + name + ".XXXXXX")).string();
    if (!::mkdtemp(fresh.data())) {
        folderOrError = outputFolder + ": " + std::strerror(errno);
        return false;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(fresh.c_str(), 0777 & ~mask);
    fs::path staging(fresh);
    auto fail = [&](std::string const& message) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        folderOrError = message;
        return false;
    };

    vs::Dictionary none;
    auto const* attachments = attachmentsOf(request);
    if (!attachments)
        attachments = &none;

    for (auto const& [attachmentName, record] : *attachments) {
        auto const* fields = record.dictionary();
        auto const* data = fields ? vs::find(*fields, vs::kQLPreviewPropertyAttachmentDataKey) : nullptr;
        if (!isPlainFileName(attachmentName) || attachmentName == previewFolderMarker || !data || !data->data())
            continue;
        std::string bytes(data->data()->begin(), data->data()->end());
        writeFile(staging / attachmentName, bytes);
        if (auto image = vs::Image::fromTIFFData(bytes)) {
            if (auto png = image->pngRepresentation())
                writeFile(staging / (attachmentName + ".png"), *png);
        }
    }

    // The page names the bundle's images by bare file name.
    fs::path resources = fs::path(bundle.bundlePath()) / "Contents" / "Resources";
    for (auto const& entry : fs::directory_iterator(resources, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            fs::copy_file(entry.path(), staging / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    }

    if (!writeFile(staging / "Preview.html", pageWithFileReferences(request.data, *attachments)))
        return fail((folder / "Preview.html").string() + ": cannot be written");
    if (!writeFile(staging / previewFolderMarker, "This folder was written by vistrel preview, which replaces it whole.\n"))
        return fail((folder / previewFolderMarker).string() + ": cannot be written");
    if (auto problem = replaceFolder(fresh, folder.string()))
        return fail(*problem);
    folderOrError = folder.string();
    return true;
}

}
