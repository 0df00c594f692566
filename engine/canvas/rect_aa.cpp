#include "engine/canvas/rect_aa.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"
#include "engine/canvas/row_sinks.h"
#include "engine/compositor/blit_pool.h"

#include <algorithm>
#include <atomic>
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
// interior of an opaque anti-aliased one, whose full-coverage runs store the colour): for each
// pixel, 1 + the band-local index of the last such fill, or 0. What the fills before that one
// draw on the pixel is overwritten, so they skip it; the bytes stay those of drawing them all.
class BandCover {
public:
    // The fills' indices `order[0, count)`, on rows [from, to) of the canvas.
    BandCover(const Canvas& canvas, std::span<const QueuedFill> fills, const uint32_t* order,
        uint32_t count, int32_t from, int32_t to)
        : m_width(int32_t(std::min<uint32_t>(canvas.width(), INT32_MAX)))
        , m_from(from)
    {
        thread_local std::vector<uint16_t> t_top;
        if (count >= 0xFFFF || count < 2) return;
        const DrawBounds b = canvas.draw_bounds();
        const int32_t bx0 = std::clamp(b.x0, 0, m_width), bx1 = std::clamp(b.x1, 0, m_width);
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
                c0 = std::max(f.col_from, 0), c1 = std::min(f.col_to, m_width);
                r0 = std::max(f.row_from, from), r1 = std::min(f.row_to, to);
            } else if (f.color >> 24 == 255 && f.x0 < f.x1 && f.y0 < f.y1) {
                // As axis_rect_rows finds them: interior columns, and rows with all four
                // sample lines inside (the only rows at full coverage).
                c0 = std::max<int32_t>(raster::ceil_i32(f.x0), bx0);
                c1 = std::min<int32_t>(raster::floor_i32(f.x1), bx1);
                const int32_t lo = std::max({ f.row_from, from, b.y0 });
                const auto hi = int32_t(std::min<int64_t>({ int64_t(f.row_to) + 1, to, b.y1 }));
                r0 = hi, r1 = hi;
                for (int32_t y = lo; y < hi; ++y) {
                    const bool full = f.y0 <= float(y) + 0.125f && float(y) + 0.875f < f.y1;
                    if (full && r0 == hi) r0 = y;
                    if (full) r1 = y + 1;
                }
            }
            if (c0 >= c1 || r0 >= r1) continue;
            if (m_last == 0) {
                // Padded so that a scan may read a whole register past a row's end.
                t_top.assign(size_t(to - from) * size_t(m_width) + kScanPad, 0);
                m_top = t_top.data();
                m_row_last.assign(size_t(to - from), 0);
            }
            m_last = uint16_t(k + 1);
            for (int32_t y = r0; y < r1; ++y) {
                mark(m_top + size_t(y - from) * size_t(m_width) + size_t(c0), size_t(c1 - c0),
                    m_last);
                m_row_last[size_t(y - from)] = m_last;
            }
        }
    }

    // Whether fill k of the band sees every pixel (no later fill covers any).
    [[nodiscard]] bool sees_all(uint32_t k) const { return k + 1 >= m_last; }

    // Calls run(start, end) for each run of columns in [c0, c1) of canvas row y that fill k
    // sees.
    template <typename Run>
    void visible_runs(int32_t y, int64_t c0, int64_t c1, uint32_t k, Run&& run) const
    {
        const uint16_t mine = uint16_t(k + 1);
        if (m_last <= mine || m_row_last[size_t(y - m_from)] <= mine) {
            if (c0 < c1) run(c0, c1);
            return;
        }
        const uint16_t* top = m_top + size_t(y - m_from) * size_t(m_width);
        int64_t x = c0;
        while (x < c1) {
            const int64_t start = scan(top, x, c1, mine, false);
            if (start >= c1) return;
            x = scan(top, start, c1, mine, true);
            run(start, x);
        }
    }

    // Whether fill k sees pixel (c, y).
    [[nodiscard]] bool sees(int32_t y, int64_t c, uint32_t k) const
    {
        return m_last <= k + 1 || m_top[size_t(y - m_from) * size_t(m_width) + size_t(c)] <= k + 1;
    }

