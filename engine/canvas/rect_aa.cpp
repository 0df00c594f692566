#include "engine/canvas/rect_aa.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"
#include "engine/canvas/row_sinks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::rect_aa {

std::optional<Edges> axis_rect_pts(const Point (&p)[4])
{
    for (const Point& q : p) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
    }
    Point q;
    if (p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x)
        q = { p[1].x, p[2].y };
    else if (p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y)
        q = { p[2].x, p[1].y };
    else
        return std::nullopt;
    return Edges { std::min(p[0].x, q.x), std::max(p[0].x, q.x), std::min(p[0].y, q.y),
        std::max(p[0].y, q.y) };
}

std::optional<Edges> axis_rect(std::span<const Polyline> polylines)
{
    if (polylines.size() != 1) return std::nullopt;
    const Polyline& line = polylines[0];
    if (line.size() == 5) {
        if (line[4] != line[0]) return std::nullopt;
    } else if (line.size() != 4) {
        return std::nullopt;
    }
    if (line.size() == 5 && (!std::isfinite(line[4].x) || !std::isfinite(line[4].y)))
        return std::nullopt;
    const Point corners[4] = { line[0], line[1], line[2], line[3] };
    return axis_rect_pts(corners);
}

} // namespace zrv::rect_aa

namespace zrv {

namespace {

// The anti-aliased rows of an axis-aligned rectangle at `alpha`, within `b`, into a sink that
// takes single edge columns (pixel), interior runs (span) and a look-ahead at the next row
// (prefetch); each column is reached at most once per row.
template <typename Sink>
void axis_rect_rows(float x0, float x1, float y0, float y1, int32_t row_from, int32_t row_to,
    uint32_t alpha, const DrawBounds& b, Sink& sink)
{
    if (!(x0 < x1) || !(y0 < y1)) return;
    const int64_t first_row = std::max<int64_t>(row_from, b.y0);
    const int64_t last_row = std::min<int64_t>(row_to, int64_t(b.y1) - 1);
    const int64_t cmin = std::max<int64_t>(raster::floor_i32(x0 - 1), b.x0);
    const int64_t cmax = std::min<int64_t>(raster::ceil_i32(x1 + 1), int64_t(b.x1) - 1);
    const int64_t inner0 = raster::ceil_i32(x0);
    const int64_t inner1 = raster::floor_i32(x1);
    const bool has_interior = inner1 > inner0;

    // Every row's coverage depends only on how many of its four sample lines fall inside
    // (n), and each edge column's on its overlap h: the alphas are worked out once per n.
    struct EdgeColumn {
        int64_t c;
        float h;
    };
    EdgeColumn edges[8];
    size_t edge_count = 0;
    auto add_edge = [&](int64_t c) {
        const float cf = float(c);
        if (x1 <= cf || x0 >= cf + 1 || edge_count == std::size(edges)) return;
        const float h = (x0 <= cf && x1 >= cf + 1) ? 1.0f : std::min(cf + 1, x1) - std::max(cf, x0);
        edges[edge_count++] = { c, h };
    };
    // Columns of the narrow case lie within floor(x0 − 1) ... ceil(x1 + 1) with x1 − x0 < 1:
    // at most three of them overlap the rectangle.
    if (!has_interior) {
        for (int64_t c = cmin; c <= cmax; ++c)
            add_edge(c);
    } else {
        for (int64_t c = cmin; c <= std::min(inner0 - 1, cmax); ++c)
            add_edge(c);
        for (int64_t c = std::max(inner1, cmin); c <= cmax; ++c)
            add_edge(c);
    }
    const int64_t i0 = has_interior ? std::max<int64_t>(inner0, b.x0) : 0;
    const int64_t i1 = has_interior ? std::min<int64_t>(inner1, b.x1) : 0;
    static constexpr float kWeights[5] = { 0, 0.25f, 0.5f, 0.75f, 1.0f };
    uint32_t edge_alpha[5][std::size(edges)] = {};
    uint32_t inner_alpha[5] = {};
    for (int n = 1; n <= 4; ++n) {
        for (size_t k = 0; k < edge_count; ++k)
            edge_alpha[n][k] = raster::coverage_alpha(alpha, edges[k].h * float(n) * 0.25f);
        inner_alpha[n]
            = std::min<uint32_t>(raster::round_non_negative(float(alpha) * kWeights[n]), 255);
    }

    const int64_t lo = edge_count ? std::min(edges[0].c, has_interior ? i0 : edges[0].c) : i0;
    const int64_t hi = edge_count ? std::max(edges[edge_count - 1].c + 1, i1) : i1;
    static constexpr float kSamples[4] = { 0.125f, 0.375f, 0.625f, 0.875f };
    // Once a row has all four sample lines inside, the rows below have the first three inside
    // too (the lines only move down): only the last is checked until it leaves.
    bool full = false;
    for (int64_t y = first_row; y <= last_row; ++y) {
        int n = 0;
        if (full && float(y) + kSamples[3] < y1) {
            n = 4;
        } else {
            for (float s : kSamples) {
                const float sy = float(y) + s;
                if (y0 <= sy && sy < y1) ++n;
            }
            full = n == 4;
        }
        if (n == 0) continue;
        auto* dst = sink.row(y);
        if (y < last_row && lo < hi) sink.prefetch(y + 1, lo, hi);
        for (size_t k = 0; k < edge_count; ++k) {
            const uint32_t a = edge_alpha[n][k];
            if (a != 0) sink.pixel(dst, edges[k].c, a);
        }
        if (i1 > i0 && inner_alpha[n] != 0) sink.span(dst, i0, i1 - i0, inner_alpha[n]);
    }
}

} // namespace

void Canvas::fill_axis_rect_aa(
    float x0, float x1, float y0, float y1, int32_t row_from, int32_t row_to, uint32_t color)
{
    row_sinks::CanvasRows sink { *this, color };
    axis_rect_rows(x0, x1, y0, y1, row_from, row_to, color >> 24, draw_bounds(), sink);
}

namespace rect_aa {

void fill_mask(const Edges& r, int32_t row_from, int32_t row_to, const MaskRect& mask,
    const DrawBounds& bounds, uint32_t alpha)
{
    row_sinks::MaskRows sink { mask };
    axis_rect_rows(r.x0, r.x1, r.y0, r.y1, row_from, row_to, alpha, bounds, sink);
}

} // namespace rect_aa

} // namespace zrv
