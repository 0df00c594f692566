/*
 * Snaps float rectangles to whole pixels within a canvas and intersects them, with defined results
 * for NaN coordinates.
 */
#include "engine/gfx/geometry.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <cmath>

namespace zrv {

namespace {

// Works in double, which holds every uint32_t limit exactly. With limit 100, 2.3 gives 2 rounded
// down and 3 rounded up, -5 gives 0 and 250 gives 100.
uint32_t snap_edge(float value, bool up, uint32_t limit)
{
    const double v = up ? std::ceil(double(value)) : std::floor(double(value));
    // Negated so that NaN, which fails every comparison, gives 0 too.
    if (!(v > 0)) return 0;
    if (v >= double(limit)) return limit;
    return saturate_cast<uint32_t>(v);
}

// max/min that let a NaN operand lose.
float max_ignoring_nan(float a, float b)
{
    return std::fmax(a, b);
}
float min_ignoring_nan(float a, float b)
{
    return std::fmin(a, b);
}

} // namespace

IRect pixel_rect(const Rect& rect, uint32_t canvas_width, uint32_t canvas_height)
{
    return IRect {
        snap_edge(rect.x, false, canvas_width),
        snap_edge(rect.y, false, canvas_height),
        snap_edge(rect.x + rect.width, true, canvas_width),
        snap_edge(rect.y + rect.height, true, canvas_height),
    };
}

Rect snap_out(const Rect& rect, uint32_t canvas_width, uint32_t canvas_height)
{
    // The edges are unsigned, so they are compared before subtracting: a negative extent would
    // wrap to a huge one.
    const IRect r = pixel_rect(rect, canvas_width, canvas_height);
    return Rect {
        float(r.left),
        float(r.top),
        r.right > r.left ? float(r.right - r.left) : 0.0f,
        r.bottom > r.top ? float(r.bottom - r.top) : 0.0f,
    };
}

Rect intersect_rects(const Rect& a, const Rect& b)
{
    const float left = max_ignoring_nan(a.x, b.x);
    const float top = max_ignoring_nan(a.y, b.y);
    const float right = min_ignoring_nan(a.x + a.width, b.x + b.width);
    const float bottom = min_ignoring_nan(a.y + a.height, b.y + b.height);
    // Strict, so rectangles that merely touch are empty: [0, 10) and [10, 15) give left 10 and
    // right 10.
    if (right > left && bottom > top) return Rect { left, top, right - left, bottom - top };
    return Rect {};
}

} // namespace zrv
