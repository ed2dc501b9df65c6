// Bundles: a folder with Contents/Info.plist, Contents/Resources and string tables, found by path or,
// once the host has registered it, by identifier.
#pragma once

#include "platform/core/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace vs {

class Bundle {
public:
    // One object per path for the life of the process; null when no folder is there.
    static std::shared_ptr<Bundle> bundleWithPath(std::string const& path);
    // A bundle the host has registered as loaded, by its CFBundleIdentifier.
    static std::shared_ptr<Bundle> bundleWithIdentifier(std::string const& identifier);
    static void registerLoadedBundle(std::shared_ptr<Bundle> const& bundle);
    // The process's own bundle (the host's); set by the host, else the executable's folder.
    static std::shared_ptr<Bundle> mainBundle();
    static void setMainBundlePath(std::string const& path);

    std::string const& bundlePath() const { return m_path; }
    std::string bundleIdentifier() const;
    // Contents/Info.plist, read once; null when missing or not a dictionary.
    Dictionary const* infoDictionary() const;
    // Info.plist overlaid with the user's language's InfoPlist.strings.
    Dictionary const* localizedInfoDictionary() const;
    // Contents/Resources/<language>.lproj/name.type, then Contents/Resources/name.type.
    std::optional<std::string> pathForResource(std::string const& name, std::string const& type) const;
    // The string table entry for key (table "Localizable" when table is empty); value when there is
    // none and value is not empty; else the key itself.
    std::string localizedStringForKey(std::string const& key, std::string const& value, std::string const& table) const;

private:
    explicit Bundle(std::string path);
    std::string m_path;
    mutable std::optional<std::optional<Dictionary>> m_info;
    mutable std::optional<std::optional<Dictionary>> m_localizedInfo;
};

using BundlePtr = std::shared_ptr<Bundle>;

// The user's preferred languages as lproj folder names ("de", "en"), most preferred first; always ends with "en".
std::vector<std::string> preferredLocalizations();

}
