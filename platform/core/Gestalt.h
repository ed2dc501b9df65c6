// System information selectors. Linux has no answer for any of them.
#pragma once

#include <cstdint>

namespace vs {

using OSErr = std::int16_t;
constexpr OSErr noErr = 0;
constexpr OSErr gestaltUndefSelectorErr = -5551;

// Always gestaltUndefSelectorErr here; response is left unchanged.
OSErr Gestalt(std::uint32_t selector, std::int32_t* response);

}
