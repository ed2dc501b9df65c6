// File information markers of the page: name, kind, size, dates, version and update link.
#include "PreviewFileInformation.h"

#include "GeneratePreviewForURL.h"
#include "PageText.h"
#include "VistrelUtilities.h"

#include "platform/core/LaunchServices.h"

#include <cctype>
#include <charconv>
#include <filesystem>

using namespace vs;

char const* const VSUpdateLinkPlaceholder = "http://www.vistrel.org/software/vistrelpro.html?vs_updateURL";

namespace {

// "%.1f" without the process's locale: the page shows "4.8 MB" whatever LC_NUMERIC says.
std::string oneDecimal(double value, char const* unit)
{
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    if (error != std::errc {})
        return unit;
    return std::string(text, end) + " " + unit;
}

}

std::string _numberOfBytesToFileSizeString(std::uint64_t bytes)
{
    // A size switches to the next unit at nine tenths of it. Each sum is formed in single precision,
    // its parts made floats before the arithmetic.
    if (bytes < 943718)
        return std::to_string(static_cast<std::int32_t>(bytes >> 10)) + " KB";
    if (bytes < 966367641) {
        float whole = static_cast<float>(bytes >> 20);
        float fraction = static_cast<float>(bytes & 0xFFFFF) * 0x1p-20f;
        return oneDecimal(static_cast<double>(whole + fraction), "MB");
    }
    float whole = static_cast<float>(bytes >> 30);
    float fraction = static_cast<float>(bytes & 0x3FFFFFFF) * 0x1p-30f;
    return oneDecimal(static_cast<double>(whole + fraction), "GB");
}

void fillFileNameKindAndSizeMarkers(std::string& page, std::string const& path)
{
    // The name is the document's and the kind comes from the MIME database: both are text, not markup.
    replaceMarker(page, "<vs_fileName/>", escapeHTML(lastPathComponent(path)));
    replaceMarker(page, "<vs_fileType/>", escapeHTML(LSCopyKindStringForPath(path).value_or(std::string())));
    auto attributes = fileAttributesAtPath(path, true);
    replaceMarker(
        page, "<vs_fileSize/>", attributes ? _numberOfBytesToFileSizeString(attributes->fileSize) : std::string());
}

std::string fileURLForPath(std::string const& path)
{
    std::error_code error;
    std::string absolute = path.empty() ? path : std::filesystem::absolute(path, error).string();
    if (error)
        absolute = path;
    // Every byte but unreserved ones and "/" percent-encoded: the address is then also safe as it
    // stands inside a quoted HTML attribute.
    static char const hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char character : absolute) {
        if (std::isalnum(character) || character == '/' || character == '-' || character == '.' || character == '_' || character == '~') {
            url += char(character);
        } else {
            url += '%';
            url += hex[character >> 4];
            url += hex[character & 0xF];
        }
    }
    return url;
}

void fillFileURLMarker(std::string& page, std::string const& path)
{
    replaceMarker(page, "<vs_fileURL/>", path.empty() ? std::string() : fileURLForPath(path));
}

std::string fileDateText(
    std::string const& label, std::optional<FileTime> date, CalendarDate now, CalendarTimeZone const& zone)
{
    // A file system that keeps no birth time gives no creation date: the page then leaves that fact out
    // rather than show another date under its name.
    if (!date)
        return {};
    auto description = relativeFinderDescription(*date, now, zone);
    if (!description)
        return {};
    std::string text = localizedString(label);
    auto placeholder = text.find("%@");
    if (placeholder != std::string::npos)
        text.replace(placeholder, 2, *description);
    return text;
}

void fillDateMarkers(
    std::string& page, std::optional<FileAttributes> const& attributes, CalendarDate now, CalendarTimeZone const& zone)
{
    std::optional<FileTime> created = attributes ? attributes->creationDate : std::nullopt;
    std::optional<FileTime> modified = attributes ? attributes->modificationDate : std::nullopt;
    replaceMarker(page, "<vs_fileCreated/>", fileDateText("Created: %@", created, now, zone));
    replaceMarker(page, "<vs_fileModified/>", fileDateText("Modified: %@", modified, now, zone));
}

void fillVersionAndUpdateMarkers(std::string& page, Dictionary const* info, std::string const& updateAddress)
{
    if (info) {
        if (auto version = stringFor(*info, "CFBundleVersion"))
            replaceMarker(page, "<vs_versionString/>", *version);
    }
    if (!updateAddress.empty())
        replaceMarker(page, VSUpdateLinkPlaceholder, updateAddress);
}

void fillDateVersionAndUpdateMarkers(std::string& page, std::string const& path)
{
    fillDateMarkers(
        page, fileAttributesAtPath(path, true), std::chrono::system_clock::now(), CalendarTimeZone::defaultTimeZone());
    fillVersionAndUpdateMarkers(page, VSPluginInfoDictionary(), VSUpdateURLStringForHTTP());
}
