// Writes a preview request's result as a folder a browser opens.
#pragma once

#include "platform/core/Bundle.h"
#include "platform/core/QuickLook.h"

#include <string>

namespace host {

// Writes DIR/<file name>.qlpreview/ (or DIR/folderName when one is given): Preview.html, every
// attachment under its own name (TIFF, as the generator made it) and as NAME.png, and the bundle's
// images. Browsers on Linux do not show TIFF, so every "cid:NAME" in the page becomes "NAME.png".
// The folder is written fresh beside its place and renamed into it; a folder an earlier preview
// wrote there is replaced whole, anything else there is left alone and the preview refused.
// Returns the folder, or an error text.
bool writePreviewFolder(vs::QLPreviewRequest const& request, vs::Bundle const& bundle, std::string const& documentPath,
    std::string const& outputFolder, std::string& folderOrError, std::string const& folderName = {});

// The page with its cid: references rewritten to file names.
std::string pageWithFileReferences(std::string const& page, vs::Dictionary const& attachments);

}
