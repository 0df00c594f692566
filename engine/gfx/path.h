#pragma once

#include "engine/gfx/geometry.h"

#include <cstdint>
#include <vector>

namespace zrv {

using Polyline = std::vector<Point>;

// One path element: a tag and up to six payload values (see the builders for their order).
struct PathCommand {
    enum class Kind : uint32_t { MoveTo = 0, LineTo = 1, QuadTo = 2, CubicTo = 3, Close = 4 };

    Kind kind { Kind::MoveTo };
    float v[6] {};

    bool operator==(const PathCommand&) const = default;
};

// A vector path of move, line, quadratic, cubic and close commands, plus builders for ovals,
// arcs and rounded rectangles and the flattener that feeds the scanline filler. A plain
// value: clone it or move it between threads freely.
class Path {
public:
    // The cubic arm length that approximates a quarter circle.
    static constexpr float kCircleArm = 0.5522848f;

    Path& move_to(float x, float y);
    Path& line_to(float x, float y);
    Path& quad_to(float cx, float cy, float x, float y);
    Path& cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    Path& close();

    // Centre and radii, not a bounding box: a closed clockwise subpath starting at the
    // rightmost point.
    Path& add_oval(float cx, float cy, float rx, float ry);
    Path& add_circle(float cx, float cy, float r) { return add_oval(cx, cy, r, r); }
    // A circular arc joined to the path by a line (or started by a move on an empty path).
    // Angles are radians, positive towards +y; non-finite angles add nothing.
    Path& arc(float cx, float cy, float r, float start, float end, bool anticlockwise);
    Path& add_round_rect(float x, float y, float w, float h, float r);
    Path& add_round_rect_varying(float x, float y, float w, float h, float top_left,
        float top_right, float bottom_right, float bottom_left);

    // One polyline per subpath; a closed subpath repeats its first point at the end.
    [[nodiscard]] std::vector<Polyline> flatten(float tolerance) const;

    [[nodiscard]] const std::vector<PathCommand>& commands() const { return m_commands; }
    [[nodiscard]] Point current_point() const { return m_current; }
    [[nodiscard]] bool is_empty() const { return m_commands.empty(); }
    void clear()
    {
        m_commands.clear();
        m_current = {};
    }

private:
    std::vector<PathCommand> m_commands;
    Point m_current;
};

} // namespace zrv
