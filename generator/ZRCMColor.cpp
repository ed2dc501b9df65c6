// Managed colour: the colour, its space, its L*a*b* values, and the cached profiles and worlds.
#include "ZRCMColor.h"

#include <cmath>
#include <limits>
#include <mutex>

using namespace vs;

namespace {

constexpr int spaceCount = 5;

bool isCachedSpace(ZRCMColorSpace colorSpace) { return colorSpace >= 0 && colorSpace < spaceCount; }

// Requests run on several threads: each cache is filled under its lock, so an entry is made once
// and never read half-made. The world lock is taken before the profile lock, never the other way.
std::mutex s_profileLock;
CMProfileRef s_cmProfileRef[spaceCount];
std::mutex s_worldLock;
CMWorldRef s_cmWorldRef[spaceCount][spaceCount];

std::int32_t toInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The product in single precision, rounded half away from zero (std::round), kept as a float.
float roundedProduct(float value, float scale)
{
    float product = value * scale;
    return std::round(product);
}

// A component as a colour-management word: times 65535 in single precision, cut toward zero.
// Components outside 0 to 1 are held to the ends of the word's range.
std::uint16_t componentWord(float component)
{
    float product = component * 65535.0f;
    if (!(product > 0.0f))
        return 0;
    if (product >= 65535.0f)
        return 65535;
    return static_cast<std::uint16_t>(product);
}

float wordComponent(std::uint16_t word) { return float(word) / 65535.0f; }

}

OSType ZRCMOSTypeFromZRCMColorSpace(ZRCMColorSpace colorSpace)
{
    switch (colorSpace) {
    case ZRCMCMYKColorSpace: return cmCMYKData;
    case ZRCMGrayColorSpace: return cmGrayData;
    case ZRCMLabColorSpace: return cmLabData;
    case ZRCMXYZColorSpace: return cmXYZData;
    default: return cmRGBData;
    }
}

CMProfileRef ZRCMColor::defaultCMProfileForColorSpace(ZRCMColorSpace colorSpace)
{
    if (!isCachedSpace(colorSpace))
        return nullptr;
    std::lock_guard lock(s_profileLock);
    if (s_cmProfileRef[colorSpace])
        return s_cmProfileRef[colorSpace];
    CMProfileRef profile = nullptr;
    if (CMGetDefaultProfileBySpace(ZRCMOSTypeFromZRCMColorSpace(colorSpace), &profile) == noErr)
        s_cmProfileRef[colorSpace] = profile;
    return profile;
}

CMWorldRef ZRCMColor::defaultCMWorldForSourceColorSpace(ZRCMColorSpace source, ZRCMColorSpace destination)
{
    if (!isCachedSpace(source) || !isCachedSpace(destination))
        return nullptr;
    std::lock_guard lock(s_worldLock);
    if (s_cmWorldRef[source][destination])
        return s_cmWorldRef[source][destination];
    CMProfileRef sourceProfile = defaultCMProfileForColorSpace(source);
    CMProfileRef destinationProfile = defaultCMProfileForColorSpace(destination);
    CMWorldRef world;
    if (NCWNewColorWorld(&world, sourceProfile, destinationProfile) != noErr)
        return nullptr;
    s_cmWorldRef[source][destination] = world;
    return world;
}

void ZRCMColor::invalidateDefaultCMProfiles()
{
    std::lock_guard lock(s_profileLock);
    for (auto& profile : s_cmProfileRef)
        profile = nullptr;
}

void ZRCMColor::invalidateDefaultCMWorlds()
{
    std::lock_guard lock(s_worldLock);
    for (auto& row : s_cmWorldRef) {
        for (auto& world : row) {
            if (world)
                CWDisposeColorWorld(world);
        }
    }
}

ZRCMColor ZRCMColor::colorWithCalibratedRed(float red, float green, float blue, float alpha)
{
    return ZRCMColor(Color::calibratedRGB(red, green, blue, alpha), ZRCMRGBColorSpace);
}

ZRCMColor ZRCMColor::colorWithCalibratedHue(float hue, float saturation, float brightness, float alpha)
{
    return ZRCMColor(Color::calibratedHSB(hue, saturation, brightness, alpha), ZRCMRGBColorSpace);
}

ZRCMColor ZRCMColor::colorWithDeviceCyan(float cyan, float magenta, float yellow, float black, float alpha)
{
    return ZRCMColor(Color::deviceCMYK(cyan, magenta, yellow, black, alpha), ZRCMCMYKColorSpace);
}

ZRCMColor ZRCMColor::colorWithCalibratedWhite(float white, float alpha)
{
    return ZRCMColor(Color::calibratedWhite(white, alpha), ZRCMGrayColorSpace);
}

