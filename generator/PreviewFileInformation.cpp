// File information markers of the page.
// FIXME: kind, size, dates, version and update link are not filled yet.
#include "GeneratePreviewForURL.h"
#include "PageText.h"

#include "platform/FileSystem.h"

using namespace vs;

void fillFileNameKindAndSizeMarkers(std::string& page, std::string const& path)
{
    replaceMarker(page, "<vs_fileName/>", escapeHTML(lastPathComponent(path)));
}

void fillDateVersionAndUpdateMarkers(std::string&, std::string const&)
{
}

std::string _numberOfBytesToFileSizeString(std::uint64_t bytes)
{
    return std::to_string(bytes >> 10) + " KB";
}
