#include "engine/renderer/components/canvas/area_fill.h"

#include "engine/base/assert.h"
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"
#include "engine/compositor/blit_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <optional>
#include <vector>

namespace zrv::components::canvas::area_fill {

namespace {

// Cells are grouped in blocks; a row remembers which blocks its edges touched, so resolving it
// visits those and treats everything between as one run.
constexpr int64_t kBlock = 4;
constexpr int64_t kMaxCells = int64_t(1) << 22;
// Alphas gathered before they go to the row kernel in one call.
constexpr int64_t kRunMax = 1024;
// Stretches between touched blocks up to this long are sent with the run around them.
constexpr int64_t kJoin = 32;

// The signed area each edge adds to a cell, stored as the change it makes to the row's running
// sum, so one pass along the row gives every cell's coverage. Cells and touched bits are all
// zero between fills: resolving a row clears what it reads, and only touched blocks are read.
struct Accumulator {
    std::vector<float> cells;
    std::vector<uint64_t> touched;
    int64_t w { 0 };
    int64_t h { 0 };
    size_t stride { 0 };
    size_t words { 0 };

    void start(int64_t width, int64_t height)
    {
        w = width;
        h = height;
        // Two spare cells past the row take what an edge at the right border hands on.
        stride = size_t((w + 2 + kBlock - 1) / kBlock * kBlock);
        words = (stride / size_t(kBlock) + 63) / 64;
        if (cells.size() < stride * size_t(h)) cells.resize(stride * size_t(h), 0.0f);
        if (touched.size() < words * size_t(h)) touched.resize(words * size_t(h), 0);
    }

