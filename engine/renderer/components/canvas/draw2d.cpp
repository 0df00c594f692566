#include "engine/renderer/components/canvas/state.h"

#include "engine/base/assert.h"
#include "engine/base/numeric.h"
#include "engine/canvas/blend.h"
#include "engine/canvas/box_blur.h"
#include "engine/canvas/codec/jpeg_encode.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/canvas/fill_rule.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"
#include "engine/canvas/rect_aa.h"
#include "engine/compositor/blit_pool.h"
#include "engine/renderer/components/canvas/area_fill.h"
#include "engine/renderer/components/canvas/clipdash.h"
#include "engine/renderer/components/canvas/fx_composite.h"
#include "engine/renderer/components/canvas/fx_mask.h"
#include "engine/renderer/components/canvas/fx_shadow.h"
#include "engine/renderer/components/canvas/gradient.h"
#include "engine/renderer/components/canvas/profile.h"
#include "engine/renderer/components/canvas/row_spans.h"
#include "engine/renderer/components/canvas/text_font.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <numbers>

namespace zrv::components::canvas {

namespace {

// Clip masks are canvas-sized and a new one is made for every clip: released masks are kept
// (a few, to a byte budget) and handed out again with only the box their clip wrote cleared,
// instead of zeroing a whole canvas's worth of bytes each time. Masks may be released on any
// thread and at exit, so the pool is never destroyed.
class MaskPool {
public:
    static MaskPool& get()
    {
        static auto* pool = new MaskPool;
        return *pool;
    }
    // A zeroed mask of `bytes` bytes, `w` wide, that gives itself back when released,
    // promising that nothing outside `box` is written.
    std::shared_ptr<std::vector<uint8_t>> take(size_t bytes, uint32_t w, const IRect& box)
    {
        std::unique_ptr<std::vector<uint8_t>> mask;
        IRect dirty;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_free.begin(); it != m_free.end(); ++it) {
                if (it->mask->size() != bytes || it->width != w) continue;
                mask = std::move(it->mask);
                dirty = it->dirty;
                m_kept -= bytes;
                m_free.erase(it);
                break;
            }
        }
        if (mask) {
            for (uint32_t y = dirty.top; y < dirty.bottom && dirty.left < dirty.right; ++y)
                std::memset(mask->data() + size_t(y) * w + dirty.left, 0, dirty.right - dirty.left);
        } else {
            mask = std::make_unique<std::vector<uint8_t>>(bytes, 0);
        }
        return { mask.release(), [w, box](std::vector<uint8_t>* m) {
                    MaskPool::get().give_back(std::unique_ptr<std::vector<uint8_t>>(m), w, box);
                } };
    }

private:
    static constexpr size_t kMaxKept = 4;
    static constexpr size_t kMaxKeptBytes = size_t(32) << 20;
    struct Free {
        std::unique_ptr<std::vector<uint8_t>> mask;
        uint32_t width { 0 };
        IRect dirty;
    };
    void give_back(std::unique_ptr<std::vector<uint8_t>> mask, uint32_t w, const IRect& dirty)
    {
        std::lock_guard lock(m_mutex);
        if (m_free.size() >= kMaxKept || m_kept + mask->size() > kMaxKeptBytes) return;
        m_kept += mask->size();
        m_free.push_back({ std::move(mask), w, dirty });
    }
    std::mutex m_mutex;
    std::vector<Free> m_free;
    size_t m_kept { 0 };
};

// A stroke that would cut more dash pieces than this is stroked solid.
constexpr size_t kMaxDashPieces = size_t(1) << 20;
bool shadow_active(const ContextState& s)
{
    return s.shadow_color.a != 0
        && (s.shadow_blur > 0 || s.shadow_offset_x != 0 || s.shadow_offset_y != 0);
}

// Whether a shape stores its own colour over whatever lies beneath wherever it covers a pixel
// fully (an opaque plain colour, source-over at full global alpha, in the fast raster mode,
// whose integer source-over stores such a colour as it is).
bool stores_opaque(const ContextState& s, RasterMode mode, bool stroke)
{
    const Color own = stroke ? s.stroke_color : s.fill_color;
    return mode == RasterMode::Fast && s.composite == Composite::SourceOver
        && !(stroke ? s.stroke_source : s.fill_source) && own.a == 255
        && uint32_t(std::clamp(s.global_alpha, 0.0f, 1.0f) * 255.0f + 0.5f) == 255;
}

// The device pixels a shape with these corners can touch, `pad` pixels wider; none when a
// corner is not finite.
std::optional<IRect> device_reach(std::initializer_list<Point> points, double pad)
{
    double lo[2] = { INFINITY, INFINITY }, hi[2] = { -INFINITY, -INFINITY };
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        lo[0] = std::min(lo[0], double(p.x)), hi[0] = std::max(hi[0], double(p.x));
        lo[1] = std::min(lo[1], double(p.y)), hi[1] = std::max(hi[1], double(p.y));
    }
    auto edge = [](double v) { return uint32_t(std::clamp(v, 0.0, 4294967295.0)); };
    return IRect { edge(std::floor(lo[0] - pad)), edge(std::floor(lo[1] - pad)),
        edge(std::ceil(hi[0] + pad) + 1), edge(std::ceil(hi[1] + pad) + 1) };
}

// clipdash::restore_pixel on four pixels at once, each channel (s · (255 − m) + d · m + 127)
// / 255 in 16-bit lanes: the sum stays below 65153, where (x + (x >> 8) + 1) >> 8 is x / 255
// (the formula alone gives restore_pixel's answers for m = 0, m = 255 and saved = drawn too).
__m128i restore_four(__m128i saved, __m128i drawn, uint32_t four)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i m = _mm_cvtsi32_si128(int(four));
    m = _mm_unpacklo_epi8(m, m);
    m = _mm_unpacklo_epi16(m, m);
    const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(127);
    const __m128i one = _mm_set1_epi16(1);
    auto mix = [&](__m128i s, __m128i d, __m128i a) {
        const __m128i x = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(s, _mm_sub_epi16(full, a)), _mm_mullo_epi16(d, a)), half);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), one), 8);
    };
    const __m128i lo = mix(
        _mm_unpacklo_epi8(saved, zero), _mm_unpacklo_epi8(drawn, zero), _mm_unpacklo_epi8(m, zero));
    const __m128i hi = mix(
        _mm_unpackhi_epi8(saved, zero), _mm_unpackhi_epi8(drawn, zero), _mm_unpackhi_epi8(m, zero));
    return _mm_packus_epi16(lo, hi);
}

// Keeps a drawing only inside the clip mask over a run of pixels, eight mask bytes at a time:
// all inside keeps the drawing, all outside puts the saved pixels back, others are mixed.
void restore_clipped_run(uint32_t* drawn, const uint32_t* saved, const uint8_t* mask, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, mask + i, 8);
        if (eight == ~uint64_t(0)) continue;
        if (eight == 0) {
            std::memcpy(drawn + i, saved + i, 8 * sizeof(uint32_t));
            continue;
        }
        for (size_t k = i; k < i + 8; k += 4) {
            __m128i* at = reinterpret_cast<__m128i*>(drawn + k);
            const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(saved + k));
            _mm_storeu_si128(
                at, restore_four(was, _mm_loadu_si128(at), uint32_t(eight >> (8 * (k - i)))));
        }
    }
    for (; i < count; ++i)
        drawn[i] = clipdash::restore_pixel(saved[i], drawn[i], mask[i]);
}

// The part of the clip's box a draw reaching `reach` (anywhere when none) can touch; none when
// the clip covers nothing or nothing the draw reaches.
std::optional<IRect> reached_clip_box(
    const std::optional<IRect>& clip_box, const std::optional<IRect>& reach)
{
    if (!clip_box || clip_box->left >= clip_box->right || clip_box->top >= clip_box->bottom)
        return std::nullopt;
    IRect box = *clip_box;
    if (reach) {
        box.left = std::max(box.left, reach->left);
        box.top = std::max(box.top, reach->top);
        box.right = std::min(box.right, reach->right);
        box.bottom = std::min(box.bottom, reach->bottom);
        if (box.left >= box.right || box.top >= box.bottom) return std::nullopt;
    }
    return box;
}

// A plain source-over rectangle fill (device corners `corners`, straight colour word `color`)
// under the context's clip mask, in one pass over the pixels the rectangle covers: the bytes
// Canvas2DContext::clipped gives around Canvas::fill_quad_aa (the raster clip cut to the clip's
// box and the draw's reach, the rectangle filler's alphas, then the put-back by the mask), but
// nothing is copied out and put back, and no pixel the mask leaves out is drawn. False, having
// changed nothing, where that draw would not take the axis-aligned rectangle filler or the
// mask does not match the backing: the caller goes through clipped() instead.
bool fill_rect_through_mask(Backing& backing, const ContextState& s, const Point (&corners)[4],
    uint32_t color, const std::optional<IRect>& reach)
{
    const std::shared_ptr<const std::vector<uint8_t>> mask = s.clip_mask;
    std::lock_guard lock(backing.mutex);
    Canvas& canvas = backing.pixels;
    if (!mask || mask->size() != canvas.pixel_count()) return false;
    // The clip covers nothing, or nothing the draw reaches.
    const std::optional<IRect> reached = reached_clip_box(s.clip_box, reach);
    if (!reached) return true;
    IRect box = *reached;
    box.right = std::min(box.right, canvas.width());
    box.bottom = std::min(box.bottom, canvas.height());
    if (box.left >= box.right || box.top >= box.bottom) return true;
    // The raster clip clipped() would draw under, and the corners as fill_quad_aa moves them.
    canvas.save();
    canvas.clip_rect(box.to_rect());
    const DrawBounds bounds = canvas.draw_bounds();
    const Point t = canvas.translation();
    canvas.restore();
    Point p[4] = { corners[0], corners[1], corners[2], corners[3] };
    for (Point& q : p)
        q = { q.x + t.x, q.y + t.y };
    const std::optional<rect_aa::Edges> edges = rect_aa::axis_rect_pts(p);
    if (!edges) return false;
    if (bounds.x0 >= bounds.x1 || bounds.y0 >= bounds.y1) return true;
    thread_local fx_mask::RectRows t_rows;
    fx_mask::RectRows& rows = t_rows;
    const IRect region { uint32_t(bounds.x0), uint32_t(bounds.y0), uint32_t(bounds.x1),
        uint32_t(bounds.y1) };
    if (!fx_mask::rect_rows(*edges, color >> 24, region, rows)) return true;
    // Each distinct row's longest stretch of one alpha (the rectangle's interior) blends as
    // one colour; the few edge columns either side take their own alphas.
    struct Flat {
        uint32_t first { 0 };
        uint32_t end { 0 };
        uint8_t alpha { 0 };
    };
    Flat flats[5];
    bool present[5] = {};
    for (uint8_t k : rows.kind)
        present[k] = true;
    const uint32_t n = rows.box.right - rows.box.left;
    for (uint32_t k = 1; k < 5; ++k) {
        if (!present[k]) continue;
        const uint8_t* alpha
            = rows.bytes.data() + size_t(k) * rows.width + (rows.box.left - rows.left);
        Flat& f = flats[k];
        for (uint32_t i = 0; i < n;) {
            uint32_t j = i + 1;
            // Eight equal bytes a step.
            const uint64_t same = uint64_t(alpha[i]) * 0x0101010101010101ull;
            for (uint64_t eight; j + 8 <= n; j += 8) {
                std::memcpy(&eight, alpha + j, 8);
                if (eight != same) {
                    j += uint32_t(std::countr_zero(eight ^ same)) / 8;
                    break;
                }
            }
            while (j < n && alpha[j] == alpha[i])
                ++j;
            if (j - i > f.end - f.first) f = { i, j, alpha[i] };
            i = j;
        }
    }
    // Per row, where the clip's whole run (as clipped() finds it) meets the interior the
    // rectangle blends as one colour; every other column goes through the mask.
    const IRect whole = *s.clip_box;
    const std::vector<clipdash::Run>* inside = s.clip_inside.get();
    const bool runs = inside && inside->size() == size_t(whole.bottom - whole.top);
    // Everything the rows read, held in locals: the kernel call would otherwise make each row
    // load them again from the thread's scratch.
    const uint32_t lo = rows.box.left, hi = rows.box.right, top = rows.box.top;
    const uint8_t* kinds = rows.kind.data();
    const uint8_t* bytes = rows.bytes.data() + (lo - rows.left);
    const size_t row_bytes = rows.width;
    const uint32_t stride = canvas.width();
    uint32_t* pixels = canvas.pixels().data();
    const uint8_t* coverage = mask->data();
    constexpr uint32_t kAhead = 2;
    for (uint32_t y = top; y < rows.box.bottom; ++y) {
        const uint8_t kind = kinds[y - top];
        const Flat& f = flats[kind];
        uint32_t g0 = 0, g1 = 0;
        if (runs && y >= whole.top && y < whole.bottom && f.alpha != 0) {
            const clipdash::Run r = (*inside)[y - whole.top];
            g0 = std::clamp(std::max(r.first, lo + f.first), lo, hi) - lo;
            g1 = std::clamp(std::min(r.end, lo + f.end), lo, hi) - lo;
        }
        const size_t at = size_t(y) * stride + lo;
        // Rows lie a canvas width apart, out of reach of the processor's own prefetching, and a
        // clip's fills mostly land on pixels nothing drew lately: the row kAhead below is asked
        // for now, which hides most of the wait for it.
        if (y + kAhead < rows.box.bottom && hi > lo) {
            uint32_t* below = pixels + at + size_t(kAhead) * stride;
            for (uint32_t k = 0; k < hi - lo; k += 16)
                __builtin_prefetch(below + k, 1);
            __builtin_prefetch(below + (hi - lo - 1), 1);
            // The mask's row too: the pixels pass through the nearer caches in between.
            const uint8_t* mask_below = coverage + at + size_t(kAhead) * stride;
            for (uint32_t k = 0; k < hi - lo; k += 64)
                __builtin_prefetch(mask_below + k);
            __builtin_prefetch(mask_below + (hi - lo - 1));
        }
        par_rows::alpha_line_masked(
            pixels + at, bytes + kind * row_bytes, coverage + at, hi - lo, g0, g1, color);
    }
    return true;
}

bool near_integer(float v)
{
    return std::isfinite(v) && std::abs(v - std::round(v)) <= 0.0001f;
}

// Cuts flattened polylines into dash pieces, out[0, count) (reusing the room of the polylines
// already in `out`); none when the pattern would make too many.
std::optional<size_t> dash_polylines(std::vector<Polyline>& out, const std::vector<Polyline>& lines,
    std::span<const uint8_t> closed, const std::vector<float>& dash, float offset, float scale)
{
    double period = 0;
    for (float d : dash)
        period += double(d) * scale;
    if (!(period > 0)) return std::nullopt;
    // Every segment's length, read again while cutting.
    thread_local std::vector<double> t_lengths;
    std::vector<double>& lengths = t_lengths;
    lengths.clear();
    double total = 0;
    for (const Polyline& line : lines)
        for (size_t i = 1; i < line.size(); ++i) {
            lengths.push_back(std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y));
            total += lengths.back();
        }
    if (!std::isfinite(total) || total / period * double(dash.size()) > double(kMaxDashPieces))
        return std::nullopt;
    size_t count = 0;
    // The piece being cut is out[count], counted once it is done.
    auto piece = [&]() -> Polyline& {
        if (out.size() <= count) out.emplace_back();
        return out[count];
    };
    auto start_piece = [&] { piece().clear(); };
    size_t next_length = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
        const Polyline& line = lines[li];
        const size_t first_piece = count;
        bool on_at_start = false;
        // Each subpath starts at the offset's phase.
        double phase = std::fmod(double(offset) * scale, period);
        if (phase < 0) phase += period;
        size_t index = 0;
        while (phase >= double(dash[index]) * scale) {
            phase -= double(dash[index]) * scale;
            index = (index + 1) % dash.size();
        }
        double left = double(dash[index]) * scale - phase;
        bool on = index % 2 == 0;
        on_at_start = on;
        start_piece();
        if (on && !line.empty()) piece().push_back(line[0]);
        for (size_t i = 1; i < line.size(); ++i) {
            Point a = line[i - 1];
            const Point b = line[i];
            double seg = lengths[next_length++];
            while (seg > left) {
                const double f = left / seg;
                const Point cut { float(a.x + (b.x - a.x) * f), float(a.y + (b.y - a.y) * f) };
                // Ends the dash, or starts the next one (the piece is empty between dashes).
                piece().push_back(cut);
                if (on) {
                    ++count;
                    start_piece();
                }
                on = !on;
                seg -= left;
                a = cut;
                index = (index + 1) % dash.size();
                left = double(dash[index]) * scale;
            }
            left -= seg;
            if (on) piece().push_back(b);
        }
        Polyline& last = piece();
        // A closed subpath's dash running through its start is one piece, joined there.
        if (on && li < closed.size() && closed[li] && on_at_start && count > first_piece
            && last.size() >= 2) {
            Polyline& head = out[first_piece];
            last.insert(last.end(), head.begin() + 1, head.end());
            std::swap(head, last);
            continue;
        }
        if (on && last.size() >= 2) ++count;
    }
    return count;
}

