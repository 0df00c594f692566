#include "engine/canvas/rect_aa.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"
#include "engine/canvas/row_sinks.h"
#include "engine/compositor/blit_pool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <vector>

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

// The rows [from, to) among [first, last] that have all four sample lines within [y0, y1):
// from the top one whose first line is at or below y0 to the first whose last line reaches
// y1. Each test turns only one way down the rows, so a guess is walked to the exact row.
std::pair<int64_t, int64_t> full_rows(float y0, float y1, int64_t first, int64_t last)
{
    auto top_in = [&](int64_t y) { return y0 <= float(y) + 0.125f; };
    auto bottom_in = [&](int64_t y) { return float(y) + 0.875f < y1; };
    const auto guess = [&](double v) {
        return std::isfinite(v) ? int64_t(std::clamp(std::ceil(v), double(first), double(last + 1)))
                                : (v > 0 ? last + 1 : first);
    };
    int64_t a = guess(double(y0) - 0.125);
    while (a > first && top_in(a - 1))
        --a;
    while (a <= last && !top_in(a))
        ++a;
    int64_t e = std::max(a, guess(double(y1) - 0.875));
    while (e > a && !bottom_in(e - 1))
        --e;
    while (e <= last && bottom_in(e))
        ++e;
    return { a, e };
}

// How an axis-aligned rectangle at `alpha` is drawn anti-aliased within `b`: every row's
// coverage depends only on how many of its four sample lines fall inside (n), and each edge
// column's on its overlap h, so the alphas are worked out once per n.
struct RectPlan {
    struct EdgeColumn {
        int64_t c;
        float h;
    };
    static constexpr size_t kMaxEdges = 8;
    EdgeColumn edges[kMaxEdges];
    size_t edge_count { 0 };
    uint32_t edge_alpha[5][kMaxEdges] = {};
    uint32_t inner_alpha[5] = {};
    int64_t first_row { 0 }, last_row { -1 }; // inclusive
    int64_t i0 { 0 }, i1 { 0 }; // interior columns
    int64_t lo { 0 }, hi { 0 }; // the columns a row reaches
    int64_t full_from { 0 }, full_to { 0 }; // the rows at full coverage
    float y0 { 0 }, y1 { 0 };

    RectPlan(float x0, float x1, float ry0, float ry1, int32_t row_from, int32_t row_to,
        uint32_t alpha, const DrawBounds& b)
        : y0(ry0)
        , y1(ry1)
    {
        if (!(x0 < x1) || !(y0 < y1)) return;
        first_row = std::max<int64_t>(row_from, b.y0);
        last_row = std::min<int64_t>(row_to, int64_t(b.y1) - 1);
        const int64_t cmin = std::max<int64_t>(raster::floor_i32(x0 - 1), b.x0);
        const int64_t cmax = std::min<int64_t>(raster::ceil_i32(x1 + 1), int64_t(b.x1) - 1);
        const int64_t inner0 = raster::ceil_i32(x0);
        const int64_t inner1 = raster::floor_i32(x1);
        const bool has_interior = inner1 > inner0;
        auto add_edge = [&](int64_t c) {
            const float cf = float(c);
            if (x1 <= cf || x0 >= cf + 1 || edge_count == kMaxEdges) return;
            const float h
                = (x0 <= cf && x1 >= cf + 1) ? 1.0f : std::min(cf + 1, x1) - std::max(cf, x0);
            edges[edge_count++] = { c, h };
        };
        // Columns of the narrow case lie within floor(x0 − 1) ... ceil(x1 + 1) with
        // x1 − x0 < 1: at most three of them overlap the rectangle.
        if (!has_interior) {
            for (int64_t c = cmin; c <= cmax; ++c)
                add_edge(c);
        } else {
            for (int64_t c = cmin; c <= std::min(inner0 - 1, cmax); ++c)
                add_edge(c);
            for (int64_t c = std::max(inner1, cmin); c <= cmax; ++c)
                add_edge(c);
        }
        i0 = has_interior ? std::max<int64_t>(inner0, b.x0) : 0;
        i1 = has_interior ? std::min<int64_t>(inner1, b.x1) : 0;
        static constexpr float kWeights[5] = { 0, 0.25f, 0.5f, 0.75f, 1.0f };
        for (int n = 1; n <= 4; ++n) {
            for (size_t k = 0; k < edge_count; ++k)
                edge_alpha[n][k] = raster::coverage_alpha(alpha, edges[k].h * float(n) * 0.25f);
            inner_alpha[n]
                = std::min<uint32_t>(raster::round_non_negative(float(alpha) * kWeights[n]), 255);
        }
        lo = edge_count ? std::min(edges[0].c, has_interior ? i0 : edges[0].c) : i0;
        hi = edge_count ? std::max(edges[edge_count - 1].c + 1, i1) : i1;
        if (first_row > last_row) return;
        const auto [top, bottom] = full_rows(y0, y1, first_row, last_row);
        full_from = top;
        full_to = bottom;
    }