    // An edge piece whose x stays within [0, w] (box coordinates).
    [[gnu::always_inline]] inline void line(float ax, float ay, float bx, float by);
    // A vertical edge on the box's left border: everything right of it is swept.
    [[gnu::always_inline]] inline void wall(float ay, float by);
    // Any edge: the parts left of the box become wall, the parts right of it are not seen.
    [[gnu::always_inline]] inline void edge(Point a, Point b);
    // Box rows [row, end) of a line piece, its walk at `x` on `row`, into the cells of rows
    // counted from row0.
    [[gnu::always_inline]] inline void walk(
        const Queue::Edge& e, int64_t row, int64_t end, float x, int64_t row0);
    // Box rows [from, to) of a wall piece, into the cells of rows counted from row0.
    [[gnu::always_inline]] inline void wall_rows(
        const Queue::Edge& e, int64_t from, int64_t to, int64_t row0);
};

// A line piece set up for its walk down the box's `rows` rows; false when it crosses none.
[[gnu::always_inline]] inline bool setup_line(
    float ax, float ay, float bx, float by, int64_t rows, Queue::Edge& e)
{
    if (ay == by) return false;
    float dir = 1;
    if (ay > by) {
        std::swap(ax, bx), std::swap(ay, by);
        dir = -1;
    }
    const float dxdy = (bx - ax) / (by - ay);
    float x = ax;
    float top = ay;
    if (top < 0) {
        x -= top * dxdy;
        top = 0;
    }
    const float bottom = std::min(by, float(rows));
    if (!(top < bottom)) return false;
    e.dxdy = dxdy;
    e.top = top;
    e.bottom = bottom;
    e.dir = dir;
    e.x = x;
    // Rows [int(top), ceil(bottom)) within the box.
    e.first_row = int32_t(int64_t(top));
    e.end_row = int32_t(std::min<int64_t>(rows, int64_t(std::ceil(bottom))));
    e.wall = false;
    return true;
}

// A wall piece set up for the box's `rows` rows; false when it has no height.
inline bool setup_wall(float ay, float by, int64_t rows, Queue::Edge& e)
{
    if (ay == by) return false;
    e.dir = ay < by ? 1.0f : -1.0f;
    e.top = std::max(std::min(ay, by), 0.0f);
    e.bottom = std::min(std::max(ay, by), float(rows));
    e.first_row = int32_t(int64_t(e.top));
    // The walk stops at the first row not above the bottom; ceil(bottom) is no earlier.
    e.end_row = int32_t(std::clamp<int64_t>(int64_t(std::ceil(e.bottom)), 0, rows));
    e.x = 0;
    e.dxdy = 0;
    e.wall = true;
    return true;
}

void Accumulator::walk(const Queue::Edge& e, int64_t row, int64_t end, float x, int64_t row0)
{
    const float dxdy = e.dxdy, top = e.top, bottom = e.bottom, dir = e.dir;
    const float fw = float(w);
    // Held in locals: the touched bits are 64-bit stores the compiler would otherwise have to
    // assume change the sizes.
    float* const base = cells.data();
    uint64_t* const bits = touched.data();
    const size_t row_cells = stride, row_words = words;
    auto mark = [&](int64_t at, int64_t from, int64_t to) __attribute__((always_inline))
    {
        uint64_t* row_bits = bits + size_t(at) * row_words;
        const uint64_t first = uint64_t(from) / kBlock, last = uint64_t(to) / kBlock;
        if (first >> 6 == last >> 6) {
            // Blocks first...last of one word: (2 << span) − 1 ones, shifted into place.
            row_bits[first >> 6] |= ((uint64_t(2) << (last - first)) - 1) << (first & 63);
            return;
        }
        for (uint64_t b = first; b <= last; ++b)
            row_bits[b >> 6] |= uint64_t(1) << (b & 63);
    };
    float row_top = float(row);
    for (; row < end; ++row, row_top += 1) {
        const float dy = std::min(row_top + 1, bottom) - std::max(row_top, top);
        const float xnext = x + dxdy * dy;
        const float d = dy * dir;
        const float xa = std::clamp(std::min(x, xnext), 0.0f, fw);
        const float xb = std::clamp(std::max(x, xnext), 0.0f, fw);
        const int64_t at = row - row0;
        float* cell = base + size_t(at) * row_cells;
        const float xa_floor = std::floor(xa);
        const int64_t ia = int64_t(xa_floor);
        const int64_t ib = int64_t(std::ceil(xb));
        if (ib <= ia + 1) {
            // Within one column: the part right of the edge's mean x is covered.
            const float mid = 0.5f * (xa + xb) - xa_floor;
            cell[ia] += d - d * mid;
            cell[ia + 1] += d * mid;
            mark(at, ia, ia + 1);
        } else {
            // Across columns: a triangle in the first, a trapezoid in each full one, the
            // rest in the last.
            const float s = 1.0f / (xb - xa);
            const float fa = xa - xa_floor;
            const float a0 = 0.5f * s * (1 - fa) * (1 - fa);
            const float fb = xb - float(ib) + 1;
            const float am = 0.5f * s * fb * fb;
            cell[ia] += d * a0;
            if (ib == ia + 2) {
                cell[ia + 1] += d * (1 - a0 - am);
            } else {
                const float a1 = s * (1.5f - fa);
                cell[ia + 1] += d * (a1 - a0);
                for (int64_t k = ia + 2; k < ib - 1; ++k)
                    cell[k] += d * s;
                const float a2 = a1 + float(ib - ia - 3) * s;
                cell[ib - 1] += d * (1 - a2 - am);
            }
            cell[ib] += d * am;
            mark(at, ia, ib);
        }
        x = xnext;
    }
}

void Accumulator::line(float ax, float ay, float bx, float by)
{
    Queue::Edge e;
    if (setup_line(ax, ay, bx, by, h, e)) walk(e, e.first_row, e.end_row, e.x, 0);
}

void Accumulator::wall_rows(const Queue::Edge& e, int64_t from, int64_t to, int64_t row0)
{
    const float top = e.top, bottom = e.bottom, dir = e.dir;
    float* const base = cells.data();
    uint64_t* const bits = touched.data();
    const size_t row_cells = stride, row_words = words;
    for (int64_t row = from; row < to && float(row) < bottom; ++row) {
        const float dy = std::min(float(row + 1), bottom) - std::max(float(row), top);
        base[size_t(row - row0) * row_cells] += dy * dir;
        bits[size_t(row - row0) * row_words] |= 1;
    }
}

void Accumulator::wall(float ay, float by)
{
    Queue::Edge e;
    if (setup_wall(ay, by, h, e)) wall_rows(e, e.first_row, h, 0);
}

// Cuts an edge to a w × h box: `to.line` takes the parts within it, `to.wall` the parts left of
// it (as vertical edges on its left border); the parts right of it are not seen.
template <typename Target>
[[gnu::always_inline]] inline void cut_edge(Point a, Point b, int64_t w, int64_t h, Target& to)
{
    if (a.y == b.y) return;
    const float fw = float(w), fh = float(h);
    if (a.x >= 0 && b.x >= 0 && a.x <= fw && b.x <= fw && a.y >= 0 && b.y >= 0 && a.y <= fh
        && b.y <= fh) {
        to.line(a.x, a.y, b.x, b.y);
        return;
    }
    // Cut in double precision (any finite float difference is finite there) to the rows of the
    // box, then where the edge crosses x = 0 and x = w.
    const double ax = a.x, ay = a.y, dx = double(b.x) - ax, dy = double(b.y) - ay;
    const double t_top = (0 - ay) / dy, t_bottom = (double(h) - ay) / dy;
    const double t0 = std::max(0.0, std::min(t_top, t_bottom));
    const double t1 = std::min(1.0, std::max(t_top, t_bottom));
    if (!(t0 < t1)) return;
    double ts[4] = { t0, 0, 0, 0 };
    int n = 1;
    if (dx != 0)
        for (const double cut : { (0 - ax) / dx, (double(w) - ax) / dx })
            if (cut > t0 && cut < t1) ts[n++] = cut;
    if (n == 3 && ts[2] < ts[1]) std::swap(ts[1], ts[2]);
    ts[n++] = t1;
    for (int i = 0; i + 1 < n; ++i) {
        const double p = ax + dx * ts[i], q = ax + dx * ts[i + 1];
        const float py = float(ay + dy * ts[i]), qy = float(ay + dy * ts[i + 1]);
        const double mid = 0.5 * (p + q);
        if (mid <= 0)
            to.wall(py, qy);
        else if (mid < double(w))
            to.line(
                float(std::clamp(p, 0.0, double(w))), py, float(std::clamp(q, 0.0, double(w))), qy);
    }
}

void Accumulator::edge(Point a, Point b)
{
    cut_edge(a, b, w, h, *this);
}

thread_local Accumulator t_acc;

// A cell's alpha at `alpha` from the row's running sum, by the rule: round(alpha · coverage).
[[gnu::always_inline]] inline uint32_t alpha_of(float sum, Rule rule, float alpha)
{
    float v = std::abs(sum);
    if (rule == Rule::NonZero) {
        v = std::min(v, 1.0f);
    } else {
        // Past 2^24 a float holds no fraction to fold; such windings (and NaN) are not drawn.
        if (!(v < 16777216.0f)) return 0;
        v -= 2.0f * float(int32_t(v * 0.5f));
        v = std::min(v, 2.0f - v);
    }
    // Rounded as the four-cell form rounds; v is within [0, 1] here unless it is NaN.
    const float x = alpha * v + 0.5f;
    return x > 0 ? uint32_t(int32_t(x)) : 0;
}

// Four cells at once: their running sums (carrying `sum` on), each cell's alpha as alpha_of
// gives it into out[0..3], the cells cleared.
[[gnu::always_inline]] inline void resolve_block(
    float* block, float& sum, Rule rule, __m128 alpha, uint8_t* out)
{
    __m128 v = _mm_loadu_ps(block);
    _mm_storeu_ps(block, _mm_setzero_ps());
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
    v = _mm_add_ps(v, _mm_set1_ps(sum));
    sum = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    // |sum|, then capped at 1 or folded into [0, 1] by twos.
    v = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    if (rule == Rule::NonZero) {
        v = _mm_min_ps(v, _mm_set1_ps(1.0f));
    } else {
        const __m128 twos = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(0.5f))));
        v = _mm_sub_ps(v, _mm_add_ps(twos, twos));
        v = _mm_min_ps(v, _mm_sub_ps(_mm_set1_ps(2.0f), v));
    }
    const __m128i a = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, alpha), _mm_set1_ps(0.5f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, a), a);
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &word, 4);
}

