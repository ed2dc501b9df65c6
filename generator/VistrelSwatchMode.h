// The colour mode of a swatch record, shared by its colour and its description.
#pragma once

#include "platform/core/Value.h"

enum class SwatchMode { None, RGB, CMYK, Gray, Lab };

// Exact, case-sensitive: "rgb" is no mode.
inline SwatchMode swatchModeOf(vs::Dictionary const& record)
{
    auto mode = vs::stringFor(record, "mode");
    if (!mode)
        return SwatchMode::None;
    if (*mode == "RGB")
        return SwatchMode::RGB;
    if (*mode == "CMYK")
        return SwatchMode::CMYK;
    if (*mode == "GRAY")
        return SwatchMode::Gray;
    if (*mode == "LAB")
        return SwatchMode::Lab;
    return SwatchMode::None;
}