// Whether each polyline Path::flatten gives for the path ends in a close: one entry per move
// (and one for drawing before the first move), as flatten starts its polylines.
std::vector<uint8_t> closed_subpaths(const Path& path)
{
    std::vector<uint8_t> closed;
    for (const PathCommand& c : path.commands()) {
        if (c.kind == PathCommand::Kind::MoveTo) {
            closed.push_back(0);
        } else if (c.kind == PathCommand::Kind::Close) {
            if (!closed.empty()) closed.back() = 1;
        } else {
            if (closed.empty()) closed.push_back(0);
            closed.back() = 0; // drawing on after a close leaves the subpath open
        }
    }
    return closed;
}

// The polylines moved by t.
std::vector<Polyline> shifted(const std::vector<Polyline>& lines, Point t)
{
    std::vector<Polyline> out = lines;
    if (t.x == 0 && t.y == 0) return out;
    for (Polyline& line : out)
        for (Point& p : line)
            p.x += t.x, p.y += t.y;
    return out;
}

// The time an effect's mask took, for the profiler's sink when one listens.
class FxMaskTimer {
public:
    void report() const
    {
        if (m_sink)
            m_sink(profile::Sub::FxMask,
                uint64_t(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start)
                        .count()));
    }

private:
    using Clock = std::chrono::steady_clock;
    profile::Sink m_sink = profile::sink();
    Clock::time_point m_start = m_sink ? Clock::now() : Clock::time_point {};
};

} // namespace

namespace image2d {

namespace {

// Straight-alpha source-over of one pixel in integers, as the pixel canvas blends.
inline void blend_over(uint32_t& dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (a == 0) return;
    if (a == 255) {
        dst = r | g << 8 | b << 16 | 0xFF000000u;
        return;
    }
    const uint32_t d = dst;
    const uint32_t dr = d & 0xFF, dg = (d >> 8) & 0xFF, db = (d >> 16) & 0xFF, da = d >> 24;
    if (da == 0) {
        dst = r | g << 8 | b << 16 | a << 24;
        return;
    }
    if (da == 255) {
        const uint32_t k = 255 - a;
        dst = (a * r + k * dr) / 255 | ((a * g + k * dg) / 255) << 8
            | ((a * b + k * db) / 255) << 16 | 0xFF000000u;
        return;
    }
    const uint32_t t = (255 - a) * da / 255, oa = a + t;
    if (oa == 0) {
        dst = 0;
        return;
    }
    dst = (a * r + t * dr) / oa | ((a * g + t * dg) / oa) << 8 | ((a * b + t * db) / oa) << 16
        | oa << 24;
}

inline uint32_t scaled_alpha(uint32_t a, float s)
{
    return s < 1 ? std::min<uint32_t>(saturate_round<uint32_t>(s * float(a)), 255) : a;
}

struct Box {
    int64_t x0, y0, x1, y1;
};

Box clip_bounds(const Canvas& canvas)
{
    const DrawBounds b = canvas.draw_bounds();
    return { std::clamp<int64_t>(b.x0, 0, canvas.width()),
        std::clamp<int64_t>(b.y0, 0, canvas.height()), std::clamp<int64_t>(b.x1, 0, canvas.width()),
        std::clamp<int64_t>(b.y1, 0, canvas.height()) };
}

bool within(float v)
{
    return std::isfinite(v) && std::abs(v - std::round(v)) < 1e-4f;
}

// Eight words as sixteen 16-bit lanes each side: the low and high four bytes of every
// 128-bit half widened (packus_epi16 of the two undoes it).
struct Wide {
    __m256i lo, hi;
};

__attribute__((target("avx2"), always_inline)) inline Wide widen(__m256i x)
{
    const __m256i zero = _mm256_setzero_si256();
    return { _mm256_unpacklo_epi8(x, zero), _mm256_unpackhi_epi8(x, zero) };
}

// Per-word weights w (0 … 256) as the 16-bit multipliers of lerp_wide, each repeated over its
// word's four channels in the layout widen gives.
__attribute__((target("avx2"), always_inline)) inline Wide weights(__m256i w)
{
    // w·128 rounds through mulhrs as w / 256 does; 256 becomes 32767, which still keeps every
    // difference of two bytes whole.
    const __m256i k = _mm256_min_epi32(_mm256_slli_epi32(w, 7), _mm256_set1_epi32(32767));
    const __m256i lo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1,
        0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i hi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8,
        9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    return { _mm256_shuffle_epi8(k, lo), _mm256_shuffle_epi8(k, hi) };
}

// x + ⌊((y − x)·w + 128) / 256⌋ per 16-bit lane, which is (x·(256 − w) + y·w + 128) / 256:
// mulhrs gives ⌊(d·128w + 2^14) / 2^15⌋.
__attribute__((target("avx2"), always_inline)) inline Wide lerp_wide(Wide x, Wide y, Wide w)
{
    return { _mm256_add_epi16(x.lo, _mm256_mulhrs_epi16(_mm256_sub_epi16(y.lo, x.lo), w.lo)),
        _mm256_add_epi16(x.hi, _mm256_mulhrs_epi16(_mm256_sub_epi16(y.hi, x.hi), w.hi)) };
}

__attribute__((target("avx2"), always_inline)) inline __m256i narrow(Wide x)
{
    return _mm256_packus_epi16(x.lo, x.hi);
}

// (x·(256 − w) + y·w + 128) / 256 per byte of eight words, the weights (0 … 256) one per word:
// the scalar lerp of sample_affine.
__attribute__((target("avx2"))) inline __m256i lerp8(__m256i x, __m256i y, __m256i w)
{
    return narrow(lerp_wide(widen(x), widen(y), weights(w)));
}

// lerp8 along two rows of n words, eight at a time: out[i] = lerp(a[i], b[i], w).
__attribute__((target("avx2"))) void lerp_rows(
    uint32_t* out, const uint32_t* a, const uint32_t* b, size_t n, uint32_t w)
{
    const __m256i wv = _mm256_set1_epi32(int(w));
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
            lerp8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), wv));
    if (i < n) {
        uint32_t ta[8] = {}, tb[8] = {}, to[8];
        std::memcpy(ta, a + i, (n - i) * 4);
        std::memcpy(tb, b + i, (n - i) * 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
            lerp8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ta)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tb)), wv));
        std::memcpy(out + i, to, (n - i) * 4);
    }
}

// Where eight pixels well inside an image draw read their samples: the bordered premultiplied
// copy (`pw` texels a row, its first texel at image column i_lo − 1 and row j_lo − 1) and,
// for upright smoothed rows, the row's vertically blended texels.
struct InnerSampler {
    const uint32_t* texels;
    const uint32_t* blended; // null unless upright and smoothed
    int32_t pw, i_lo, j_lo;
    bool smoothing;
    uint32_t whole; // global alpha in 1/256
};

// The premultiplied samples of pixels n0 … n0 + 7 of a row, each exactly as the per-pixel
// code works it out: 16.16 positions fx0 + dfx·n truncated from double, then nearest or
// bilinear reads of the bordered copy, then the global alpha. Positions must fit 32 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i sample_inner8(
    const InnerSampler& in, double n0, double fx0, double dfx, double fy0, double dfy)
{
    const __m256d k_lo = _mm256_setr_pd(0, 1, 2, 3), k_hi = _mm256_setr_pd(4, 5, 6, 7);
    const __m256d n_lo = _mm256_add_pd(_mm256_set1_pd(n0), k_lo);
    const __m256d n_hi = _mm256_add_pd(_mm256_set1_pd(n0), k_hi);
    auto positions = [&](double f0, double df) __attribute__((always_inline, target("avx2")))
    {
        const __m256d a
            = _mm256_add_pd(_mm256_set1_pd(f0), _mm256_mul_pd(_mm256_set1_pd(df), n_lo));
        const __m256d b
            = _mm256_add_pd(_mm256_set1_pd(f0), _mm256_mul_pd(_mm256_set1_pd(df), n_hi));
        return _mm256_set_m128i(_mm256_cvttpd_epi32(b), _mm256_cvttpd_epi32(a));
    };
    const __m256i fx = positions(fx0, dfx);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i wx = _mm256_and_si256(_mm256_srai_epi32(fx, 8), byte);
    const __m256i col = _mm256_sub_epi32(_mm256_srai_epi32(fx, 16), _mm256_set1_epi32(in.i_lo - 1));
    __m256i value;
    if (in.blended) {
        const auto* b = reinterpret_cast<const int*>(in.blended);
        // Positions only move one way along a row, so the first and last lanes bound the
        // columns. When a column and its neighbour fit eight words from the lowest (a draw at
        // its size or larger), two permutes of those words read them instead of gathers.
        const int first = _mm256_cvtsi256_si32(col), last = _mm256_extract_epi32(col, 7);
        const int lo = std::min(first, last), hi = std::max(first, last);
        if (hi - lo < 7 && lo >= 0 && lo + 8 <= in.pw) {
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + lo));
            const __m256i at = _mm256_sub_epi32(col, _mm256_set1_epi32(lo));
            value = lerp8(_mm256_permutevar8x32_epi32(words, at),
                _mm256_permutevar8x32_epi32(words, _mm256_add_epi32(at, one)), wx);
        } else {
            value = lerp8(_mm256_i32gather_epi32(b, col, 4),
                _mm256_i32gather_epi32(b, _mm256_add_epi32(col, one), 4), wx);
        }
    } else {
        const __m256i fy = positions(fy0, dfy);
        const __m256i rowi
            = _mm256_sub_epi32(_mm256_srai_epi32(fy, 16), _mm256_set1_epi32(in.j_lo - 1));
        const __m256i index
            = _mm256_add_epi32(_mm256_mullo_epi32(rowi, _mm256_set1_epi32(in.pw)), col);
        const auto* t = reinterpret_cast<const int*>(in.texels);
        if (in.smoothing) {
            // Each pixel's two texels of a row are adjacent: one 64-bit read a row and pixel,
            // split into left and right texels. The split leaves the pixels in the order
            // 0, 1, 4, 5, 2, 3, 6, 7, which the weights follow and the result undoes.
            alignas(32) int32_t at[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
            auto pair = [&](int32_t i) __attribute__((always_inline))
            {
                long long q;
                std::memcpy(&q, t + i, 8);
                return q;
            };
            const int32_t pw = in.pw;
            const __m256i up_lo
                = _mm256_setr_epi64x(pair(at[0]), pair(at[1]), pair(at[2]), pair(at[3]));
            const __m256i up_hi
                = _mm256_setr_epi64x(pair(at[4]), pair(at[5]), pair(at[6]), pair(at[7]));
            const __m256i dn_lo = _mm256_setr_epi64x(
                pair(at[0] + pw), pair(at[1] + pw), pair(at[2] + pw), pair(at[3] + pw));
            const __m256i dn_hi = _mm256_setr_epi64x(
                pair(at[4] + pw), pair(at[5] + pw), pair(at[6] + pw), pair(at[7] + pw));
            // Capturing lambdas: a captureless one also gets a plain-function form, whose
            // vector return the compiler warns about outside AVX code.
            auto lefts = [&](__m256i a, __m256i b) __attribute__((always_inline, target("avx2")))
            {
                return _mm256_castps_si256(_mm256_shuffle_ps(
                    _mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
            };
            auto rights = [&](__m256i a, __m256i b) __attribute__((always_inline, target("avx2")))
            {
                return _mm256_castps_si256(_mm256_shuffle_ps(
                    _mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
            };
            const __m256i wxs = _mm256_permute4x64_epi64(wx, 0xD8);
            const __m256i wys
                = _mm256_permute4x64_epi64(_mm256_and_si256(_mm256_srai_epi32(fy, 8), byte), 0xD8);
            // Both rows and then the column blended in 16-bit lanes, narrowed once.
            const Wide wxw = weights(wxs);
            const Wide top
                = lerp_wide(widen(lefts(up_lo, up_hi)), widen(rights(up_lo, up_hi)), wxw);
            const Wide bottom
                = lerp_wide(widen(lefts(dn_lo, dn_hi)), widen(rights(dn_lo, dn_hi)), wxw);
            value = _mm256_permute4x64_epi64(narrow(lerp_wide(top, bottom, weights(wys))), 0xD8);
        } else {
            value = _mm256_i32gather_epi32(t, index, 4);
        }
    }
    if (in.whole < 256)
        value = lerp8(_mm256_setzero_si256(), value, _mm256_set1_epi32(int(in.whole)));
    return value;
}

// Eight premultiplied samples onto eight straight-alpha pixels, each as the per-pixel rule of
// sample_affine does it: alpha 0 keeps the pixel; over an opaque pixel, or when the sample is
// opaque, each channel is min(p, a) + div255(d·(255 − a) + 127) with alpha 255; otherwise the
// sample is made straight, ⌊(min(p, a)·255 + a/2) / a⌋ capped at 255, and blended by the
// straight-alpha source-over rule. Quotients are taken in single precision, exact for these
// ranges (numerators below 2^17, a quotient that is not whole at least 1/255 from the next
// integer).
__attribute__((target("avx2"), always_inline)) inline void put8(uint32_t* dst, __m256i v)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_srli_epi32(v, 24);
    const __m256i keep = _mm256_cmpeq_epi32(a, zero);
    if (_mm256_movemask_epi8(keep) == -1) return;
    // Opaque samples come out as they are (the opaque rule adds div255(127) = 0).
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, byte)) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
        return;
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    const __m256i da = _mm256_srli_epi32(d, 24);
    auto div255 = [&](__m256i x) __attribute__((always_inline, target("avx2")))
    {
        return _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 8)), one), 8);
    };
    const __m256i ia = _mm256_sub_epi32(byte, a);
    const __m256i half = _mm256_set1_epi32(127);
    const __m256 af = _mm256_cvtepi32_ps(_mm256_max_epi32(a, one));
    const __m256i t = div255(_mm256_mullo_epi32(ia, da));
    const __m256i oa = _mm256_add_epi32(a, t);
    const __m256 oaf = _mm256_cvtepi32_ps(_mm256_max_epi32(oa, one));
    const __m256i a_half = _mm256_srli_epi32(a, 1);
    __m256i opaque_out = _mm256_set1_epi32(int(0xFF000000u)), mixed_out = _mm256_slli_epi32(oa, 24);
    for (int shift = 0; shift < 24; shift += 8) {
        const __m256i p = _mm256_min_epi32(_mm256_and_si256(_mm256_srli_epi32(v, shift), byte), a);
        const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(d, shift), byte);
        const __m256i o
            = _mm256_add_epi32(p, div255(_mm256_add_epi32(_mm256_mullo_epi32(dc, ia), half)));
        opaque_out = _mm256_or_si256(opaque_out, _mm256_slli_epi32(o, shift));
        const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(p, byte), a_half);
        const __m256i straight
            = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), af)), byte);
        const __m256i m
            = _mm256_add_epi32(_mm256_mullo_epi32(straight, a), _mm256_mullo_epi32(dc, t));
        const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(m), oaf));
        mixed_out = _mm256_or_si256(mixed_out, _mm256_slli_epi32(q, shift));
    }
    const __m256i opaque
        = _mm256_or_si256(_mm256_cmpeq_epi32(da, byte), _mm256_cmpeq_epi32(a, byte));
    __m256i out = _mm256_blendv_epi8(mixed_out, opaque_out, opaque);
    out = _mm256_blendv_epi8(out, d, keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
}

