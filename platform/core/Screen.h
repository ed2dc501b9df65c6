// The main screen's frame and scale. On Linux the host says how large the screen is (--screen WxH)
// and how many device pixels it has per point (--scale N).
#pragma once

#include "platform/core/Geometry.h"

namespace vs {

Rect mainScreenFrame();
void setMainScreenSize(float width, float height);
// Device pixels per point of the main screen (1, 2 or 3), as the host set it; 1 unless told.
double mainScreenBackingScaleFactor();
void setMainScreenBackingScaleFactor(double scale);

}
