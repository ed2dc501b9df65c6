// Settings with their defaults, and document type classification.
#include "VistrelUtilities.h"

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

std::initializer_list<char const*> const illustratorTypes { "com.adobe.illustrator.ai-image" };
std::initializer_list<char const*> const inDesignTypes { "com.adobe.indesign.indd-document", "dyn.ah62d4rv4gk8yw5wequ",
    "dyn.ah62d4rv4ge80w5xequ", "dyn.ah62d4rv4ge8xa" };
std::initializer_list<char const*> const inDesignINXTypes { "com.adobe.indesign.inx-interchange" };
std::initializer_list<char const*> const epsTypes { "com.adobe.encapsulated-postscript" };
std::initializer_list<char const*> const freehandTypes { "com.macromedia.freehand.fh11-image" };

bool isOneOf(CFStringRef uti, std::initializer_list<char const*> identifiers)
{
    if (!uti)
        return false;
    for (char const* identifier : identifiers) {
        if (*uti == identifier)
            return true;
    }
    return false;
}

}

bool VSutiIsIllustrator(CFStringRef uti)
{
    return isOneOf(uti, illustratorTypes);
}

bool VSutiIsInDesign(CFStringRef uti)
{
    return isOneOf(uti, inDesignTypes);
}

bool VSutiIsInDesignINX(CFStringRef uti)
{
    return isOneOf(uti, inDesignINXTypes);
}

bool VSutiIsEPS(CFStringRef uti)
{
    return isOneOf(uti, epsTypes);
}

bool VSutiIsFreehand(CFStringRef uti)
{
    return isOneOf(uti, freehandTypes);
}

std::vector<std::string> VSKnownContentTypes()
{
    std::vector<std::string> known;
    for (auto const& family : { illustratorTypes, epsTypes, inDesignTypes, inDesignINXTypes, freehandTypes })
        known.insert(known.end(), family.begin(), family.end());
    return known;
}

bool VSShouldProcessUTI(CFStringRef)
{
    return true;
}
