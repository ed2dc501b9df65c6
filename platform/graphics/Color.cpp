// Colours and their accessors.
#include "platform/graphics/Color.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vs {

namespace {

std::array<float, 3> naiveCMYKToRGB(float cyan, float magenta, float yellow, float black)
{
    return { (1 - cyan) * (1 - black), (1 - magenta) * (1 - black), (1 - yellow) * (1 - black) };
}

std::atomic<CMYKToRGBConversion> s_cmykToRGB { naiveCMYKToRGB };

bool isRGB(ColorSpaceName space) { return space == ColorSpaceName::CalibratedRGB || space == ColorSpaceName::DeviceRGB; }
bool isWhite(ColorSpaceName space) { return space == ColorSpaceName::CalibratedWhite || space == ColorSpaceName::DeviceWhite; }

}

void setCMYKToRGBConversion(CMYKToRGBConversion conversion)
{
    s_cmykToRGB = conversion ? conversion : naiveCMYKToRGB;
}

#define VS_MAKE_COLOR(space, c0, c1, c2, c3, alpha) \
    Color color;                                      \
    color.m_space = space;                            \
    color.m_components = { c0, c1, c2, c3 };          \
    color.m_alpha = alpha;                            \
    return color

Color Color::deviceRGB(float red, float green, float blue, float alpha) { VS_MAKE_COLOR(ColorSpaceName::DeviceRGB, red, green, blue, 0.0f, alpha); }
Color Color::calibratedRGB(float red, float green, float blue, float alpha) { VS_MAKE_COLOR(ColorSpaceName::CalibratedRGB, red, green, blue, 0.0f, alpha); }
Color Color::deviceWhite(float white, float alpha) { VS_MAKE_COLOR(ColorSpaceName::DeviceWhite, white, 0.0f, 0.0f, 0.0f, alpha); }
Color Color::calibratedWhite(float white, float alpha) { VS_MAKE_COLOR(ColorSpaceName::CalibratedWhite, white, 0.0f, 0.0f, 0.0f, alpha); }
Color Color::deviceCMYK(float cyan, float magenta, float yellow, float black, float alpha) { VS_MAKE_COLOR(ColorSpaceName::DeviceCMYK, cyan, magenta, yellow, black, alpha); }

#undef VS_MAKE_COLOR

Color Color::calibratedHSB(float hue, float saturation, float brightness, float alpha)
{
    // Standard HSV to RGB, hue 0 to 1 around the circle.
    float h = (hue - std::floor(hue)) * 6.0f;
    int sector = static_cast<int>(h) % 6;
    float fraction = h - std::floor(h);
    float p = brightness * (1 - saturation);
    float q = brightness * (1 - saturation * fraction);
    float t = brightness * (1 - saturation * (1 - fraction));
    float v = brightness;
    Color color;
    switch (sector) {
    case 0: color = calibratedRGB(v, t, p, alpha); break;
    case 1: color = calibratedRGB(q, v, p, alpha); break;
    case 2: color = calibratedRGB(p, v, t, alpha); break;
    case 3: color = calibratedRGB(p, q, v, alpha); break;
    case 4: color = calibratedRGB(t, p, v, alpha); break;
    default: color = calibratedRGB(v, p, q, alpha); break;
    }
    // Hue 1.0 and hue 0.0 make the same red; the colour still answers the hue it was given.
    color.m_hsb = std::array<float, 3> { hue, saturation, brightness };
    return color;
}

float Color::redComponent() const { return isRGB(m_space) ? m_components[0] : 0.0f; }
float Color::greenComponent() const { return isRGB(m_space) ? m_components[1] : 0.0f; }
float Color::blueComponent() const { return isRGB(m_space) ? m_components[2] : 0.0f; }
float Color::cyanComponent() const { return m_space == ColorSpaceName::DeviceCMYK ? m_components[0] : 0.0f; }
float Color::magentaComponent() const { return m_space == ColorSpaceName::DeviceCMYK ? m_components[1] : 0.0f; }
float Color::yellowComponent() const { return m_space == ColorSpaceName::DeviceCMYK ? m_components[2] : 0.0f; }
float Color::blackComponent() const { return m_space == ColorSpaceName::DeviceCMYK ? m_components[3] : 0.0f; }
float Color::whiteComponent() const { return isWhite(m_space) ? m_components[0] : 0.0f; }

float Color::hueComponent() const
{
    if (!isRGB(m_space))
        return 0.0f;
    if (m_hsb)
        return (*m_hsb)[0];
    float r = m_components[0], g = m_components[1], b = m_components[2];
    float maximum = std::max({ r, g, b }), minimum = std::min({ r, g, b });
    float delta = maximum - minimum;
    if (delta <= 0.0f)
        return 0.0f;
    float hue;
    if (maximum == r)
        hue = (g - b) / delta;
    else if (maximum == g)
        hue = 2.0f + (b - r) / delta;
    else
        hue = 4.0f + (r - g) / delta;
    hue /= 6.0f;
    if (hue < 0.0f)
        hue += 1.0f;
    return hue;
}

float Color::saturationComponent() const
{
    if (!isRGB(m_space))
        return 0.0f;
    if (m_hsb)
        return (*m_hsb)[1];
    float maximum = std::max({ m_components[0], m_components[1], m_components[2] });
    float minimum = std::min({ m_components[0], m_components[1], m_components[2] });
    return maximum <= 0.0f ? 0.0f : (maximum - minimum) / maximum;
}

float Color::brightnessComponent() const
{
    if (!isRGB(m_space))
        return 0.0f;
    if (m_hsb)
        return (*m_hsb)[2];
    return std::max({ m_components[0], m_components[1], m_components[2] });
}

std::optional<Color> Color::colorUsingCalibratedRGB() const
{
    if (isRGB(m_space))
        return calibratedRGB(m_components[0], m_components[1], m_components[2], m_alpha);
    if (isWhite(m_space))
        return calibratedRGB(m_components[0], m_components[0], m_components[0], m_alpha);
    auto rgb = s_cmykToRGB.load()(m_components[0], m_components[1], m_components[2], m_components[3]);
    return calibratedRGB(rgb[0], rgb[1], rgb[2], m_alpha);
}

std::array<float, 4> Color::displayRGBA() const
{
    auto rgb = *colorUsingCalibratedRGB();
    auto clamp = [](float value) { return std::clamp(value, 0.0f, 1.0f); };
    return { clamp(rgb.m_components[0]), clamp(rgb.m_components[1]), clamp(rgb.m_components[2]), clamp(m_alpha) };
}

}
