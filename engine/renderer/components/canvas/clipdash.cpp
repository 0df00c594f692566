#include "engine/renderer/components/canvas/clipdash.h"

#include "engine/renderer/components/canvas/area_fill.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/raster_util.h"
#include "engine/gfx/path.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace zrv::components::canvas::clipdash {

IRect path_box(const Path& path, uint32_t w, uint32_t h)
{
    float lo[2] = { INFINITY, INFINITY }, hi[2] = { -INFINITY, -INFINITY };
    bool any = false, finite = true;
    auto add = [&](float x, float y) {
        any = true;
        if (!std::isfinite(x) || !std::isfinite(y)) finite = false;
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    };
    for (const PathCommand& c : path.commands()) {
        const int points = c.kind == PathCommand::Kind::Close ? 0
            : c.kind == PathCommand::Kind::QuadTo             ? 2
            : c.kind == PathCommand::Kind::CubicTo            ? 3
                                                              : 1;
        for (int i = 0; i < points; ++i)
            add(c.v[2 * i], c.v[2 * i + 1]);
    }
    if (!any) return {};
    if (!finite) return { 0, 0, w, h };
    auto edge = [](double v, uint32_t limit) {
        return uint32_t(std::clamp<double>(v, 0.0, double(limit)));
    };
    return { edge(std::floor(double(lo[0]) - 2), w), edge(std::floor(double(lo[1]) - 2), h),
        edge(std::ceil(double(hi[0]) + 2) + 1, w), edge(std::ceil(double(hi[1]) + 2) + 1, h) };
}

namespace {

// Scans of a mask row over [from, to), sixteen bytes a step: the first byte that is not `v`,
// or `to`.
uint32_t first_not(const uint8_t* row, uint32_t from, uint32_t to, uint8_t v)
{
    const __m128i value = _mm_set1_epi8(char(v));
    for (; from + 16 <= to; from += 16) {
        const uint32_t same = uint32_t(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from)), value)));
        if (same != 0xFFFF) return from + uint32_t(std::countr_zero(~same));
    }
    while (from < to && row[from] == v)
        ++from;
    return from;
}

// One past the last non-zero byte of [from, to), or `from` when there is none.
uint32_t end_of_nonzero(const uint8_t* row, uint32_t from, uint32_t to)
{
    const __m128i zero = _mm_setzero_si128();
    for (; to >= from + 16; to -= 16) {
        const uint32_t zeros = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + to - 16)), zero)));
        if (zeros != 0xFFFF) return to - uint32_t(std::countl_zero(~zeros << 16));
    }
    while (to > from && row[to - 1] == 0)
        --to;
    return to;
}

} // namespace

MaskScan scan_mask(std::span<const uint8_t> mask, uint32_t w, uint32_t h, const IRect& box)
{
    MaskScan out;
    if (w == 0 || mask.size() != size_t(w) * h) return out;
    const uint32_t x0 = std::min(w, box.left), x1 = std::min(w, box.right);
    const uint32_t y0 = box.top, y1 = std::min(h, box.bottom);
    if (x0 >= x1 || y0 >= y1) return out;
    // One pass a row: the first non-zero byte from the left, the last from the right, then the
    // first 255 between them and where its run ends. Rows without a 255 are marked with an
    // empty run until the box's right edge is known.
    constexpr uint32_t kNone = UINT32_MAX;
    thread_local std::vector<Run> t_rows;
    std::vector<Run>& rows = t_rows;
    rows.clear();
    IRect found { x1, y1, 0, 0 };
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* row = mask.data() + size_t(y) * w;
        const uint32_t first = first_not(row, x0, x1, 0);
        if (first == x1) {
            rows.push_back({ kNone, kNone });
            continue;
        }
        const uint32_t end = end_of_nonzero(row, first, x1);
        found.left = std::min(found.left, first);
        found.right = std::max(found.right, end);
        found.top = std::min(found.top, y);
        found.bottom = y + 1;
        const void* hit = std::memchr(row + first, 0xFF, end - first);
        if (!hit) {
            rows.push_back({ kNone, kNone });
            continue;
        }
        const uint32_t full = uint32_t(static_cast<const uint8_t*>(hit) - row);
        rows.push_back({ full, first_not(row, full + 1, end, 0xFF) });
    }
    if (found.top >= found.bottom || found.left >= found.right) return out;
    out.box = found;
    out.inside.reserve(found.bottom - found.top);
    for (uint32_t y = found.top; y < found.bottom; ++y) {
        const Run r = rows[y - y0];
        out.inside.push_back(r.first == kNone ? Run { found.right, found.right } : r);
    }
    return out;
}

