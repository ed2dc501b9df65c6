// A colour that knows the colour space it was made in and converts itself into another space through
// colour management, between the default profiles of the two spaces.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSync.h"

#include <cstdint>
#include <optional>

using ZRCMColorSpace = std::int32_t;
constexpr ZRCMColorSpace ZRCMRGBColorSpace = 0;
constexpr ZRCMColorSpace ZRCMCMYKColorSpace = 1;
constexpr ZRCMColorSpace ZRCMGrayColorSpace = 2;
constexpr ZRCMColorSpace ZRCMLabColorSpace = 3;
constexpr ZRCMColorSpace ZRCMXYZColorSpace = 4;

// The ICC signature of the space's default profile; RGB for any value outside 0 to 4.
vs::OSType ZRCMOSTypeFromZRCMColorSpace(ZRCMColorSpace colorSpace);

class ZRCMColor {
public:
    // The process-wide caches: one default profile per space, one colour world per pair of spaces,
    // each made once and kept. Spaces outside 0 to 4 have neither and get null.
    static vs::CMProfileRef defaultCMProfileForColorSpace(ZRCMColorSpace colorSpace);
    static vs::CMWorldRef defaultCMWorldForSourceColorSpace(ZRCMColorSpace source, ZRCMColorSpace destination);
    static void invalidateDefaultCMProfiles();
    static void invalidateDefaultCMWorlds();

    // Components 0 to 1.
    static ZRCMColor colorWithCalibratedRed(float red, float green, float blue, float alpha);
    static ZRCMColor colorWithCalibratedHue(float hue, float saturation, float brightness, float alpha);
    static ZRCMColor colorWithDeviceCyan(float cyan, float magenta, float yellow, float black, float alpha);
    static ZRCMColor colorWithCalibratedWhite(float white, float alpha);
    // Normalised L*a*b* (L* / 100; a*, b* over −128 to +127.996); held as the calibrated RGB colour
    // that the default L*a*b* to RGB world makes of it, always opaque.
    static ZRCMColor colorWithCalibratedL(float l, float a, float b, float alpha);
    // Wraps a platform colour, in the space of its kind (RGB, CMYK or grey).
    static ZRCMColor colorWithColor(vs::Color const& color);

    // A new colour in the destination space, always opaque; nothing for the XYZ space, for a space
    // outside 0 to 4, and from a source space outside 0 to 3.
    std::optional<ZRCMColor> colorConvertedToColorSpace(ZRCMColorSpace destination) const;

    vs::Color const& color() const { return m_color; }
    ZRCMColorSpace colorSpace() const { return m_colorSpace; }
    void setColorSpace(ZRCMColorSpace colorSpace) { m_colorSpace = colorSpace; }

    float redComponent() const { return m_color.redComponent(); }
    float greenComponent() const { return m_color.greenComponent(); }
    float blueComponent() const { return m_color.blueComponent(); }
    float cyanComponent() const { return m_color.cyanComponent(); }
    float magentaComponent() const { return m_color.magentaComponent(); }
    float yellowComponent() const { return m_color.yellowComponent(); }
    float blackComponent() const { return m_color.blackComponent(); }
    float hueComponent() const { return m_color.hueComponent(); }
    float saturationComponent() const { return m_color.saturationComponent(); }
    float brightnessComponent() const { return m_color.brightnessComponent(); }
    float whiteComponent() const { return m_color.whiteComponent(); }
    float alphaComponent() const { return m_color.alphaComponent(); }
    float lComponent() const { return m_lValue; }
    float aComponent() const { return m_aValue; }
    float bComponent() const { return m_bValue; }

    // Each component times its scale in single precision, rounded half away from zero.
    std::int32_t redComponentAsInt() const;        // × 255
    std::int32_t greenComponentAsInt() const;      // × 255
    std::int32_t blueComponentAsInt() const;       // × 255
    std::int32_t cyanComponentAsInt() const;       // × 100
    std::int32_t magentaComponentAsInt() const;    // × 100
    std::int32_t yellowComponentAsInt() const;     // × 100
    std::int32_t blackComponentAsInt() const;      // × 100
    std::int32_t hueComponentAsInt() const;        // × 360
    std::int32_t saturationComponentAsInt() const; // × 100
    std::int32_t brightnessComponentAsInt() const; // × 100
    std::int32_t whiteComponentAsInt() const;      // × 255
    std::int32_t alphaComponentAsInt() const;      // × 100
    std::int32_t lComponentAsInt() const;          // × 100
    std::int32_t aComponentAsInt() const;          // × 255, less 128
    std::int32_t bComponentAsInt() const;          // × 255, less 128

private:
    ZRCMColor(vs::Color color, ZRCMColorSpace colorSpace)
        : m_color(color)
        , m_colorSpace(colorSpace)
    {
    }

    vs::Color m_color;
    ZRCMColorSpace m_colorSpace;
    float m_lValue { 0.0f };
    float m_aValue { 0.0f };
    float m_bValue { 0.0f };
};
