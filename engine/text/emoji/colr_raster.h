#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Glyph outlines of colour glyphs as polylines in pixels, and their anti-aliased coverage. A
// private float rasteriser for colour-glyph painting only; it never touches a canvas. Pure; any
// thread.
namespace zrv::text::emoji {

struct Point {
    float x = 0, y = 0;
};

// A closed polygon: its last point joins its first.
using Polyline = std::vector<Point>;

// Glyph space to pixels: X = a·x + c·y + e, Y = b·x + d·y + f.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    [[nodiscard]] Point apply(float x, float y) const
    {
        return { a * x + c * y + e, b * x + d * y + f };
    }
    // `inner` applied first, then this.
    [[nodiscard]] Affine then_after(const Affine& inner) const;
};

// Receives an outline walk (move, line, quadratic, cubic) in glyph units and cuts it into
// polylines in pixels, curves split finely enough to look smooth at the pixel size.
class Flatten {
public:
    explicit Flatten(const Affine& transform)
        : m_transform(transform)
    {
    }

    void move_to(float x, float y);
    void line_to(float x, float y);
    void quad_to(float cx, float cy, float x, float y);
    void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void close();
    // The polylines; single points are dropped.
    [[nodiscard]] std::vector<Polyline> finish();

private:
    void end_current();

    Affine m_transform;
    std::vector<Polyline> m_paths;
    Polyline m_current;
    Point m_last;
};

// Coverage (0..1 per pixel, rows top to bottom) of the polylines with the nonzero rule, by
// signed-area accumulation. Edges with a non-finite end are skipped.
[[nodiscard]] std::vector<float> coverage(
    std::span<const Polyline> paths, uint32_t width, uint32_t height);

} // namespace zrv::text::emoji