namespace {

constexpr float kPi = 3.14159265f;

// Points on the circle of radius h around o strictly between angle `from` and `from + sweep`
// (|sweep| <= pi), in order along the arc, spaced so that the chords stay within a twentieth
// of a pixel of the circle.
void arc_points(Polyline& out, Point o, float h, float from, float sweep)
{
    const float cosine = std::clamp(1 - 0.05f / h, -1.0f, 1.0f);
    const float step_max = std::max(2 * std::acos(cosine), kPi / 64);
    const int steps = int(std::ceil(std::abs(sweep) / step_max));
    if (steps < 2) return;
    const float step = sweep / float(steps);
    for (int k = 1; k < steps; ++k) {
        const float angle = from + step * float(k);
        out.push_back({ o.x + h * std::cos(angle), o.y + h * std::sin(angle) });
    }
}

// The side of the polyline at +h along each segment's normal (−uy, ux), walking forward: the
// join on the outer side of each turn, through the vertex on the inner side (the two bands then
// overlap there instead of leaving a loop). `closed` joins the last segment to the first.
void one_side(Polyline& out, const Polyline& p, float h, const StrokeStyle& style, bool closed)
{
    const size_t n = p.size();
    // Each segment's direction and half length, worked out once (a vertex reads two segments).
    struct Segment {
        Point u;
        float half;
    };
    thread_local std::vector<Segment> t_segments;
    std::vector<Segment>& segments = t_segments;
    segments.resize(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        const float dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
        const float len = std::sqrt(dx * dx + dy * dy);
        segments[i] = { { dx / len, dy / len }, 0.5f * len };
    }
    auto dir = [&](size_t i) { return segments[i].u; };
    auto half = [&](size_t i) { return segments[i].half; };
    auto join = [&](Point o, Point u1, Point u2, float reach) {
        const Point n1 { -u1.y, u1.x }, n2 { -u2.y, u2.x };
        const float cross = u1.x * u2.y - u1.y * u2.x, dot = u1.x * u2.x + u1.y * u2.y;
        if (style.merged_joins && dot > 0 && cross != 0) {
            // Where the two sides cross: h · tan(turn / 2) along each segment from the vertex.
            const bool tip = cross < 0 && style.join == LineJoin::Miter
                && std::sqrt((1 + dot) / 2) * style.miter_limit >= 1;
            if (tip || (cross > 0 && h * std::abs(cross) <= (1 + dot) * reach)) {
                const float k = h / (1 + dot);
                out.push_back({ o.x + k * (n1.x + n2.x), o.y + k * (n1.y + n2.y) });
                return;
            }
        }
        out.push_back({ o.x + h * n1.x, o.y + h * n1.y });
        if (cross > 0) {
            out.push_back(o);
        } else if (style.join == LineJoin::Round) {
            const float sweep = cross == 0 && dot < 0 ? -kPi : std::atan2(cross, dot);
            arc_points(out, o, h, std::atan2(n1.y, n1.x), sweep);
        } else if (style.join == LineJoin::Miter && dot > -0.9999f) {
            // The miter's length over the line width is 1 / cos(turn / 2); its tip lies on the
            // bisector of the two normals at h / cos(turn / 2).
            const float half_cos = std::sqrt((1 + dot) / 2);
            if (half_cos * style.miter_limit >= 1 && cross != 0) {
                const float k = h / (1 + dot);
                out.push_back({ o.x + k * (n1.x + n2.x), o.y + k * (n1.y + n2.y) });
            }
        }
        out.push_back({ o.x + h * n2.x, o.y + h * n2.y });
    };
    if (!closed) {
        const Point u = dir(0);
        out.push_back({ p[0].x - h * u.y, p[0].y + h * u.x });
    }
    for (size_t i = 1; i + 1 < n; ++i)
        join(p[i], dir(i - 1), dir(i), std::min(half(i - 1), half(i)));
    if (closed) join(p[0], dir(n - 2), dir(0), std::min(half(n - 2), half(0)));
}

// The cap at e, the end of a segment running along u, from the +h side round to the −h side.
void cap(Polyline& out, Point e, Point u, float h, LineCap kind)
{
    const Point nrm { -u.y, u.x };
    out.push_back({ e.x + h * nrm.x, e.y + h * nrm.y });
    if (kind == LineCap::Round) {
        arc_points(out, e, h, std::atan2(nrm.y, nrm.x), -kPi);
    } else if (kind == LineCap::Square) {
        out.push_back({ e.x + h * (nrm.x + u.x), e.y + h * (nrm.y + u.y) });
        out.push_back({ e.x + h * (u.x - nrm.x), e.y + h * (u.y - nrm.y) });
    }
    out.push_back({ e.x - h * nrm.x, e.y - h * nrm.y });
}

Point unit(Point from, Point to)
{
    const float dx = to.x - from.x, dy = to.y - from.y, len = std::sqrt(dx * dx + dy * dy);
    return { dx / len, dy / len };
}

} // namespace

