// Test helpers.
#include "support/TestEnvironment.h"

#include "platform/core/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace test {

TemporaryHome::TemporaryHome()
{
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() / ("vistrel-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_path / "data");
    if (char const* home = std::getenv("HOME")) {
        m_hadHome = true;
        m_oldHome = home;
    }
    if (char const* dataHome = std::getenv("XDG_DATA_HOME")) {
        m_hadDataHome = true;
        m_oldDataHome = dataHome;
    }
    setenv("HOME", m_path.c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (m_hadHome)
        setenv("HOME", m_oldHome.c_str(), 1);
    else
        unsetenv("HOME");
    if (m_hadDataHome)
        setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TemporaryHome::preferencesFile() const
{
    return dataHome() / "Preferences" / "org.vistrel.VistrelPro.plist";
}

void writeFile(std::filesystem::path const& path, std::string const& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string builtBundlePath()
{
    return std::string(VISTREL_BUILD_DIR) + "/Vistrel Pro.qlgenerator";
}

void registerBuiltBundle()
{
    vs::Bundle::registerLoadedBundle(vs::Bundle::bundleWithPath(builtBundlePath()));
}

}