    // Whether row y is at full coverage.
    [[nodiscard]] bool whole(int64_t y) const { return y >= full_from && y < full_to; }

    // How many of row y's sample lines fall inside.
    [[nodiscard]] int samples(int64_t y) const
    {
        if (whole(y)) return 4;
        static constexpr float kSamples[4] = { 0.125f, 0.375f, 0.625f, 0.875f };
        int n = 0;
        for (float s : kSamples) {
            const float sy = float(y) + s;
            if (y0 <= sy && sy < y1) ++n;
        }
        return n;
    }
};

// The anti-aliased rows of an axis-aligned rectangle at `alpha`, within `b`, into a sink that
// takes single edge columns (pixel), interior runs (span) and a look-ahead at the next row
// (prefetch); each column is reached at most once per row.
template <typename Sink>
void axis_rect_rows(float x0, float x1, float y0, float y1, int32_t row_from, int32_t row_to,
    uint32_t alpha, const DrawBounds& b, Sink& sink)
{
    const RectPlan plan(x0, x1, y0, y1, row_from, row_to, alpha, b);
    for (int64_t y = plan.first_row; y <= plan.last_row; ++y) {
        const int n = plan.samples(y);
        if (n == 0) continue;
        auto* dst = sink.row(y);
        if (y < plan.last_row && plan.lo < plan.hi) sink.prefetch(y + 1, plan.lo, plan.hi);
        for (size_t k = 0; k < plan.edge_count; ++k) {
            const uint32_t a = plan.edge_alpha[n][k];
            if (a != 0) sink.pixel(dst, plan.edges[k].c, a);
        }
        if (plan.i1 > plan.i0 && plan.inner_alpha[n] != 0)
            sink.span(dst, plan.i0, plan.i1 - plan.i0, plan.inner_alpha[n]);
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

namespace {

// The canvas rows [first, last) a queued fill may change.
std::pair<int32_t, int32_t> queued_rows(const QueuedFill& f, int32_t height)
{
    const int64_t first = f.row_from;
    const bool exclusive = f.stored || f.shape != kNoShape;
    const int64_t last = exclusive ? int64_t(f.row_to) : int64_t(f.row_to) + 1;
    return { int32_t(std::clamp<int64_t>(first, 0, height)),
        int32_t(std::clamp<int64_t>(last, 0, height)) };
}

// The part of a queued fill on rows [from, to).
void draw_queued_rows(Canvas& canvas, const QueuedFill& f, int32_t from, int32_t to)
{
    if (!f.stored) {
        canvas.fill_axis_rect_aa(f.x0, f.x1, f.y0, f.y1, std::max(f.row_from, from),
            std::min<int64_t>(f.row_to, int64_t(to) - 1), f.color);
        return;
    }
    store_rows(
        canvas, f.col_from, f.col_to, std::max(f.row_from, from), std::min(f.row_to, to), f.color);
}

// Which pixels of a band a later fill covers with its colour as it is (a stored fill, or the
// interior of an opaque anti-aliased one, whose full-coverage runs store the colour): the box
// of each such fill, in band order. What the fills before one draw on its box is overwritten,
// so they skip it; the bytes stay those of drawing them all.
class BandCover {
public:
    // Columns [c0, c1) and rows [r0, r1) of whole pixels that band fill k stores.
    struct Box {
        int32_t c0, c1, r0, r1;
        uint32_t k;
    };

    // The fills' indices `order[0, count)`, on rows [from, to) of the canvas.
    BandCover(const Canvas& canvas, std::span<const QueuedFill> fills, const uint32_t* order,
        uint32_t count, int32_t from, int32_t to)
        : m_boxes(t_boxes())
    {
        m_boxes.clear();
        for (auto& column : m_columns)
            column.clear();
        if (count < 2) return;
        const int32_t width = int32_t(std::min<uint32_t>(canvas.width(), INT32_MAX));
        const DrawBounds b = canvas.draw_bounds();
        const int32_t bx0 = std::clamp(b.x0, 0, width), bx1 = std::clamp(b.x1, 0, width);
        // The band's first fill hides nothing: no fill before it could skip a pixel (a
        // canvas's opening clear, say).
        for (uint32_t k = 1; k < count; ++k) {
            const QueuedFill& f = fills[order[k]];
            int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
            if (f.shape != kNoShape) {
                // A shape's coverage is only known as it is drawn: it hides nothing.
                continue;
            }
            if (f.stored) {
                c0 = std::max(f.col_from, 0), c1 = std::min(f.col_to, width);
                r0 = std::max(f.row_from, from), r1 = std::min(f.row_to, to);
            } else if (f.color >> 24 == 255 && f.x0 < f.x1 && f.y0 < f.y1) {
                // As RectPlan finds them: interior columns, and rows with all four sample
                // lines inside (the only rows at full coverage).
                c0 = std::max<int32_t>(raster::ceil_i32(f.x0), bx0);
                c1 = std::min<int32_t>(raster::floor_i32(f.x1), bx1);
                const int32_t lo = std::max({ f.row_from, from, b.y0 });
                const auto hi = int32_t(std::min<int64_t>({ int64_t(f.row_to) + 1, to, b.y1 }));
                if (lo >= hi) continue;
                const auto [top, bottom] = full_rows(f.y0, f.y1, lo, int64_t(hi) - 1);
                r0 = int32_t(top), r1 = int32_t(bottom);
            }
            if (c0 >= c1 || r0 >= r1) continue;
            m_boxes.push_back({ c0, c1, r0, r1, k });
            m_columns[0].push_back(c0);
            m_columns[1].push_back(c1);
            m_columns[2].push_back(r0);
            m_columns[3].push_back(r1);
        }
        // Padded to whole registers with boxes that meet nothing.
        while (m_columns[0].size() % 8) {
            m_columns[0].push_back(INT32_MAX);
            m_columns[1].push_back(INT32_MIN);
            m_columns[2].push_back(INT32_MAX);
            m_columns[3].push_back(INT32_MIN);
        }
    }

    // Appends to `out` the boxes of fills after k that meet columns [c0, c1) and rows
    // [r0, r1), in band order.
    void boxes_over(
        uint32_t k, int32_t c0, int32_t c1, int32_t r0, int32_t r1, std::vector<Box>& out) const
    {
        const size_t first
            = size_t(std::upper_bound(m_boxes.begin(), m_boxes.end(), k,
                         [](uint32_t value, const Box& box) { return value < box.k; })
                - m_boxes.begin());
        if (first == m_boxes.size()) return;
        if (m_avx2) {
            boxes_over_avx2(first, c0, c1, r0, r1, out);
            return;
        }
        for (size_t i = first; i < m_boxes.size(); ++i) {
            const Box& box = m_boxes[i];
            if (box.c0 < c1 && box.c1 > c0 && box.r0 < r1 && box.r1 > r0) out.push_back(box);
        }
    }

private:
    __attribute__((target("avx2"))) void boxes_over_avx2(
        size_t first, int32_t c0, int32_t c1, int32_t r0, int32_t r1, std::vector<Box>& out) const
    {
        const __m256i vc0 = _mm256_set1_epi32(c0), vc1 = _mm256_set1_epi32(c1);
        const __m256i vr0 = _mm256_set1_epi32(r0), vr1 = _mm256_set1_epi32(r1);
        const int32_t* cols[4] = { m_columns[0].data(), m_columns[1].data(), m_columns[2].data(),
            m_columns[3].data() };
        for (size_t i = first & ~size_t(7); i < m_boxes.size(); i += 8) {
            const __m256i meets = _mm256_and_si256(
                _mm256_and_si256(
                    _mm256_cmpgt_epi32(
                        vc1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols[0] + i))),
                    _mm256_cmpgt_epi32(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols[1] + i)), vc0)),
                _mm256_and_si256(
                    _mm256_cmpgt_epi32(
                        vr1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols[2] + i))),
                    _mm256_cmpgt_epi32(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols[3] + i)), vr0)));
            uint32_t bits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(meets)));
            if (i < first) bits &= ~0u << (first - i);
            while (bits) {
                out.push_back(m_boxes[i + size_t(std::countr_zero(bits))]);
                bits &= bits - 1;
            }
        }
    }

    std::vector<Box>& m_boxes;
    // The boxes' c0, c1, r0 and r1 apart, for comparing eight at once.
    std::array<std::vector<int32_t>, 4>& m_columns { t_columns() };
    bool m_avx2 { par_rows::avx2_enabled() };

    static std::vector<Box>& t_boxes()
    {
        thread_local std::vector<Box> boxes;
        return boxes;
    }
    static std::array<std::vector<int32_t>, 4>& t_columns()
    {
        thread_local std::array<std::vector<int32_t>, 4> columns;
        return columns;
    }
};

