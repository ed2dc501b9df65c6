// Writes a preview request's result as a folder a browser opens, or as one self-contained page.
#pragma once

#include "platform/core/Bundle.h"
#include "platform/core/QuickLook.h"

#include <map>
#include <string>
#include <vector>

namespace host {

// One form of an image the page shows: PNG bytes, the file name they are written under beside the
// page, and how many of its pixels make a CSS pixel.
struct ImageForm {
    std::string fileName;
    std::string png;
    double density;
};

// The images a page can name, by the address it names them with: "cid:NAME" for an attachment,
// the bare file name for a bundle image. The first form is the image as named; further forms are
// its HiDPI companions (an attachment's later TIFF representations, a bundle image's NAME@2x.png).
using PageImages = std::map<std::string, std::vector<ImageForm>>;

PageImages pageImagesOf(vs::Dictionary const& attachments, std::string const& resourcesFolder);

// The page with every image address in a src attribute rewritten: to the file names of its forms
// beside the page, or to data: URIs when inline. More than one form, or a form that is not one pixel
// per CSS pixel, becomes a srcset by density, so that a bitmap of two pixels per point shows at its
// size in points. A "cid:" address that names no attachment becomes an empty src: the page then
// refers to nothing that does not exist. Other addresses stay as they are.
enum class ImageReferences { Files, Inline };
std::string pageWithImageReferences(std::string const& page, PageImages const& images, ImageReferences references);

// Writes DIR/<file name>.qlpreview/ (or DIR/folderName when one is given): Preview.html, every
// attachment under its own name (TIFF, as the generator made it) and as NAME.png (browsers on Linux do
// not show TIFF), and the bundle's images. The folder is written fresh beside its place and renamed
// into it; a folder an earlier preview wrote there is replaced whole, anything else there is left
// alone and the preview refused.
// Returns the folder, or an error text.
bool writePreviewFolder(vs::QLPreviewRequest const& request, vs::Bundle const& bundle, std::string const& documentPath,
    std::string const& outputFolder, std::string& folderOrError, std::string const& folderName = {});

// Writes DIR/<file name>.html (or DIR/fileName when one is given) alone: the same page with every
// image inline, for mailing or attaching.
// Returns the file, or an error text.
bool writeSingleFilePreview(vs::QLPreviewRequest const& request, vs::Bundle const& bundle, std::string const& documentPath,
    std::string const& outputFolder, std::string& fileOrError, std::string const& fileName = {});

}
