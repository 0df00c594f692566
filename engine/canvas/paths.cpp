#include "engine/canvas/canvas.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/fill_rule.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"
#include "engine/canvas/rect_aa.h"
#include "engine/canvas/row_sinks.h"

#include "engine/base/assert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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
template <typename T, typename Key> void small_stable_sort(std::vector<T>& v, Key key)
{
    if (v.size() > 48) {
        std::stable_sort(
            v.begin(), v.end(), [&](const T& l, const T& r) { return key(l) < key(r); });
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
void build_edges(std::span<const Polyline> polylines, std::vector<Edge>& edges)
{
    edges.clear();
    for (const Polyline& line : polylines) {
        const size_t n = line.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            const Point a = line[i == 0 ? n - 1 : i - 1];
            const Point b = line[i];
            if (a.y == b.y || std::isnan(a.x) || std::isnan(a.y) || std::isnan(b.x)
                || std::isnan(b.y))
                continue;
            edges.push_back({ a, b, std::min(a.y, b.y), std::max(a.y, b.y) });
        }
    }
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
    if (polylines.empty()) return;
    float min_y = INFINITY;
    float max_y = -INFINITY;
    for (const Polyline& line : polylines) {
        for (const Point& p : line) {
            // Comparisons with NaN are false: NaN coordinates never become the extent.
            if (p.y < min_y) min_y = p.y;
            if (p.y > max_y) max_y = p.y;
        }
    }
    if (!(min_y <= max_y)) return;
    const int32_t row_from = raster::floor_i32(min_y - 1);
    const int32_t row_to = raster::ceil_i32(max_y + 1);
    if (anti_alias)
        fill_path_aa(polylines, color, row_from, row_to);
    else
        fill_path_plain(polylines, color, row_from, row_to);
}

namespace {

// Lists reused from one fill to the next on the same thread: strokes and text fill thousands of
// small shapes per frame, and allocating per fill would cost more than the filling.
struct FillScratch {
    std::vector<Edge> edges;
    std::vector<const Edge*> active;
    std::vector<fill_rule::Crossing> crossings;
    std::array<std::vector<float>, 4> lists;
    std::vector<Span> pairs;
    // Per column of the shape's extent: the fractional coverage and the +1/-1 steps where
    // fully covered runs begin and end. Zero between rows.
    std::vector<float> partial;
    std::vector<float> steps;
    std::vector<int32_t> events;
};

thread_local FillScratch t_scratch;

} // namespace

namespace {

template <typename Sink>
void scan_fill(std::span<const Polyline> polylines, uint32_t alpha, const DrawBounds& bounds,
    int32_t row_from, int32_t row_to, Sink& sink)
{
    const bool nonzero = fill_rule::nonzero();
    FillScratch& scratch = t_scratch;
    std::vector<Edge>& edges = scratch.edges;
    build_edges(polylines, edges);
    if (edges.empty()) return;
    small_stable_sort(edges, [](const Edge& e) { return e.top; });

    const int64_t y_first = std::max<int64_t>(row_from, bounds.y0);
    const int64_t y_last = std::min<int64_t>(row_to, int64_t(bounds.y1) - 1);
    if (y_last < y_first || bounds.x1 <= bounds.x0) return;

    // Columns the shape can reach, within the bounds.
    float min_x = INFINITY;
    float max_x = -INFINITY;
    for (const Edge& e : edges) {
        min_x = std::min({ min_x, e.a.x, e.b.x });
        max_x = std::max({ max_x, e.a.x, e.b.x });
    }
    const int64_t col_lo = std::max<int64_t>(int64_t(raster::floor_i32(min_x)) - 1, bounds.x0);
    const int64_t col_hi = std::min<int64_t>(int64_t(raster::ceil_i32(max_x)) + 1, bounds.x1);
    if (col_hi <= col_lo) return;
    scratch.partial.assign(size_t(col_hi - col_lo) + 1, 0.0f);
    scratch.steps.assign(size_t(col_hi - col_lo) + 1, 0.0f);
    float* partial = scratch.partial.data();
    float* steps = scratch.steps.data();

    std::vector<const Edge*>& active = scratch.active;
    active.clear();
    std::vector<Span>& pairs = scratch.pairs;
    std::vector<int32_t>& events = scratch.events;
    size_t next_edge = 0;
    static constexpr float kSamples[4] = { 0.125f, 0.375f, 0.625f, 0.875f };

    for (int64_t y = y_first; y <= y_last; ++y) {
        const float fy = float(y);
        while (next_edge < edges.size() && edges[next_edge].top < fy + 1)
            active.push_back(&edges[next_edge++]);
        std::erase_if(active, [&](const Edge* e) { return e->bottom <= fy; });
        if (active.empty()) {
            if (next_edge == edges.size()) break;
            continue;
        }

        // Covered spans of each sub-scanline.
        pairs.clear();
        for (int k = 0; k < 4; ++k) {
            const float s = fy + kSamples[k];
            std::vector<float>& list = scratch.lists[size_t(k)];
            list.clear();
            if (nonzero) {
                scratch.crossings.clear();
                for (const Edge* e : active) {
                    const float x = crossing_x(*e, s);
                    if (!std::isnan(x))
                        scratch.crossings.push_back({ x, int8_t(e->a.y < e->b.y ? 1 : -1) });
                }
                fill_rule::nonzero_spans(scratch.crossings, list);
            } else {
                for (const Edge* e : active) {
                    const float x = crossing_x(*e, s);
                    if (!std::isnan(x)) list.push_back(x);
                }
                small_stable_sort(list, [](float v) { return v; });
            }
            for (size_t i = 0; i + 1 < list.size(); i += 2) {
                if (list[i + 1] > list[i]) pairs.push_back({ list[i], list[i + 1] });
            }
        }
        if (pairs.empty()) continue;

        // A column's coverage is a quarter of its overlap with every pair. Fractions go to the
        // columns where pairs start and end; whole columns in between are counted by steps, so
        // the row is walked event by event and runs of equal coverage are filled as one span.
        // Clamping to the reachable columns changes no coverage inside them. The clamp is done
        // on whole columns: past 2^24 a float no longer holds every column number.
        events.clear();
        for (const Span& p : pairs) {
            if (!(p.b > p.a)) continue;
            const float fa = std::floor(p.a);
            const float fb = std::floor(p.b);
            int64_t ca = saturate_cast<int64_t>(fa);
            int64_t cb = saturate_cast<int64_t>(fb);
            float a_frac = p.a - fa;
            float b_frac = p.b - fb;
            if (cb < col_lo || ca >= col_hi) continue;
            if (ca < col_lo) {
                ca = col_lo;
                a_frac = 0;
            }
            if (cb >= col_hi) {
                cb = col_hi;
                b_frac = 0;
            }
            ZRV_ASSERT(cb - col_lo < int64_t(scratch.steps.size()));
            if (ca == cb) {
                if (!(b_frac > a_frac)) continue;
                partial[ca - col_lo] += b_frac - a_frac;
                events.push_back(int32_t(ca));
                continue;
            }
            partial[ca - col_lo] += 1.0f - a_frac;
            steps[ca + 1 - col_lo] += 1.0f;
            steps[cb - col_lo] -= 1.0f;
            partial[cb - col_lo] += b_frac;
            events.push_back(int32_t(ca));
            events.push_back(int32_t(ca + 1));
            events.push_back(int32_t(cb));
        }
        small_stable_sort(events, [](int32_t v) { return v; });
        events.erase(std::unique(events.begin(), events.end()), events.end());

        auto* dst = sink.row(y);
        // The next row, a stride away and out of the hardware prefetcher's sight, mostly
        // covers the same columns: its lines are asked for while this row blends.
        if (y < y_last && !events.empty())
            sink.prefetch(y + 1, std::max<int64_t>(events.front(), col_lo),
                std::min<int64_t>(events.back() + 1, col_hi));
        float run = 0;
        for (size_t k = 0; k < events.size(); ++k) {
            const int64_t c = events[k];
            run += steps[c - col_lo];
            const float coverage = (partial[c - col_lo] + run) * 0.25f;
            partial[c - col_lo] = 0;
            steps[c - col_lo] = 0;
            if (c >= col_hi) continue;
            if (coverage > 0) {
                const uint32_t a = raster::coverage_alpha(alpha, coverage);
                if (a) sink.pixel(dst, c, a);
            }
            // Up to the next event every column has the same coverage.
            const int64_t next
                = std::min<int64_t>(k + 1 < events.size() ? events[k + 1] : c + 1, col_hi);
            if (run > 0 && next > c + 1) {
                const uint32_t a = raster::coverage_alpha(alpha, run * 0.25f);
                if (a) sink.span(dst, c + 1, next - c - 1, a);
            }
        }
    }
}

} // namespace

void Canvas::fill_path_aa(
    std::span<const Polyline> polylines, uint32_t color, int32_t row_from, int32_t row_to)
{
    if (auto r = rect_aa::axis_rect(polylines)) {
        fill_axis_rect_aa(r->x0, r->x1, r->y0, r->y1, row_from, row_to, color);
        return;
    }
    row_sinks::CanvasRows sink { *this, color };
    scan_fill(polylines, color >> 24, draw_bounds(), row_from, row_to, sink);
}

void fill_path_mask(std::span<const Polyline> polylines, const MaskRect& mask,
    const DrawBounds& bounds, uint32_t alpha)
{
    float min_y = INFINITY;
    float max_y = -INFINITY;
    for (const Polyline& line : polylines)
        for (const Point& p : line) {
            if (p.y < min_y) min_y = p.y;
            if (p.y > max_y) max_y = p.y;
        }
    alpha = std::min(alpha, 255u);
    if (!(min_y <= max_y) || !mask.data || alpha == 0) return;
    const int64_t mask_x1 = int64_t(mask.x) + mask.width, mask_y1 = int64_t(mask.y) + mask.height;
    const DrawBounds within { std::max(bounds.x0, mask.x),
        int32_t(std::min<int64_t>(bounds.x1, mask_x1)), std::max(bounds.y0, mask.y),
        int32_t(std::min<int64_t>(bounds.y1, mask_y1)) };
    if (within.is_empty()) return;
    const int32_t row_from = raster::floor_i32(min_y - 1), row_to = raster::ceil_i32(max_y + 1);
    if (auto r = rect_aa::axis_rect(polylines)) {
        rect_aa::fill_mask(*r, row_from, row_to, mask, within, alpha);
        return;
    }
    row_sinks::MaskRows sink { mask };
    scan_fill(polylines, alpha, within, row_from, row_to, sink);
}

void Canvas::fill_path_plain(
    std::span<const Polyline> polylines, uint32_t color, int32_t row_from, int32_t row_to)
{
    std::vector<Edge> edges;
    build_edges(polylines, edges);
    if (edges.empty()) return;
    // Rows and columns outside the canvas would only reach set_pixel to be dropped there.
    const int64_t y0 = std::max<int64_t>(row_from, 0);
    const int64_t y1 = std::min<int64_t>(row_to, int64_t(m_height) - 1);
    std::vector<float> xs;
    for (int64_t y = y0; y <= y1; ++y) {
        const float s = float(y) + 0.5f;
        xs.clear();
        for (const Edge& e : edges) {
            const float x = crossing_x(e, s);
            if (!std::isnan(x)) xs.push_back(x);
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

    // Every segment band and every round joint goes into one fill under the nonzero rule, each
    // turned the same way round: overlaps are covered once, so a translucent stroke keeps one
    // alpha along its length instead of darkening wherever two pieces meet.
    const float h = std::max(paint.stroke_width / 2, 0.5f);
    std::array<Point, 16> joint;
    for (int k = 0; k < 16; ++k) {
        const float angle = float(k) * 3.14159265f / 8;
        joint[size_t(k)] = { h * std::cos(angle), h * std::sin(angle) };
    }
    const auto turned_once_way = [](Polyline& piece) {
        double area = 0;
        for (size_t i = 0, n = piece.size(); i < n; ++i) {
            const Point& a = piece[i];
            const Point& b = piece[(i + 1) % n];
            area += double(a.x) * double(b.y) - double(b.x) * double(a.y);
        }
        if (area < 0) std::reverse(piece.begin(), piece.end());
    };
    std::vector<Polyline> pieces;
    for (const Polyline& line : polylines) {
        for (size_t i = 1; i < line.size(); ++i) {
            const Point m = line[i - 1];
            const Point o = line[i];
            const float dx = o.x - m.x;
            const float dy = o.y - m.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            if (!(len >= 0.0001f)) continue;
            const Point v { -dy / len * h, dx / len * h };
            Polyline band { { m.x + v.x, m.y + v.y }, { o.x + v.x, o.y + v.y },
                { o.x - v.x, o.y - v.y }, { m.x - v.x, m.y - v.y } };
            turned_once_way(band);
            pieces.push_back(std::move(band));
            Polyline round;
            round.reserve(joint.size());
            for (const Point& j : joint)
                round.push_back({ o.x + j.x, o.y + j.y });
            turned_once_way(round);
            pieces.push_back(std::move(round));
        }
    }
    if (pieces.empty()) return;
    fill_rule::scoped(true, [&] { fill_path(pieces, paint.color.word(), paint.anti_alias); });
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
            fill_axis_rect_aa(r->x0, r->x1, r->y0, r->y1, raster::floor_i32(min_y - 1),
                raster::ceil_i32(max_y + 1), color);
            return;
        }
    }
    std::vector<Polyline> quad(1);
    quad[0] = { p[0], p[1], p[2], p[3] };
    if (p[3] != p[0]) quad[0].push_back(p[0]);
    fill_path(quad, color, paint.anti_alias);
}

} // namespace zrv
