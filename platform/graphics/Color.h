// Colours as the drawing code uses them: device and calibrated RGB, device CMYK, grey; HSB accessors.
#pragma once

#include <array>
#include <optional>

namespace vs {

enum class ColorSpaceName { CalibratedRGB, DeviceRGB, CalibratedWhite, DeviceWhite, DeviceCMYK };

class Color {
public:
    static Color deviceRGB(float red, float green, float blue, float alpha);
    static Color calibratedRGB(float red, float green, float blue, float alpha);
    static Color deviceWhite(float white, float alpha);
    static Color calibratedWhite(float white, float alpha);
    static Color deviceCMYK(float cyan, float magenta, float yellow, float black, float alpha);
    static Color calibratedHSB(float hue, float saturation, float brightness, float alpha);

    ColorSpaceName colorSpaceName() const { return m_space; }
    // Components in the colour's own space: RGB r,g,b; white w; CMYK c,m,y,k.
    std::array<float, 4> const& components() const { return m_components; }
    float alphaComponent() const { return m_alpha; }

    // Accessors of the RGB, CMYK and grey forms; zero when the colour is of another space.
    float redComponent() const;
    float greenComponent() const;
    float blueComponent() const;
    float cyanComponent() const;
    float magentaComponent() const;
    float yellowComponent() const;
    float blackComponent() const;
    float whiteComponent() const;
    // Hue, saturation and brightness of an RGB colour: as given when the colour was made from them,
    // else derived from red, green and blue (hue 0 to 1 around the circle).
    float hueComponent() const;
    float saturationComponent() const;
    float brightnessComponent() const;

    // The colour in the calibrated RGB space, when it has such a form (RGB and grey do; CMYK goes
    // through colour management).
    std::optional<Color> colorUsingCalibratedRGB() const;
    // Straight (not premultiplied) red, green, blue and alpha, 0 to 1, for drawing on screen.
    std::array<float, 4> displayRGBA() const;

private:
    ColorSpaceName m_space { ColorSpaceName::DeviceRGB };
    std::array<float, 4> m_components {};
    float m_alpha { 1.0f };
    std::optional<std::array<float, 3>> m_hsb;
};

// How device CMYK reaches the screen. platform/ColorSync installs its CMYK world's conversion when the
// platform library loads; null restores plain subtractive mixing.
using CMYKToRGBConversion = std::array<float, 3> (*)(float cyan, float magenta, float yellow, float black);
void setCMYKToRGBConversion(CMYKToRGBConversion conversion);

}