// Walks every row of the accumulator once: each touched block is summed into alphas (and
// cleared), each stretch between touched blocks goes out as one span of the sum it carries.
template <typename Sink>
[[gnu::always_inline]] inline void resolve_rows(
    Accumulator& acc, Rule rule, uint32_t alpha, Sink& sink, int64_t row_from, int64_t row_to)
{
    alignas(64) uint8_t run[kRunMax + kJoin];
    static_assert(kJoin >= 8);
    const int64_t w = acc.w;
    const size_t row_cells = acc.stride, row_words = acc.words;
    float* const cells = acc.cells.data();
    uint64_t* const touched = acc.touched.data();
    const float falpha = float(alpha);
    const __m128 valpha = _mm_set1_ps(falpha);
    for (int64_t row = row_from; row < row_to; ++row) {
        uint64_t* bits = touched + size_t(row) * row_words;
        float* cell = cells + size_t(row) * row_cells;
        auto* dst = sink.row(row);
        float sum = 0;
        int64_t done = 0; // columns before this are out
        int64_t run_at = 0, run_len = 0;
        auto flush = [&] {
            if (run_len) {
                // Zeros up to the next multiple of eight, which a sink may blend as well.
                std::memset(run + run_len, 0, 8);
                sink.alphas(dst, run_at, run, run_len);
            }
            run_len = 0;
        };
        auto gap = [&](int64_t to) {
            if (to <= done) return;
            const uint32_t a = alpha_of(sum, rule, falpha);
            if (a) sink.span(dst, done, to - done, a);
        };
        for (size_t wi = 0; wi < row_words; ++wi) {
            uint64_t word = bits[wi];
            if (!word) continue;
            bits[wi] = 0;
            while (word) {
                const int64_t c0 = (int64_t(wi) * 64 + std::countr_zero(word)) * kBlock;
                word &= word - 1;
                float* block = cell + c0;
                if (c0 >= w) {
                    std::memset(block, 0, sizeof(float) * kBlock);
                    continue;
                }
                if (run_len + (c0 - done) + kBlock > kRunMax) {
                    flush();
                    gap(c0);
                    run_at = c0;
                } else if (c0 > done) {
                    // A short stretch joins the run (one longer call to the row kernel beats
                    // two short ones and a span); a long one goes out as a span.
                    if (run_len && c0 - done <= kJoin) {
                        // kJoin bytes stored whatever the stretch's length; the buffer has room.
                        const __m128i a = _mm_set1_epi8(char(alpha_of(sum, rule, falpha)));
                        static_assert(kJoin == 32);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(run + run_len), a);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(run + run_len + 16), a);
                        run_len += c0 - done;
                    } else {
                        flush();
                        gap(c0);
                        run_at = c0;
                    }
                }
                resolve_block(block, sum, rule, valpha, run + run_len);
                const int64_t n = std::min(kBlock, w - c0);
                run_len += n;
                done = c0 + n;
            }
        }
        flush();
        gap(w);
    }
}

// Baseline and AVX2 copies, as add_edges.
template <typename Sink>
void resolve_baseline(
    Accumulator& acc, Rule rule, uint32_t alpha, Sink& sink, int64_t row_from, int64_t row_to)
{
    resolve_rows(acc, rule, alpha, sink, row_from, row_to);
}

template <typename Sink>
[[gnu::target("avx2,bmi")]] void resolve_avx2(
    Accumulator& acc, Rule rule, uint32_t alpha, Sink& sink, int64_t row_from, int64_t row_to)
{
    resolve_rows(acc, rule, alpha, sink, row_from, row_to);
}

// Rows resolved as one piece of work when a fill is shared between threads.
constexpr int64_t kResolveBandRows = 16;