size_t stroke_contours_into(std::vector<Polyline>& out, std::span<const Polyline> lines,
    const StrokeStyle& style, std::span<const uint8_t> closed)
{
    const float h = std::max(style.width / 2, 0.5f);
    size_t count = 0;
    // The next contour: an element of `out` emptied, its room kept.
    auto next = [&]() -> Polyline& {
        if (out.size() <= count) out.emplace_back();
        Polyline& contour = out[count++];
        contour.clear();
        return contour;
    };
    // Working lists reused from one polyline to the next: dashed strokes outline thousands.
    Polyline p, back, other;
    for (size_t index = 0; index < lines.size(); ++index) {
        const Polyline& line = lines[index];
        // Points without the zero-length segments (they add nothing to the outline).
        p.clear();
        for (const Point& q : line) {
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
            if (!p.empty()) {
                const float dx = q.x - p.back().x, dy = q.y - p.back().y;
                if (!(std::sqrt(dx * dx + dy * dy) >= 0.0001f)) continue;
            }
            p.push_back(q);
        }
        if (p.size() == 1 && line.size() >= 2 && style.cap != LineCap::Butt) {
            // A subpath of zero length shows its caps alone: a disc, or a square facing along
            // the x axis.
            Polyline& dot = next();
            cap(dot, p[0], { 1, 0 }, h, style.cap);
            cap(dot, p[0], { -1, 0 }, h, style.cap);
            continue;
        }
        if (p.size() < 2) continue;
        const bool ring = index < closed.size() && closed[index] && p.size() >= 3;
        if (ring) {
            // Each side is a ring of its own, the inner one running the other way round.
            if (p.back() != p.front()) p.push_back(p.front());
            one_side(next(), p, h, style, true);
            back.assign(p.rbegin(), p.rend());
            one_side(next(), back, h, style, true);
            continue;
        }
        Polyline& contour = next();
        contour.reserve(2 * p.size() + 8);
        one_side(contour, p, h, style, false);
        cap(contour, p.back(), unit(p[p.size() - 2], p.back()), h, style.cap);
        // Back along the other side to the cap at the start.
        back.assign(p.rbegin(), p.rend());
        other.clear();
        one_side(other, back, h, style, false);
        // one_side opens with the start point's +h corner, which the cap already ends on.
        contour.insert(contour.end(), other.begin() + 1, other.end());
        cap(contour, back.back(), unit(back[back.size() - 2], back.back()), h, style.cap);
        contour.pop_back(); // the cap closes on the contour's first point
    }
    return count;
}

std::vector<Polyline> stroke_contours(
    std::span<const Polyline> lines, const StrokeStyle& style, std::span<const uint8_t> closed)
{
    std::vector<Polyline> out;
    out.reserve(lines.size());
    out.resize(stroke_contours_into(out, lines, style, closed));
    return out;
}

bool fill_outline(Canvas& canvas, std::span<const Polyline> pieces, uint32_t color)
{
    return area_fill::fill(canvas, pieces, color, area_fill::Rule::NonZero);
}

} // namespace zrv::components::canvas::clipdash