// Pixels [from, to) of a row, to − from ≥ 8, n counted from column x0: eight at a time, and
// the last few as the eight ending at `to` with the lanes already drawn at alpha 0 (which
// keeps a pixel).
__attribute__((target("avx2"))) void inner_run(uint32_t* out, const InnerSampler& in, int64_t from,
    int64_t to, int64_t x0, double fx0, double dfx, double fy0, double dfy)
{
    int64_t col = from;
    for (; col + 8 <= to; col += 8)
        put8(out + col, sample_inner8(in, double(col - x0), fx0, dfx, fy0, dfy));
    if (col < to) {
        const int64_t start = to - 8;
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i drawn = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(col - start)), lanes);
        put8(out + start,
            _mm256_andnot_si256(drawn, sample_inner8(in, double(start - x0), fx0, dfx, fy0, dfy)));
    }
}

// What the pixels near the edge of an image draw (outside the inner columns) need: their
// fractions of the box, the anti-aliasing factors, and clamped reads of the bordered copy (or
// of the row's blended texels).
struct EdgeSampler {
    const uint32_t* texels;
    const uint32_t* blended; // null unless upright and smoothed
    int32_t pw, i_lo, i_hi, j_lo, j_hi;
    bool smoothing, aa;
    float wpx, hpx;
    uint32_t whole;
    int64_t x0;
    double u0, du, v0, dv, fx0, dfx, fy0, dfy;
};

// Columns [lo, hi) of the eight from g, as the pixel-at-a-time code draws pixels outside the
// inner columns; the other lanes keep their pixels. The eight lie inside the row.
__attribute__((target("avx2"))) void edge_group(
    uint32_t* out, const EdgeSampler& e, int64_t g, int64_t lo, int64_t hi)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i active
        = _mm256_and_si256(_mm256_cmpgt_epi32(lanes, _mm256_set1_epi32(int(lo - g) - 1)),
            _mm256_cmpgt_epi32(_mm256_set1_epi32(int(hi - g)), lanes));
    const double n0 = double(g - e.x0);
    const __m256d n_lo = _mm256_add_pd(_mm256_set1_pd(n0), _mm256_setr_pd(0, 1, 2, 3));
    const __m256d n_hi = _mm256_add_pd(_mm256_set1_pd(n0), _mm256_setr_pd(4, 5, 6, 7));
    // start + step·n in double, as floats.
    auto fraction = [&](double start, double step) __attribute__((always_inline, target("avx2")))
    {
        const __m256d s = _mm256_set1_pd(start), d = _mm256_set1_pd(step);
        return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_add_pd(s, _mm256_mul_pd(d, n_hi))),
            _mm256_cvtpd_ps(_mm256_add_pd(s, _mm256_mul_pd(d, n_lo))));
    };
    const __m256 u = fraction(e.u0, e.du), v = fraction(e.v0, e.dv);
    const __m256 zero_f = _mm256_setzero_ps(), one_f = _mm256_set1_ps(1),
                 half_f = _mm256_set1_ps(0.5f);
    __m256i scale;
    __m256i live;
    if (e.aa) {
        auto clamp01 = [&](__m256 x) __attribute__((always_inline, target("avx2")))
        {
            return _mm256_min_ps(_mm256_max_ps(x, zero_f), one_f);
        };
        const __m256 wpx = _mm256_set1_ps(e.wpx), hpx = _mm256_set1_ps(e.hpx);
        const __m256 k = _mm256_mul_ps(
            _mm256_mul_ps(
                _mm256_mul_ps(clamp01(_mm256_add_ps(_mm256_mul_ps(wpx, u), half_f)),
                    clamp01(_mm256_add_ps(_mm256_mul_ps(wpx, _mm256_sub_ps(one_f, u)), half_f))),
                clamp01(_mm256_add_ps(_mm256_mul_ps(hpx, v), half_f))),
            clamp01(_mm256_add_ps(_mm256_mul_ps(hpx, _mm256_sub_ps(one_f, v)), half_f)));
        live = _mm256_castps_si256(_mm256_cmp_ps(k, zero_f, _CMP_GT_OQ));
        scale = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(float(e.whole)), k), half_f));
    } else {
        live = _mm256_castps_si256(_mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(u, zero_f, _CMP_GE_OQ),
                                                     _mm256_cmp_ps(u, one_f, _CMP_LT_OQ)),
            _mm256_and_ps(
                _mm256_cmp_ps(v, zero_f, _CMP_GE_OQ), _mm256_cmp_ps(v, one_f, _CMP_LT_OQ))));
        scale = _mm256_set1_epi32(int(e.whole));
    }
    live = _mm256_and_si256(live, active);
    live = _mm256_andnot_si256(_mm256_cmpeq_epi32(scale, _mm256_setzero_si256()), live);
    if (_mm256_movemask_epi8(live) == 0) return;
    // Texel positions: pixels beyond the copy's border only read clamped edge texels, whose
    // blend does not depend on the weight, so the positions are held to two texels outside.
    auto positions = [&](double f0, double df, int32_t lo_texel, int32_t hi_texel)
        __attribute__((always_inline, target("avx2")))
    {
        const __m256d lo_v = _mm256_set1_pd(double(lo_texel - 2) * 65536.0);
        const __m256d hi_v = _mm256_set1_pd(double(hi_texel + 2) * 65536.0);
        const __m256d s = _mm256_set1_pd(f0), d = _mm256_set1_pd(df);
        auto at = [&](__m256d n) __attribute__((always_inline, target("avx2")))
        {
            return _mm256_cvttpd_epi32(
                _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(s, _mm256_mul_pd(d, n)), lo_v), hi_v));
        };
        return _mm256_set_m128i(at(n_hi), at(n_lo));
    };
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i fx = positions(e.fx0, e.dfx, e.i_lo, e.i_hi);
    const __m256i wx = _mm256_and_si256(_mm256_srai_epi32(fx, 8), byte);
    const __m256i i0 = _mm256_srai_epi32(fx, 16);
    const __m256i ilo = _mm256_set1_epi32(e.i_lo), ihi = _mm256_set1_epi32(e.i_hi);
    auto clamp_i = [&](__m256i i) __attribute__((always_inline, target("avx2")))
    {
        return _mm256_sub_epi32(
            _mm256_min_epi32(_mm256_max_epi32(i, ilo), ihi), _mm256_sub_epi32(ilo, one));
    };
    const __m256i c0 = clamp_i(i0), c1 = clamp_i(_mm256_add_epi32(i0, one));
    __m256i value;
    if (e.blended) {
        const auto* b = reinterpret_cast<const int*>(e.blended);
        value = lerp8(_mm256_i32gather_epi32(b, c0, 4), _mm256_i32gather_epi32(b, c1, 4), wx);
    } else {
        const __m256i fy = positions(e.fy0, e.dfy, e.j_lo, e.j_hi);
        const __m256i j0 = _mm256_srai_epi32(fy, 16);
        const __m256i jlo = _mm256_set1_epi32(e.j_lo), jhi = _mm256_set1_epi32(e.j_hi);
        const __m256i pw = _mm256_set1_epi32(e.pw);
        auto row_of = [&](__m256i j) __attribute__((always_inline, target("avx2")))
        {
            return _mm256_mullo_epi32(
                _mm256_sub_epi32(
                    _mm256_min_epi32(_mm256_max_epi32(j, jlo), jhi), _mm256_sub_epi32(jlo, one)),
                pw);
        };
        const auto* t = reinterpret_cast<const int*>(e.texels);
        const __m256i r0 = row_of(j0);
        if (e.smoothing) {
            const __m256i r1 = row_of(_mm256_add_epi32(j0, one));
            const __m256i wy = _mm256_and_si256(_mm256_srai_epi32(fy, 8), byte);
            const __m256i top = lerp8(_mm256_i32gather_epi32(t, _mm256_add_epi32(r0, c0), 4),
                _mm256_i32gather_epi32(t, _mm256_add_epi32(r0, c1), 4), wx);
            const __m256i bottom = lerp8(_mm256_i32gather_epi32(t, _mm256_add_epi32(r1, c0), 4),
                _mm256_i32gather_epi32(t, _mm256_add_epi32(r1, c1), 4), wx);
            value = lerp8(top, bottom, wy);
        } else {
            value = _mm256_i32gather_epi32(t, _mm256_add_epi32(r0, c0), 4);
        }
    }
    // Scaled by global alpha and edge coverage (a scale of 256 keeps the value).
    value = lerp8(_mm256_setzero_si256(), value, scale);
    put8(out + g, _mm256_and_si256(value, live));
}

} // namespace

std::optional<std::pair<int64_t, int64_t>> unit_translation(const Matrix& m, const ImageRect& r)
{
    if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1) return std::nullopt;
    if (!within(r.sx) || !within(r.sy) || !within(r.sw) || !within(r.sh)) return std::nullopt;
    if (!(std::abs(r.dw - r.sw) < 1e-4f) || !(std::abs(r.dh - r.sh) < 1e-4f)) return std::nullopt;
    const float x = r.dx + m.e, y = r.dy + m.f;
    if (!within(x) || !within(y)) return std::nullopt;
    return std::pair { saturate_round<int64_t>(x), saturate_round<int64_t>(y) };
}

void blit_1to1(Canvas& canvas, std::span<const uint8_t> pixels, uint32_t width, const ImageRect& r,
    int64_t x, int64_t y, float alpha)
{
    const Box clip = clip_bounds(canvas);
    const int64_t sx = saturate_round<int64_t>(r.sx), sy = saturate_round<int64_t>(r.sy);
    const int64_t x0 = std::max(clip.x0, x), y0 = std::max(clip.y0, y);
    const int64_t x1 = std::min(clip.x1, x + saturate_round<int64_t>(r.sw));
    const int64_t y1 = std::min(clip.y1, y + saturate_round<int64_t>(r.sh));
    const int64_t height = int64_t(pixels.size() / 4 / width);
    for (int64_t row = y0; row < y1; ++row) {
        const int64_t iy = sy + row - y;
        if (iy < 0 || iy >= height) continue;
        uint32_t* out = canvas.row(uint32_t(row));
        for (int64_t col = x0; col < x1; ++col) {
            const int64_t ix = sx + col - x;
            if (ix < 0 || ix >= int64_t(width)) continue;
            const uint8_t* p = pixels.data() + (size_t(iy) * width + size_t(ix)) * 4;
            blend_over(out[col], p[0], p[1], p[2], scaled_alpha(p[3], alpha));
        }
    }
}

// A resampled image draw worked out once for all its rows: the device box it can touch, the
// inverse mapping, the texels it reads and the rules of its edges. Rows are independent, so
// any rows may be drawn in any order, on any thread, with the same bytes.
struct AffineDraw {
    Matrix inv;
    ImageRect r;
    // Device pixels the draw can touch, inside the canvas's raster clip when it was made.
    int64_t x0 { 0 }, y0 { 0 }, x1 { 0 }, y1 { 0 };
    // The source rectangle's texels, and the bordered copy's size.
    int64_t i_lo { 0 }, i_hi { -1 }, j_lo { 0 }, j_hi { -1 }, tw { 0 }, pw { 0 };
    uint32_t width { 0 }, whole { 0 };
    bool aa { false }, smoothing { false }, copied { false }, inside_image { false };
    bool vector_ok { false };
    float wpx { 0 }, hpx { 0 };
    double kx { 0 }, ky { 0 }, half { 0 }, inv_dw { 0 }, inv_dh { 0 }, mu { 0 }, mv { 0 };
    // The straight pixels (read when no copy is made) and the premultiplied, bordered copy.
    const uint8_t* base { nullptr };
    std::shared_ptr<const std::vector<uint32_t>> texels;
    // Holds `base` for a draw that waits in a queue; null for one drawn at once.
    std::shared_ptr<const std::vector<uint8_t>> owner;

    [[nodiscard]] uint64_t work() const { return uint64_t(x1 - x0) * uint64_t(y1 - y0); }
};

namespace {

// What each thread's last bordered copy was made from: one owner's texels over one source box.
// An owner's pixels do not change while it lives (and no other pixels take their memory), so
// the copy from the same memory over the same box is reused while that owner lives.
struct CopiedTexels {
    std::shared_ptr<std::vector<uint32_t>> texels;
    std::weak_ptr<const std::vector<uint8_t>> owner;
    const uint8_t* data { nullptr };
    int64_t width { 0 }, i_lo { 0 }, i_hi { -1 }, j_lo { 0 }, j_hi { -1 };
};

// A texel premultiplied, packed as a word (red in the low byte).
__attribute__((always_inline)) inline uint32_t premultiply(uint32_t w)
{
    const uint32_t a = w >> 24;
    if (a == 255) return w;
    if (a == 0) return 0;
    return blend::div255((w & 0xFF) * a + 127) | blend::div255(((w >> 8) & 0xFF) * a + 127) << 8
        | blend::div255(((w >> 16) & 0xFF) * a + 127) << 16 | a << 24;
}

// The work (device pixels of the draws' boxes) from which image rows are shared over the blit
// threads. Sampling costs several times a fill's work a pixel, so this is well below
// par_rows::kParallelMinWork. Single draws on a busy machine (load 10–14 on 15 cores) lost
// time to waking the pool at boxes of 22,000–44,000 pixels (150 px upright and turned), broke
// even or gained a little at 40,000–78,000 (200 px) and gained ~20 % at 90,000 (300 px).
constexpr uint64_t kImageParallelMinWork = 60'000;

} // namespace

