// The value text of a swatch: what its chip's title, the page's Values column and `vistrel info`
// show. Needs no colour management, so the command's facts use it as the page does.
#include "Vistrel.h"
#include "VistrelSwatchMode.h"

#include <climits>
#include <cmath>
#include <cstdio>

using namespace vs;

namespace {

// A stored value as the whole number its text shows. Fractions are cut toward zero (12.5 gives 12),
// but a value within 0.005 of a whole number is that number: Illustrator writes its values through
// single precision and colour conversions, so 15 % is stored as 14.999998, 90 % as 89.999405 and 80 %
// as 79.998795, and cutting those would show a designer 14 %, 89 % and 79 %. Values typed with two
// decimals (79.99) are at least 0.01 from a whole number and are still cut. A key that the record
// lacks counts as 0.
std::int32_t wholeValueFor(Dictionary const& record, char const* key)
{
    auto const* value = find(record, key);
    if (!value)
        return 0;
    double number = value->doubleValue();
    if (!std::isfinite(number))
        return value->intValue();
    double nearest = std::round(number);
    if (std::fabs(number - nearest) <= 0.005)
        number = nearest;
    if (number >= double(INT_MAX))
        return INT_MAX;
    if (number <= double(INT_MIN))
        return INT_MIN;
    return static_cast<std::int32_t>(number);
}

template<typename... Arguments>
std::string format(char const* pattern, Arguments... arguments)
{
    char buffer[128];
    int length = std::snprintf(buffer, sizeof buffer, pattern, arguments...);
    return length > 0 ? std::string(buffer, std::size_t(length) < sizeof buffer ? std::size_t(length) : sizeof buffer - 1) : std::string();
}

}

std::string ColorDescriptionFromSwatchInfo(Dictionary const& swatchInfo)
{
    auto value = [&swatchInfo](char const* key) { return wholeValueFor(swatchInfo, key); };
    switch (swatchModeOf(swatchInfo)) {
    case SwatchMode::RGB:
        return format("R=%i, G=%i, B=%i", value("red"), value("green"), value("blue"));
    case SwatchMode::CMYK:
        return format("C=%i%%, M=%i%%, Y=%i%%, K=%i%%", value("cyan"), value("magenta"), value("yellow"), value("black"));
    case SwatchMode::Gray:
        return format("Gray=%i", value("gray"));
    case SwatchMode::Lab:
        return format("L=%i, a=%i, b=%i", value("L"), value("A"), value("B"));
    case SwatchMode::None:
        break;
    }
    return {};
}