ZRCMColor ZRCMColor::colorWithCalibratedL(float l, float a, float b, float)
{
    ZRCMColor lab(Color::calibratedRGB(0, 0, 0, 1), ZRCMLabColorSpace);
    lab.m_lValue = l;
    lab.m_aValue = a;
    lab.m_bValue = b;
    if (auto rgb = lab.colorConvertedToColorSpace(ZRCMRGBColorSpace))
        lab.m_color = rgb->m_color;
    return lab;
}

ZRCMColor ZRCMColor::colorWithColor(Color const& color)
{
    switch (color.colorSpaceName()) {
    case ColorSpaceName::DeviceCMYK: return ZRCMColor(color, ZRCMCMYKColorSpace);
    case ColorSpaceName::CalibratedWhite:
    case ColorSpaceName::DeviceWhite: return ZRCMColor(color, ZRCMGrayColorSpace);
    default: return ZRCMColor(color, ZRCMRGBColorSpace);
    }
}

std::optional<ZRCMColor> ZRCMColor::colorConvertedToColorSpace(ZRCMColorSpace destination) const
{
    CMColor words { 0, 0, 0, 0 };
    switch (m_colorSpace) {
    case ZRCMRGBColorSpace:
        words = { componentWord(redComponent()), componentWord(greenComponent()), componentWord(blueComponent()), 0 };
        break;
    case ZRCMCMYKColorSpace:
        words = { componentWord(cyanComponent()), componentWord(magentaComponent()), componentWord(yellowComponent()),
            componentWord(blackComponent()) };
        break;
    case ZRCMGrayColorSpace:
        words = { componentWord(whiteComponent()), 0, 0, 0 };
        break;
    case ZRCMLabColorSpace:
        words = { componentWord(m_lValue), componentWord(m_aValue), componentWord(m_bValue), 0 };
        break;
    default:
        // A space set from outside has no components to convert.
        return std::nullopt;
    }

    CMWorldRef world = defaultCMWorldForSourceColorSpace(m_colorSpace, destination);
    // Without a world the words stay as they are, and so does the result.
    CWMatchColors(world, &words, 1);
    float f0 = wordComponent(words[0]), f1 = wordComponent(words[1]), f2 = wordComponent(words[2]), f3 = wordComponent(words[3]);

    switch (destination) {
    case ZRCMRGBColorSpace: return colorWithCalibratedRed(f0, f1, f2, 1.0f);
    case ZRCMCMYKColorSpace: return colorWithDeviceCyan(f0, f1, f2, f3, 1.0f);
    case ZRCMGrayColorSpace: return colorWithCalibratedWhite(f0, 1.0f);
    case ZRCMLabColorSpace: return colorWithCalibratedL(f0, f1, f2, 1.0f);
    default: return std::nullopt;
    }
}

std::int32_t ZRCMColor::redComponentAsInt() const { return toInt32(roundedProduct(redComponent(), 255.0f)); }
std::int32_t ZRCMColor::greenComponentAsInt() const { return toInt32(roundedProduct(greenComponent(), 255.0f)); }
std::int32_t ZRCMColor::blueComponentAsInt() const { return toInt32(roundedProduct(blueComponent(), 255.0f)); }
std::int32_t ZRCMColor::cyanComponentAsInt() const { return toInt32(roundedProduct(cyanComponent(), 100.0f)); }
std::int32_t ZRCMColor::magentaComponentAsInt() const { return toInt32(roundedProduct(magentaComponent(), 100.0f)); }
std::int32_t ZRCMColor::yellowComponentAsInt() const { return toInt32(roundedProduct(yellowComponent(), 100.0f)); }
std::int32_t ZRCMColor::blackComponentAsInt() const { return toInt32(roundedProduct(blackComponent(), 100.0f)); }
std::int32_t ZRCMColor::hueComponentAsInt() const { return toInt32(roundedProduct(hueComponent(), 360.0f)); }
std::int32_t ZRCMColor::saturationComponentAsInt() const { return toInt32(roundedProduct(saturationComponent(), 100.0f)); }
std::int32_t ZRCMColor::brightnessComponentAsInt() const { return toInt32(roundedProduct(brightnessComponent(), 100.0f)); }
std::int32_t ZRCMColor::whiteComponentAsInt() const { return toInt32(roundedProduct(whiteComponent(), 255.0f)); }
std::int32_t ZRCMColor::alphaComponentAsInt() const { return toInt32(roundedProduct(alphaComponent(), 100.0f)); }
std::int32_t ZRCMColor::lComponentAsInt() const { return toInt32(roundedProduct(m_lValue, 100.0f)); }
// The rounded product stays a float; 128 comes off in double precision.
std::int32_t ZRCMColor::aComponentAsInt() const { return toInt32(double(roundedProduct(m_aValue, 255.0f)) - 128.0); }
std::int32_t ZRCMColor::bComponentAsInt() const { return toInt32(double(roundedProduct(m_bValue, 255.0f)) - 128.0); }
