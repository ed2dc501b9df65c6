// Settings with their defaults, and document type classification (by the table of document types).
#include "VistrelUtilities.h"

#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"
#include "platform/core/PropertyList.h"

#include <vector>

using namespace vs;

char const* const VSPreferencesDomain = "org.vistrel.VistrelPro";
char const* const VSGeneratorBundleIdentifier = "org.vistrel.VistrelPro.quicklook";
char const* const VSPluginBundleName = "Vistrel Pro.qlgenerator";

char const* const warnAboutDoubleClicksInPreview = "Warn About Double Clicks In Preview";
char const* const showFontsInPreview = "Show Fonts In Preview";
char const* const showImageLinksInPreview = "Show Image Links In Preview";
char const* const showColorSwatchesInPreview = "Show Color Swatches In Preview";
char const* const updateFrequency = "Update Frequency";
char const* const lastUpdateCheck = "Last Update Check";
char const* const showWYSIWYGFontsInPreview = "Show WYSIWYG Fonts In Preview";
char const* const illustratorColorSwatchModeInPreview = "Illustrator Color Swatch Mode In Preview";
char const* const imageBackgroundColorName = "Image Background Color Name";
char const* const imageBackgroundColorTag = "Image Background Color Tag";
char const* const preferEmbeddedPreviewForThumbnailFileSizeThreshold = "Prefer Embedded Preview For Thumbnail File Size Threshold";
char const* const preferEmbeddedPreviewForPreviewFileSizeThreshold = "Prefer Embedded Preview For Preview File Size Threshold";
char const* const preferencesVersion = "Preferences Version";

char const* const imageBackgroundColorNameBlack = "Black";
char const* const imageBackgroundColorNameGray = "Gray";
char const* const imageBackgroundColorNameWhite = "White";
char const* const imageBackgroundColorNameNone = "None";

std::string VSPreferencesPath()
{
    auto libraries = librarySearchPaths(NSUserDomainMask);
    // Without a home (a sandboxed thumbnailer) there is no user Library, so no file: the defaults apply.
    // A relative path would instead read whatever the current folder holds.
    if (libraries.empty())
        return {};
    std::string const& library = libraries.front();
    std::string preferences = stringByAppendingPathComponent(library, "Preferences");
    return stringByAppendingPathComponent(preferences, std::string(VSPreferencesDomain) + ".plist");
}

std::uint64_t const VSPreferencesMaximumFileSize = 1u << 20;
// Room for the dozen keys many times over, and for other programs' entries nested a few levels.
PropertyListLimits const VSPreferencesLimits { 4096, 1u << 20, 16 };

Dictionary VSDefaults()
{
    Dictionary defaults;
    defaults[warnAboutDoubleClicksInPreview] = Value(true);
    defaults[showFontsInPreview] = Value(true);
    defaults[showImageLinksInPreview] = Value(true);
    defaults[showColorSwatchesInPreview] = Value(true);
    defaults[updateFrequency] = Value(1);
    defaults[lastUpdateCheck] = Value(0.0);
    defaults[showWYSIWYGFontsInPreview] = Value(true);
    defaults[illustratorColorSwatchModeInPreview] = Value(1);
    defaults[imageBackgroundColorName] = Value(imageBackgroundColorNameWhite);
    defaults[imageBackgroundColorTag] = Value(1);
    defaults[preferEmbeddedPreviewForThumbnailFileSizeThreshold] = Value(10.0f);
    defaults[preferEmbeddedPreviewForPreviewFileSizeThreshold] = Value(25.0f);
    return defaults;
}

Dictionary VSUserDefaults()
{
    Dictionary result;
    // Read only when a regular file (a FIFO there would block every request) within the bounds.
    if (auto bytes = readWholeFile(VSPreferencesPath(), VSPreferencesMaximumFileSize)) {
        auto file = readPropertyList(*bytes, VSPreferencesLimits);
        if (file.ok() && file.value().dictionary())
            result = *file.value().dictionary();
    }
    Dictionary defaults = VSDefaults();
    auto const* version = find(result, preferencesVersion);
    if (version && version->string() && *version->string() == "1.0") {
        std::vector<std::string> keys;
        for (auto const& entry : result)
            keys.push_back(entry.first);
        for (auto const& key : keys) {
            if (!defaults.count(key))
                result.erase(key);
        }
    }
    for (auto const& [key, value] : defaults) {
        if (!result.count(key))
            result[key] = value;
    }
    return result;
}

std::uint64_t VSFileSizeThresholdFromMegabytes(float megabytes)
{
    float kilobytes = megabytes * 1024.0f;
    // Negative or non-numeric settings mean "never render whole"; huge ones saturate.
    if (!(kilobytes > 0.0f))
        return 0;
    if (kilobytes >= 18014398509481984.0f) // 2^54 kilobytes: the byte count would overflow 64 bits
        return UINT64_MAX;
    return static_cast<std::uint64_t>(kilobytes) << 10;
}

namespace {

// The identifier names a type of the family: compared exactly, as the table lists it.
bool isOfFamily(CFStringRef uti, DocumentFamily family)
{
    if (!uti)
        return false;
    auto const* type = documentTypeForContentType(*uti);
    return type && type->family == family;
}

}

bool VSutiIsIllustrator(CFStringRef uti)
{
    return isOfFamily(uti, DocumentFamily::Illustrator);
}

bool VSutiIsInDesign(CFStringRef uti)
{
    return isOfFamily(uti, DocumentFamily::InDesign);
}

bool VSutiIsInDesignINX(CFStringRef uti)
{
    return isOfFamily(uti, DocumentFamily::InDesignInterchange);
}

bool VSutiIsEPS(CFStringRef uti)
{
    return isOfFamily(uti, DocumentFamily::EPS);
}

bool VSutiIsFreehand(CFStringRef uti)
{
    return isOfFamily(uti, DocumentFamily::FreeHand);
}

bool VSShouldProcessUTI(CFStringRef)
{
    return true;
}