// Works out a draw of `r` under `m` inside the canvas's raster clip as it is now, making (or
// reusing) the texel copy; none when the draw can touch no pixel.
std::optional<AffineDraw> prepare_affine(const Canvas& canvas, std::span<const uint8_t> pixels,
    uint32_t width, const Matrix& m, const ImageRect& r, bool smoothing, float alpha,
    const std::shared_ptr<const std::vector<uint8_t>>* owner)
{
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    const auto inv = m.inverted();
    if (!inv) return std::nullopt;
    const Point p0 = m.map(r.dx, r.dy), p1 = m.map(r.dx + r.dw, r.dy);
    const Point p2 = m.map(r.dx, r.dy + r.dh), p3 = m.map(r.dx + r.dw, r.dy + r.dh);
    const float minx = std::min({ p0.x, p1.x, p2.x, p3.x }),
                maxx = std::max({ p0.x, p1.x, p2.x, p3.x });
    const float miny = std::min({ p0.y, p1.y, p2.y, p3.y }),
                maxy = std::max({ p0.y, p1.y, p2.y, p3.y });
    if (!std::isfinite(minx) || !std::isfinite(maxx) || !std::isfinite(miny)
        || !std::isfinite(maxy))
        return std::nullopt;
    AffineDraw d;
    d.inv = *inv;
    d.r = r;
    d.smoothing = smoothing;
    d.width = width;
    float margin = 0;
    if (m.b != 0 || m.c != 0) {
        const float wx = p1.x - p0.x, wy = p1.y - p0.y, hx = p2.x - p0.x, hy = p2.y - p0.y;
        const float w2 = wx * wx + wy * wy, h2 = hx * hx + hy * hy;
        const float area = std::abs(wx * hy - wy * hx);
        if (h2 > 0 && w2 > 0 && area > 1e-6f) {
            d.aa = true;
            d.wpx = area / std::sqrt(h2);
            d.hpx = area / std::sqrt(w2);
            margin = 1;
        }
    }
    const Box clip = clip_bounds(canvas);
    d.x0 = std::max(clip.x0, saturate_floor<int64_t>(minx - margin));
    d.x1 = std::min(clip.x1, saturate_cast<int64_t>(std::ceil(maxx + margin)));
    d.y0 = std::max(clip.y0, saturate_floor<int64_t>(miny - margin));
    d.y1 = std::min(clip.y1, saturate_cast<int64_t>(std::ceil(maxy + margin)));
    if (d.x0 >= d.x1 || d.y0 >= d.y1) return std::nullopt;
    const int64_t height = int64_t(pixels.size() / 4 / width);
    // Texels come from the source rectangle only (and never from outside the image).
    d.i_lo = std::max<int64_t>(0, saturate_floor<int64_t>(r.sx));
    d.i_hi = std::min<int64_t>(width - 1, saturate_cast<int64_t>(std::ceil(r.sx + r.sw)) - 1);
    d.j_lo = std::max<int64_t>(0, saturate_floor<int64_t>(r.sy));
    d.j_hi = std::min<int64_t>(height - 1, saturate_cast<int64_t>(std::ceil(r.sy + r.sh)) - 1);
    if (d.i_lo > d.i_hi || d.j_lo > d.j_hi) return std::nullopt;
    // Each step right moves the user-space point by (inv.a, inv.b): u, v and the texel
    // position are affine along a row. Texel positions are 16.16 fixed point, shifted by half a
    // texel when smoothing so that the integer part is the top-left texel of the bilinear
    // square. u and v are kept as fractions of the destination box.
    d.kx = double(r.sw) / r.dw, d.ky = double(r.sh) / r.dh;
    d.half = smoothing ? 0.5 : 0.0;
    d.base = pixels.data();
    // Texels premultiplied, packed as words (red in the low byte): a copy of the source
    // rectangle when it is not much larger than the destination, else converted as read.
    const int64_t tw = d.i_hi - d.i_lo + 1, th = d.j_hi - d.j_lo + 1;
    d.tw = tw;
    // The copy has a border of one texel repeating the edge all round, so that pixels well
    // inside the destination read their bilinear squares without clamping.
    const int64_t pw = tw + 2, ph = th + 2;
    d.pw = pw;
    d.copied = tw * th <= 4 * (d.x1 - d.x0) * (d.y1 - d.y0);
    if (d.copied) {
        thread_local CopiedTexels t_copied;
        const uint8_t* base = d.base;
        const bool reuse = owner && *owner && owner->get()->data() == base && t_copied.texels
            && t_copied.data == base && t_copied.width == width && t_copied.i_lo == d.i_lo
            && t_copied.i_hi == d.i_hi && t_copied.j_lo == d.j_lo && t_copied.j_hi == d.j_hi
            && !t_copied.owner.expired();
        if (!reuse) {
            // A copy still held by a waiting draw is left to it.
            if (!t_copied.texels || t_copied.texels.use_count() > 1)
                t_copied.texels = std::make_shared<std::vector<uint32_t>>();
            std::vector<uint32_t>& texels = *t_copied.texels;
            t_copied.owner.reset();
            t_copied.data = nullptr;
            if (owner && *owner && owner->get()->data() == base) {
                t_copied.owner = *owner;
                t_copied.data = base;
                t_copied.width = width;
                t_copied.i_lo = d.i_lo, t_copied.i_hi = d.i_hi;
                t_copied.j_lo = d.j_lo, t_copied.j_hi = d.j_hi;
            }
            texels.resize(size_t(pw * ph));
            for (int64_t jj = 0; jj < ph; ++jj) {
                const int64_t j = std::clamp(d.j_lo - 1 + jj, d.j_lo, d.j_hi);
                const uint8_t* src = base + size_t(j) * width * 4;
                uint32_t* dst = texels.data() + jj * pw;
                for (int64_t ii = 0; ii < pw; ++ii) {
                    uint32_t w;
                    std::memcpy(
                        &w, src + size_t(std::clamp(d.i_lo - 1 + ii, d.i_lo, d.i_hi)) * 4, 4);
                    dst[ii] = premultiply(w);
                }
            }
        }
        d.texels = t_copied.texels;
    }
    // The source rectangle inside the image, as the callers cut it: what the unclamped reads
    // of inner pixels rely on.
    d.inside_image = r.sx >= 0 && r.sy >= 0 && double(r.sx) + r.sw <= double(width)
        && double(r.sy) + r.sh <= double(height);
    d.whole = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 256.0f + 0.5f);
    d.inv_dw = 1.0 / r.dw, d.inv_dh = 1.0 / r.dh;
    // Fractions outside which a pixel paints nothing: the box, or the box widened by the
    // anti-aliased edge.
    d.mu = d.aa ? 0.5 / d.wpx : 0, d.mv = d.aa ? 0.5 / d.hpx : 0;
    // The eight-pixel sampler works in 32-bit positions and indexes.
    d.vector_ok = par_rows::avx2_enabled() && d.copied && d.inside_image && d.whole > 0
        && pw * ph < (int64_t(1) << 30) && d.i_hi + 3 < 32767 && d.j_hi + 3 < 32767;
    return d;
}

// Draws the draw's rows within [row_from, row_to).
void draw_affine_rows(Canvas& canvas, const AffineDraw& job, int64_t row_from, int64_t row_to)
{
    const int64_t x0 = job.x0, x1 = job.x1;
    const int64_t i_lo = job.i_lo, i_hi = job.i_hi, j_lo = job.j_lo, j_hi = job.j_hi;
    const int64_t pw = job.pw, tw = job.tw;
    const uint32_t width = job.width, whole = job.whole;
    const bool aa = job.aa, smoothing = job.smoothing, copied = job.copied;
    const float wpx = job.wpx, hpx = job.hpx;
    const ImageRect& r = job.r;
    const Matrix* inv = &job.inv;
    const double kx = job.kx, ky = job.ky, half = job.half, inv_dw = job.inv_dw,
                 inv_dh = job.inv_dh;
    const double mu = job.mu, mv = job.mv;
    const uint8_t* base = job.base;
    auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    const uint32_t* texels = copied ? job.texels->data() : nullptr;
    // Unclamped: i in [i_lo − 1, i_hi + 1] and j in [j_lo − 1, j_hi + 1] only.
    auto bordered = [&](int64_t i, int64_t j) __attribute__((always_inline))->uint32_t
    {
        return texels[(j - j_lo + 1) * pw + (i - i_lo + 1)];
    };
    auto texel = [&](int64_t i, int64_t j) __attribute__((always_inline))->uint32_t
    {
        i = std::clamp(i, i_lo, i_hi);
        j = std::clamp(j, j_lo, j_hi);
        if (copied) return bordered(i, j);
        uint32_t w;
        std::memcpy(&w, base + (size_t(j) * width + size_t(i)) * 4, 4);
        return premultiply(w);
    };
    // Two bytes of each word at once: (x·(256 − w) + y·w) / 256, rounded.
    auto lerp = [](uint32_t x, uint32_t y, uint32_t w) __attribute__((always_inline))->uint32_t
    {
        const uint32_t lo
            = ((x & 0x00FF00FFu) * (256 - w) + (y & 0x00FF00FFu) * w + 0x00800080u) >> 8;
        const uint32_t hi
            = (((x >> 8) & 0x00FF00FFu) * (256 - w) + ((y >> 8) & 0x00FF00FFu) * w + 0x00800080u)
            >> 8;
        return (lo & 0x00FF00FFu) | (hi & 0x00FF00FFu) << 8;
    };
    auto wx_of = [](int64_t f) __attribute__((always_inline))
    {
        return uint32_t(f >> 8) & 0xFF;
    };
    const bool inside_image = job.inside_image;
    // A premultiplied sample onto a straight-alpha pixel.
    auto put = [](uint32_t & d, uint32_t value) __attribute__((always_inline))
    {
        const uint32_t a = value >> 24;
        if (a == 0) return;
        const uint32_t da = d >> 24;
        uint32_t pr = std::min(value & 0xFF, a), pg = std::min((value >> 8) & 0xFF, a),
                 pb = std::min((value >> 16) & 0xFF, a);
        if (da == 255 || a == 255) {
            // Premultiplied over an opaque pixel needs no division.
            const uint32_t k = 255 - a;
            d = (pr + blend::div255((d & 0xFF) * k + 127))
                | (pg + blend::div255(((d >> 8) & 0xFF) * k + 127)) << 8
                | (pb + blend::div255(((d >> 16) & 0xFF) * k + 127)) << 16 | 0xFF000000u;
            return;
        }
        pr = blend::div_by(pr * 255 + a / 2, a);
        pg = blend::div_by(pg * 255 + a / 2, a);
        pb = blend::div_by(pb * 255 + a / 2, a);
        d = blend::over(
            d, std::min(pr, 255u) | std::min(pg, 255u) << 8 | std::min(pb, 255u) << 16, a);
    };
    const bool vector_ok = job.vector_ok;
    const int64_t y_from = std::max(row_from, job.y0), y_to = std::min(row_to, job.y1);
    for (int64_t row = y_from; row < y_to; ++row) {
        uint32_t* out = canvas.row(uint32_t(row));
        // The next row is a stride away, beyond the hardware prefetcher: its lines are asked
        // for while this row is drawn.
        if (row + 1 < y_to) {
            const uint32_t* next = canvas.row(uint32_t(row + 1));
            for (int64_t c = x0; c < x1; c += 16)
                __builtin_prefetch(next + c, 1);
            __builtin_prefetch(next + x1 - 1, 1);
        }
        const double cx = double(x0) + 0.5, cy = double(row) + 0.5;
        const double u0 = (double(inv->a) * cx + double(inv->c) * cy + inv->e - r.dx) * inv_dw;
        const double v0 = (double(inv->b) * cx + double(inv->d) * cy + inv->f - r.dy) * inv_dh;
        const double du = inv->a * inv_dw, dv = inv->b * inv_dh;
        // The columns whose fractions can lie inside, one wider each side for rounding.
        double n_lo = 0, n_hi = double(x1 - x0);
        auto narrow = [&](double start, double step, double lo, double hi) {
            if (step == 0) {
                if (!(start >= lo && start <= hi)) n_hi = -1;
                return;
            }
            double a0 = (lo - start) / step, a1 = (hi - start) / step;
            if (a0 > a1) std::swap(a0, a1);
            n_lo = std::max(n_lo, std::floor(a0) - 1);
            n_hi = std::min(n_hi, std::ceil(a1) + 1);
        };
        narrow(u0, du, -mu, 1 + mu);
        narrow(v0, dv, -mv, 1 + mv);
        if (!(n_lo < n_hi)) continue;
        // Columns well inside the box (and its anti-aliased edges, where every edge factor is
        // exactly 1): one column narrower each side than the fractions say, against rounding.
        // Their texels lie inside the source rectangle's bordered copy.
        int64_t inner_lo = 0, inner_hi = 0;
        if (mu < 0.5 && mv < 0.5) {
            double in_lo = 0, in_hi = double(x1 - x0);
            auto inside = [&](double start, double step, double lo, double hi) {
                if (step == 0) {
                    if (!(start > lo && start < hi)) in_hi = -1;
                    return;
                }
                double a0 = (lo - start) / step, a1 = (hi - start) / step;
                if (a0 > a1) std::swap(a0, a1);
                in_lo = std::max(in_lo, std::ceil(a0) + 1);
                in_hi = std::min(in_hi, std::floor(a1) - 1);
            };
            inside(u0, du, mu, 1 - mu);
            inside(v0, dv, mv, 1 - mv);
            if (in_lo < in_hi) inner_lo = x0 + int64_t(in_lo), inner_hi = x0 + int64_t(in_hi);
        }
        const double fx0 = (r.sx + u0 * r.dw * kx - half) * 65536.0, dfx = du * r.dw * kx * 65536.0;
        const double fy0 = (r.sy + v0 * r.dh * ky - half) * 65536.0, dfy = dv * r.dh * ky * 65536.0;
        // Far outside the image the fixed-point positions would overflow; such pixels would
        // only read edge texels.
        constexpr double kFar = 1e15;
        if (!(std::abs(fx0) < kFar && std::abs(fy0) < kFar && std::abs(dfx) * double(x1 - x0) < kFar
                && std::abs(dfy) * double(x1 - x0) < kFar))
            continue;
        const int64_t first = x0 + int64_t(n_lo), last = x0 + int64_t(n_hi);
        // Upright and smoothed: every pixel of the row reads the same two texel rows, blended
        // vertically once per texel.
        thread_local std::vector<uint32_t> t_blended;
        const bool upright = smoothing && dfy == 0 && tw <= 2 * (last - first);
        if (upright) {
            const int64_t fy = int64_t(fy0), j0 = fy >> 16;
            const uint32_t wy = uint32_t(fy >> 8) & 0xFF;
            t_blended.resize(size_t(pw));
            if (copied && par_rows::avx2_enabled()) {
                // The bordered copy's rows already repeat the edge texels the clamped reads
                // would give.
                auto copy_row = [&](int64_t j) {
                    return texels + (std::clamp(j, j_lo, j_hi) - j_lo + 1) * pw;
                };
                lerp_rows(t_blended.data(), copy_row(j0), copy_row(j0 + 1), size_t(pw), wy);
            } else {
                for (int64_t ii = 0; ii < pw; ++ii)
                    t_blended[size_t(ii)]
                        = lerp(texel(i_lo - 1 + ii, j0), texel(i_lo - 1 + ii, j0 + 1), wy);
            }
        }
        const uint32_t* blended = t_blended.data();
        // Columns well inside, read from the bordered copy: eight at a time.
        const int64_t v_lo = std::max(first, inner_lo), v_hi = std::min(last, inner_hi);
        const bool vector = vector_ok && v_hi - v_lo >= 8;
        const InnerSampler sampler { texels, upright ? blended : nullptr, int32_t(pw),
            int32_t(i_lo), int32_t(j_lo), smoothing, whole };
        if (vector) {
            // The edge columns each side eight at a time, then the inner run.
            const EdgeSampler edges { texels, upright ? blended : nullptr, int32_t(pw),
                int32_t(i_lo), int32_t(i_hi), int32_t(j_lo), int32_t(j_hi), smoothing, aa, wpx, hpx,
                whole, x0, u0, du, v0, dv, fx0, dfx, fy0, dfy };
            for (int64_t g = first; g < v_lo; g += 8)
                edge_group(out, edges, g, g, std::min(g + 8, v_lo));
            for (int64_t end = last; end > v_hi; end -= 8)
                edge_group(out, edges, end - 8, std::max(end - 8, v_hi), end);
            inner_run(out, sampler, v_lo, v_hi, x0, fx0, dfx, fy0, dfy);
            continue;
        }
        // A row with fewer than eight inner columns (the corners of a turned draw, small
        // draws): the columns outside them still go eight at a time, each eight inside the
        // canvas row, the inner ones one at a time.
        int64_t s_lo = first, s_hi = last;
        if (vector_ok && canvas.width() >= 8) {
            const EdgeSampler edges { texels, upright ? blended : nullptr, int32_t(pw),
                int32_t(i_lo), int32_t(i_hi), int32_t(j_lo), int32_t(j_hi), smoothing, aa, wpx, hpx,
                whole, x0, u0, du, v0, dv, fx0, dfx, fy0, dfy };
            const int64_t room = int64_t(canvas.width()) - 8;
            auto edge_span = [&](int64_t a, int64_t b) {
                for (int64_t g = a; g < b; g += 8)
                    edge_group(out, edges, std::min(g, room), g, std::min(g + 8, b));
            };
            s_lo = std::clamp(inner_lo, first, last);
            s_hi = std::clamp(inner_hi, s_lo, last);
            if (s_lo == s_hi) s_lo = s_hi = last;
            edge_span(first, s_lo);
            edge_span(s_hi, last);
        }
        for (int64_t col = s_lo; col < s_hi; ++col) {
            const double n = double(col - x0);
            const bool inner = col >= inner_lo && col < inner_hi;
            uint32_t scale = whole;
            const float u = inner ? 0.5f : float(u0 + du * n),
                        v = inner ? 0.5f : float(v0 + dv * n);
            if (aa && !inner) {
                const float k = clamp01(wpx * u + 0.5f) * clamp01(wpx * (1 - u) + 0.5f)
                    * clamp01(hpx * v + 0.5f) * clamp01(hpx * (1 - v) + 0.5f);
                if (!(k > 0)) continue;
                scale = uint32_t(float(whole) * k + 0.5f);
            } else if (!aa && !inner && !(u >= 0 && u < 1 && v >= 0 && v < 1)) {
                continue;
            }
            if (scale == 0) continue;
            const int64_t fx = int64_t(fx0 + dfx * n), fy = int64_t(fy0 + dfy * n);
            const int64_t i0 = fx >> 16, j0 = fy >> 16;
            uint32_t value;
            const bool direct = inner && copied && inside_image;
            if (upright) {
                const uint32_t wx = uint32_t(fx >> 8) & 0xFF;
                const int64_t a0 = direct ? i0 - i_lo + 1 : std::clamp(i0, i_lo, i_hi) - i_lo + 1;
                const int64_t a1 = direct ? a0 + 1 : std::clamp(i0 + 1, i_lo, i_hi) - i_lo + 1;
                value = lerp(blended[a0], blended[a1], wx);
            } else if (direct) {
                value = smoothing
                    ? lerp(lerp(bordered(i0, j0), bordered(i0 + 1, j0), wx_of(fx)),
                        lerp(bordered(i0, j0 + 1), bordered(i0 + 1, j0 + 1), wx_of(fx)), wx_of(fy))
                    : bordered(i0, j0);
            } else if (smoothing) {
                const uint32_t wx = uint32_t(fx >> 8) & 0xFF, wy = uint32_t(fy >> 8) & 0xFF;
                value = lerp(lerp(texel(i0, j0), texel(i0 + 1, j0), wx),
                    lerp(texel(i0, j0 + 1), texel(i0 + 1, j0 + 1), wx), wy);
            } else {
                value = texel(i0, j0);
            }
            // Scaled by global alpha and edge coverage, still premultiplied.
            if (scale < 256) value = lerp(0, value, scale);
            put(out[col], value);
        }
    }
}

