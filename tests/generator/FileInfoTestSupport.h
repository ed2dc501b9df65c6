// Temporary folders, files, fake installed bundles and environment overrides for the file-information tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fileinfo_test {

// A fresh folder under TMPDIR, removed with everything in it at the end of the test.
class TemporaryFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in the buffer itself. If it fails, m_path stays empty,
    // and operator/ then gives "/" followed by the relative path.
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vistrel-fileinfo-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
            m_path = made;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        // An empty path means creation failed, so nothing is removed. The error_code overload
        // keeps remove_all from throwing out of the destructor.
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    // Copying is deleted so that two objects never remove the same folder.
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    std::string const& path() const { return m_path; }
    std::string operator/(std::string const& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

inline void writeFile(std::string const& path, std::string const& bytes)
{
    // Missing parent folders are created first. The temporary ofstream writes the bytes and closes
    // at the end of the statement.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(std::string const& path)
{
    std::ifstream stream(path, std::ios::binary);
    // Reads the whole file; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline std::string xmlText(std::string const& text)
{
    std::string escaped;
    // Only &, < and > are escaped, which is enough for element text; quotes pass through
    // unchanged.
    for (char character : text) {
        if (character == '&')
            escaped += "&amp;";
        else if (character == '<')
            escaped += "&lt;";
        else if (character == '>')
            escaped += "&gt;";
        else
            escaped += character;
    }
    return escaped;
}

// A bundle folder with an Info.plist of the given string values.
inline void makeFakeBundle(std::string const& bundlePath, std::vector<std::pair<std::string, std::string>> const& info)
{
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (auto const& [key, value] : info)
        plist += "\t<key>" + key + "</key>\n\t<string>" + xmlText(value) + "</string>\n";
    plist += "</dict>\n</plist>\n";
    writeFile(bundlePath + "/Contents/Info.plist", plist);
}

// Sets (or with no value, removes) environment variables for the test's duration.
class ScopedEnvironment {
public:
    void set(char const* name, std::optional<std::string> const& value)
    {
        char const* old = std::getenv(name);
        // The earlier value, or nullopt if the variable was unset, is saved before the change so
        // the destructor can put it back.
        m_saved.push_back({ name, old ? std::optional<std::string>(old) : std::nullopt });
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // Restoring in reverse order means a name set twice ends with its oldest saved value, the
        // one from before the test.
        for (auto entry = m_saved.rbegin(); entry != m_saved.rend(); ++entry) {
            if (entry->second)
                ::setenv(entry->first.c_str(), entry->second->c_str(), 1);
            else
                ::unsetenv(entry->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}
