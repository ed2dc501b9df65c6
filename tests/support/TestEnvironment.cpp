// Test helpers.
#include "support/TestEnvironment.h"

#include "platform/core/Bundle.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <jpeglib.h>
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

std::string shellQuoted(std::string const& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string halvesJPEG(int width, int height)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        row[std::size_t(x)] = x < width / 2 ? 0 : 255;
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char const*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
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
