// Settings, document type classification, and the installed plug-in's information and update link.
#pragma once

#include "platform/core/PropertyList.h"
#include "platform/core/QuickLook.h"
#include "platform/core/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The preferences domain; the generator bundle's identifier is this followed by ".quicklook".
extern char const* const VSPreferencesDomain;
extern char const* const VSGeneratorBundleIdentifier;
// Bundle name in the Library's QuickLook folder.
extern char const* const VSPluginBundleName;

// Settings keys.
extern char const* const warnAboutDoubleClicksInPreview;
extern char const* const showFontsInPreview;
extern char const* const showImageLinksInPreview;
extern char const* const showColorSwatchesInPreview;
extern char const* const updateFrequency;
extern char const* const lastUpdateCheck;
extern char const* const showWYSIWYGFontsInPreview;
extern char const* const illustratorColorSwatchModeInPreview;
extern char const* const imageBackgroundColorName;
extern char const* const imageBackgroundColorTag;
extern char const* const preferEmbeddedPreviewForThumbnailFileSizeThreshold;
extern char const* const preferEmbeddedPreviewForPreviewFileSizeThreshold;
extern char const* const preferencesVersion;

// Values of imageBackgroundColorName.
extern char const* const imageBackgroundColorNameBlack;
extern char const* const imageBackgroundColorNameGray;
extern char const* const imageBackgroundColorNameWhite;
extern char const* const imageBackgroundColorNameNone;

std::string VSPreferencesPath();
// Settings are a dozen keys. A preferences file larger than this, or whose reading would build more
// than these limits allow, is no settings file anyone wrote: it is not read (the defaults apply) and
// never rewritten, so that no file there can cost each request more than a glance.
extern std::uint64_t const VSPreferencesMaximumFileSize;
extern vs::PropertyListLimits const VSPreferencesLimits;
vs::Dictionary VSDefaults();
// The defaults with the preferences file's entries laid over them; the defaults alone when the file is
// missing, not a regular file, or beyond the bounds above.
vs::Dictionary VSUserDefaults();

// A megabyte setting as a byte count: trunc(value × 1024) × 1024, the product in single precision.
std::uint64_t VSFileSizeThresholdFromMegabytes(float megabytes);

// Whether an identifier names a type of the family (platform/core/DocumentTypes.cpp lists them), compared
// exactly; false for none. The gate answers true for every identifier, none included.
bool VSutiIsIllustrator(vs::CFStringRef uti);
bool VSutiIsInDesign(vs::CFStringRef uti);
bool VSutiIsInDesignINX(vs::CFStringRef uti);
bool VSutiIsEPS(vs::CFStringRef uti);
bool VSutiIsFreehand(vs::CFStringRef uti);
bool VSShouldProcessUTI(vs::CFStringRef uti);

// The installed copy of the plug-in and the update service.
std::string VSPluginPathForDomain(unsigned domainMask);
bool VSPluginInstalledForDomain(unsigned domainMask);
std::optional<std::string> VSInstalledPluginPath();
bool VSPluginInstalled();
vs::Dictionary const* VSPluginInfoDictionary();
vs::Dictionary const* VSPluginLocalizedInfoDictionary();
std::string VSUpdateHost();
std::string VSUpdateURLString();
std::string VSUpdateURLStringForHTTP();
std::string VSUpdateURLStringForXML();
