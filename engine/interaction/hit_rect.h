#pragma once

#include <algorithm>

namespace zrv::interaction {

// A rectangle in logical (CSS) px as hit tests see it: every edge is inside, so a point on
// the right or bottom edge hits.
struct HitRect {
    float x = 0, y = 0, width = 0, height = 0;

    [[nodiscard]] bool contains(float px, float py) const
    {
        return x <= px && px <= x + width && y <= py && py <= y + height;
    }
    [[nodiscard]] float area() const { return width * height; }
    [[nodiscard]] HitRect united(const HitRect& o) const
    {
        const float left = std::min(x, o.x);
        const float top = std::min(y, o.y);
        const float right = std::max(x + width, o.x + o.width);
        const float bottom = std::max(y + height, o.y + o.height);
        return { left, top, right - left, bottom - top };
    }
    bool operator==(const HitRect&) const = default;
};

} // namespace zrv::interaction
