// Preview folders and single-file pages on disk.
#include "host/shared/PreviewWriter.h"

#include "host/shared/Files.h"

#include "platform/core/FileSystem.h"
#include "platform/graphics/Image.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> readFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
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

std::optional<std::string> attachmentData(vs::Value const& record)
{
    auto const* fields = record.dictionary();
    auto const* data = fields ? vs::find(*fields, vs::kQLPreviewPropertyAttachmentDataKey) : nullptr;
    if (!data || !data->data())
        return std::nullopt;
    return std::string(data->data()->begin(), data->data()->end());
}

// "2x", "1.5x": a srcset density descriptor.
std::string densityText(double density)
{
    char text[32];
    double rounded = std::round(density * 100) / 100;
    if (rounded == std::floor(rounded))
        std::snprintf(text, sizeof text, "%dx", int(rounded));
    else
        std::snprintf(text, sizeof text, "%gx", rounded);
    return text;
}

// GLib's encoder: the commands module links GLib already (the thumbnail cache's MD5 names).
std::string base64(std::string const& bytes)
{
    gchar* encoded = g_base64_encode(reinterpret_cast<guchar const*>(bytes.data()), bytes.size());
    std::string text = encoded ? encoded : "";
    g_free(encoded);
    return text;
}

std::string addressOf(ImageForm const& form, ImageReferences references)
{
    return references == ImageReferences::Inline ? "data:image/png;base64," + base64(form.png) : form.fileName;
}

// The attribute text that replaces src="ADDRESS" for an image's forms.
std::string sourceAttributes(std::vector<ImageForm> const& forms, ImageReferences references)
{
    std::string first = addressOf(forms.front(), references);
    std::string attributes = "src=\"" + first + "\"";
    if (forms.size() == 1 && forms.front().density == 1)
        return attributes;
    std::string candidates;
    for (auto const& form : forms)
        candidates += (candidates.empty() ? "" : ", ") + (&form == &forms.front() ? first : addressOf(form, references)) + " "
            + densityText(form.density);
    return attributes + " srcset=\"" + candidates + "\"";
}

std::optional<std::string> pageOf(vs::QLPreviewRequest const& request, std::string& error)
{
    if (!request.hasData) {
        error = "the generator made no page";
        return std::nullopt;
    }
    return request.data;
}

fs::path resourcesOf(vs::Bundle const& bundle) { return fs::path(bundle.bundlePath()) / "Contents" / "Resources"; }

}

PageImages pageImagesOf(vs::Dictionary const& attachments, std::string const& resourcesFolder)
{
    PageImages images;
    for (auto const& [name, record] : attachments) {
        auto data = isPlainFileName(name) ? attachmentData(record) : std::nullopt;
        if (!data)
            continue;
        std::vector<ImageForm> forms;
        for (auto const& representation : vs::imageRepresentationsFromTIFFData(*data)) {
            // Only sharper companions: a browser takes the first form for everything below them.
            if (!forms.empty() && representation.pixelsPerPoint <= forms.back().density)
                continue;
            auto png = representation.image->pngRepresentation();
            if (!png)
                continue;
            std::string fileName = forms.empty() ? name + ".png" : name + "@" + densityText(representation.pixelsPerPoint) + ".png";
            forms.push_back({ fileName, std::move(*png), representation.pixelsPerPoint });
        }
        if (!forms.empty())
            images["cid:" + name] = std::move(forms);
    }

    std::error_code error;
    for (auto const& entry : fs::directory_iterator(resourcesFolder, error)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".png" || name.find('@') != std::string::npos)
            continue;
        auto png = readFile(entry.path());
        if (!png)
            continue;
        std::vector<ImageForm> forms { { name, std::move(*png), 1 } };
        std::string detailName = entry.path().stem().string() + "@2x.png";
        if (auto detail = readFile(entry.path().parent_path() / detailName))
            forms.push_back({ detailName, std::move(*detail), 2 });
        images[name] = std::move(forms);
    }
    return images;
}