// Resolves the accumulator's rows through `sink`. A box of kParallelMinWork cells or more is
// resolved in bands of rows on the blit threads, each with its own copy of the sink: a row's
// pixels depend on that row's cells alone, so every pixel gets the same blend whichever thread
// draws it. Smaller boxes stay on the caller (waking the pool costs more than they take).
template <typename Sink> void resolve(Accumulator& acc, Rule rule, uint32_t alpha, const Sink& sink)
{
    static const bool s_bmi = __builtin_cpu_supports("bmi");
    const bool avx2 = par_rows::avx2_enabled() && s_bmi;
    auto rows = [&](Sink& own, int64_t from, int64_t to) {
        if (avx2)
            resolve_avx2(acc, rule, alpha, own, from, to);
        else
            resolve_baseline(acc, rule, alpha, own, from, to);
    };
    const int64_t h = acc.h;
    const size_t threads = compose::blit_thread_count();
    if (threads < 2 || h < 2 * kResolveBandRows
        || uint64_t(acc.w * h) < par_rows::kParallelMinWork) {
        Sink own = sink;
        rows(own, 0, h);
        return;
    }
    const int64_t bands = (h + kResolveBandRows - 1) / kResolveBandRows;
    std::atomic<int64_t> next { 0 };
    blit_pool::run(threads, [&] {
        Sink own = sink;
        for (;;) {
            const int64_t b = next.fetch_add(1, std::memory_order_relaxed);
            if (b >= bands) return;
            rows(own, b * kResolveBandRows, std::min(h, (b + 1) * kResolveBandRows));
        }
    });
}

struct Box {
    int64_t x0, y0, x1, y1;
};

// The shape's box within [bx0, bx1) x [by0, by1): none when empty or not finite.
std::optional<Box> shape_box(
    std::span<const Polyline> polylines, int64_t bx0, int64_t by0, int64_t bx1, int64_t by1)
{
    double lo[2] = { INFINITY, INFINITY }, hi[2] = { -INFINITY, -INFINITY };
    for (const Polyline& line : polylines)
        for (const Point& p : line) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
            lo[0] = std::min(lo[0], double(p.x)), hi[0] = std::max(hi[0], double(p.x));
            lo[1] = std::min(lo[1], double(p.y)), hi[1] = std::max(hi[1], double(p.y));
        }
    if (!(lo[0] <= hi[0])) return Box { 0, 0, 0, 0 };
    // Both ends clamped on both sides: a shape wholly beyond the canvas (a point at 1e20) must
    // not convert an out-of-range double.
    auto clamped = [](double v) { return std::clamp(v, -1e9, 1e9); };
    const Box box { std::max<int64_t>(bx0, int64_t(std::floor(clamped(lo[0])))),
        std::max<int64_t>(by0, int64_t(std::floor(clamped(lo[1])))),
        std::min<int64_t>(bx1, int64_t(std::ceil(clamped(hi[0]))) + 1),
        std::min<int64_t>(by1, int64_t(std::ceil(clamped(hi[1]))) + 1) };
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return Box { 0, 0, 0, 0 };
    return box;
}

// Accumulates every edge of the polylines into the thread's cells over the box; false when the
// box is too large.
template <typename Target>
[[gnu::always_inline]] inline void add_edges(
    Target& acc, std::span<const Polyline> polylines, float fx, float fy)
{
    for (const Polyline& line : polylines) {
        const size_t n = line.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            const Point a = line[i == 0 ? n - 1 : i - 1], b = line[i];
            acc.edge({ a.x - fx, a.y - fy }, { b.x - fx, b.y - fy });
        }
    }
}

// The same code twice: the AVX2 copy rounds with one instruction where the baseline one needs
// several. No fused multiply-adds, so both give the same bits.
void add_edges_baseline(Accumulator& acc, std::span<const Polyline> polylines, float fx, float fy)
{
    add_edges(acc, polylines, fx, fy);
}

[[gnu::target("avx2")]] void add_edges_avx2(
    Accumulator& acc, std::span<const Polyline> polylines, float fx, float fy)
{
    add_edges(acc, polylines, fx, fy);
}

bool accumulate(std::span<const Polyline> polylines, const Box& box)
{
    const int64_t w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (w * h > kMaxCells) return false;
    Accumulator& acc = t_acc;
    acc.start(w, h);
    if (par_rows::avx2_enabled())
        add_edges_avx2(acc, polylines, float(box.x0), float(box.y0));
    else
        add_edges_baseline(acc, polylines, float(box.x0), float(box.y0));
    return true;
}

// Rows ahead whose pixels an edge's run asks for.
constexpr int64_t kAhead = 1;

struct CanvasSink {
    Canvas& canvas;
    int64_t x0;
    int64_t y0;
    uint32_t color;
    // Words from a row to the one kAhead below it, 0 when that is past the canvas.
    size_t ahead { 0 };
    // Where the last span started, for the next row's (see par_rows::fill_line_layered).
    par_rows::RowStart row_start;
    uint32_t* row(int64_t r)
    {
        ahead = y0 + r + kAhead < int64_t(canvas.height()) ? size_t(kAhead) * canvas.width() : 0;
        return canvas.row(uint32_t(y0 + r)) + x0;
    }
    void alphas(uint32_t* dst, int64_t c, const uint8_t* a, int64_t n)
    {
        // The edges cross the next rows close to where they cross this one: their pixels are
        // asked for ahead, which hides most of the wait for them.
        if (ahead)
            for (int64_t k = 0; k < n + 15; k += 16)
                __builtin_prefetch(dst + c + ahead + k, 1);
        // Whole blocks of eight where the row has room: the alphas past the run are 0, which
        // keeps those pixels (of this row, drawn by this thread alone), and the row kernel's
        // lane-masked tail, slow on some processors, is not needed.
        const int64_t whole = (n + 7) & ~int64_t(7);
        if (x0 + c + whole <= int64_t(canvas.width())) n = whole;
        par_rows::alpha_line(dst + c, a, size_t(n), color);
    }
    void span(uint32_t* dst, int64_t c, int64_t n, uint32_t a)
    {
        // A shape's inside mostly lies over the insides of others drawn before it, whose
        // pixels repeat for long stretches.
        par_rows::fill_line_layered(
            { dst + c, size_t(n) }, (color & 0x00FFFFFFu) | a << 24, row_start);
    }
};