// Draws `draws` one after another as far as any pixel can tell, over the blit threads when
// there is enough work.
void draw_affine_draws(Canvas& canvas, std::span<const AffineDraw> draws)
{
    uint64_t work = 0;
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (const AffineDraw& d : draws) {
        work += d.work();
        top = std::min(top, d.y0);
        bottom = std::max(bottom, d.y1);
    }
    if (draws.empty() || top >= bottom) return;
    const size_t threads = compose::blit_thread_count();
    const int64_t band_rows = par_rows::kBandRows;
    const int64_t bands = (bottom - top + band_rows - 1) / band_rows;
    if (work < kImageParallelMinWork || threads < 2 || bands < 2) {
        for (const AffineDraw& d : draws)
            draw_affine_rows(canvas, d, d.y0, d.y1);
        return;
    }
    // Bands of rows go to the blit threads; within a band the draws go in their order, so each
    // pixel takes the same blends in the same order as one draw after another.
    blit_pool::run_each(threads, size_t(bands), [&](size_t b) {
        const int64_t from = top + int64_t(b) * band_rows, to = std::min(bottom, from + band_rows);
        for (const AffineDraw& d : draws)
            if (d.y0 < to && d.y1 > from) draw_affine_rows(canvas, d, from, to);
    });
}

void sample_affine(Canvas& canvas, std::span<const uint8_t> pixels, uint32_t width, const Matrix& m,
    const ImageRect& r, bool smoothing, float alpha,
    const std::shared_ptr<const std::vector<uint8_t>>* owner)
{
    const std::optional<AffineDraw> d
        = prepare_affine(canvas, pixels, width, m, r, smoothing, alpha, owner);
    if (d) draw_affine_draws(canvas, std::span(&*d, 1));
}

// The resampled draws a batch holds back, and what they keep alive.
struct QueuedDraws {
    std::vector<AffineDraw> draws;
    uint64_t held_bytes { 0 };
};

} // namespace image2d

RowSpans RowSpans::build(std::span<const uint8_t> pixels, uint32_t width, uint32_t height)
{
    RowSpans out;
    out.row_start.assign(size_t(height) + 1, 0);
    if (pixels.size() / 4 < uint64_t(width) * height) return out;
    for (uint32_t r = 0; r < height; ++r) {
        out.row_start[r] = uint32_t(out.spans.size());
        const uint8_t* row = pixels.data() + size_t(r) * width * 4;
        uint32_t x = 0;
        while (x < width) {
            const uint8_t a = row[size_t(x) * 4 + 3];
            if (a == 0) {
                ++x;
                continue;
            }
            const bool opaque = a == 255;
            uint32_t end = x + 1;
            while (end < width) {
                const uint8_t b = row[size_t(end) * 4 + 3];
                if (b == 0 || (b == 255) != opaque) break;
                ++end;
            }
            out.spans.push_back({ int32_t(x), end - x, opaque });
            x = end;
        }
    }
    out.row_start[height] = uint32_t(out.spans.size());
    return out;
}

int shadow_blur_radius(float sigma)
{
    if (!(sigma > 0)) return 0;
    // Wider blurs spread to a faint wash; the cap bounds the blurred copy (the painted box
    // grown by three radii on each side).
    sigma = std::min(sigma, 256.0f);
    return std::max(1, saturate_round<int>((double(sigma) * 1.88 - 1) * 0.5));
}

Color Canvas2DContext::effective(Color c) const
{
    if (m_state.global_alpha < 1)
        c.a = uint8_t(std::min(255.0f, std::trunc(m_state.global_alpha * float(c.a))));
    return c;
}

bool Canvas2DContext::may_queue_blend_rect() const
{
    const Matrix& m = m_state.transform;
    // A gradient waits under any operator that leaves the pixels outside the shape alone; a
    // plain colour only under a blending one (source-over has its own queue).
    const bool gradient
        = m_state.fill_source && !std::holds_alternative<PatternSource>(*m_state.fill_source);
    return m_queue_fills && !m_state.clip_mask
        && (gradient || (!m_state.fill_source && m_state.composite != Composite::SourceOver))
        && !is_clearing(m_state.composite) && !shadow_active(m_state) && m.b == 0 && m.c == 0;
}

bool Canvas2DContext::may_queue_shadow_rect() const
{
    const Matrix& m = m_state.transform;
    return m_queue_fills && !m_state.clip_mask && m_raster_mode == RasterMode::Fast
        && shadow_active(m_state) && stores_opaque(m_state, m_raster_mode, false) && m.b == 0
        && m.c == 0;
}

bool Canvas2DContext::has_effects(bool stroke) const
{
    const auto& source = stroke ? m_state.stroke_source : m_state.fill_source;
    return source.has_value() || m_state.composite != Composite::SourceOver
        || shadow_active(m_state);
}

template <typename F> void Canvas2DContext::clipped(F&& draw, std::optional<IRect> reach)
{
    if (!m_state.clip_mask) {
        draw();
        return;
    }
    // The mask stays alive for the draw even if the draw's state changes.
    const std::shared_ptr<const std::vector<uint8_t>> mask = m_state.clip_mask;
    const profile::Sink sink = profile::sink();
    using Clock = std::chrono::steady_clock;
    Clock::duration own {};
    Clock::time_point mark = sink ? Clock::now() : Clock::time_point {};
    auto lap = [&] {
        if (sink) own += Clock::now() - mark;
    };
    auto resume = [&] {
        if (sink) mark = Clock::now();
    };
    if (m_state.composite != Composite::SourceOver || shadow_active(m_state)) {
        // These draws may change pixels anywhere: the whole backing is kept and put back
        // outside the clip.
        std::vector<uint32_t> before;
        {
            std::lock_guard lock(m_backing->mutex);
            auto px = m_backing->pixels.pixels();
            before.assign(px.begin(), px.end());
        }
        lap();
        draw();
        resume();
        {
            std::lock_guard lock(m_backing->mutex);
            auto px = m_backing->pixels.pixels();
            if (mask->size() == px.size() && before.size() == px.size())
                restore_clipped_run(px.data(), before.data(), mask->data(), px.size());
        }
        lap();
    } else if (m_state.clip_box && m_state.clip_box->left < m_state.clip_box->right
        && m_state.clip_box->top < m_state.clip_box->bottom) {
        // A source-over draw: the raster clip keeps it inside the clip's box, and only the box
        // is kept and blended back.
        const std::optional<IRect> reached = reached_clip_box(m_state.clip_box, reach);
        // The draw touches nothing inside the clip.
        if (!reached) return;
        IRect box = *reached;
        // Where the mask is 255 the drawing stands as drawn: each row keeps and puts back only
        // the pixels either side of the run the mask covers whole.
        const IRect whole = *m_state.clip_box;
        const std::shared_ptr<const std::vector<clipdash::Run>> inside = m_state.clip_inside;
        const bool runs = inside && inside->size() == size_t(whole.bottom - whole.top);
        auto run_of = [&](uint32_t y) {
            if (!runs) return clipdash::Run { box.right, box.right };
            const clipdash::Run r = (*inside)[y - whole.top];
            const uint32_t first = std::clamp(r.first, box.left, box.right);
            return clipdash::Run { first, std::clamp(r.end, first, box.right) };
        };
        thread_local std::vector<uint32_t> t_saved;
        std::vector<uint32_t>& saved = t_saved;
        {
            std::lock_guard lock(m_backing->mutex);
            Canvas& canvas = m_backing->pixels;
            box.right = std::min(box.right, canvas.width());
            box.bottom = std::min(box.bottom, canvas.height());
            if (box.left >= box.right || box.top >= box.bottom) return;
            canvas.save();
            canvas.clip_rect(box.to_rect());
            const uint32_t bw = box.right - box.left;
            // Only grown: the rows are read back only where they were written here, and a
            // vector grown again after a smaller draw would zero what it adds first.
            const size_t need = size_t(bw) * (box.bottom - box.top);
            if (saved.size() < need) saved.resize(need);
            for (uint32_t y = box.top; y < box.bottom; ++y) {
                const clipdash::Run run = run_of(y);
                const uint32_t* row = canvas.row(y);
                uint32_t* keep = saved.data() + size_t(y - box.top) * bw;
                std::copy(row + box.left, row + run.first, keep);
                std::copy(row + run.end, row + box.right, keep + (run.end - box.left));
            }
        }
        lap();
        draw();
        resume();
        {
            std::lock_guard lock(m_backing->mutex);
            Canvas& canvas = m_backing->pixels;
            canvas.restore();
            const uint32_t bw = box.right - box.left;
            if (mask->size() == canvas.pixel_count() && box.right <= canvas.width()
                && box.bottom <= canvas.height())
                for (uint32_t y = box.top; y < box.bottom; ++y) {
                    const clipdash::Run run = run_of(y);
                    uint32_t* row = canvas.row(y);
                    const uint32_t* was = saved.data() + size_t(y - box.top) * bw;
                    const uint8_t* m = mask->data() + size_t(y) * canvas.width();
                    restore_clipped_run(row + box.left, was, m + box.left, run.first - box.left);
                    const uint32_t skip = run.end - box.left;
                    restore_clipped_run(
                        row + run.end, was + skip, m + run.end, box.right - run.end);
                }
        }
        // A very large copy is not kept for the thread's next clipped draw.
        if (saved.size() > (size_t(4) << 20)) saved = {};
        lap();
    } else {
        // The clip covers nothing.
        return;
    }
    if (sink)
        sink(profile::Sub::ClipCopy,
            uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(own).count()));
}

void Canvas2DContext::composite_mask(
    std::span<const uint8_t> coverage, const IRect& region, bool stroke)
{
    const uint32_t width = region.right - region.left;
    composite_rows([&](uint32_t y) { return coverage.data() + size_t(y - region.top) * width; },
        region, stroke);
}

template <typename Rows>
void Canvas2DContext::composite_rows(Rows&& coverage_row, const IRect& region, bool stroke)
{
    const auto& source = stroke ? m_state.stroke_source : m_state.fill_source;
    const Color plain = stroke ? m_state.stroke_color : m_state.fill_color;
    std::optional<Matrix> inverse;
    if (source) {
        inverse = m_state.transform.inverted();
        // A source under a degenerate transform paints nothing.
        if (!inverse) return;
    }
    std::optional<gradient::RowShader> shader;
    if (source) shader.emplace(*source, *inverse, m_raster_mode);
    Canvas& canvas = m_backing->pixels;
    const uint32_t width = region.right - region.left;
    std::vector<uint32_t> shaded(shader ? width : 0);
    // The row last shaded into `shaded`: a gradient that does not change down the columns
    // gives every row its words.
    std::optional<uint32_t> shaded_row;
    for (uint32_t y = region.top; y < region.bottom; ++y) {
        // The next row is a stride away, out of the hardware prefetcher's sight: its lines are
        // asked for while this one blends.
        if (y + 1 < region.bottom) {
            const uint32_t* next = canvas.row(y + 1) + region.left;
            for (uint32_t x = 0; x < width; x += 16)
                __builtin_prefetch(next + x, 1);
            __builtin_prefetch(next + width - 1, 1);
        }
        if (shader && !(shaded_row && shader->repeats(y, *shaded_row, region.left))) {
            shader->shade(y, region.left, width, shaded.data());
            shaded_row = y;
        }
        fx_composite::composite_row(m_state.composite, canvas.row(y) + region.left, coverage_row(y),
            shader ? shaded.data() : nullptr, plain.word(), width, m_state.global_alpha,
            m_raster_mode);
    }
}

template <typename P>
void Canvas2DContext::paint_with_fx(P&& painter, bool stroke, std::optional<IRect> hint)
{
    const FxMaskTimer timer;
    auto report = [&] { timer.report(); };
    std::lock_guard lock(m_backing->mutex);
    Canvas& canvas = m_backing->pixels;
    if (canvas.pixel_count() == 0) return;
    const uint32_t w = canvas.width(), h = canvas.height();
    Canvas m = fx_mask::take(w, h);
    if (m.width() != w || m.height() != h) return;
    const IRect all { 0, 0, w, h };
    if (is_clearing(m_state.composite)) {
        // The operator changes pixels where the shape is absent: the whole backing.
        painter(m);
        std::vector<uint8_t> coverage(m.pixel_count());
        {
            const auto px = m.pixels();
            for (size_t i = 0; i < px.size(); ++i)
                coverage[i] = uint8_t(px[i] >> 24);
        }
        m.clear(0);
        fx_mask::give_back(std::move(m));
        if (shadow_active(m_state)) paint_shadow(coverage, all, stroke);
        composite_mask(coverage, all, stroke);
        report();
        return;
    }
    // Otherwise only the painted box inside the raster clip (and inside the shape's bounds when
    // known) is read and composited, the shadow around it.
    const DrawBounds b = canvas.draw_bounds();
    IRect region { uint32_t(std::max(0, b.x0)), uint32_t(std::max(0, b.y0)),
        uint32_t(std::clamp<int64_t>(b.x1, 0, w)), uint32_t(std::clamp<int64_t>(b.y1, 0, h)) };
    if (hint) {
        region.left = std::max(region.left, hint->left);
        region.top = std::max(region.top, hint->top);
        region.right = std::min(region.right, hint->right);
        region.bottom = std::min(region.bottom, hint->bottom);
    }
    if (region.left >= region.right || region.top >= region.bottom) {
        fx_mask::give_back(std::move(m));
        return;
    }
    const bool narrow = region.left > 0 || region.top > 0 || region.right < w || region.bottom < h;
    if (narrow) m.set_clip(region.to_rect());
    painter(m);
    if (narrow) m.set_clip(std::nullopt);
    const auto box = fx_mask::dirty_bbox(m, region);
    if (!box) {
        fx_mask::give_back(std::move(m));
        report();
        return;
    }
    const std::vector<uint8_t> coverage = fx_mask::coverage(m, *box);
    fx_mask::clear_rect(m, *box);
    fx_mask::give_back(std::move(m));
    if (shadow_active(m_state)) paint_shadow(coverage, *box, stroke);
    composite_mask(coverage, *box, stroke);
    report();
}