private:
    void mark(uint16_t* p, size_t n, uint16_t value) const
    {
        if (m_avx2 && n >= 16)
            mark_avx2(p, n, value);
        else
            std::fill_n(p, n, value);
    }
    // n ≥ 16: whole registers, the last one ending at p + n.
    __attribute__((target("avx2"))) static void mark_avx2(uint16_t* p, size_t n, uint16_t value)
    {
        const __m256i v = _mm256_set1_epi16(short(value));
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), v);
        if (i < n) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + n - 16), v);
    }

    // A scan may read this many columns past a row's end.
    static constexpr size_t kScanPad = 32;

    // The first column in [x, end) whose pixel is hidden from the fill (or, with `hidden`
    // false, seen by it), or end.
    int64_t scan(const uint16_t* top, int64_t x, int64_t end, uint16_t mine, bool hidden) const
    {
        if (m_avx512) return scan_avx512(top, x, end, mine, hidden);
        if (m_avx2) return scan_avx2(top, x, end, mine, hidden);
        while (x < end && (top[x] > mine) != hidden)
            ++x;
        return x;
    }
    __attribute__((target("avx512f,avx512bw"))) static int64_t scan_avx512(
        const uint16_t* top, int64_t x, int64_t end, uint16_t mine, bool hidden)
    {
        const __m512i k = _mm512_set1_epi16(short(mine));
        const uint32_t flip = hidden ? 0u : ~0u;
        for (; x < end; x += 32) {
            uint32_t wanted = flip
                ^ uint32_t(_mm512_cmpgt_epu16_mask(
                    _mm512_loadu_si512(reinterpret_cast<const void*>(top + x)), k));
            if (end - x < 32) wanted &= (1u << (end - x)) - 1;
            if (wanted) return x + std::countr_zero(wanted);
        }
        return end;
    }
    __attribute__((target("avx2"))) static int64_t scan_avx2(
        const uint16_t* top, int64_t x, int64_t end, uint16_t mine, bool hidden)
    {
        const __m256i k = _mm256_set1_epi16(short(mine));
        const __m256i zero = _mm256_setzero_si256();
        const uint32_t flip = hidden ? ~0u : 0u;
        for (; x < end; x += 16) {
            // Lanes above `mine` leave a non-zero difference; two mask bits a lane.
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x));
            uint32_t wanted = flip
                ^ uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_subs_epu16(v, k), zero)));
            if (end - x < 16) wanted &= (1u << (2 * (end - x))) - 1;
            if (wanted) return x + std::countr_zero(wanted) / 2;
        }
        return end;
    }

    int32_t m_width;
    int32_t m_from;
    bool m_avx2 { par_rows::avx2_enabled() };
    bool m_avx512 { m_avx2 && par_rows::avx512_enabled() };
    uint16_t* m_top { nullptr };
    uint16_t m_last { 0 }; // 1 + the last covering fill, 0 when none
    std::vector<uint16_t>& m_row_last = t_row_last(); // the same for each row of the band

    static std::vector<uint16_t>& t_row_last()
    {
        thread_local std::vector<uint16_t> rows;
        return rows;
    }
};

// An anti-aliased fill's rows onto the canvas, leaving the pixels a later fill covers.
struct SeenRows {
    row_sinks::CanvasRows canvas;
    const BandCover& cover;
    uint32_t k;
    int32_t y { 0 };
    uint32_t* row(int64_t at)
    {
        y = int32_t(at);
        return canvas.row(at);
    }
    void prefetch(int64_t, int64_t, int64_t) { }
    void pixel(uint32_t* dst, int64_t c, uint32_t a)
    {
        if (cover.sees(y, c, k)) canvas.pixel(dst, c, a);
    }
    void span(uint32_t* dst, int64_t c, int64_t n, uint32_t a)
    {
        cover.visible_runs(
            y, c, c + n, k, [&](int64_t s, int64_t e) { canvas.span(dst, s, e - s, a); });
    }
};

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
    if (cover.sees_all(k)) {
        draw_queued_rows(canvas, f, from, to);
        return;
    }
    if (!f.stored) {
        SeenRows sink { { canvas, f.color }, cover, k };
        axis_rect_rows(f.x0, f.x1, f.y0, f.y1, std::max(f.row_from, from),
            int32_t(std::min<int64_t>(f.row_to, int64_t(to) - 1)), f.color >> 24,
            canvas.draw_bounds(), sink);
        return;
    }
    if (f.col_to <= f.col_from) return;
    for (int32_t row = std::max(f.row_from, from); row < std::min(f.row_to, to); ++row) {
        uint32_t* out = canvas.row(uint32_t(row));
        cover.visible_runs(row, f.col_from, f.col_to, k,
            [&](int64_t s, int64_t e) { par_rows::store_words(out + s, size_t(e - s), f.color); });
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
    uint64_t work = 0;
    for (const QueuedFill& f : fills) {
        const auto [first, last] = queued_rows(f, height);
        if (first >= last) continue;
        for (size_t b = size_t(first / kQueueBandRows); b <= size_t((last - 1) / kQueueBandRows);
             ++b)
            ++start[b + 1];
        const double columns = f.stored || f.shape != kNoShape
            ? double(f.col_to - f.col_from)
            : std::clamp(double(f.x1) - double(f.x0) + 2, 0.0, double(width));
        work += uint64_t(double(last - first) * std::max(columns, 0.0));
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
    blit_pool::run_each(threads, bands, draw_band);
}

} // namespace rect_aa

} // namespace zrv