std::string pageWithImageReferences(std::string const& page, PageImages const& images, ImageReferences references)
{
    static std::string const opening = "src=\"";
    std::string result;
    result.reserve(page.size());
    std::size_t position = 0;
    while (true) {
        std::size_t found = page.find(opening, position);
        // Only a whole attribute: the name starts after a space (not "data-src=", not "srcset=").
        while (found != std::string::npos && (found == 0 || !std::isspace((unsigned char)page[found - 1])))
            found = page.find(opening, found + 1);
        if (found == std::string::npos)
            break;
        std::size_t valueStart = found + opening.size();
        std::size_t valueEnd = page.find('"', valueStart);
        if (valueEnd == std::string::npos)
            break;
        std::string address = page.substr(valueStart, valueEnd - valueStart);
        result.append(page, position, found - position);
        auto image = images.find(address);
        if (image != images.end() && !image->second.empty())
            result += sourceAttributes(image->second, references);
        else if (address.rfind("cid:", 0) == 0)
            result += "src=\"\"";
        else
            result.append(page, found, valueEnd + 1 - found);
        position = valueEnd + 1;
    }
    result.append(page, position, std::string::npos);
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
    auto page = pageOf(request, folderOrError);
    if (!page)
        return false;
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
    ::chmod(fresh.c_str(), underUmask(0777));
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

    // The attachments as the generator made them, beside the forms a browser shows. Every file is
    // new in the folder made above, and every write is checked to its close: a full disk fails the
    // preview instead of leaving a folder with empty files.
    // Said of the folder's final name, not of the temporary one.
    auto write = [&](std::string const& name, std::string const& bytes) -> std::optional<std::string> {
        if (auto problem = writeNewFile((staging / name).string(), bytes))
            return problem->replace(0, staging.string().size(), folder.string());
        return std::nullopt;
    };
    for (auto const& [attachmentName, record] : *attachments) {
        auto data = isPlainFileName(attachmentName) && attachmentName != previewFolderMarker ? attachmentData(record) : std::nullopt;
        if (!data)
            continue;
        if (auto problem = write(attachmentName, *data))
            return fail(*problem);
    }
    PageImages images = pageImagesOf(*attachments, resourcesOf(bundle).string());
    for (auto const& [address, forms] : images) {
        for (auto const& form : forms) {
            if (auto problem = write(form.fileName, form.png))
                return fail(*problem);
        }
    }
    if (auto problem = write("Preview.html", pageWithImageReferences(*page, images, ImageReferences::Files)))
        return fail(*problem);
    if (auto problem = write(previewFolderMarker, "This folder was written by vistrel preview, which replaces it whole.\n"))
        return fail(*problem);
    if (auto problem = replaceFolder(fresh, folder.string()))
        return fail(*problem);
    folderOrError = folder.string();
    return true;
}

bool writeSingleFilePreview(vs::QLPreviewRequest const& request, vs::Bundle const& bundle, std::string const& documentPath,
    std::string const& outputFolder, std::string& fileOrError, std::string const& fileName)
{
    auto page = pageOf(request, fileOrError);
    if (!page)
        return false;
    std::error_code error;
    fs::create_directories(outputFolder, error);
    if (error) {
        fileOrError = outputFolder + ": " + error.message();
        return false;
    }
    vs::Dictionary none;
    auto const* attachments = attachmentsOf(request);
    PageImages images = pageImagesOf(attachments ? *attachments : none, resourcesOf(bundle).string());

    // Made under a name of its own (mkstemp) beside its place and renamed into it, so that a link already
    // at either name is replaced, never followed.
    fs::path file = fs::path(outputFolder) / (fileName.empty() ? vs::lastPathComponent(documentPath) + ".html" : fileName);
    if (auto problem = writeFileByRenaming(file.string(), pageWithImageReferences(*page, images, ImageReferences::Inline), underUmask(0666))) {
        fileOrError = *problem;
        return false;
    }
    fileOrError = file.string();
    return true;
}

}
