// Sizes and rectangles in points.
#pragma once

namespace vs {

struct Size {
    float width { 0 };
    float height { 0 };
    bool operator==(Size const&) const = default;
};

struct Rect {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
};

}