struct MaskSink {
    const MaskRect& mask;
    int64_t x0;
    int64_t y0;
    uint8_t* row(int64_t r)
    {
        return mask.data + size_t(y0 + r - mask.y) * mask.width + size_t(x0 - mask.x);
    }
    void alphas(uint8_t* dst, int64_t c, const uint8_t* a, int64_t n)
    {
        std::memcpy(dst + c, a, size_t(n));
    }
    void span(uint8_t* dst, int64_t c, int64_t n, uint32_t a)
    {
        std::memset(dst + c, int(a), size_t(n));
    }
};

// A row's non-zero columns [first, end) and its first run of 255s [full, full_end); -1 where
// there are none.
struct RowExtent {
    int64_t first { -1 };
    int64_t end { -1 };
    int64_t full { -1 };
    int64_t full_end { -1 };
};

// Index of the first byte of a[from, n) that is not v, or n.
int64_t first_byte_not(const uint8_t* a, int64_t from, int64_t n, uint8_t v)
{
    const uint64_t same = uint64_t(v) * 0x0101010101010101ull;
    for (uint64_t eight; from + 8 <= n; from += 8) {
        std::memcpy(&eight, a + from, 8);
        if (eight != same) return from + std::countr_zero(eight ^ same) / 8;
    }
    while (from < n && a[from] == v)
        ++from;
    return from;
}

// One past the last non-zero byte of a[0, n), or 0.
int64_t end_of_inked(const uint8_t* a, int64_t n)
{
    for (uint64_t eight; n >= 8; n -= 8) {
        std::memcpy(&eight, a + n - 8, 8);
        if (eight) return n - std::countl_zero(eight) / 8;
    }
    while (n > 0 && a[n - 1] == 0)
        --n;
    return n;
}

// MaskSink noting each row's extent as its pieces go out. A row's pieces come in column order
// and the bytes between them stay 0, which ends a run of 255s.
struct ScanSink {
    MaskSink mask;
    RowExtent* rows;
    int64_t w; // the shape's box
    int64_t h;
    RowExtent* at { nullptr };
    int64_t pos { 0 }; // where the row's last piece ended
    bool open { false }; // the first run of 255s reaches pos
    uint8_t* row(int64_t r)
    {
        at = rows + r;
        pos = 0;
        open = false;
        // A clip's rows lie a mask width apart, mostly where no clip wrote lately: the row
        // kAhead below is asked for now.
        if (r + kAhead < h) {
            const uint8_t* below = mask.row(r + kAhead);
            for (int64_t k = 0; k < w; k += 64)
                __builtin_prefetch(below + k, 1);
            __builtin_prefetch(below + w - 1, 1);
        }
        return mask.row(r);
    }
    void alphas(uint8_t* dst, int64_t c, const uint8_t* a, int64_t n)
    {
        mask.alphas(dst, c, a, n);
        if (c > pos) open = false;
        pos = c + n;
        const int64_t end = end_of_inked(a, n);
        if (end == 0) {
            open = false;
            return;
        }
        if (at->first < 0) at->first = c + first_byte_not(a, 0, n, 0);
        at->end = c + end;
        // Past the first run of 255s nothing more is looked for.
        if (at->full >= 0 && !open) return;
        int64_t from = 0;
        if (at->full < 0) {
            const void* hit = std::memchr(a, 0xFF, size_t(n));
            if (!hit) return;
            from = static_cast<const uint8_t*>(hit) - a;
            at->full = c + from;
        }
        const int64_t stop = first_byte_not(a, from, n, 255);
        at->full_end = c + stop;
        open = stop == n;
    }
    void span(uint8_t* dst, int64_t c, int64_t n, uint32_t a)
    {
        mask.span(dst, c, n, a);
        if (c > pos) open = false;
        pos = c + n;
        if (at->first < 0) at->first = c;
        at->end = c + n;
        if (a != 255) {
            open = false;
        } else if (at->full < 0) {
            at->full = c;
            at->full_end = c + n;
            open = true;
        } else if (open) {
            at->full_end = c + n;
        }
    }
};

} // namespace

namespace {

// Chords for a curve whose second differences reach `bend` (control-point units), scaled by
// the curve's degree: a uniform cut into n chords strays at most scale · bend / n² from it.
int chords_for(float bend, float scale, float tolerance)
{
    const float q = std::sqrt(scale * bend / tolerance);
    if (!(q >= 0)) return 2;
    return std::clamp(saturate_ceil<int>(q), 1, 100);
}

float control_length(float x, float y)
{
    return std::hypot(x, y);
}

} // namespace

