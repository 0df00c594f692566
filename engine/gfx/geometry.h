#pragma once

#include <cstdint>

namespace zrv {

struct Point {
    float x { 0 };
    float y { 0 };

    constexpr bool operator==(const Point&) const = default;
};

// Covers [x, x + width) x [y, y + height). Nothing normalises a negative size; operations
// that intersect rectangles treat such a rectangle as empty. Equality is exact.
struct Rect {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };

    [[nodiscard]] constexpr float right() const { return x + width; }
    [[nodiscard]] constexpr float bottom() const { return y + height; }
    constexpr bool operator==(const Rect&) const = default;
};

// A whole-pixel rectangle; right and bottom are exclusive.
struct IRect {
    uint32_t left { 0 };
    uint32_t top { 0 };
    uint32_t right { 0 };
    uint32_t bottom { 0 };

    [[nodiscard]] Rect to_rect() const
    {
        return Rect { float(left), float(top), float(right) - float(left),
            float(bottom) - float(top) };
    }
    constexpr bool operator==(const IRect&) const = default;
};

// Snaps a rectangle outward to whole pixels (floor of the start, ceil of the end), each
// edge clamped to the canvas.
[[nodiscard]] IRect pixel_rect(const Rect& rect, uint32_t canvas_width, uint32_t canvas_height);

// pixel_rect as a Rect; a negative extent becomes 0.
[[nodiscard]] Rect snap_out(const Rect& rect, uint32_t canvas_width, uint32_t canvas_height);

// The intersection used by clips: empty (0, 0, 0, 0) when the two do not overlap. A NaN
// coordinate loses to the other operand.
[[nodiscard]] Rect intersect_rects(const Rect& a, const Rect& b);

} // namespace zrv
