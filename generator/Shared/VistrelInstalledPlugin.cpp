// The installed copy of the plug-in and the update service address.
// FIXME: not yet built; the page keeps its version marker and update link.
#include "VistrelUtilities.h"

#include "platform/FileSystem.h"

using namespace vs;

std::string VSPluginPathForDomain(unsigned domainMask)
{
    auto libraries = librarySearchPaths(domainMask);
    if (libraries.empty())
        return {};
    return stringByAppendingPathComponent(stringByAppendingPathComponent(libraries.front(), "QuickLook"), VSPluginBundleName);
}

bool VSPluginInstalledForDomain(unsigned) { return false; }
std::optional<std::string> VSInstalledPluginPath() { return std::nullopt; }
bool VSPluginInstalled() { return false; }
Dictionary const* VSPluginInfoDictionary() { return nullptr; }
Dictionary const* VSPluginLocalizedInfoDictionary() { return nullptr; }
std::string VSUpdateHost() { return {}; }
std::string VSUpdateURLString() { return {}; }
std::string VSUpdateURLStringForHTTP() { return {}; }
std::string VSUpdateURLStringForXML() { return {}; }
