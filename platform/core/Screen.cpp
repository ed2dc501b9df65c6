// The main screen's frame, as the host set it; 1440 by 900 points unless told otherwise.
#include "platform/core/Screen.h"

#include <atomic>

namespace vs {

namespace {
std::atomic<float> s_width { 1440.0f };
std::atomic<float> s_height { 900.0f };
std::atomic<double> s_scale { 1.0 };
}

Rect mainScreenFrame()
{
    return Rect { 0, 0, s_width.load(), s_height.load() };
}

void setMainScreenSize(float width, float height)
{
    s_width = width;
    s_height = height;
}

}

namespace vs {

double mainScreenBackingScaleFactor()
{
    return s_scale.load();
}

void setMainScreenBackingScaleFactor(double scale)
{
    if (scale >= 1 && scale <= 3)
        s_scale = scale;
}

}
