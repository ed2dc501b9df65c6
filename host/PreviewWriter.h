// Writes a preview request's result as a folder a browser opens.
#pragma once

#include "platform/core/Bundle.h"
#include "platform/core/QuickLook.h"

#include <string>

namespace host {

// Writes DIR/<file name>.qlpreview/: Preview.html, every attachment under its own name (TIFF, as the
// generator made it) and as NAME.png, and the bundle's images. Browsers on Linux do not show TIFF,
// so every "cid:NAME" in the page becomes "NAME.png". Returns the folder, or an error text.
bool writePreviewFolder(vs::QLPreviewRequest const& request, vs::Bundle const& bundle, std::string const& documentPath,
    std::string const& outputFolder, std::string& folderOrError);

// The page with its cid: references rewritten to file names. An image attachment whose TIFF says it
// has 2 or 3 device pixels per point also gets a srcset with that density where the page names it
// as an img src, so that the browser shows it at its size in points.
std::string pageWithFileReferences(std::string const& page, vs::Dictionary const& attachments);

}
