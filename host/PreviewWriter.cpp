// Preview folders on disk.
#include "PreviewWriter.h"

#include "platform/core/FileSystem.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Tiff.h"

#include <cstdio>

#include <filesystem>
#include <fstream>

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
        // A picture with more than one device pixel per point is shown at its size in points.
        std::string density;
        auto const* fields = record.dictionary();
        auto const* data = fields ? vs::find(*fields, vs::kQLPreviewPropertyAttachmentDataKey) : nullptr;
        if (data && data->data()) {
            auto scale = vs::tiff::pixelsPerPoint(vs::Bytes(data->data()->data(), data->data()->size()));
            if (scale && *scale > 1.01 && *scale <= 3.01) {
                char text[16];
                std::snprintf(text, sizeof text, "%.0fx", *scale);
                density = text;
            }
        }
        std::size_t position = 0;
        while ((position = result.find(reference, position)) != std::string::npos) {
            std::string replaced = replacement;
            if (!density.empty() && position >= 5 && result.compare(position - 5, 5, "src=\"") == 0)
                replaced += "\" srcset=\"" + replacement + " " + density;
            result.replace(position, reference.size(), replaced);
            position += replaced.size();
        }
    }
    return result;
}

bool writePreviewFolder(vs::QLPreviewRequest const& request, vs::Bundle const& bundle, std::string const& documentPath,
    std::string const& outputFolder, std::string& folderOrError)
{
    namespace fs = std::filesystem;
    if (!request.hasData) {
        folderOrError = "the generator made no page";
        return false;
    }
    fs::path folder = fs::path(outputFolder) / (vs::lastPathComponent(documentPath) + ".qlpreview");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        folderOrError = folder.string() + ": " + error.message();
        return false;
    }
    vs::Dictionary none;
    auto const* attachments = attachmentsOf(request);
    if (!attachments)
        attachments = &none;

    for (auto const& [name, record] : *attachments) {
        auto const* fields = record.dictionary();
        auto const* data = fields ? vs::find(*fields, vs::kQLPreviewPropertyAttachmentDataKey) : nullptr;
        if (!isPlainFileName(name) || !data || !data->data())
            continue;
        std::string bytes(data->data()->begin(), data->data()->end());
        writeFile(folder / name, bytes);
        if (auto image = vs::Image::fromTIFFData(bytes)) {
            if (auto png = image->pngRepresentation())
                writeFile(folder / (name + ".png"), *png);
        }
    }

    // The page names the bundle's images by bare file name.
    fs::path resources = fs::path(bundle.bundlePath()) / "Contents" / "Resources";
    for (auto const& entry : fs::directory_iterator(resources, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    }

    if (!writeFile(folder / "Preview.html", pageWithFileReferences(request.data, *attachments))) {
        folderOrError = (folder / "Preview.html").string() + ": cannot be written";
        return false;
    }
    folderOrError = folder.string();
    return true;
}

}
