// Bundles and their resources.
#include "platform/core/Bundle.h"

#include "platform/core/FileSystem.h"
#include "platform/core/PropertyList.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

namespace vs {

namespace {

std::mutex s_mutex;
std::map<std::string, BundlePtr>& bundlesByPath()
{
    static std::map<std::string, BundlePtr> bundles;
    return bundles;
}
std::map<std::string, BundlePtr>& bundlesByIdentifier()
{
    static std::map<std::string, BundlePtr> bundles;
    return bundles;
}
std::string& mainBundlePath()
{
    static std::string path;
    return path;
}

std::optional<Dictionary> dictionaryFromFile(std::string const& path)
{
    auto value = propertyListFromFile(path);
    if (!value || !value->dictionary())
        return std::nullopt;
    return *value->dictionary();
}

}

std::vector<std::string> preferredLocalizations()
{
    std::vector<std::string> languages;
    for (char const* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        char const* setting = std::getenv(variable);
        if (!setting || !*setting)
            continue;
        std::string list = setting;
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::string language = entry.substr(0, entry.find_first_of("_.@"));
            if (!language.empty() && language != "C" && language != "POSIX")
                languages.push_back(language);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        break;
    }
    languages.push_back("en");
    return languages;
}

Bundle::Bundle(std::string path)
    : m_path(std::move(path))
{
}

BundlePtr Bundle::bundleWithPath(std::string const& path)
{
    bool isDirectory = false;
    if (path.empty() || !fileExistsAtPath(path, isDirectory) || !isDirectory)
        return nullptr;
    std::lock_guard lock(s_mutex);
    auto& entry = bundlesByPath()[path];
    if (!entry)
        entry = BundlePtr(new Bundle(path));
    return entry;
}

BundlePtr Bundle::bundleWithIdentifier(std::string const& identifier)
{
    std::lock_guard lock(s_mutex);
    auto found = bundlesByIdentifier().find(identifier);
    return found == bundlesByIdentifier().end() ? nullptr : found->second;
}

void Bundle::registerLoadedBundle(BundlePtr const& bundle)
{
    if (!bundle)
        return;
    std::string identifier = bundle->bundleIdentifier();
    if (identifier.empty())
        return;
    std::lock_guard lock(s_mutex);
    bundlesByIdentifier()[identifier] = bundle;
}

BundlePtr Bundle::mainBundle()
{
    std::string path;
    {
        std::lock_guard lock(s_mutex);
        path = mainBundlePath();
    }
    if (path.empty()) {
        char executable[4096];
        ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
        if (length > 0)
            path = stringByDeletingLastPathComponent(std::string(executable, std::size_t(length)));
    }
    return bundleWithPath(path);
}

void Bundle::setMainBundlePath(std::string const& path)
{
    std::lock_guard lock(s_mutex);
    mainBundlePath() = path;
}

std::string Bundle::bundleIdentifier() const
{
    auto const* info = infoDictionary();
    if (!info)
        return {};
    return stringFor(*info, "CFBundleIdentifier").value_or(std::string());
}

Dictionary const* Bundle::infoDictionary() const
{
    std::lock_guard lock(s_mutex);
    if (!m_info)
        m_info = dictionaryFromFile(m_path + "/Contents/Info.plist");
    return *m_info ? &**m_info : nullptr;
}

Dictionary const* Bundle::localizedInfoDictionary() const
{
    auto const* info = infoDictionary();
    std::lock_guard lock(s_mutex);
    if (!m_localizedInfo) {
        if (!info) {
            m_localizedInfo = std::optional<Dictionary>();
        } else {
            Dictionary localized = *info;
            for (auto const& language : preferredLocalizations()) {
                auto strings = dictionaryFromFile(m_path + "/Contents/Resources/" + language + ".lproj/InfoPlist.strings");
                if (!strings)
                    continue;
                for (auto const& [key, value] : *strings)
                    localized[key] = value;
                break;
            }
            m_localizedInfo = std::optional<Dictionary>(std::move(localized));
        }
    }
    return *m_localizedInfo ? &**m_localizedInfo : nullptr;
}

std::optional<std::string> Bundle::pathForResource(std::string const& name, std::string const& type) const
{
    std::string file = type.empty() ? name : name + "." + type;
    std::string resources = m_path + "/Contents/Resources/";
    for (auto const& language : preferredLocalizations()) {
        std::string candidate = resources + language + ".lproj/" + file;
        if (fileExistsAtPath(candidate))
            return candidate;
    }
    std::string candidate = resources + file;
    if (fileExistsAtPath(candidate))
        return candidate;
    return std::nullopt;
}

std::string Bundle::localizedStringForKey(std::string const& key, std::string const& value, std::string const& table) const
{
    std::string tableName = table.empty() ? "Localizable" : table;
    Dictionary strings;
    if (auto path = pathForResource(tableName, "strings")) {
        if (auto dictionary = dictionaryFromFile(*path))
            strings = std::move(*dictionary);
    }
    if (auto text = stringFor(strings, key))
        return *text;
    return value.empty() ? key : value;
}

}