std::vector<Polyline> flatten(const Path& path, float tolerance)
{
    std::vector<Polyline> out;
    Polyline line;
    Point current, start;
    for (const PathCommand& c : path.commands()) {
        switch (c.kind) {
        case PathCommand::Kind::MoveTo:
            if (!line.empty()) out.push_back(std::move(line));
            line.clear();
            current = start = { c.v[0], c.v[1] };
            line.push_back(current);
            break;
        case PathCommand::Kind::LineTo:
            current = { c.v[0], c.v[1] };
            line.push_back(current);
            break;
        case PathCommand::Kind::QuadTo: {
            const Point p0 = current, ctl { c.v[0], c.v[1] }, p { c.v[2], c.v[3] };
            const int n = chords_for(
                control_length(p0.x - 2 * ctl.x + p.x, p0.y - 2 * ctl.y + p.y), 0.25f, tolerance);
            for (int i = 1; i < n; ++i) {
                const float t = float(i) / float(n);
                const float u = 1 - t;
                line.push_back({ u * u * p0.x + 2 * t * u * ctl.x + t * t * p.x,
                    u * u * p0.y + 2 * t * u * ctl.y + t * t * p.y });
            }
            line.push_back(p);
            current = p;
            break;
        }
        case PathCommand::Kind::CubicTo: {
            const Point p0 = current, c1 { c.v[0], c.v[1] }, c2 { c.v[2], c.v[3] },
                        p { c.v[4], c.v[5] };
            const float bend
                = std::max(control_length(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                    control_length(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y));
            const int n = chords_for(bend, 0.75f, tolerance);
            for (int i = 1; i < n; ++i) {
                const float t = float(i) / float(n);
                const float u = 1 - t;
                const float w0 = u * u * u, w1 = 3 * t * u * u, w2 = 3 * t * t * u, w3 = t * t * t;
                line.push_back({ w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p.x,
                    w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p.y });
            }
            line.push_back(p);
            current = p;
            break;
        }
        case PathCommand::Kind::Close:
            if (current.x != start.x || current.y != start.y) line.push_back(start);
            current = start;
            break;
        }
    }
    if (!line.empty()) out.push_back(std::move(line));
    return out;
}

bool fill(Canvas& canvas, std::span<const Polyline> polylines, uint32_t color, Rule rule)
{
    const DrawBounds bounds = canvas.draw_bounds();
    const auto box = shape_box(polylines, std::max<int64_t>(bounds.x0, 0),
        std::max<int64_t>(bounds.y0, 0), std::min<int64_t>(bounds.x1, canvas.width()),
        std::min<int64_t>(bounds.y1, canvas.height()));
    if (!box) return false;
    if (box->x0 >= box->x1 || (color >> 24) == 0) return true;
    if (!accumulate(polylines, *box)) return false;
    CanvasSink sink { canvas, box->x0, box->y0, color };
    resolve(t_acc, rule, color >> 24, sink);
    return true;
}

bool fill_mask(std::span<const Polyline> polylines, const MaskRect& mask, const DrawBounds& bounds,
    uint32_t alpha, Rule rule)
{
    alpha = std::min(alpha, 255u);
    if (!mask.data) return true;
    const auto box = shape_box(polylines, std::max<int64_t>(bounds.x0, mask.x),
        std::max<int64_t>(bounds.y0, mask.y),
        std::min<int64_t>(bounds.x1, int64_t(mask.x) + mask.width),
        std::min<int64_t>(bounds.y1, int64_t(mask.y) + mask.height));
    if (!box) return false;
    if (box->x0 >= box->x1 || alpha == 0) return true;
    if (!accumulate(polylines, *box)) return false;
    MaskSink sink { mask, box->x0, box->y0 };
    resolve(t_acc, rule, alpha, sink);
    return true;
}

std::optional<clipdash::MaskScan> fill_clip_mask(
    std::span<const Polyline> polylines, const MaskRect& mask, const DrawBounds& bounds, Rule rule)
{
    clipdash::MaskScan out;
    if (!mask.data) return out;
    const auto box = shape_box(polylines, std::max<int64_t>(bounds.x0, mask.x),
        std::max<int64_t>(bounds.y0, mask.y),
        std::min<int64_t>(bounds.x1, int64_t(mask.x) + mask.width),
        std::min<int64_t>(bounds.y1, int64_t(mask.y) + mask.height));
    if (!box) return std::nullopt;
    if (box->x0 >= box->x1) return out;
    if (!accumulate(polylines, *box)) return std::nullopt;
    thread_local std::vector<RowExtent> t_rows;
    std::vector<RowExtent>& rows = t_rows;
    rows.assign(size_t(box->y1 - box->y0), RowExtent {});
    resolve(t_acc, rule, 255,
        ScanSink { MaskSink { mask, box->x0, box->y0 }, rows.data(), box->x1 - box->x0,
            box->y1 - box->y0 });
    // The rows' extents in mask columns, as scan_mask gives them.
    int64_t left = INT64_MAX, right = 0, top = -1, bottom = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].first < 0) continue;
        left = std::min(left, rows[i].first);
        right = std::max(right, rows[i].end);
        if (top < 0) top = int64_t(i);
        bottom = int64_t(i) + 1;
    }
    if (top < 0) return out;
    const int64_t dx = box->x0 - mask.x, dy = box->y0 - mask.y;
    const IRect found { uint32_t(left + dx), uint32_t(top + dy), uint32_t(right + dx),
        uint32_t(bottom + dy) };
    out.box = found;
    out.inside.reserve(size_t(bottom - top));
    for (int64_t i = top; i < bottom; ++i) {
        const RowExtent& r = rows[size_t(i)];
        out.inside.push_back(r.full < 0
                ? clipdash::Run { found.right, found.right }
                : clipdash::Run { uint32_t(r.full + dx), uint32_t(r.full_end + dx) });
    }
    return out;
}

