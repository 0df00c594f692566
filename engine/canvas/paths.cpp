#include "engine/canvas/canvas.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/fill_rule.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"
#include "engine/canvas/rect_aa.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zrv {

namespace {

struct Edge {
    Point a;
    Point b;
    float top;
    float bottom;
};

struct Span {
    float a;
    float b;
};

// Stable ascending sort for the short lists of one scanline (no allocation).
template<typename T, typename Key>
void small_stable_sort(std::vector<T>& v, Key key)
{
    if (v.size() > 48) {
        std::stable_sort(v.begin(), v.end(), [&](const T& l, const T& r) { return key(l) < key(r); });
        return;
    }
    for (size_t i = 1; i < v.size(); ++i) {
        const T item = v[i];
        size_t j = i;
        for (; j > 0 && key(v[j - 1]) > key(item); --j)
            v[j] = v[j - 1];
        v[j] = item;
    }
}


// Every non-horizontal edge of the polylines, each closed back to its first point. Edges with a
// NaN end are dropped so that sorting stays well defined.
std::vector<Edge> build_edges(std::span<const Polyline> polylines)
{
    std::vector<Edge> edges;
    for (const Polyline& line : polylines) {
        const size_t n = line.size();
        if (n < 2)
            continue;
        for (size_t i = 0; i < n; ++i) {
            const Point a = line[i == 0 ? n - 1 : i - 1];
            const Point b = line[i];
            if (a.y == b.y || std::isnan(a.x) || std::isnan(a.y) || std::isnan(b.x) || std::isnan(b.y))
                continue;
            edges.push_back({ a, b, std::min(a.y, b.y), std::max(a.y, b.y) });
        }
    }
    return edges;
}

// Where an edge crosses the scanline s, or NaN when it does not (or the answer is not a number).
inline float crossing_x(const Edge& e, float s)
{
    if ((e.a.y <= s && s < e.b.y) || (e.b.y <= s && s < e.a.y))
        return e.a.x + (e.b.x - e.a.x) * (s - e.a.y) / (e.b.y - e.a.y);
    return NAN;
}

} // namespace

void Canvas::draw_path(const Path& path, const Paint& paint)
{
    std::vector<Polyline> polylines = path.flatten(1.0f);
    const Point t = m_state.translation;
    if (t.x != 0 || t.y != 0) {
        for (Polyline& line : polylines) {
            for (Point& p : line) {
                p.x += t.x;
                p.y += t.y;
            }
        }
    }
    if (paint.style == PaintStyle::Fill || paint.style == PaintStyle::FillAndStroke)
        fill_path(polylines, paint.color.word(), paint.anti_alias);
    if (paint.style == PaintStyle::Stroke || paint.style == PaintStyle::FillAndStroke)
        stroke_path(polylines, paint);
}

void Canvas::fill_path(std::span<const Polyline> polylines, uint32_t color, bool anti_alias)
{
    if (polylines.empty())
        return;
    float min_y = INFINITY;
    float max_y = -INFINITY;
    for (const Polyline& line : polylines) {
        for (const Point& p : line) {
            min_y = std::fmin(min_y, p.y);
            max_y = std::fmax(max_y, p.y);
        }
    }
    if (!(min_y <= max_y))
        return;
    const int32_t row_from = raster::floor_i32(min_y - 1);
    const int32_t row_to = raster::ceil_i32(max_y + 1);
    if (anti_alias)
        fill_path_aa(polylines, color, row_from, row_to);
    else
        fill_path_plain(polylines, color, row_from, row_to);
}