// Runs of columns [first, second) of a row: a short list kept in place (and left
// uninitialised past `count`: a fill sets up two of these).
struct Runs {
    struct Run {
        int64_t first;
        int64_t second;
    };
    static constexpr size_t kMax = 64;
    Run run[kMax];
    size_t count { 0 };
};

// What one fill of a band sees: the later boxes over its own box and, for a stretch of rows
// where none of them starts or ends, the columns they hide, merged and in order.
class FillView {
public:
    // Fill k's candidate columns [c0, c1) and rows [r0, r1); with `wanted` false, a view that
    // sees everything.
    FillView(const BandCover& cover, uint32_t k, int64_t c0, int64_t c1, int32_t r0, int32_t r1,
        bool wanted)
        : m_over(t_over())
    {
        m_over.clear();
        if (!wanted) return;
        const auto clamp
            = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        cover.boxes_over(k, clamp(c0), clamp(c1), r0, r1, m_over);
        if (m_over.size() > 1)
            std::sort(m_over.begin(), m_over.end(),
                [](const BandCover::Box& a, const BandCover::Box& b) { return a.c0 < b.c0; });
    }

    // Whether no later fill hides any pixel of the fill.
    [[nodiscard]] bool sees_all() const { return m_over.empty(); }

    // The columns hidden on row y, and the first row below it where they may differ.
    int32_t hidden(int32_t y, Runs& out) const
    {
        // The boxes come by their first column: each one on the row either extends the open
        // run or, past its end, closes it and opens the next.
        size_t count = 0;
        int64_t open0 = 0, open1 = INT64_MIN;
        bool open = false;
        int32_t until = INT32_MAX;
        for (const BandCover::Box& box : m_over) {
            const bool below = box.r0 > y;
            const bool on = !below && box.r1 > y;
            until = std::min(until, below ? box.r0 : on ? box.r1 : INT32_MAX);
            const bool next = on && int64_t(box.c0) > open1;
            // Where a run is open, it is written into its place first; only a new run moves
            // past it.
            out.run[count] = { open0, open1 };
            count += size_t(next && open);
            open0 = next ? box.c0 : open0;
            open1 = next ? box.c1 : on ? std::max<int64_t>(open1, box.c1) : open1;
            open = open || on;
            if (count + 2 >= Runs::kMax) {
                // More separate boxes than the list holds (a run is kept for the seen parts
                // between them): the rest is drawn over, and the stretch is one row long.
                until = y + 1;
                break;
            }
        }
        if (open) out.run[count++] = { open0, open1 };
        out.count = count;
        return until;
    }

private:
    std::vector<BandCover::Box>& m_over;