namespace {

// Takes a queued shape's edge pieces as cut_edge hands them on, set up for their walks.
struct EdgeRecorder {
    std::vector<Queue::Edge>& edges;
    int64_t w;
    int64_t h;
    void edge(Point a, Point b) { cut_edge(a, b, w, h, *this); }
    void line(float ax, float ay, float bx, float by)
    {
        Queue::Edge e;
        if (setup_line(ax, ay, bx, by, h, e)) edges.push_back(e);
    }
    void wall(float ay, float by)
    {
        Queue::Edge e;
        if (setup_wall(ay, by, h, e) && e.first_row < e.end_row) edges.push_back(e);
    }
};

// The canvas band of canvas row y (y ≥ 0).
uint32_t band_of(int64_t y)
{
    return uint32_t(y / rect_aa::kQueueBandRows);
}

// Rows [from, to) of a queued shape with box (x0, y0, w × h), its edges' starts on those rows
// given: accumulated into the thread's cells of those rows alone, then resolved. Baseline and
// AVX2 copies, as add_edges and resolve_rows.
struct BandJob {
    Canvas& canvas;
    int64_t x0, y0, w, h;
    int64_t from, to; // box rows
    uint32_t color;
    Rule rule;
    const Queue::Edge* edges;
};

template <typename Starts>
[[gnu::always_inline]] inline void draw_band(const BandJob& job, const Starts& starts)
{
    Accumulator& acc = t_acc;
    acc.start(job.w, job.to - job.from);
    for (const auto& s : starts) {
        const Queue::Edge& e = job.edges[s.edge];
        const int64_t end = std::min<int64_t>(e.end_row, job.to);
        if (e.wall)
            acc.wall_rows(e, s.row, end, job.from);
        else
            acc.walk(e, s.row, end, s.x, job.from);
    }
    CanvasSink sink { job.canvas, job.x0, job.y0 + job.from, job.color };
    resolve_rows(acc, job.rule, job.color >> 24, sink, 0, job.to - job.from);
}

template <typename Starts> void draw_band_baseline(const BandJob& job, const Starts& starts)
{
    draw_band(job, starts);
}

template <typename Starts>
[[gnu::target("avx2,bmi")]] void draw_band_avx2(const BandJob& job, const Starts& starts)
{
    draw_band(job, starts);
}

} // namespace

Queue::Added Queue::add(
    const Canvas& canvas, std::span<const Polyline> polylines, uint32_t color, Rule rule)
{
    Added added;
    // The same box and the same declines as fill().
    const DrawBounds bounds = canvas.draw_bounds();
    const auto box = shape_box(polylines, std::max<int64_t>(bounds.x0, 0),
        std::max<int64_t>(bounds.y0, 0), std::min<int64_t>(bounds.x1, canvas.width()),
        std::min<int64_t>(bounds.y1, canvas.height()));
    if (!box) return added;
    if (box->x0 >= box->x1 || (color >> 24) == 0) {
        added.outcome = Outcome::Nothing;
        return added;
    }
    const int64_t w = box->x1 - box->x0, h = box->y1 - box->y0;
    if (w * h > kMaxCells) return added;
    size_t points = 0;
    for (const Polyline& line : polylines)
        points += line.size() >= 2 ? line.size() : 0;
    // Each point makes at most three pieces (inside, left of the box, inside again).
    if (points > kMaxEdges / 3) return added;

    // The edge pieces, as the whole-box walk would take them, in their order.
    const size_t first_edge = m_edges.size();
    EdgeRecorder recorder { m_edges, w, h };
    add_edges(recorder, polylines, float(box->x0), float(box->y0));

    // Each band's pieces in their order, each with where its walk stands on the band's first
    // row: counted per band, then placed while each line's walk is followed down to its last
    // band (one addition a row; the cells are left to the bands).
    Shape shape { int32_t(box->x0), int32_t(box->y0), int32_t(box->x1), int32_t(box->y1), color,
        rule, band_of(box->y0), m_band_starts.size() };
    const size_t bands = band_of(box->y1 - 1) - shape.first_band + 1;
    m_band_starts.resize(shape.band_starts + bands + 1, 0);
    size_t* counts = m_band_starts.data() + shape.band_starts;
    const int64_t y0 = box->y0;
    auto band = [&](int64_t row) { return band_of(y0 + row) - shape.first_band; };
    for (size_t i = first_edge; i < m_edges.size(); ++i) {
        const Edge& e = m_edges[i];
        if (e.first_row >= e.end_row) continue;
        for (size_t b = band(e.first_row); b <= band(e.end_row - 1); ++b)
            ++counts[b + 1];
    }
    counts[0] = m_starts.size();
    for (size_t b = 0; b < bands; ++b)
        counts[b + 1] += counts[b];
    if (counts[bands] - counts[0] > kMaxStarts) {
        // Edges crossing many bands each: drawn at once instead.
        m_edges.resize(first_edge);
        m_band_starts.resize(shape.band_starts);
        return added;
    }
    m_starts.resize(counts[bands]);
    thread_local std::vector<size_t> t_cursor;
    std::vector<size_t>& cursor = t_cursor;
    cursor.assign(counts, counts + bands);
    for (size_t i = first_edge; i < m_edges.size(); ++i) {
        const Edge& e = m_edges[i];
        if (e.first_row >= e.end_row) continue;
        const auto index = uint32_t(i - first_edge);
        size_t b = band(e.first_row);
        m_starts[cursor[b]++] = { index, e.first_row, e.x };
        if (e.wall) {
            for (++b; b <= band(e.end_row - 1); ++b) {
                const auto row
                    = int32_t(int64_t(b + shape.first_band) * rect_aa::kQueueBandRows - y0);
                m_starts[cursor[b]++] = { index, row, 0 };
            }
            continue;
        }
        // Where the walk stands on the later bands' first rows is left to prepare().
        for (++b; b <= band(e.end_row - 1); ++b) {
            const int64_t next = int64_t(b + shape.first_band) * rect_aa::kQueueBandRows - y0;
            m_starts[cursor[b]++] = { index, int32_t(next), 0 };
            m_steps += uint64_t(rect_aa::kQueueBandRows);
        }
    }
    shape.edge_count = uint32_t(m_edges.size() - first_edge);
    shape.bands = uint32_t(bands);
    // Edge indices above are counted from the shape's first edge.
    shape.first_edge = first_edge;
    m_shapes.push_back(shape);

    added.outcome = Outcome::Queued;
    rect_aa::QueuedFill& f = added.fill;
    f.shape = uint32_t(m_shapes.size() - 1);
    f.color = color;
    f.col_from = shape.x0;
    f.col_to = shape.x1;
    f.row_from = shape.y0;
    f.row_to = shape.y1;
    return added;
}

