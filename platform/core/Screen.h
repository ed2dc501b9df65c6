// The main screen's frame. On Linux the host says how large the screen is (--screen WxH).
#pragma once

#include "platform/core/Geometry.h"

namespace vs {

Rect mainScreenFrame();
void setMainScreenSize(float width, float height);

}