    static std::vector<BandCover::Box>& t_over()
    {
        thread_local std::vector<BandCover::Box> boxes;
        return boxes;
    }
};

// The parts of [c0, c1) outside the hidden runs.
void seen_runs(const Runs& hidden, int64_t c0, int64_t c1, Runs& out)
{
    out.count = 0;
    for (size_t i = 0; i < hidden.count && c0 < c1; ++i) {
        const auto [h0, h1] = hidden.run[i];
        if (h1 <= c0) continue;
        if (h0 >= c1) break;
        if (h0 > c0) out.run[out.count++] = { c0, h0 };
        c0 = h1;
    }
    if (c0 < c1) out.run[out.count++] = { c0, c1 };
}

// Whether column c lies outside the hidden runs.
bool seen(const Runs& hidden, int64_t c)
{
    for (size_t i = 0; i < hidden.count; ++i) {
        if (c < hidden.run[i].first) return true;
        if (c < hidden.run[i].second) return false;
    }
    return true;
}

// Fill k of a band on rows [from, to), skipping what later fills cover. A shape draws every
// pixel of its own: what a later fill stores over is overwritten all the same.
void draw_queued_seen(Canvas& canvas, const QueuedFill& f, const BandCover& cover, uint32_t k,
    int32_t from, int32_t to, const QueuedShapes* shapes)
{
    if (f.shape != kNoShape) {
        const int32_t lo = std::max(f.row_from, from), hi = std::min(f.row_to, to);
        if (shapes && lo < hi) shapes->draw_rows(canvas, f.shape, from, to);
        return;
    }
    // What a later fill stores over is only skipped where it saves blending: a stored fill,
    // and an opaque one's interior, store their words, which costs less than finding the
    // pixels to leave.
    if (f.stored) {
        draw_queued_rows(canvas, f, from, to);
        return;
    }
    const int32_t lo = std::max(f.row_from, from);
    Runs hidden, runs;
    const auto last = int32_t(std::min<int64_t>(f.row_to, int64_t(to) - 1));
    const RectPlan plan(f.x0, f.x1, f.y0, f.y1, lo, last, f.color >> 24, canvas.draw_bounds());
    if (plan.first_row > plan.last_row || plan.lo >= plan.hi) return;
    const FillView view(cover, k, plan.lo, plan.hi, int32_t(plan.first_row),
        int32_t(plan.last_row) + 1, f.color >> 24 != 255);
    // Rows between a box's start and end see the same columns: the interior's runs and which
    // edge columns show are worked out once for them, and a stretch of such rows at full
    // coverage, one after another in memory, is drawn run by run down the rows.
    const size_t stride = canvas.width();
    bool edge_seen[RectPlan::kMaxEdges] = {};
    int32_t until = INT32_MIN;
    for (int64_t y = plan.first_row; y <= plan.last_row;) {
        const bool whole = plan.whole(y);
        const int n = plan.samples(y);
        if (n == 0) {
            ++y;
            continue;
        }
        if (y >= until) {
            until = view.sees_all() ? INT32_MAX : view.hidden(int32_t(y), hidden);
            if (plan.i1 > plan.i0) {
                if (view.sees_all()) {
                    runs.run[0] = { plan.i0, plan.i1 };
                    runs.count = 1;
                } else {
                    seen_runs(hidden, plan.i0, plan.i1, runs);
                }
            }
            for (size_t e = 0; e < plan.edge_count; ++e)
                edge_seen[e] = view.sees_all() || seen(hidden, plan.edges[e].c);
        }
        int64_t end = y + 1;
        if (whole) {
            end = std::min<int64_t>(until, plan.full_to);
            end = y + canvas.rows_in_sequence(uint32_t(y), uint32_t(end));
        }
        const size_t count = size_t(end - y);
        uint32_t* dst = canvas.row(uint32_t(y));
        for (size_t e = 0; e < plan.edge_count; ++e) {
            const uint32_t a = plan.edge_alpha[n][e];
            // A column down the rows, through the row kernel: its lane-masked end blends every
            // destination alike, where the pixel rule's branches would follow the pixels.
            if (a != 0 && edge_seen[e])
                par_rows::fill_rows(
                    dst + plan.edges[e].c, stride, count, 1, word_with_alpha(f.color, a));
        }
        if (plan.i1 > plan.i0 && plan.inner_alpha[n] != 0) {
            const uint32_t word = word_with_alpha(f.color, plan.inner_alpha[n]);
            for (size_t i = 0; i < runs.count; ++i)
                par_rows::fill_rows(dst + runs.run[i].first, stride, count,
                    size_t(runs.run[i].second - runs.run[i].first), word);
        }
        y = end;
    }
}

} // namespace