void Canvas::fill_path_aa(std::span<const Polyline> polylines, uint32_t color, int32_t row_from, int32_t row_to)
{
    if (auto r = rect_aa::axis_rect(polylines)) {
        fill_axis_rect_aa(r->x0, r->x1, r->y0, r->y1, row_from, row_to, color);
        return;
    }
    const bool nonzero = fill_rule::nonzero();
    std::vector<Edge> edges = build_edges(polylines);
    if (edges.empty())
        return;
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.top < r.top; });

    const DrawBounds bounds = draw_bounds();
    const int64_t y_first = std::max<int64_t>(row_from, bounds.y0);
    const int64_t y_last = std::min<int64_t>(row_to, int64_t(bounds.y1) - 1);
    if (y_last < y_first || bounds.x1 <= bounds.x0)
        return;

    const uint32_t alpha = color >> 24;
    const float left = float(bounds.x0);
    const float right = float(bounds.x1);
    const size_t width = size_t(bounds.x1 - bounds.x0);
    // Per-column partial coverage and the +1/-1 steps of fully covered column runs, indexed
    // from the left bound; one spare entry for the step just past the right edge.
    std::vector<float> partial(width + 1, 0.0f);
    std::vector<float> steps(width + 1, 0.0f);

    std::vector<const Edge*> active;
    std::vector<fill_rule::Crossing> crossings;
    std::array<std::vector<float>, 4> lists;
    std::vector<Span> pairs;
    std::vector<Span> ranges;
    size_t next_edge = 0;
    static constexpr float kSamples[4] = { 0.125f, 0.375f, 0.625f, 0.875f };

    for (int64_t y = y_first; y <= y_last; ++y) {
        const float fy = float(y);
        while (next_edge < edges.size() && edges[next_edge].top < fy + 1)
            active.push_back(&edges[next_edge++]);
        std::erase_if(active, [&](const Edge* e) { return e->bottom <= fy; });
        if (active.empty()) {
            if (next_edge == edges.size())
                break;
            continue;
        }

        // Covered spans of each sub-scanline.
        pairs.clear();
        for (int k = 0; k < 4; ++k) {
            const float s = fy + kSamples[k];
            std::vector<float>& list = lists[size_t(k)];
            list.clear();
            if (nonzero) {
                crossings.clear();
                for (const Edge* e : active) {
                    const float x = crossing_x(*e, s);
                    if (!std::isnan(x))
                        crossings.push_back({ x, int8_t(e->a.y < e->b.y ? 1 : -1) });
                }
                fill_rule::nonzero_spans(crossings, list);
            } else {
                for (const Edge* e : active) {
                    const float x = crossing_x(*e, s);
                    if (!std::isnan(x))
                        list.push_back(x);
                }
                small_stable_sort(list, [](float v) { return v; });
            }
            for (size_t i = 0; i + 1 < list.size(); i += 2) {
                if (list[i + 1] > list[i])
                    pairs.push_back({ list[i], list[i + 1] });
            }
        }
        if (pairs.empty())
            continue;

        // Columns covered on all four sub-scanlines take the vector fill instead.
        int64_t interior_l = 1;
        int64_t interior_r = 0;
        if (lists[0].size() == 2 && lists[1].size() == 2 && lists[2].size() == 2 && lists[3].size() == 2) {
            const float l = std::max({ lists[0][0], lists[1][0], lists[2][0], lists[3][0] });
            const float r = std::min({ lists[0][1], lists[1][1], lists[2][1], lists[3][1] });
            interior_l = raster::ceil_i32(l);
            interior_r = int64_t(raster::floor_i32(r)) - 1;
        }
        const bool has_interior = interior_r >= interior_l;

        small_stable_sort(pairs, [](const Span& p) { return p.a; });
        ranges.clear();
        for (const Span& p : pairs) {
            if (!ranges.empty() && p.a <= ranges.back().b + 2.0f)
                ranges.back().b = std::max(ranges.back().b, p.b);
            else
                ranges.push_back(p);
        }

        // Accumulate every pair's overlap with each column, clipped to the bounds (columns
        // outside the bounds are never written, so the clipped sums are the same there).
        int64_t touched_lo = int64_t(width);
        int64_t touched_hi = -1;
        for (const Span& p : pairs) {
            const float a = std::fmin(std::fmax(p.a, left), right) - left;
            const float b = std::fmin(std::fmax(p.b, left), right) - left;
            if (!(b > a))
                continue;
            const int64_t ca = int64_t(a);
            const int64_t cb = int64_t(b);
            touched_lo = std::min(touched_lo, ca);
            touched_hi = std::max(touched_hi, std::min<int64_t>(cb, int64_t(width) - 1));
            if (ca == cb) {
                partial[size_t(ca)] += b - a;
                continue;
            }
            partial[size_t(ca)] += float(ca + 1) - a;
            steps[size_t(ca + 1)] += 1.0f;
            steps[size_t(cb)] -= 1.0f;
            partial[size_t(cb)] += b - float(cb);
        }

        uint32_t* dst = row(uint32_t(y));
        const int64_t bl = bounds.x0;
        const int64_t br = bounds.x1;
        size_t range_index = 0;
        float run = 0;
        for (int64_t c = touched_lo; c <= touched_hi; ++c) {
            run += steps[size_t(c)];
            const float coverage = (partial[size_t(c)] + run) * 0.25f;
            partial[size_t(c)] = 0;
            steps[size_t(c)] = 0;
            const int64_t col = c + bl;
            if (has_interior && col >= interior_l && col <= interior_r)
                continue;
            // Only columns inside a visiting window of some merged range are written.
            while (range_index < ranges.size() && raster::ceil_i32(ranges[range_index].b + 1) < col)
                ++range_index;
            if (range_index == ranges.size())
                break;
            if (col < raster::floor_i32(ranges[range_index].a - 1))
                continue;
            if (coverage <= 0)
                continue;
            const uint32_t a = raster::coverage_alpha(alpha, coverage);
            if (a)
                dst[col] = blend::over(dst[col], color, a);
        }
        // Clear what the walk above did not reach.
        for (int64_t c = std::max<int64_t>(touched_lo, 0); c <= touched_hi + 1 && c <= int64_t(width); ++c) {
            partial[size_t(c)] = 0;
            steps[size_t(c)] = 0;
        }

        if (has_interior && alpha != 0) {
            const int64_t i0 = std::max<int64_t>(interior_l, bl);
            const int64_t i1 = std::min<int64_t>(interior_r + 1, br);
            if (i1 > i0)
                par_rows::fill_line({ dst + i0, size_t(i1 - i0) }, color);
        }
    }
}

