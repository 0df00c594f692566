/*
 * Records drawing commands in a list and later turns that list into polylines. The shape builders
 * all work through move_to, line_to, cubic_to and close, which append to m_commands, and they
 * return the path so that calls can be chained. flatten replays the list with a pen of its own and
 * leaves the path unchanged.
 */
#include "engine/gfx/path.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <cmath>

namespace zrv {

namespace {

constexpr float kTwoPi = 6.2831855f;
// This is 0.001 radians short of kTwoPi, so a sweep that rounding left slightly below a full turn
// still counts as a whole circle.
constexpr float kFullCircleSweep = 6.2821856f;
constexpr float kHalfPi = 1.5707964f;

float length(Point a, Point b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

// Curve sample count for a control polygon: enough segments for the tolerance, within [2, 100].
int curve_segments(float polygon_length, float tolerance)
{
    const float q = polygon_length / tolerance;
    // The negated test also catches NaN, such as 0 / 0 from a zero-length curve at zero tolerance.
    // A length of 10 at tolerance 0.25 passes and gives 40 segments.
    if (!(q >= 0)) return 2;
    return std::clamp(saturate_ceil<int>(q), 2, 100);
}

} // namespace

Path& Path::move_to(float x, float y)
{
    m_commands.push_back({ PathCommand::Kind::MoveTo, { x, y } });
    m_current = { x, y };
    return *this;
}

Path& Path::line_to(float x, float y)
{
    m_commands.push_back({ PathCommand::Kind::LineTo, { x, y } });
    m_current = { x, y };
    return *this;
}

Path& Path::quad_to(float cx, float cy, float x, float y)
{
    m_commands.push_back({ PathCommand::Kind::QuadTo, { cx, cy, x, y } });
    m_current = { x, y };
    return *this;
}

Path& Path::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    m_commands.push_back({ PathCommand::Kind::CubicTo, { c1x, c1y, c2x, c2y, x, y } });
    m_current = { x, y };
    return *this;
}

Path& Path::close()
{
    m_commands.push_back({ PathCommand::Kind::Close, {} });
    return *this;
}

// Draws four cubics, one per quadrant, with control arms of k times the radius: about 5.52 for a
// radius of 10. The last one ends on the same expression that move_to used, so flatten adds no
// extra closing point.
Path& Path::add_oval(float cx, float cy, float rx, float ry)
{
    const float k = kCircleArm;
    move_to(cx + rx, cy);
    cubic_to(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    cubic_to(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    cubic_to(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    cubic_to(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    return close();
}

Path& Path::arc(float cx, float cy, float r, float start, float end, bool anticlockwise)
{
    if (!std::isfinite(start) || !std::isfinite(end)) return *this;

    // The sweep in [0, 2π): normalised once in double, because adding 2π in single precision
    // until the end passes the start never finishes for huge angles.
    const float a = anticlockwise ? end : start;
    // Swapping the ends for anticlockwise measures the sweep along the direction of travel, so one
    // formula serves both directions.
    const float b = anticlockwise ? start : end;
    double sweep = double(b) - double(a);
    // Only a negative sweep is wrapped: clockwise from 0 to -π/2 becomes about 4.712. A sweep
    // beyond a full turn stays large and meets the full-circle test below.
    if (sweep < 0) {
        sweep = std::fmod(sweep, double(kTwoPi));
        if (sweep < 0) sweep += double(kTwoPi);
    }
    const float s = float(sweep);

    // A whole circle becomes its own closed subpath from the rightmost point; the start angle, the
    // direction and the joining line play no part.
    if (s >= kFullCircleSweep) return add_oval(cx, cy, r, r);

    const float first_x = cx + r * std::cos(start);
    const float first_y = cy + r * std::sin(start);
    if (m_commands.empty())
        move_to(first_x, first_y);
    else
        line_to(first_x, first_y);

    // Splits the sweep into pieces of about a quarter turn at most: a sweep of 2 gives n = 2 and
    // theta = 1. The minimum of 1 keeps a zero sweep from dividing by zero.
    const int n = std::max(1, saturate_ceil<int>(s / kHalfPi));
    const float theta = s / float(n);
    // Arm length for a unit circle; a quarter turn gives 4/3 · tan(π/8), about 0.5523, which
    // matches kCircleArm.
    const float t = 1.3333334f * std::tan(theta / 4);
    const float direction = anticlockwise ? -1.0f : 1.0f;

    // Unit tangent in the direction of travel.
    auto tangent = [&](float angle) {
        return Point { -std::sin(angle) * direction, std::cos(angle) * direction };
    };
    auto on_circle = [&](float angle) {
        return Point { cx + r * std::cos(angle), cy + r * std::sin(angle) };
    };

    float a0 = start;
    for (int i = 0; i < n; ++i) {
        const float a1 = a0 + direction * theta;
        const Point p0 = on_circle(a0);
        const Point p1 = on_circle(a1);
        const Point d0 = tangent(a0);
        const Point d1 = tangent(a1);
        // The first control point lies ahead of p0 on its tangent and the second behind p1, so
        // neighbouring pieces meet without a corner.
        cubic_to(p0.x + t * r * d0.x, p0.y + t * r * d0.y, p1.x - t * r * d1.x, p1.y - t * r * d1.y,
            p1.x, p1.y);
        a0 = a1;
    }
    return *this;
}

Path& Path::add_round_rect(float x, float y, float w, float h, float r)
{
    // fmin lets a NaN radius fall back to the smaller half side.
    r = std::fmin(std::fmin(w / 2, h / 2), r);
    // From here r is at most half the shorter side: a 100 by 40 rectangle with r = 30 gets corners
    // of 20.
    const float k = kCircleArm;
    move_to(x + r, y);
    line_to(x + w - r, y);
    cubic_to(x + w - r + k * r, y, x + w, y + r - k * r, x + w, y + r);
    line_to(x + w, y + h - r);
    cubic_to(x + w, y + h - r + k * r, x + w - r + k * r, y + h, x + w - r, y + h);
    line_to(x + r, y + h);
    cubic_to(x + r - k * r, y + h, x, y + h - r + k * r, x, y + h - r);
    line_to(x, y + r);
    cubic_to(x, y + r - k * r, x + r - k * r, y, x + r, y);
    return close();
}

Path& Path::add_round_rect_varying(float x, float y, float w, float h, float top_left,
    float top_right, float bottom_right, float bottom_left)
{
    auto limit = [&](float r) { return std::fmin(std::fmin(w / 2, h / 2), r); };
    const float tl = limit(top_left);
    const float tr = limit(top_right);
    const float br = limit(bottom_right);
    const float bl = limit(bottom_left);
    const float k = kCircleArm;

    // A zero or negative radius counts as 0 in the edges, which then run to the true corner, and
    // its cubic is left out.
    move_to(x + std::max(tl, 0.0f), y);
    line_to(x + w - std::max(tr, 0.0f), y);
    if (tr > 0) cubic_to(x + w - tr + k * tr, y, x + w, y + tr - k * tr, x + w, y + tr);
    line_to(x + w, y + h - std::max(br, 0.0f));
    if (br > 0) cubic_to(x + w, y + h - br + k * br, x + w - br + k * br, y + h, x + w - br, y + h);
    line_to(x + std::max(bl, 0.0f), y + h);
    if (bl > 0) cubic_to(x + bl - k * bl, y + h, x, y + h - bl + k * bl, x, y + h - bl);
    line_to(x, y + std::max(tl, 0.0f));
    if (tl > 0) cubic_to(x, y + tl - k * tl, x + tl - k * tl, y, x + tl, y);
    return close();
}

std::vector<Polyline> Path::flatten(float tolerance) const
{
    std::vector<Polyline> out;
    Polyline line;
    Point current;
    Point start;

    for (const PathCommand& c : m_commands) {
        switch (c.kind) {
        case PathCommand::Kind::MoveTo: {
            if (!line.empty()) out.push_back(std::move(line));
            // A moved-from vector has unspecified contents, so it is cleared before reuse.
            line.clear();
            current = start = { c.v[0], c.v[1] };
            line.push_back(current);
            break;
        }
        case PathCommand::Kind::LineTo:
            current = { c.v[0], c.v[1] };
            line.push_back(current);
            break;
        case PathCommand::Kind::QuadTo: {
            const Point p0 = current;
            const Point ctl { c.v[0], c.v[1] };
            const Point p { c.v[2], c.v[3] };
            // The control polygon is never shorter than the curve, so the count errs on the high
            // side, up to the cap.
            const int n = curve_segments(length(p0, ctl) + length(ctl, p), tolerance);
            for (int i = 1; i <= n; ++i) {
                // The last sample is the stored end point, not a computed one, so the exact
                // comparison under Close can recognise a return to the start.
                if (i == n) {
                    line.push_back(p);
                    break;
                }
                const float t = float(i) / float(n);
                const float u = 1 - t;
                line.push_back({ u * u * p0.x + 2 * t * u * ctl.x + t * t * p.x,
                    u * u * p0.y + 2 * t * u * ctl.y + t * t * p.y });
            }
            current = p;
            break;
        }
        case PathCommand::Kind::CubicTo: {
            const Point p0 = current;
            const Point c1 { c.v[0], c.v[1] };
            const Point c2 { c.v[2], c.v[3] };
            const Point p { c.v[4], c.v[5] };
            const int n
                = curve_segments(length(p0, c1) + length(c1, c2) + length(c2, p), tolerance);
            for (int i = 1; i <= n; ++i) {
                if (i == n) {
                    line.push_back(p);
                    break;
                }
                const float t = float(i) / float(n);
                const float u = 1 - t;
                const float w0 = u * u * u;
                const float w1 = 3 * t * u * u;
                const float w2 = 3 * t * t * u;
                const float w3 = t * t * t;
                line.push_back({ w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p.x,
                    w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p.y });
            }
            current = p;
            break;
        }
        case PathCommand::Kind::Close:
            if (current.x != start.x || current.y != start.y) line.push_back(start);
            current = start;
            break;
        }
    }
    // No MoveTo follows the last subpath, so it is handed over here.
    if (!line.empty()) out.push_back(std::move(line));
    return out;
}

} // namespace zrv