std::optional<fx_shadow::Placement> Canvas2DContext::shadow_placement(const IRect& box) const
{
    // Offsets and blur are in backing pixels scaled by the ratio alone: the transform moves
    // the shape, not its shadow. Offsets past any backing land nowhere; bounded, the sums in
    // place() cannot overflow.
    constexpr int64_t kFar = int64_t(1) << 32;
    const int64_t ox
        = std::clamp(saturate_round<int64_t>(double(m_state.shadow_offset_x) * m_dpr), -kFar, kFar);
    const int64_t oy
        = std::clamp(saturate_round<int64_t>(double(m_state.shadow_offset_y) * m_dpr), -kFar, kFar);
    const int radius = shadow_blur_radius(m_state.shadow_blur * m_dpr * 0.5f);
    const Canvas& canvas = m_backing->pixels;
    return fx_shadow::place(box, ox, oy, radius, canvas.width(), canvas.height());
}

void Canvas2DContext::paint_shadow(std::span<const uint8_t> coverage, const IRect& box, bool stroke,
    const fx_shadow::RectCoverage* rect)
{
    // The shape's coverage, box-blurred and offset, painted in the shadow colour under the
    // shape. Three box passes approximate a Gaussian of sigma = blur / 2; each widens the
    // coverage by the radius, so the blurred copy is the box grown by three radii.
    Canvas& canvas = m_backing->pixels;
    const auto placed = shadow_placement(box);
    if (!placed) return;
    const int radius = placed->radius;
    const int64_t pad = placed->plane.pad;
    const int64_t bw = box.right - box.left, bh = box.bottom - box.top;
    const int64_t sw = bw + 2 * pad, sh = bh + 2 * pad;
    // Where the blurred copy lands on the backing.
    const int64_t left = placed->plane.left, top = placed->plane.top;
    const IRect& target = placed->target;
    // Where the shape itself will store its colour whatever lies beneath (full coverage, an
    // opaque plain colour, source-over at full global alpha), the shadow under it is never
    // seen: those pixels are left out of its composite.
    const bool covers = stores_opaque(m_state, m_raster_mode, stroke);
    const uint32_t tw = target.right - target.left;
    thread_local std::vector<uint8_t> t_shadow_cov;
    std::vector<uint8_t>& shadow_cov = t_shadow_cov;
    // Eight bytes of room past the rows for writers that go a block of eight at a time. Only
    // grown (every row is written below): growing a vector again after a smaller shadow would
    // zero what it adds first.
    const size_t cov_bytes = size_t(tw) * (target.bottom - target.top);
    if (shadow_cov.size() < cov_bytes + 8) shadow_cov.resize(cov_bytes + 8);
    thread_local box_blur::Blur3 t_blur;
    box_blur::Blur3& blur = t_blur;
    const bool closed_form = rect && m_raster_mode == RasterMode::Fast;
    ZRV_ASSERT(closed_form || coverage.size() >= size_t(bw) * size_t(bh));
    if (closed_form) {
        // A rectangle's shadow from its two blurred sides (game canvases keep the plane's
        // exact floats, which their GPU route reproduces).
        fx_shadow::rect_rows(*rect, placed->plane, radius, target, covers, shadow_cov.data());
    } else {
        blur.reset(uint32_t(sw), uint32_t(sh));
        for (int64_t y = 0; y < bh; ++y)
            blur.load_bytes(uint32_t(y + pad), uint32_t(pad), coverage.data() + size_t(y * bw), bw);
        blur.run(radius);
        for (uint32_t y = target.top; y < target.bottom; ++y)
            blur.store_bytes(uint32_t(int64_t(y) - top), uint32_t(int64_t(target.left) - left),
                shadow_cov.data() + size_t(y - target.top) * tw, tw);
    }
    if (covers && !closed_form) {
        const uint32_t x0 = std::max(box.left, target.left), x1 = std::min(box.right, target.right);
        const uint32_t y0 = std::max(box.top, target.top), y1 = std::min(box.bottom, target.bottom);
        for (uint32_t y = y0; x0 < x1 && y < y1; ++y) {
            const uint8_t* shape = coverage.data() + size_t(y - box.top) * bw + (x0 - box.left);
            uint8_t* under = shadow_cov.data() + size_t(y - target.top) * tw + (x0 - target.left);
            for (uint32_t x = 0; x < x1 - x0; ++x)
                under[x] = shape[x] == 255 ? 0 : under[x];
        }
    }
    if (m_state.composite == Composite::SourceOver && m_raster_mode == RasterMode::Fast) {
        // The shadow colour under a source-over in the fast mode: what composite_mask's rows
        // come to (fx_composite::composite_row, par_rows::scaled_over_line), each row handed
        // straight to the coverage kernel with the alphas worked out once.
        const uint32_t ga = uint32_t(std::clamp(m_state.global_alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        const uint32_t color = m_state.shadow_color.word();
        if (ga != 0) {
            const std::array<uint8_t, 256> table = fx_shadow::coverage_alphas(color >> 24, ga);
            for (uint32_t y = target.top; y < target.bottom; ++y) {
                if (y + 1 < target.bottom) {
                    const uint32_t* next = canvas.row(y + 1) + target.left;
                    for (uint32_t x = 0; x < tw; x += 16)
                        __builtin_prefetch(next + x, 1);
                }
                par_rows::coverage_line(canvas.row(y) + target.left,
                    shadow_cov.data() + size_t(y - target.top) * tw, table.data(), tw, color);
            }
        }
        blur.trim(size_t(16) << 20);
        if (shadow_cov.capacity() > (size_t(4) << 20)) shadow_cov = {};
        return;
    }
    auto fill = m_state.fill_source;
    auto stroke_src = m_state.stroke_source;
    const Color fc = m_state.fill_color, sc = m_state.stroke_color;
    (stroke ? m_state.stroke_source : m_state.fill_source).reset();
    (stroke ? m_state.stroke_color : m_state.fill_color) = m_state.shadow_color;
    composite_mask(std::span(shadow_cov.data(), cov_bytes), target, stroke);
    blur.trim(size_t(16) << 20);
    if (shadow_cov.capacity() > (size_t(4) << 20)) shadow_cov = {};
    m_state.fill_source = std::move(fill);
    m_state.stroke_source = std::move(stroke_src);
    m_state.fill_color = fc;
    m_state.stroke_color = sc;
}

void Canvas2DContext::paint_path(const Path& device_path, bool stroke, float width)
{
    // The shape's device bounds: its points, widened by the stroke and the edge smoothing.
    std::optional<IRect> hint;
    if (const auto hull = fx_mask::path_hull(device_path)) {
        const double margin = (stroke ? double(width) : 0.0) + 2;
        auto edge = [](double v) { return uint32_t(std::clamp(v, 0.0, 4294967295.0)); };
        hint = IRect { edge(std::floor((*hull)[0] - margin)), edge(std::floor((*hull)[1] - margin)),
            edge(std::ceil((*hull)[2] + margin) + 1), edge(std::ceil((*hull)[3] + margin) + 1) };
    }
    if (!stroke && !is_clearing(m_state.composite)) {
        fill_with_fx(device_path.flatten(1.0f), 255, false, hint);
        return;
    }
    paint_with_fx(
        [&](Canvas& m) {
            Paint paint;
            paint.style = stroke ? PaintStyle::Stroke : PaintStyle::Fill;
            paint.color = Color::rgba(255, 255, 255);
            paint.stroke_width = stroke ? width : 1;
            m.draw_path(device_path, paint);
        },
        stroke, hint);
}

void Canvas2DContext::fill_with_fx(
    std::span<const Polyline> lines, uint32_t alpha, bool stroke, std::optional<IRect> hint)
{
    const FxMaskTimer timer;
    auto report = [&] { timer.report(); };
    // Set by fill_rect when this fill may wait in the queue; else the queue is already drawn.
    bool to_queue = std::exchange(m_blend_to_queue, false);
    const bool shadow_to_queue = std::exchange(m_shadow_to_queue, false);
    std::lock_guard lock(m_backing->mutex);
    Canvas& canvas = m_backing->pixels;
    if (canvas.pixel_count() == 0) return;
    // The painted box inside the raster clip and the shape's bounds: only it gets a mask.
    const DrawBounds b = canvas.draw_bounds();
    IRect region { uint32_t(std::max(0, b.x0)), uint32_t(std::max(0, b.y0)),
        uint32_t(std::clamp<int64_t>(b.x1, 0, canvas.width())),
        uint32_t(std::clamp<int64_t>(b.y1, 0, canvas.height())) };
    if (hint) {
        region.left = std::max(region.left, hint->left);
        region.top = std::max(region.top, hint->top);
        region.right = std::min(region.right, hint->right);
        region.bottom = std::min(region.bottom, hint->bottom);
    }
    if (region.left >= region.right || region.top >= region.bottom) return;
    const auto edges = rect_aa::axis_rect(lines);
    // The rectangle filler draws within the raster clip alone: the rectangle must lie inside
    // the hint for it to leave what the mask of `region` would.
    const bool inside_hint = edges
        && (!hint
            || (std::floor(edges->x0) >= double(hint->left)
                && std::ceil(edges->x1) <= double(hint->right)
                && std::floor(edges->y0) >= double(hint->top)
                && std::ceil(edges->y1) <= double(hint->bottom)));
    if (edges && inside_hint && alpha >= 255 && !stroke && shadow_active(m_state)
        && stores_opaque(m_state, m_raster_mode, false)) {
        // An opaque rectangle over its shadow, the commonest shadowed shape: the shadow comes
        // from the rectangle's sides and the rectangle is drawn straight onto the backing,
        // the same bytes as through a mask of its coverage.
        const fx_shadow::RectCoverage rect { *edges, 255 };
        if (const auto box = fx_shadow::rect_box(rect, region)) {
            float min_y = INFINITY, max_y = -INFINITY;
            for (const Point& p : lines[0]) {
                min_y = std::min(min_y, p.y);
                max_y = std::max(max_y, p.y);
            }
            const int32_t row_from = raster::floor_i32(min_y - 1);
            const int32_t row_to = raster::ceil_i32(max_y + 1);
            if (shadow_to_queue && !canvas.clip()) {
                queue_shadow_rect_locked(rect, *box, row_from, row_to);
                report();
                return;
            }
            if (shadow_to_queue) flush_fills_locked();
            paint_shadow({}, *box, false, &rect);
            canvas.fill_axis_rect_aa(edges->x0, edges->x1, edges->y0, edges->y1, row_from, row_to,
                m_state.fill_color.word());
        }
        report();
        return;
    }
    // A shadowed fill fill_rect left to wait that is drawn now: the queue goes first.
    if (shadow_to_queue) flush_fills_locked();
    if (to_queue && !(edges && !canvas.clip())) {
        flush_fills_locked();
        to_queue = false;
    }
    if (edges && (!shadow_active(m_state) || m_raster_mode == RasterMode::Fast)) {
        // A rectangle's coverage rows are a few distinct ones: those alone are drawn, each
        // row of the box composited from its own (the shadow, if any, from the rectangle's
        // edges). The same bytes as through a mask of the whole region.
        thread_local fx_mask::RectRows t_rows;
        fx_mask::RectRows& rows = t_rows;
        if (fx_mask::rect_rows(*edges, alpha, region, rows)) {
            if (to_queue) {
                queue_blend_rows_locked(&rows);
            } else {
                if (shadow_active(m_state)) {
                    const fx_shadow::RectCoverage rect { *edges, std::min(alpha, 255u) };
                    paint_shadow({}, rows.box, stroke, &rect);
                }
                composite_rows([&](uint32_t y) { return rows.row(y); }, rows.box, stroke);
            }
        }
        if (rows.bytes.capacity() > (size_t(1) << 20)) rows = {};
        report();
        return;
    }
    const uint32_t rw = region.right - region.left, rh = region.bottom - region.top;
    // The mask is kept for the thread's next fill; a very large one is given back afterwards.
    thread_local std::vector<uint8_t> t_mask;
    std::vector<uint8_t>& mask = t_mask;
    mask.assign(size_t(rw) * rh, 0);
    fill_path_mask(lines,
        MaskRect { mask.data(), int32_t(region.left), int32_t(region.top), rw, rh },
        DrawBounds { int32_t(region.left), int32_t(region.right), int32_t(region.top),
            int32_t(region.bottom) },
        alpha);
    const auto local = clipdash::tight_box(
        0, rw, 0, rh, [&](uint32_t y) { return mask.data() + size_t(y) * rw; });
    if (local) {
        // The painted box's rows, packed to its width at the front of the mask.
        const uint32_t bw = local->right - local->left, bh = local->bottom - local->top;
        for (uint32_t y = 0; y < bh; ++y)
            std::memmove(mask.data() + size_t(y) * bw,
                mask.data() + size_t(local->top + y) * rw + local->left, bw);
        const IRect box { region.left + local->left, region.top + local->top,
            region.left + local->right, region.top + local->bottom };
        const std::span<const uint8_t> coverage(mask.data(), size_t(bw) * bh);
        if (shadow_active(m_state)) {
            std::optional<fx_shadow::RectCoverage> rect;
            if (edges) rect = fx_shadow::RectCoverage { *edges, std::min(alpha, 255u) };
            paint_shadow(coverage, box, stroke, rect ? &*rect : nullptr);
        }
        composite_mask(coverage, box, stroke);
    }
    if (mask.capacity() > (size_t(4) << 20)) {
        mask.clear();
        mask.shrink_to_fit();
    }
    report();
}

namespace {

// The device pixels a path can touch, `margin` pixels wider than its points.
std::optional<IRect> path_reach(const Path& path, double margin)
{
    const auto hull = fx_mask::path_hull(path);
    if (!hull) return std::nullopt;
    return device_reach({ { (*hull)[0], (*hull)[1] }, { (*hull)[2], (*hull)[3] } }, margin);
}

} // namespace

namespace {

// How far the fast mode's chords may stray from a curve, in device pixels.
constexpr float kChordTolerance = 0.05f;

// The fast mode's fill's polylines: the path by chords, placed as draw_path would place it;
// none where draw_path fills instead (a lone axis-aligned rectangle keeps its own rule).
std::optional<std::vector<Polyline>> area_lines(const Canvas& canvas, const Path& path)
{
    std::vector<Polyline> lines = area_fill::flatten(path, kChordTolerance);
    if (const Point t = canvas.translation(); t.x != 0 || t.y != 0)
        for (Polyline& line : lines)
            for (Point& p : line)
                p.x += t.x, p.y += t.y;
    if (rect_aa::axis_rect(lines)) return std::nullopt;
    return lines;
}

} // namespace

void Canvas2DContext::fill(bool nonzero)
{
    const Path path = build_path();
    const area_fill::Rule rule = nonzero ? area_fill::Rule::NonZero : area_fill::Rule::EvenOdd;
    // A plain fill joins the queue; anything else draws what waits first.
    const bool queue = may_queue_area(false);
    if (!queue) flush_fills();
    clipped(
        [&] {
            fill_rule::scoped(nonzero, [&] {
                if (has_effects(false)) {
                    paint_path(path, false, 0);
                    return;
                }
                std::lock_guard lock(m_backing->mutex);
                Canvas& canvas = m_backing->pixels;
                Paint paint;
                paint.color = effective(m_state.fill_color);
                if (m_raster_mode == RasterMode::Fast) {
                    const auto lines = area_lines(canvas, path);
                    if (lines && queue && queue_area_locked(*lines, paint.color.word(), rule))
                        return;
                    if (queue) flush_fills_locked();
                    // The area filler declines shapes too large for its cells.
                    if (lines && area_fill::fill(canvas, *lines, paint.color.word(), rule)) return;
                }
                canvas.draw_path(path, paint);
            });
        },
        path_reach(path, 2));
}

clipdash::StrokeStyle Canvas2DContext::stroke_style(float device_width) const
{
    clipdash::StrokeStyle style;
    style.width = device_width;
    style.cap = m_line_cap == 1 ? clipdash::LineCap::Round
        : m_line_cap == 2       ? clipdash::LineCap::Square
                                : clipdash::LineCap::Butt;
    style.join = m_line_join == 1 ? clipdash::LineJoin::Round
        : m_line_join == 2        ? clipdash::LineJoin::Bevel
                                  : clipdash::LineJoin::Miter;
    style.miter_limit = m_state.miter_limit;
    return style;
}

void Canvas2DContext::paint_outline(const std::vector<Polyline>& outline, float coverage)
{
    std::optional<IRect> hint;
    double lo[2] = { INFINITY, INFINITY }, hi[2] = { -INFINITY, -INFINITY };
    for (const Polyline& line : outline)
        for (const Point& p : line) {
            lo[0] = std::min(lo[0], double(p.x)), hi[0] = std::max(hi[0], double(p.x));
            lo[1] = std::min(lo[1], double(p.y)), hi[1] = std::max(hi[1], double(p.y));
        }
    if (lo[0] <= hi[0] && std::isfinite(lo[0] + hi[0] + lo[1] + hi[1])) {
        auto edge = [](double v) { return uint32_t(std::clamp(v, 0.0, 4294967295.0)); };
        hint = IRect { edge(std::floor(lo[0] - 2)), edge(std::floor(lo[1] - 2)),
            edge(std::ceil(hi[0] + 2) + 1), edge(std::ceil(hi[1] + 2) + 1) };
    }
    const uint32_t alpha = uint32_t(std::lround(255 * coverage));
    if (!is_clearing(m_state.composite)) {
        fill_rule::scoped(true, [&] { fill_with_fx(outline, alpha, true, hint); });
        return;
    }
    paint_with_fx(
        [&](Canvas& m) {
            fill_rule::scoped(true, [&] {
                m.fill_path(shifted(outline, m.translation()), alpha << 24 | 0xFFFFFFu, true);
            });
        },
        true, hint);
}

void Canvas2DContext::stroke()
{
    const float g = m_state.transform.mean_scale();
    const float width = m_state.line_width * g;
    if (!(width > 0) || !std::isfinite(width)) return;
    // The outline of the flattened path (or of its dash pieces) with its caps and joins, filled
    // under the nonzero rule. Strokes thinner than a device pixel are outlined a pixel wide and
    // painted with their width as the coverage, so a thin line keeps its ink without breaking
    // up into pixels it crosses only in part.
    const float coverage = std::min(width, 1.0f);
    const Path path = build_path();
    // Dash pieces and outline contours are kept from one stroke to the next on this thread, so
    // their polylines' room is reused.
    thread_local std::vector<Polyline> t_pieces, t_contours;
    std::vector<Polyline> flat;
    std::span<const Polyline> lines;
    std::vector<uint8_t> closed = closed_subpaths(path);
    std::optional<size_t> pieces;
    const bool fast = m_raster_mode == RasterMode::Fast;
    if (!m_state.line_dash.empty())
        pieces = dash_polylines(t_pieces,
            fast ? area_fill::flatten(path, kChordTolerance) : path.flatten(0.25f), closed,
            m_state.line_dash, m_state.line_dash_offset, g);
    if (pieces) {
        lines = std::span(t_pieces).first(*pieces);
        closed.clear();
    } else {
        flat = fast ? area_fill::flatten(path, kChordTolerance) : path.flatten(1.0f);
        lines = flat;
    }
    clipdash::StrokeStyle style = stroke_style(std::max(width, 1.0f));
    style.merged_joins = m_raster_mode == RasterMode::Fast;
    const size_t contours = clipdash::stroke_contours_into(t_contours, lines, style, closed);
    const std::span<const Polyline> outline = std::span(t_contours).first(contours);
    // After an unusually long dashed stroke the lists let their room go.
    struct Trim {
        ~Trim()
        {
            for (std::vector<Polyline>* v : { &t_pieces, &t_contours })
                if (v->size() > 65536) *v = {};
        }
    } trim;
    if (outline.empty()) return;
    std::optional<IRect> reach;
    {
        double lo[2] = { INFINITY, INFINITY }, hi[2] = { -INFINITY, -INFINITY };
        for (const Polyline& line : outline)
            for (const Point& p : line) {
                lo[0] = std::min(lo[0], double(p.x)), hi[0] = std::max(hi[0], double(p.x));
                lo[1] = std::min(lo[1], double(p.y)), hi[1] = std::max(hi[1], double(p.y));
            }
        if (lo[0] <= hi[0])
            reach = device_reach(
                { { float(lo[0]), float(lo[1]) }, { float(hi[0]), float(hi[1]) } }, 2);
    }
    // A plain stroke's outline joins the queue; anything else draws what waits first.
    const bool queue = may_queue_area(true);
    if (!queue) flush_fills();
    clipped(
        [&] {
            if (has_effects(true)) {
                paint_outline(std::vector<Polyline>(outline.begin(), outline.end()), coverage);
                return;
            }
            Color stroke_color = effective(m_state.stroke_color);
            stroke_color.a = uint8_t(std::lround(float(stroke_color.a) * coverage));
            const uint32_t color = stroke_color.word();
            std::lock_guard lock(m_backing->mutex);
            Canvas& canvas = m_backing->pixels;
            const Point shift = canvas.translation();
            std::vector<Polyline> moved;
            if (shift.x != 0 || shift.y != 0)
                moved = shifted(std::vector<Polyline>(outline.begin(), outline.end()), shift);
            const std::span<const Polyline> placed
                = moved.empty() ? outline : std::span<const Polyline>(moved);
            // The fast mode sums each edge's signed area per pixel in one pass; the exact mode
            // (and a shape too large for the one pass) samples sub-scanlines.
            if (queue && queue_area_locked(placed, color, area_fill::Rule::NonZero)) return;
            if (m_raster_mode == RasterMode::Fast && clipdash::fill_outline(canvas, placed, color))
                return;
            fill_rule::scoped(true, [&] { canvas.fill_path(placed, color, true); });
        },
        reach);
}

void Canvas2DContext::stroke_rect(float x, float y, float w, float h)
{
    auto saved = std::move(m_path);
    m_path.clear();
    rect(x, y, w, h);
    stroke();
    m_path = std::move(saved);
}

void Canvas2DContext::fill_rect(float x, float y, float w, float h)
{
    if (queue_fill_rect(x, y, w, h)) return;
    // A fill under a blending operator may join the queue as its coverage rows (see
    // fill_with_fx); anything else draws the queue first.
    const bool blend = may_queue_blend_rect();
    // So may an opaque rectangle over its shadow (see fill_with_fx).
    const bool shadow = !blend && may_queue_shadow_rect();
    if (!blend && !shadow) flush_fills();
    const std::optional<IRect> reach
        = device_reach({ m_state.transform.map(x, y), m_state.transform.map(x + w, y),
                           m_state.transform.map(x + w, y + h), m_state.transform.map(x, y + h) },
            2);
    if (m_state.clip_mask && !has_effects(false)) {
        const Matrix& m = m_state.transform;
        const Point q[4] = { m.map(x, y), m.map(x + w, y), m.map(x + w, y + h), m.map(x, y + h) };
        if (fill_rect_through_mask(
                *m_backing, m_state, q, effective(m_state.fill_color).word(), reach))
            return;
    }
    clipped(
        [&] {
            const Matrix& m = m_state.transform;
            const Color color = effective(m_state.fill_color);
            // Pixel-aligned opaque rectangles overwrite whole rows.
            if (m.b == 0 && m.c == 0 && !has_effects(false) && color.a == 255) {
                const Point p0 = m.map(x, y), p1 = m.map(x + w, y + h);
                if (near_integer(p0.x) && near_integer(p1.x) && near_integer(p0.y)
                    && near_integer(p1.y)) {
                    std::lock_guard lock(m_backing->mutex);
                    Canvas& canvas = m_backing->pixels;
                    if (!canvas.clip()) {
                        const DrawBounds bounds = canvas.draw_bounds();
                        auto edge = [](float v, int32_t lo, int32_t hi) {
                            return std::clamp(saturate_round<int32_t>(v), lo, hi);
                        };
                        const int32_t x0 = edge(std::min(p0.x, p1.x), bounds.x0, bounds.x1);
                        const int32_t x1 = edge(std::max(p0.x, p1.x), bounds.x0, bounds.x1);
                        const int32_t y0 = edge(std::min(p0.y, p1.y), bounds.y0, bounds.y1);
                        const int32_t y1 = edge(std::max(p0.y, p1.y), bounds.y0, bounds.y1);
                        rect_aa::store_rows(canvas, x0, x1, y0, y1, color.word());
                        return;
                    }
                }
            }
            if (has_effects(false)) {
                m_blend_to_queue = blend;
                m_shadow_to_queue = shadow;
                paint_path(rect_path(x, y, w, h), false, 0);
                m_blend_to_queue = false;
                m_shadow_to_queue = false;
                return;
            }
            const Point q[4]
                = { m.map(x, y), m.map(x + w, y), m.map(x + w, y + h), m.map(x, y + h) };
            std::lock_guard lock(m_backing->mutex);
            Paint paint;
            paint.color = color;
            m_backing->pixels.fill_quad_aa(q, paint);
        },
        reach);
}

void Canvas2DContext::clear_rect(float x, float y, float w, float h)
{
    if (queue_clear_rect(x, y, w, h)) return;
    flush_fills();
    clipped([&] {
        const Matrix& m = m_state.transform;
        const Point p0 = m.map(x, y), p1 = m.map(x + w, y + h);
        std::lock_guard lock(m_backing->mutex);
        Canvas& canvas = m_backing->pixels;
        const float minx = std::min(p0.x, p1.x), miny = std::min(p0.y, p1.y);
        int64_t left = std::max<int64_t>(0, saturate_cast<int64_t>(minx));
        int64_t top = std::max<int64_t>(0, saturate_cast<int64_t>(miny));
        int64_t right
            = std::min<int64_t>(canvas.width(), saturate_cast<int64_t>(std::max(p0.x, p1.x)));
        int64_t bottom
            = std::min<int64_t>(canvas.height(), saturate_cast<int64_t>(std::max(p0.y, p1.y)));
        if (canvas.clip()) {
            const DrawBounds b = canvas.draw_bounds();
            left = std::max<int64_t>(left, b.x0);
            top = std::max<int64_t>(top, b.y0);
            right = std::min<int64_t>(right, b.x1);
            bottom = std::min<int64_t>(bottom, b.y1);
        }
        for (int64_t row = top; row < bottom; ++row)
            if (left < right)
                std::fill(canvas.row(uint32_t(row)) + left, canvas.row(uint32_t(row)) + right, 0u);
    });
}

void Canvas2DContext::clip(bool nonzero)
{
    const Path path = build_path();
    uint32_t w = 0, h = 0;
    {
        std::lock_guard lock(m_backing->mutex);
        w = m_backing->pixels.width();
        h = m_backing->pixels.height();
    }
    const IRect box = clipdash::path_box(path, w, h);
    auto mask = MaskPool::get().take(size_t(w) * h, w, box);
    const std::vector<uint8_t>* old = m_state.clip_mask.get();
    if (old && old->size() != mask->size()) old = nullptr;
    // The path's coverage goes straight into the mask, cut to its box (by exact area in the
    // fast mode, a lone axis-aligned rectangle by its own rule in either).
    const std::vector<Polyline> lines = m_raster_mode == RasterMode::Fast
        ? area_fill::flatten(path, kChordTolerance)
        : path.flatten(1.0f);
    const MaskRect into { mask->data(), 0, 0, w, h };
    const DrawBounds within { int32_t(box.left), int32_t(box.right), int32_t(box.top),
        int32_t(box.bottom) };
    const area_fill::Rule rule = nonzero ? area_fill::Rule::NonZero : area_fill::Rule::EvenOdd;
    bool filled = false;
    // A first clip's extent is noted while its rows are written; an intersected one has to be
    // read back.
    std::optional<clipdash::MaskScan> scanned;
    if (m_raster_mode == RasterMode::Fast && !rect_aa::axis_rect(lines)) {
        if (old) {
            filled = area_fill::fill_mask(lines, into, within, 255, rule);
        } else {
            scanned = area_fill::fill_clip_mask(lines, into, within, rule);
            filled = scanned.has_value();
        }
    }
    if (!filled) fill_rule::scoped(nonzero, [&] { fill_path_mask(lines, into, within); });
    if (old)
        for (uint32_t y = box.top; y < box.bottom && box.left < box.right; ++y) {
            uint8_t* out = mask->data() + size_t(y) * w;
            const uint8_t* prev = old->data() + size_t(y) * w;
            for (uint32_t x = box.left; x < box.right; ++x)
                out[x] = uint8_t((out[x] * prev[x] + 127) / 255);
        }
    clipdash::MaskScan scan = scanned ? std::move(*scanned) : clipdash::scan_mask(*mask, w, h, box);
    m_state.clip_box = scan.box;
    m_state.clip_inside = scan.box
        ? std::make_shared<const std::vector<clipdash::Run>>(std::move(scan.inside))
        : nullptr;
    m_state.clip_mask = std::move(mask);
}

void Canvas2DContext::fill_text(std::string_view text, float x, float y,
    std::optional<float> max_width, bool stroke, const text::TextRenderer* renderer, bool bold)
{
    // A caller naming a font (a game canvas) draws its glyphs under the whole transform; a
    // mini program's plain-size text keeps them upright at the transformed anchor.
    const bool follows_rotation = renderer != nullptr;
    std::shared_ptr<text::TextRenderer> shared;
    if (!renderer) {
        shared = text::shared_fonts();
        renderer = shared.get();
    }
    const text::TextRenderer* fonts = renderer;
    if (!fonts || text.empty()) return;
    const std::optional<std::string> one_line = one_line_text(text);
    if (one_line) text = *one_line;
    // A maximum width of zero, below or not a number draws nothing; +∞ does not squeeze.
    if (max_width && !(*max_width > 0)) return;
    const Matrix& m = m_state.transform;
    const float size = m_state.font_size;
    if (!(size > 0) || !std::isfinite(size)) return;
    const bool effects = has_effects(stroke);
    // Outlined text (a plain stroke colour), text squeezed into maxWidth and a game's text
    // under a rotation or skew go through an offscreen bitmap in either raster mode (a game's
    // GPU route draws texts through this same path into its layer); with effects the glyphs
    // are filled upright through the effect path. A mirror alone (b = c = 0) stays direct:
    // glyphs unmirrored.
    const bool rotated = follows_rotation && (m.b != 0 || m.c != 0);
    const bool may_go_offscreen = !effects && (stroke || max_width || rotated);
    // The advance is needed to align, to squeeze into maxWidth, to size the offscreen bitmap
    // and to bound the effects' mask; plain left-aligned text skips measuring.
    const bool needs_width = m_state.text_align == 1 || m_state.text_align == 2 || max_width
        || may_go_offscreen || effects;
    const float natural = needs_width ? fonts->measure_text_weighted(text, size, bold, 0) : 0.0f;
    float width = natural;
    // Text with effects is drawn at its natural width, and aligned by it.
    if (!effects && max_width && width > *max_width && width > 0) width = *max_width;
    const bool offscreen = may_go_offscreen && (stroke || rotated || width < natural);
    float left = x;
    if (m_state.text_align == 1)
        left -= width / 2;
    else if (m_state.text_align == 2)
        left -= width;
    // Baseline offsets from the em box: ascent 0.8, descent 0.2 of the size.
    float baseline = y;
    switch (m_state.text_baseline) {
    case 0:
    case 1:
        baseline += size * 0.8f;
        break;
    case 2:
        baseline += size * 0.3f;
        break;
    case 4:
    case 5:
        baseline -= size * 0.2f;
        break;
    default:
        break;
    }
    if (offscreen) {
        OffscreenText job;
        job.stroke = stroke;
        job.line_width = m_state.line_width;
        job.renderer = fonts;
        job.text = text;
        job.size = size;
        job.x = left;
        job.y = baseline;
        job.natural_width = natural;
        job.target_width = width;
        job.bold = bold;
        flush_fills();
        // The image drawing applies the global alpha.
        draw_text_offscreen(job, stroke ? m_state.stroke_color : m_state.fill_color);
        return;
    }
    const Point at = m.map(left, baseline);
    // Drawn directly, squeezed text shrinks as a whole.
    const float device_size = size * m.mean_scale() * (natural > 0 ? width / natural : 1.0f);
    if (effects) {
        // The glyphs' coverage, drawn in opaque white into a mask, is composited with the
        // style's source, the operator, the shadow and the global alpha, as shapes are.
        flush_fills();
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !(device_size > 0)
            || !std::isfinite(device_size))
            return;
        // Where the glyphs can land: the advance and two ems around the anchor.
        const double reach = 2.0 * device_size;
        const double advance = double(natural) * m.mean_scale();
        auto edge = [](double v) { return uint32_t(std::clamp(v, 0.0, 4294967295.0)); };
        const IRect hint { edge(std::floor(at.x - reach)), edge(std::floor(at.y - reach)),
            edge(std::ceil(at.x + advance + reach)), edge(std::ceil(at.y + reach)) };
        clipped([&] {
            paint_with_fx(
                [&](Canvas& mask) {
                    Paint white;
                    white.color = Color::rgba(255, 255, 255);
                    fonts->draw_text_weighted(mask, text, bold, white, at.x, at.y, device_size, 0);
                },
                stroke, hint);
        });
        return;
    }
    const Color color = effective(stroke ? m_state.stroke_color : m_state.fill_color);
    // Plain text joins the fill queue as the runs its layout memo placed.
    if (m_queue_fills && !m_state.clip_mask && !effects
        && queue_text(*fonts, text, bold, color, at, device_size))
        return;
    flush_fills();
    clipped([&] {
        std::lock_guard lock(m_backing->mutex);
        Paint paint;
        paint.color = color;
        fonts->draw_text_weighted(m_backing->pixels, text, bold, paint, at.x, at.y, device_size, 0);
    });
}

void Canvas2DContext::put_image_data(std::span<const uint8_t> rgba, uint32_t w, uint32_t h,
    float dx, float dy, float pre_x, float pre_y)
{
    if (!std::isfinite(pre_x) || !(pre_x > 0)) pre_x = 1;
    if (!std::isfinite(pre_y) || !(pre_y > 0)) pre_y = 1;
    if (w == 0 || h == 0) return;
    std::lock_guard lock(m_backing->mutex);
    Canvas& canvas = m_backing->pixels;
    const double sx = double(m_dpr) * pre_x, sy = double(m_dpr) * pre_y;
    const int64_t ox = saturate_round<int64_t>(double(dx) * sx);
    const int64_t oy = saturate_round<int64_t>(double(dy) * sy);
    const int64_t dw = saturate_round<int64_t>(double(w) * sx);
    const int64_t dh = saturate_round<int64_t>(double(h) * sy);
    // Only the part that lands on the backing is visited.
    const int64_t x0 = std::max<int64_t>(0, ox), y0 = std::max<int64_t>(0, oy);
    // Ends worked out from clamped values: a saturated offset plus a saturated size would
    // overflow, and anything past 2^40 lies off every backing anyway.
    static constexpr int64_t kFar = int64_t(1) << 40;
    auto reach = [](int64_t origin, int64_t size) {
        return std::clamp(origin, -kFar, kFar) + std::min(size, kFar);
    };
    const int64_t x1 = std::min<int64_t>(canvas.width(), reach(ox, dw));
    const int64_t y1 = std::min<int64_t>(canvas.height(), reach(oy, dh));
    for (int64_t y = y0; y < y1; ++y) {
        const uint64_t srow
            = std::min<uint64_t>(h - 1, saturate_cast<uint64_t>(double(y - oy) / sy));
        uint32_t* row = canvas.row(uint32_t(y));
        for (int64_t x = x0; x < x1; ++x) {
            const uint64_t scol
                = std::min<uint64_t>(w - 1, saturate_cast<uint64_t>(double(x - ox) / sx));
            const uint64_t at = (srow * w + scol) * 4;
            if (at + 3 >= rgba.size()) continue;
            const uint8_t* p = rgba.data() + at;
            row[x] = Color { p[0], p[1], p[2], p[3] }.word();
        }
    }
}

void Canvas2DContext::draw_image(const ImageView& image, float sx, float sy, float sw, float sh,
    float dx, float dy, float dw, float dh, bool smoothing)
{
    if (!image.has_all_pixels() || image.width == 0 || image.height == 0) return;
    if (!(sw != 0 && sh != 0 && dw != 0 && dh != 0)) return;
    draw_image_shared(std::make_shared<std::vector<uint8_t>>(image.rgba.begin(), image.rgba.end()),
        image.width, image.height, sx, sy, sw, sh, dx, dy, dw, dh, smoothing);
}

void Canvas2DContext::draw_image_shared(std::shared_ptr<const std::vector<uint8_t>> pixels,
    uint32_t w, uint32_t h, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
    float dh, bool smoothing, ImagePath path)
{
    if (!pixels || w == 0 || h == 0 || pixels->size() < uint64_t(w) * h * 4) return;
    for (float v : { sx, sy, sw, sh, dx, dy, dw, dh })
        if (!std::isfinite(v)) return;
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    if (dw < 0) dx += dw, dw = -dw;
    if (dh < 0) dy += dh, dh = -dh;
    if (!(sw > 0 && sh > 0 && dw > 0 && dh > 0) || !(m_state.global_alpha > 0)) return;
    // Only the part of the source inside the image is drawn, onto its share of the destination.
    {
        const float left = std::max(sx, 0.0f), top = std::max(sy, 0.0f);
        const float right = std::min(sx + sw, float(w)), bottom = std::min(sy + sh, float(h));
        if (!(right > left && bottom > top)) return;
        const float kx = dw / sw, ky = dh / sh;
        dx += (left - sx) * kx, dy += (top - sy) * ky;
        dw = (right - left) * kx, dh = (bottom - top) * ky;
        sx = left, sy = top, sw = right - left, sh = bottom - top;
    }
    if ((path == ImagePath::Direct || path == ImagePath::Queued)
        && m_state.composite == Composite::SourceOver && !shadow_active(m_state)) {
        const ImageRect r { sx, sy, sw, sh, dx, dy, dw, dh };
        if (path == ImagePath::Queued && queue_image(pixels, w, r, smoothing)) return;
        flush_images();
        clipped([&] {
            std::lock_guard lock(m_backing->mutex);
            Canvas& canvas = m_backing->pixels;
            const float alpha = std::min(m_state.global_alpha, 1.0f);
            if (auto at = image2d::unit_translation(m_state.transform, r))
                image2d::blit_1to1(canvas, *pixels, w, r, at->first, at->second, alpha);
            else
                image2d::sample_affine(
                    canvas, *pixels, w, m_state.transform, r, smoothing, alpha, &pixels);
        });
        return;
    }
    flush_images();
    // A pattern without repeat over the source part, mapped onto the destination box.
    PatternSource pattern { std::move(pixels), w, h, false, false };
    auto saved_source = std::move(m_state.fill_source);
    const Matrix saved_transform = m_state.transform;
    const Composite saved_op = m_state.composite;
    m_state.fill_source = pattern;
    translate(dx, dy);
    scale(dw / sw, dh / sh);
    translate(-sx, -sy);
    clipped([&] { paint_path(rect_path(sx, sy, sw, sh), false, 0); });
    m_state.transform = saved_transform;
    m_state.fill_source = std::move(saved_source);
    m_state.composite = saved_op;
}

namespace {

// More draws than this, or waiting draws holding more memory than this (texel copies and
// sources no cache may still hold), are drawn before the next waits, so a hostile batch cannot
// grow the queue without bound.
constexpr size_t kMaxQueuedImages = 8192;
constexpr uint64_t kMaxQueuedImageBytes = 64ull << 20;

} // namespace

void Canvas2DContext::set_queue_images(bool on)
{
    if (!on) flush_images();
    m_queue_images = on;
}

void Canvas2DContext::flush_images()
{
    if (!m_images_waiting) return;
    m_images_waiting = false;
    image2d::QueuedDraws& queue = *m_queued_images;
    {
        std::lock_guard lock(m_backing->mutex);
        image2d::draw_affine_draws(m_backing->pixels, queue.draws);
    }
    queue.draws.clear();
    queue.held_bytes = 0;
}

bool Canvas2DContext::queue_image(const std::shared_ptr<const std::vector<uint8_t>>& rgba,
    uint32_t w, const ImageRect& r, bool smoothing)
{
    if (!m_queue_images || m_state.clip_mask) return false;
    // A copy at the image's own size stays the 1:1 blit's.
    if (image2d::unit_translation(m_state.transform, r)) return false;
    flush_fills();
    if (!m_queued_images) m_queued_images = std::make_shared<image2d::QueuedDraws>();
    image2d::QueuedDraws& queue = *m_queued_images;
    if (queue.draws.size() >= kMaxQueuedImages) flush_images();
    {
        std::lock_guard lock(m_backing->mutex);
        const Canvas& canvas = m_backing->pixels;
        if (canvas.clip()) return false;
        auto draw = image2d::prepare_affine(canvas, *rgba, w, m_state.transform, r, smoothing,
            std::min(m_state.global_alpha, 1.0f), &rgba);
        // A draw that touches no pixel is done.
        if (!draw) return true;
        draw->owner = rgba;
        const image2d::AffineDraw* last = queue.draws.empty() ? nullptr : &queue.draws.back();
        if (draw->texels && (!last || last->texels != draw->texels))
            queue.held_bytes += draw->texels->size() * 4;
        if (!last || last->owner != draw->owner) queue.held_bytes += rgba->size();
        queue.draws.push_back(std::move(*draw));
        m_images_waiting = true;
    }
    if (queue.held_bytes > kMaxQueuedImageBytes) flush_images();
    return true;
}

std::vector<uint8_t> Canvas2DContext::read_rgba(
    float x, float y, uint32_t w, uint32_t h, float pre_x, float pre_y) const
{
    if (!std::isfinite(pre_x) || !(pre_x > 0)) pre_x = 1;
    if (!std::isfinite(pre_y) || !(pre_y > 0)) pre_y = 1;
    if (uint64_t(w) * h > 67'108'864) return {};
    std::vector<uint8_t> out(size_t(uint64_t(w) * h * 4), 0);
    std::lock_guard lock(m_backing->mutex);
    const Canvas& canvas = m_backing->pixels;
    const double sx = double(pre_x) * m_dpr, sy = double(pre_y) * m_dpr;
    for (uint32_t i = 0; i < h; ++i) {
        const int64_t py = saturate_floor<int64_t>(sy * (double(y) + i + 0.5));
        if (py < 0 || py >= int64_t(canvas.height())) continue;
        for (uint32_t j = 0; j < w; ++j) {
            const int64_t px = saturate_floor<int64_t>(sx * (double(x) + j + 0.5));
            if (px < 0 || px >= int64_t(canvas.width())) continue;
            const Color c = canvas.color_at(uint32_t(px), uint32_t(py));
            uint8_t* o = out.data() + (size_t(i) * w + j) * 4;
            o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a;
        }
    }
    return out;
}

Result<std::vector<uint8_t>> Canvas2DContext::encode(bool jpeg, std::optional<Rect> region,
    uint32_t target_width, uint32_t target_height, float quality, float pre_x, float pre_y) const
{
    if (!std::isfinite(pre_x) || !(pre_x > 0)) pre_x = 1;
    if (!std::isfinite(pre_y) || !(pre_y > 0)) pre_y = 1;
    uint32_t bw = 0, bh = 0;
    {
        std::lock_guard lock(m_backing->mutex);
        bw = m_backing->pixels.width();
        bh = m_backing->pixels.height();
    }
    float x = 0, y = 0;
    uint32_t w = 0, h = 0;
    if (region) {
        x = region->x;
        y = region->y;
        w = saturate_cast<uint32_t>(region->width);
        h = saturate_cast<uint32_t>(region->height);
    } else {
        w = saturate_round<uint32_t>(double(bw) / (double(pre_x) * m_dpr));
        h = saturate_round<uint32_t>(double(bh) / (double(pre_y) * m_dpr));
    }
    w = std::max<uint32_t>(w, 1);
    h = std::max<uint32_t>(h, 1);
    std::vector<uint8_t> rgba = read_rgba(x, y, w, h, pre_x, pre_y);
    if (rgba.size() < size_t(w) * h * 4) return Error::make(ErrorKind::Limit, "bad image");
    if (target_width && target_height && (target_width != w || target_height != h)) {
        if (uint64_t(target_width) * target_height * 4 > 268'435'456)
            return Error::make(ErrorKind::Limit, "toTempFilePath: 目标尺寸过大");
        // Linear resampling at the centres of the target pixels.
        std::vector<uint8_t> scaled(size_t(target_width) * target_height * 4);
        const double fx = double(w) / target_width, fy = double(h) / target_height;
        for (uint32_t ty = 0; ty < target_height; ++ty) {
            const double syf = std::clamp((ty + 0.5) * fy - 0.5, 0.0, double(h - 1));
            const uint32_t y0 = uint32_t(syf), y1 = std::min(y0 + 1, h - 1);
            const double wy = syf - y0;
            for (uint32_t tx = 0; tx < target_width; ++tx) {
                const double sxf = std::clamp((tx + 0.5) * fx - 0.5, 0.0, double(w - 1));
                const uint32_t x0 = uint32_t(sxf), x1 = std::min(x0 + 1, w - 1);
                const double wx = sxf - x0;
                for (int k = 0; k < 4; ++k) {
                    auto at = [&](uint32_t px, uint32_t py) {
                        return double(rgba[(size_t(py) * w + px) * 4 + size_t(k)]);
                    };
                    const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
                    const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
                    scaled[(size_t(ty) * target_width + tx) * 4 + size_t(k)]
                        = uint8_t(std::clamp(std::lround(top + (bottom - top) * wy), 0L, 255L));
                }
            }
        }
        rgba = std::move(scaled);
        w = target_width;
        h = target_height;
    }
    if (jpeg) {
        const int q = std::isnan(quality)
            ? 1
            : std::max(1, int(std::lround(100 * std::clamp(quality, 0.0f, 1.0f))));
        return codec::encode_jpeg_rgba(rgba.data(), w, h, q);
    }
    return codec::encode_png_rgba(rgba.data(), w, h, size_t(w) * 4);
}

bool Canvas2DContext::is_point_in_path(float x, float y, bool nonzero, bool stroke) const
{
    std::lock_guard lock(m_backing->mutex);
    const Path path = build_path();
    // Rasterise a 1 x 1 canvas around the point's device pixel.
    const Point p { x * m_dpr, y * m_dpr };
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    auto created = Canvas::create(1, 1);
    if (created.is_error()) return false;
    Canvas probe = created.release_value();
    probe.set_translation({ -std::floor(p.x), -std::floor(p.y) });
    Path shifted;
    const float ox = std::floor(p.x), oy = std::floor(p.y);
    for (const PathCommand& c : path.commands()) {
        switch (c.kind) {
        case PathCommand::Kind::MoveTo:
            shifted.move_to(c.v[0] - ox, c.v[1] - oy);
            break;
        case PathCommand::Kind::LineTo:
            shifted.line_to(c.v[0] - ox, c.v[1] - oy);
            break;
        case PathCommand::Kind::QuadTo:
            shifted.quad_to(c.v[0] - ox, c.v[1] - oy, c.v[2] - ox, c.v[3] - oy);
            break;
        case PathCommand::Kind::CubicTo:
            shifted.cubic_to(
                c.v[0] - ox, c.v[1] - oy, c.v[2] - ox, c.v[3] - oy, c.v[4] - ox, c.v[5] - oy);
            break;
        case PathCommand::Kind::Close:
            shifted.close();
            break;
        }
    }
    probe.set_translation({});
    if (stroke) {
        // The same outline, caps and joins as stroke() draws.
        const float width = m_state.line_width * m_state.transform.mean_scale();
        if (!(width > 0) || !std::isfinite(width)) return false;
        const std::vector<Polyline> outline = clipdash::stroke_contours(
            shifted.flatten(1.0f), stroke_style(width), closed_subpaths(shifted));
        fill_rule::scoped(true, [&] { probe.fill_path(outline, 0xFFFFFFFFu, true); });
        return (probe.pixel(0, 0) >> 24) >= 128;
    }
    Paint paint;
    paint.color = Color::rgba(255, 255, 255);
    fill_rule::scoped(nonzero, [&] { probe.draw_path(shifted, paint); });
    return (probe.pixel(0, 0) >> 24) >= 128;
}

} // namespace zrv::components::canvas