void Canvas::fill_path_plain(std::span<const Polyline> polylines, uint32_t color, int32_t row_from, int32_t row_to)
{
    const std::vector<Edge> edges = build_edges(polylines);
    if (edges.empty())
        return;
    // Rows and columns outside the canvas would only reach set_pixel to be dropped there.
    const int64_t y0 = std::max<int64_t>(row_from, 0);
    const int64_t y1 = std::min<int64_t>(row_to, int64_t(m_height) - 1);
    std::vector<float> xs;
    for (int64_t y = y0; y <= y1; ++y) {
        const float s = float(y) + 0.5f;
        xs.clear();
        for (const Edge& e : edges) {
            const float x = crossing_x(e, s);
            if (!std::isnan(x))
                xs.push_back(x);
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const int64_t c0 = std::max<int64_t>(raster::floor_i32(xs[i]), 0);
            const int64_t c1 = std::min<int64_t>(raster::ceil_i32(xs[i + 1]), int64_t(m_width) - 1);
            for (int64_t c = c0; c <= c1; ++c)
                set_pixel(int32_t(c), int32_t(y), color);
        }
    }
}

void Canvas::stroke_path(std::span<const Polyline> polylines, const Paint& paint)
{
    if (paint.stroke_width <= 1.5f) {
        // The points are already in canvas pixels.
        const Point saved = m_state.translation;
        m_state.translation = {};
        for (const Polyline& line : polylines) {
            for (size_t i = 1; i < line.size(); ++i)
                draw_line(paint, line[i - 1].x, line[i - 1].y, line[i].x, line[i].y);
        }
        m_state.translation = saved;
        return;
    }

    const float h = std::max(paint.stroke_width / 2, 0.5f);
    std::array<Point, 16> joint;
    for (int k = 0; k < 16; ++k) {
        const float angle = float(k) * 3.14159265f / 8;
        joint[size_t(k)] = { h * std::cos(angle), h * std::sin(angle) };
    }
    const uint32_t color = paint.color.word();
    std::vector<Polyline> piece(1);
    for (const Polyline& line : polylines) {
        for (size_t i = 1; i < line.size(); ++i) {
            const Point m = line[i - 1];
            const Point o = line[i];
            const float dx = o.x - m.x;
            const float dy = o.y - m.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            if (!(len >= 0.0001f))
                continue;
            const Point v { -dy / len * h, dx / len * h };
            piece[0] = { { m.x + v.x, m.y + v.y }, { o.x + v.x, o.y + v.y }, { o.x - v.x, o.y - v.y },
                { m.x - v.x, m.y - v.y } };
            fill_path(piece, color, paint.anti_alias);
            piece[0].clear();
            for (const Point& j : joint)
                piece[0].push_back({ o.x + j.x, o.y + j.y });
            fill_path(piece, color, paint.anti_alias);
        }
    }
}

void Canvas::fill_quad_aa(const Point (&points)[4], const Paint& paint)
{
    Point p[4] = { points[0], points[1], points[2], points[3] };
    const Point t = m_state.translation;
    if (t.x != 0 || t.y != 0) {
        for (Point& q : p) {
            q.x += t.x;
            q.y += t.y;
        }
    }
    const uint32_t color = paint.color.word();
    if (paint.anti_alias) {
        if (auto r = rect_aa::axis_rect_pts(p)) {
            const float min_y = std::min({ p[0].y, p[1].y, p[2].y, p[3].y });
            const float max_y = std::max({ p[0].y, p[1].y, p[2].y, p[3].y });
            fill_axis_rect_aa(r->x0, r->x1, r->y0, r->y1, raster::floor_i32(min_y - 1), raster::ceil_i32(max_y + 1), color);
            return;
        }
    }
    std::vector<Polyline> quad(1);
    quad[0] = { p[0], p[1], p[2], p[3] };
    if (p[3] != p[0])
        quad[0].push_back(p[0]);
    fill_path(quad, color, paint.anti_alias);
}

} // namespace zrv
