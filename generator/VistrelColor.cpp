// Swatch colours, and colours as hexadecimal strings.
#include "Vistrel.h"
#include "VistrelSwatchMode.h"
#include "ZRCMColor.h"

#include <cmath>
#include <cstdio>

using namespace vs;

namespace {

// A key that the record lacks counts as 0; numbers read as integers are cut toward zero.
std::int32_t intFor(Dictionary const& record, char const* key)
{
    auto const* value = find(record, key);
    return value ? value->intValue() : 0;
}

float floatFor(Dictionary const& record, char const* key)
{
    auto const* value = find(record, key);
    return value ? value->floatValue() : 0.0f;
}

template<typename... Arguments>
std::string format(char const* pattern, Arguments... arguments)
{
    char buffer[128];
    int length = std::snprintf(buffer, sizeof buffer, pattern, arguments...);
    return length > 0 ? std::string(buffer, std::size_t(length) < sizeof buffer ? std::size_t(length) : sizeof buffer - 1) : std::string();
}

}

std::optional<Color> ColorFromSwatchInfo(Dictionary const& swatchInfo)
{
    switch (swatchModeOf(swatchInfo)) {
    case SwatchMode::RGB:
        return Color::deviceRGB(float(intFor(swatchInfo, "red")) / 255.0f, float(intFor(swatchInfo, "green")) / 255.0f,
            float(intFor(swatchInfo, "blue")) / 255.0f, 1.0f);
    case SwatchMode::CMYK:
        return ZRCMColor::colorWithDeviceCyan(floatFor(swatchInfo, "cyan") / 100.0f, floatFor(swatchInfo, "magenta") / 100.0f,
            floatFor(swatchInfo, "yellow") / 100.0f, floatFor(swatchInfo, "black") / 100.0f, 1.0f)
            .color();
    case SwatchMode::Gray: {
        // The stored value is the amount of black.
        float black = static_cast<float>(double(intFor(swatchInfo, "gray")) / 255.0);
        return Color::deviceWhite(1.0f - black, 1.0f);
    }
    case SwatchMode::Lab: {
        // a* and b* are offset by 127 over 255, as the swatch values have always been read.
        float a = float(std::int64_t(intFor(swatchInfo, "A")) + 127) / 255.0f;
        float b = float(std::int64_t(intFor(swatchInfo, "B")) + 127) / 255.0f;
        return ZRCMColor::colorWithCalibratedL(floatFor(swatchInfo, "L") / 100.0f, a, b, 1.0f).color();
    }
    case SwatchMode::None:
        break;
    }
    return std::nullopt;
}

std::string HexStringFromColor(Color const& color)
{
    auto rgb = color.colorUsingCalibratedRGB();
    float components[3] = { 0.0f, 0.0f, 0.0f };
    if (rgb) {
        components[0] = rgb->redComponent();
        components[1] = rgb->greenComponent();
        components[2] = rgb->blueComponent();
    }
    std::string hex = "#";
    for (float component : components) {
        float rounded = std::round(component * 255.0f);
        // "0%X" and its last two characters: values outside 0 to 255 keep their low byte.
        long long whole = std::isfinite(rounded) && std::fabs(rounded) < 1e15f ? static_cast<long long>(rounded) : 0;
        std::string digits = format("0%X", static_cast<unsigned>(whole));
        hex += digits.substr(digits.size() - 2);
    }
    return hex;
}
