// The installed copy of the plug-in and the update service address.
#include "VistrelInstalledPlugin.h"
#include "VistrelUtilities.h"

#include "platform/core/Bundle.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Gestalt.h"

#include <cstdio>
#include <utility>

using namespace vs;

namespace {

// The update service is reached over HTTPS: the page it answers with offers the download, so nobody
// on the way may be able to replace it.
char const* const updateURLScheme = "https";
char const* const updateHost = "update.vistrel.org";
char const* const updatePlatform = "MacOSX";

bool isDirectoryAtPath(std::string const& path)
{
    bool isDirectory = false;
    return !path.empty() && fileExistsAtPath(path, isDirectory) && isDirectory;
}

BundlePtr installedBundle()
{
    auto path = VSInstalledPluginPath();
    return path ? Bundle::bundleWithPath(*path) : nullptr;
}

VSDictionaryCache& infoDictCache()
{
    static VSDictionaryCache cache;
    return cache;
}

VSDictionaryCache& localizedInfoDictCache()
{
    static VSDictionaryCache cache;
    return cache;
}

std::string replacingBlanks(std::string const& text)
{
    std::string result;
    result.reserve(text.size());
    for (char character : text) {
        if (character == ' ')
            result += "%20";
        else
            result += character;
    }
    return result;
}

}

std::string VSPluginPathForDomain(unsigned domainMask)
{
    auto libraries = librarySearchPaths(domainMask);
    if (libraries.empty())
        return {};
    return stringByAppendingPathComponent(
        stringByAppendingPathComponent(libraries.front(), "QuickLook"), VSPluginBundleName);
}

bool VSPluginInstalledForDomain(unsigned domainMask) { return isDirectoryAtPath(VSPluginPathForDomain(domainMask)); }

std::optional<std::string> VSInstalledPluginPathAmong(std::string const& userPath, std::string const& localPath)
{
    if (isDirectoryAtPath(userPath))
        return userPath;
    // The local copy is named even when it is not there; opening it then simply finds nothing.
    if (!localPath.empty())
        return localPath;
    return std::nullopt;
}

std::optional<std::string> VSInstalledPluginPath()
{
    return VSInstalledPluginPathAmong(
        VSPluginPathForDomain(NSUserDomainMask), VSPluginPathForDomain(NSLocalDomainMask));
}

bool VSPluginInstalled()
{
    return VSPluginInstalledForDomain(NSUserDomainMask) || VSPluginInstalledForDomain(NSLocalDomainMask);
}

Dictionary const* VSDictionaryCache::get(std::function<Dictionary const*()> const& lookup)
{
    // Requests may run in parallel; the lock also keeps two of them from reading the same plist at once.
    std::lock_guard lock(m_mutex);
    if (!m_dictionary)
        m_dictionary = lookup();
    return m_dictionary;
}

Dictionary const* VSPluginInfoDictionary()
{
    return infoDictCache().get([]() -> Dictionary const* {
        auto bundle = installedBundle();
        return bundle ? bundle->infoDictionary() : nullptr;
    });
}

Dictionary const* VSPluginLocalizedInfoDictionary()
{
    return localizedInfoDictCache().get([]() -> Dictionary const* {
        auto bundle = installedBundle();
        return bundle ? bundle->localizedInfoDictionary() : nullptr;
    });
}

std::string VSUpdateHost() { return updateHost; }

std::string VSUpdateURLStringWithInfo(Dictionary const* info, std::optional<std::int32_t> systemVersion)
{
    // A value the dictionary lacks (or all of them, without a dictionary) is left empty; the
    // address keeps its shape so the service can still tell what is missing.
    auto value
        = [info](char const* key) { return info ? stringFor(*info, key).value_or(std::string()) : std::string(); };
    std::string osVersion;
    if (systemVersion) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(*systemVersion));
        osVersion = text;
    }
    std::pair<char const*, std::string> const fields[] = {
        { "su_ver", "1.0" },
        { "app", value("CFBundleName") },
        { "ver", value("CFBundleShortVersionString") },
        { "rel", value("ZRReleaseVersion") },
        { "stage", value("ZRReleaseStage") },
        { "plat", updatePlatform },
        { "os_ver", osVersion },
        { "end", "little" },
        { "lang", "en" },
    };
    std::string address
        = std::string(updateURLScheme) + "://" + VSUpdateHost() + "/cgi-bin/software/softwareupdate.cgi";
    char separator = '?';
    for (auto const& [name, text] : fields) {
        address += separator;
        address += name;
        address += '=';
        address += text;
        separator = '&';
    }
    return replacingBlanks(address);
}

std::string VSUpdateURLString()
{
    std::int32_t response = 0;
    std::optional<std::int32_t> systemVersion;
    if (Gestalt(0x73797376, &response) == noErr) // 'sysv'
        systemVersion = response;
    return VSUpdateURLStringWithInfo(VSPluginInfoDictionary(), systemVersion);
}

std::string VSUpdateURLStringForHTTP() { return VSUpdateURLString() + "&form=HTTP&ref=quicklook"; }

std::string VSUpdateURLStringForXML() { return VSUpdateURLString() + "&form=XML"; }