void store_rows(Canvas& canvas, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint32_t word)
{
    if (x1 <= x0) return;
    for (int32_t row = y0; row < y1; ++row) {
        if (row + 1 < y1) {
            const uint32_t* next = canvas.row(uint32_t(row + 1));
            for (int32_t c = x0; c < x1; c += 16)
                __builtin_prefetch(next + c, 1);
            __builtin_prefetch(next + x1 - 1, 1);
        }
        par_rows::store_words(canvas.row(uint32_t(row)) + x0, size_t(x1 - x0), word);
    }
}

void fill_queued(Canvas& canvas, std::span<const QueuedFill> fills, const QueuedShapes* shapes)
{
    const int32_t height = int32_t(std::min<uint32_t>(canvas.height(), INT32_MAX));
    const int64_t width = canvas.width();
    if (fills.empty() || height == 0 || width == 0) return;
    const size_t bands = size_t(height + kQueueBandRows - 1) / kQueueBandRows;

    // Which fills reach each band, in their order: counted per band, then placed.
    thread_local std::vector<uint32_t> t_start;
    thread_local std::vector<uint32_t> t_order;
    std::vector<uint32_t>& start = t_start;
    std::vector<uint32_t>& order = t_order;
    start.assign(bands + 1, 0);
    // Each band's pixels to draw, and a fill's cost beside them, to hand the dearest bands out
    // first.
    thread_local std::vector<double> t_band_work;
    std::vector<double>& band_work = t_band_work;
    band_work.assign(bands, 0);
    constexpr double kFillCost = 64;
    uint64_t work = 0;
    for (const QueuedFill& f : fills) {
        const auto [first, last] = queued_rows(f, height);
        if (first >= last) continue;
        const double columns = std::max(f.stored || f.shape != kNoShape
                ? double(f.col_to - f.col_from)
                : std::clamp(double(f.x1) - double(f.x0) + 2, 0.0, double(width)),
            0.0);
        for (size_t b = size_t(first / kQueueBandRows); b <= size_t((last - 1) / kQueueBandRows);
             ++b) {
            ++start[b + 1];
            const int32_t rows = std::min(last, int32_t(b + 1) * kQueueBandRows)
                - std::max(first, int32_t(b) * kQueueBandRows);
            band_work[b] += double(rows) * columns + kFillCost;
        }
        work += uint64_t(double(last - first) * columns);
    }
    for (size_t b = 0; b < bands; ++b)
        start[b + 1] += start[b];
    order.resize(start[bands]);
    {
        thread_local std::vector<uint32_t> t_cursor;
        std::vector<uint32_t>& cursor = t_cursor;
        cursor.assign(start.begin(), start.end() - 1);
        for (size_t i = 0; i < fills.size(); ++i) {
            const auto [first, last] = queued_rows(fills[i], height);
            if (first >= last) continue;
            for (size_t b = size_t(first / kQueueBandRows);
                 b <= size_t((last - 1) / kQueueBandRows); ++b)
                order[cursor[b]++] = uint32_t(i);
        }
    }

    auto draw_band = [&](size_t b) {
        const int32_t from = int32_t(b) * kQueueBandRows;
        const int32_t to = std::min(height, from + kQueueBandRows);
        const uint32_t count = start[b + 1] - start[b];
        const uint32_t* mine = order.data() + start[b];
        const BandCover cover(canvas, fills, mine, count, from, to);
        for (uint32_t k = 0; k < count; ++k)
            draw_queued_seen(canvas, fills[mine[k]], cover, k, from, to, shapes);
    };
    const size_t threads = compose::blit_thread_count();
    if (work < par_rows::kParallelMinWork || threads < 2 || bands < 2) {
        for (size_t b = 0; b < bands; ++b)
            draw_band(b);
        return;
    }
    thread_local std::vector<uint32_t> t_by_work;
    std::vector<uint32_t>& by_work = t_by_work;
    by_work.resize(bands);
    for (size_t b = 0; b < bands; ++b)
        by_work[b] = uint32_t(b);
    std::stable_sort(by_work.begin(), by_work.end(),
        [&](uint32_t a, uint32_t b) { return band_work[a] > band_work[b]; });
    blit_pool::run_each(threads, bands, [&](size_t i) { draw_band(by_work[i]); });
}

} // namespace rect_aa

} // namespace zrv