void Queue::prepare()
{
    if (m_steps == 0) return;
    // Each line's walk followed down its shape's bands, x stepping by the same operations in
    // the same order as walk() steps it, so each band starts where the walk down the whole box
    // stands on that row. One addition a row, along a chain: worth spreading the shapes over
    // the blit threads when there are many rows.
    auto follow = [this](const Shape& shape) {
        thread_local std::vector<std::pair<int64_t, float>> t_at;
        std::vector<std::pair<int64_t, float>>& at = t_at;
        const Edge* edges = m_edges.data() + shape.first_edge;
        at.resize(shape.edge_count);
        for (uint32_t i = 0; i < shape.edge_count; ++i)
            at[i] = { edges[i].first_row, edges[i].x };
        const size_t* band_starts = m_band_starts.data() + shape.band_starts;
        for (uint32_t b = 1; b < shape.bands; ++b)
            for (size_t k = band_starts[b]; k < band_starts[b + 1]; ++k) {
                Start& start = m_starts[k];
                const Edge& e = edges[start.edge];
                if (e.wall || start.row == e.first_row) continue;
                auto& [row, x] = at[start.edge];
                float row_top = float(row);
                for (; row < start.row; ++row, row_top += 1) {
                    const float dy = std::min(row_top + 1, e.bottom) - std::max(row_top, e.top);
                    x = x + e.dxdy * dy;
                }
                start.x = x;
            }
    };
    const size_t threads = compose::blit_thread_count();
    if (threads < 2 || m_shapes.size() < 2 || m_steps < kParallelSteps) {
        for (const Shape& shape : m_shapes)
            follow(shape);
    } else {
        std::atomic<size_t> next { 0 };
        blit_pool::run(threads, [&] {
            for (;;) {
                const size_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= m_shapes.size()) return;
                follow(m_shapes[i]);
            }
        });
    }
    m_steps = 0;
}

void Queue::draw_rows(Canvas& canvas, uint32_t index, int32_t from, int32_t to) const
{
    ZRV_ASSERT(m_steps == 0);
    const Shape& s = m_shapes[index];
    ZRV_ASSERT(from % rect_aa::kQueueBandRows == 0 && to - from <= rect_aa::kQueueBandRows);
    const int64_t lo = std::max(from, s.y0), hi = std::min(to, s.y1);
    if (lo >= hi) return;
    const size_t b = band_of(from) - s.first_band;
    const size_t first = m_band_starts[s.band_starts + b];
    const size_t last = m_band_starts[s.band_starts + b + 1];
    const BandJob job { canvas, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0, lo - s.y0, hi - s.y0, s.color,
        s.rule, m_edges.data() + s.first_edge };
    const std::span<const Start> starts(m_starts.data() + first, last - first);
    static const bool s_bmi = __builtin_cpu_supports("bmi");
    if (par_rows::avx2_enabled() && s_bmi)
        draw_band_avx2(job, starts);
    else
        draw_band_baseline(job, starts);
}

size_t Queue::bytes() const
{
    return m_shapes.size() * sizeof(Shape) + m_edges.size() * sizeof(Edge)
        + m_starts.size() * sizeof(Start) + m_band_starts.size() * sizeof(size_t);
}

void Queue::clear()
{
    // A long queue's room is let go rather than kept by the context.
    constexpr size_t kKeptBytes = size_t(4) << 20;
    const size_t room = m_shapes.capacity() * sizeof(Shape) + m_edges.capacity() * sizeof(Edge)
        + m_starts.capacity() * sizeof(Start) + m_band_starts.capacity() * sizeof(size_t);
    if (room > kKeptBytes) {
        *this = Queue();
        return;
    }
    m_shapes.clear();
    m_edges.clear();
    m_starts.clear();
    m_band_starts.clear();
    m_steps = 0;
}

} // namespace zrv::components::canvas::area_fill
