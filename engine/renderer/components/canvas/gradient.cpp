#include "engine/renderer/components/canvas/gradient.h"

#include "engine/base/numeric.h"
#include "engine/canvas/par_rows.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zrv::components::canvas::gradient {

namespace {

// x + (y - x)·f rounded half away from zero (as lround does, without the library call).
inline uint8_t mix_byte(uint8_t x, uint8_t y, float f)
{
    const float v = float(x) + (float(y) - float(x)) * f;
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    const int whole = int(v);
    return uint8_t(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

inline Color mix(const GradientStop& a, const GradientStop& b, float t)
{
    const float span = b.offset - a.offset;
    const float f = span > 0 ? (t - a.offset) / span : 1.0f;
    return Color { mix_byte(a.color.r, b.color.r, f), mix_byte(a.color.g, b.color.g, f),
        mix_byte(a.color.b, b.color.b, f), mix_byte(a.color.a, b.color.a, f) };
}

// The parameter of a two-circle radial gradient at (pdx, pdy) from the first centre, or NaN
// where the gradient paints nothing.
inline double radial_t(const RadialSource& rad, double pdx, double pdy)
{
    const double cdx = rad.x1 - rad.x0, cdy = rad.y1 - rad.y0, dr = rad.r1 - rad.r0;
    const double a = cdx * cdx + cdy * cdy - dr * dr;
    const double b = pdx * cdx + pdy * cdy + rad.r0 * dr;
    const double c = pdx * pdx + pdy * pdy - double(rad.r0) * rad.r0;
    double w;
    if (std::abs(a) < 1e-9) {
        if (std::abs(b) < 1e-12) return NAN;
        w = c / (2 * b);
        if (rad.r0 + w * dr < 0) return NAN;
    } else {
        const double disc = b * b - a * c;
        if (disc < 0) return NAN;
        const double s = std::sqrt(disc);
        w = (b + s) / a;
        if (rad.r0 + w * dr < 0 || (a < 0 && (b - s) / a > w)) w = (b - s) / a;
        if (rad.r0 + w * dr < 0) return NAN;
    }
    return w;
}

inline double conic_t(const ConicSource& con, float px, float py)
{
    constexpr double kTau = 2 * std::numbers::pi;
    double angle = std::atan2(py - con.cy, px - con.cx) - con.angle;
    angle = std::fmod(angle, kTau);
    if (angle < 0) angle += kTau;
    return angle / kTau;
}

inline Color pattern_texel(const PatternSource& pat, float ux, float uy)
{
    if (!pat.rgba || pat.width == 0 || pat.height == 0) return {};
    int64_t x = saturate_floor<int64_t>(ux * pat.texels_per_unit_x);
    int64_t y = saturate_floor<int64_t>(uy * pat.texels_per_unit_y);
    const int64_t w = pat.width, h = pat.height;
    if (pat.repeat_x) x = ((x % w) + w) % w;
    if (pat.repeat_y) y = ((y % h) + h) % h;
    if (x < 0 || y < 0 || x >= w || y >= h) return {};
    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
    if (at + 4 > pat.rgba->size()) return {};
    const uint8_t* px = pat.rgba->data() + at;
    return Color { px[0], px[1], px[2], px[3] };
}

const std::vector<GradientStop>* stops_of(const Source& source)
{
    if (auto* lin = std::get_if<LinearSource>(&source)) return &lin->stops;
    if (auto* rad = std::get_if<RadialSource>(&source)) return &rad->stops;
    if (auto* con = std::get_if<ConicSource>(&source)) return &con->stops;
    return nullptr;
}

// mix(a, b, t).word() for the eight table entries i0 … i0 + 7 (t = i / (kTableSize − 1)),
// every lane the scalar operations in their order, so the words are the same.
__attribute__((target("avx2"))) void mix_entries_avx2(
    const GradientStop& a, const GradientStop& b, uint32_t i0, uint32_t* out)
{
    const __m256 index = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(int(i0)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 t = _mm256_div_ps(index, _mm256_set1_ps(float(RowShader::kTableSize - 1)));
    const float span = b.offset - a.offset;
    const __m256 f = span > 0
        ? _mm256_div_ps(_mm256_sub_ps(t, _mm256_set1_ps(a.offset)), _mm256_set1_ps(span))
        : _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    auto channel = [&](uint8_t x, uint8_t y) __attribute__((always_inline, target("avx2")))
    {
        const __m256 v = _mm256_add_ps(
            _mm256_set1_ps(float(x)), _mm256_mul_ps(_mm256_set1_ps(float(y) - float(x)), f));
        const __m256i whole = _mm256_cvttps_epi32(v);
        const __m256 frac = _mm256_sub_ps(v, _mm256_cvtepi32_ps(whole));
        // whole + 1 where the fraction reaches a half (a true compare is −1).
        __m256i r
            = _mm256_sub_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(frac, half, _CMP_GE_OQ)));
        r = _mm256_blendv_epi8(
            r, _mm256_set1_epi32(255), _mm256_castps_si256(_mm256_cmp_ps(v, top, _CMP_GE_OQ)));
        return _mm256_and_si256(r, _mm256_castps_si256(_mm256_cmp_ps(v, zero, _CMP_GT_OQ)));
    };
    const __m256i word = _mm256_or_si256(_mm256_or_si256(channel(a.color.r, b.color.r),
                                             _mm256_slli_epi32(channel(a.color.g, b.color.g), 8)),
        _mm256_or_si256(_mm256_slli_epi32(channel(a.color.b, b.color.b), 16),
            _mm256_slli_epi32(channel(a.color.a, b.color.a), 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), word);
}

// What the radial loop of shade_from_table works with along a row, in single precision.
struct RadialRow {
    float px0, py0, sx, sy, fcdx, fcdy, r0dr, r0sq, fa, inv_a, r0, fdr;
    bool negative_a;
};

// The table entries of eight parameters: ⌊clamp(t, 0, 1)·(kTableSize − 1) + 0.5⌋ as the
// scalar lookups of shade_from_table, and NaN the entry past the colours, which holds 0.
__attribute__((target("avx2"), always_inline)) inline __m256i table_index_avx2(__m256 v)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 scale = _mm256_set1_ps(float(RowShader::kTableSize - 1));
    const __m256 half = _mm256_set1_ps(0.5f);
    __m256 clamped = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
    clamped = _mm256_blendv_ps(clamped, one, _mm256_cmp_ps(one, clamped, _CMP_LT_OQ));
    // NaN stays NaN through the clamp and converts to 0x80000000.
    return _mm256_min_epu32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamped, scale), half)),
        _mm256_set1_epi32(int(RowShader::kTableSize)));
}

// Writes the first `count` (at most eight) words of a block's entries, each by a load of its
// own: the gather instruction is several times slower on some processors, and building a
// vector from the words costs more vector work than the loads.
__attribute__((target("avx2"), always_inline)) inline void table_words_avx2(
    __m256i index, const uint32_t* table, uint32_t* out, uint32_t count)
{
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    if (count >= 8) {
        for (int k = 0; k < 8; ++k)
            out[k] = table[at[k]];
        return;
    }
    for (uint32_t k = 0; k < count; ++k)
        out[k] = table[at[k]];
}

// The linear loop of shade_from_table eight pixels at a time, its parameters straight into the
// lookups: every lane works out t0 + dt·i in double precision and rounds it to a float as the
// loop does, so the words are the same; a row's last few pixels take a block of their own.
// Returns how many pixels it did.
__attribute__((target("avx2"))) uint32_t linear_words_avx2(
    double t0, double dt, uint32_t count, const uint32_t* table, uint32_t* out)
{
    const __m256d t0v = _mm256_set1_pd(t0), dtv = _mm256_set1_pd(dt);
    const __m256d eight = _mm256_set1_pd(8);
    // The pixel indexes, whole numbers and so exact in double precision.
    __m256d at_low = _mm256_setr_pd(0, 1, 2, 3), at_high = _mm256_setr_pd(4, 5, 6, 7);
    uint32_t i = 0;
    for (; i < count && i < (1u << 30);
         i += 8, at_low = _mm256_add_pd(at_low, eight), at_high = _mm256_add_pd(at_high, eight)) {
        const __m128 t_low = _mm256_cvtpd_ps(_mm256_add_pd(t0v, _mm256_mul_pd(dtv, at_low)));
        const __m128 t_high = _mm256_cvtpd_ps(_mm256_add_pd(t0v, _mm256_mul_pd(dtv, at_high)));
        table_words_avx2(
            table_index_avx2(_mm256_set_m128(t_high, t_low)), table, out + i, count - i);
    }
    return std::min(i, count);
}

// The radial loop of shade_from_table eight pixels at a time, its parameters straight into
// the lookups: every lane does the loop's operations in its order, each rounded alone (no
// fused multiply-add), and the comparisons pick as std::max, std::min and the conditions do
// (NaN included), so the parameters are the same floats; a row's last few pixels take a block
// of their own. Returns how many pixels it did.
__attribute__((target("avx2"))) uint32_t radial_words_avx2(
    const RadialRow& q, uint32_t count, const uint32_t* table, uint32_t* out)
{
    const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 nan = _mm256_set1_ps(NAN);
    const __m256 px0 = _mm256_set1_ps(q.px0), py0 = _mm256_set1_ps(q.py0);
    const __m256 sx = _mm256_set1_ps(q.sx), sy = _mm256_set1_ps(q.sy);
    const __m256 fcdx = _mm256_set1_ps(q.fcdx), fcdy = _mm256_set1_ps(q.fcdy);
    const __m256 r0dr = _mm256_set1_ps(q.r0dr), r0sq = _mm256_set1_ps(q.r0sq);
    const __m256 fa = _mm256_set1_ps(q.fa), inv_a = _mm256_set1_ps(q.inv_a);
    const __m256 r0 = _mm256_set1_ps(q.r0), fdr = _mm256_set1_ps(q.fdr);
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const __m256 eight = _mm256_set1_ps(8);
    // The pixel indexes, whole numbers and so exact in a float below 2^24.
    __m256 fi = lanes;
    uint32_t i = 0;
    for (; i < count && i < (1u << 23); i += 8, fi = _mm256_add_ps(fi, eight)) {
        const __m256 pdx = _mm256_add_ps(px0, _mm256_mul_ps(sx, fi));
        const __m256 pdy = _mm256_add_ps(py0, _mm256_mul_ps(sy, fi));
        const __m256 b = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(pdx, fcdx), _mm256_mul_ps(pdy, fcdy)), r0dr);
        const __m256 c
            = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(pdx, pdx), _mm256_mul_ps(pdy, pdy)), r0sq);
        const __m256 disc = _mm256_sub_ps(_mm256_mul_ps(b, b), _mm256_mul_ps(fa, c));
        // max(zero, disc) is disc unless 0 > disc: std::max(disc, 0) with its NaN.
        const __m256 root = _mm256_sqrt_ps(_mm256_max_ps(zero, disc));
        const __m256 w1 = _mm256_mul_ps(_mm256_add_ps(b, root), inv_a);
        const __m256 w2 = _mm256_mul_ps(_mm256_sub_ps(b, root), inv_a);
        const __m256 hi = _mm256_max_ps(w2, w1), lo = _mm256_min_ps(w2, w1);
        const __m256 pick_hi = q.negative_a
            ? all
            : _mm256_cmp_ps(_mm256_add_ps(r0, _mm256_mul_ps(hi, fdr)), zero, _CMP_GE_OQ);
        const __m256 w = _mm256_blendv_ps(lo, hi, pick_hi);
        const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(disc, zero, _CMP_GE_OQ),
            _mm256_cmp_ps(_mm256_add_ps(r0, _mm256_mul_ps(w, fdr)), zero, _CMP_GE_OQ));
        table_words_avx2(table_index_avx2(_mm256_blendv_ps(nan, w, ok)), table, out + i, count - i);
    }
    return std::min(i, count);
}

// The radial loop for circles about one centre growing from radius 0 (the common radial
// gradient), where every pixel takes the larger root: b is 0, so the loop's disc is −fa·c
// exactly and its parameter √disc · (−1/a) the same float (at c = 0 a zero of the other sign,
// which takes the same entry). Only for rows whose points are finite, where b is truly 0.
// Returns how many pixels it did.
__attribute__((target("avx2"))) uint32_t concentric_words_avx2(float px0, float py0, float sx,
    float sy, float neg_a, float neg_inv_a, uint32_t count, const uint32_t* table, uint32_t* out)
{
    const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 px0v = _mm256_set1_ps(px0), py0v = _mm256_set1_ps(py0);
    const __m256 sxv = _mm256_set1_ps(sx), syv = _mm256_set1_ps(sy);
    const __m256 fa = _mm256_set1_ps(neg_a), inv_a = _mm256_set1_ps(neg_inv_a);
    const __m256 eight = _mm256_set1_ps(8);
    // The pixel indexes, whole numbers and so exact in a float below 2^24.
    __m256 fi = lanes;
    uint32_t i = 0;
    for (; i < count && i < (1u << 23); i += 8, fi = _mm256_add_ps(fi, eight)) {
        const __m256 pdx = _mm256_add_ps(px0v, _mm256_mul_ps(sxv, fi));
        const __m256 pdy = _mm256_add_ps(py0v, _mm256_mul_ps(syv, fi));
        const __m256 c = _mm256_add_ps(_mm256_mul_ps(pdx, pdx), _mm256_mul_ps(pdy, pdy));
        const __m256 w = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_mul_ps(fa, c)), inv_a);
        table_words_avx2(table_index_avx2(w), table, out + i, count - i);
    }
    return std::min(i, count);
}

// The table lookups of shade_from_table eight parameters at a time. Returns how many it did.
__attribute__((target("avx2"))) uint32_t look_up_avx2(
    const float* t, uint32_t count, const uint32_t* table, uint32_t* out)
{
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
        table_words_avx2(table_index_avx2(_mm256_loadu_ps(t + i)), table, out + i, 8);
    return i;
}

} // namespace

Color stop_color(const std::vector<GradientStop>& stops, float t)
{
    if (stops.empty() || std::isnan(t)) return {};
    t = std::clamp(t, 0.0f, 1.0f);
    if (t <= stops.front().offset) return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t > stops[i].offset) continue;
        return mix(stops[i - 1], stops[i], t);
    }
    return stops.back().color;
}

Color sample(const Source& source, Point p)
{
    if (auto* lin = std::get_if<LinearSource>(&source)) {
        const float dx = lin->x1 - lin->x0, dy = lin->y1 - lin->y0;
        const float len2 = dx * dx + dy * dy;
        if (!(len2 > 0)) return {};
        return stop_color(lin->stops, ((p.x - lin->x0) * dx + (p.y - lin->y0) * dy) / len2);
    }
    if (auto* rad = std::get_if<RadialSource>(&source))
        return stop_color(rad->stops, float(radial_t(*rad, p.x - rad->x0, p.y - rad->y0)));
    if (auto* con = std::get_if<ConicSource>(&source))
        return stop_color(con->stops, float(conic_t(*con, p.x, p.y)));
    return pattern_texel(std::get<PatternSource>(source), p.x, p.y);
}

RowShader::RowShader(const Source& source, const Matrix& inverse, RasterMode mode)
    : m_source(source)
    , m_inverse(inverse)
{
    if (mode != RasterMode::Fast) return;
    const std::vector<GradientStop>* stops = stops_of(source);
    if (!stops) return;
    // One entry more, past the colours, for the vector lookups of NaN: it paints nothing.
    m_table.assign(kTableSize + 1, 0);
    const Matrix& m = m_inverse;
    if (auto* lin = std::get_if<LinearSource>(&source)) {
        m_along.dx = lin->x1 - lin->x0, m_along.dy = lin->y1 - lin->y0;
        m_along.len2 = m_along.dx * m_along.dx + m_along.dy * m_along.dy;
        if (m_along.len2 > 0) {
            m_along.dt = (double(m.a) * m_along.dx + double(m.b) * m_along.dy) / m_along.len2;
            m_along.flat_down = double(m.c) * m_along.dx + double(m.d) * m_along.dy == 0;
        }
    } else if (auto* rad = std::get_if<RadialSource>(&source)) {
        const double cdx = double(rad->x1) - rad->x0, cdy = double(rad->y1) - rad->y0,
                     dr = double(rad->r1) - rad->r0;
        const double a = cdx * cdx + cdy * cdy - dr * dr;
        Along& q = m_along;
        q.nearly_linear = std::abs(a) < 1e-9;
        if (!q.nearly_linear) {
            q.fa = float(a), q.inv_a = float(1 / a), q.fcdx = float(cdx), q.fcdy = float(cdy);
            q.fdr = float(dr), q.r0 = rad->r0, q.r0dr = float(rad->r0 * dr);
            q.r0sq = float(double(rad->r0) * rad->r0);
            q.negative_a = a < 0;
            q.concentric = q.fcdx == 0 && q.fcdy == 0 && q.r0 == 0 && q.fdr > 0 && q.negative_a;
        }
    }
    if (stops->empty()) return;
    // The stops' segments are walked once: entry i holds stop_color(i / (kTableSize - 1)).
    size_t seg = 1;
    const bool avx2 = par_rows::avx2_enabled();
    for (uint32_t i = 0; i < kTableSize; ++i) {
        const float t = float(i) / float(kTableSize - 1);
        if (avx2 && i % 8 == 0 && t > stops->front().offset) {
            // Eight entries within one segment are mixed at once.
            while (seg < stops->size() && t > (*stops)[seg].offset)
                ++seg;
            const float t_last = float(i + 7) / float(kTableSize - 1);
            if (seg < stops->size() && t_last <= (*stops)[seg].offset) {
                mix_entries_avx2((*stops)[seg - 1], (*stops)[seg], i, m_table.data() + i);
                i += 7;
                continue;
            }
        }
        Color c;
        if (t <= stops->front().offset) {
            c = stops->front().color;
        } else {
            while (seg < stops->size() && t > (*stops)[seg].offset)
                ++seg;
            c = seg < stops->size() ? mix((*stops)[seg - 1], (*stops)[seg], t)
                                    : stops->back().color;
        }
        m_table[i] = c.word();
    }
}

double RowShader::linear_start(uint32_t y, uint32_t x0) const
{
    const auto& lin = std::get<LinearSource>(m_source);
    const Matrix& m = m_inverse;
    const double cy = double(y) + 0.5;
    const double ux = double(m.a) * (double(x0) + 0.5) + double(m.c) * cy + m.e;
    const double uy = double(m.b) * (double(x0) + 0.5) + double(m.d) * cy + m.f;
    return ((ux - lin.x0) * m_along.dx + (uy - lin.y0) * m_along.dy) / m_along.len2;
}

bool RowShader::repeats(uint32_t y, uint32_t earlier, uint32_t x0) const
{
    if (m_table.empty() || !std::holds_alternative<LinearSource>(m_source)) return false;
    if (!(m_along.len2 > 0)) return true;
    if (!m_along.flat_down) return false;
    // A linear row's words follow from where t starts and its step, the same on every row.
    const double a = linear_start(y, x0), b = linear_start(earlier, x0);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void RowShader::shade_from_table(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const
{
    const Matrix& m = m_inverse;
    // User-space position of the first pixel's centre; each step right adds (a, b).
    const double cy = double(y) + 0.5;
    const double ux = double(m.a) * (double(x0) + 0.5) + double(m.c) * cy + m.e;
    const double uy = double(m.b) * (double(x0) + 0.5) + double(m.d) * cy + m.f;
    const bool avx2 = par_rows::avx2_enabled();
    // Table lookups of the parameters from `from` on (NaN paints nothing).
    auto look_up = [&](uint32_t from, const float* t) {
        const uint32_t* table = m_table.data();
        if (avx2) from += look_up_avx2(t + from, count - from, table, out + from);
        for (uint32_t i = from; i < count; ++i) {
            const float v = t[i];
            out[i] = v == v
                ? table[uint32_t(std::clamp(v, 0.0f, 1.0f) * float(kTableSize - 1) + 0.5f)]
                : 0u;
        }
    };
    // Room for a row's parameters, for the loops that work them out one at a time.
    auto params = [&] {
        thread_local std::vector<float> t_params;
        if (t_params.size() < count) t_params.resize(count);
        return t_params.data();
    };
    const Along& q = m_along;
    if (std::holds_alternative<LinearSource>(m_source)) {
        if (!(q.len2 > 0)) {
            std::fill_n(out, count, 0u);
            return;
        }
        // t is affine along the row.
        const double t0 = linear_start(y, x0), dt = q.dt;
        const uint32_t done = avx2 ? linear_words_avx2(t0, dt, count, m_table.data(), out) : 0;
        if (done == count) return;
        float* t = params();
        for (uint32_t i = done; i < count; ++i)
            t[i] = float(t0 + dt * double(i));
        look_up(done, t);
        return;
    }
    if (auto* rad = std::get_if<RadialSource>(&m_source)) {
        if (q.nearly_linear) {
            float* t = params();
            for (uint32_t i = 0; i < count; ++i)
                t[i] = float(
                    radial_t(*rad, ux + double(m.a) * i - rad->x0, uy + double(m.b) * i - rad->y0));
            look_up(0, t);
            return;
        }
        // The quadratic's larger root where its radius is not negative, else the smaller
        // (for a < 0 only the larger), branch-free so the loop runs in vector lanes.
        const float fa = q.fa, inv_a = q.inv_a, fcdx = q.fcdx, fcdy = q.fcdy, fdr = q.fdr,
                    r0 = q.r0, r0dr = q.r0dr, r0sq = q.r0sq;
        const float px0 = float(ux - rad->x0), py0 = float(uy - rad->y0), sx = m.a, sy = m.b;
        const bool negative_a = q.negative_a;
        const RadialRow row { px0, py0, sx, sy, fcdx, fcdy, r0dr, r0sq, fa, inv_a, r0, fdr,
            negative_a };
        // Circles about one centre from radius 0, over a row of finite points.
        auto reach = [&](float p, float step) {
            return std::abs(double(p)) + std::abs(double(step)) * (double(count) + 8);
        };
        const bool concentric = q.concentric && reach(px0, sx) < 1e30 && reach(py0, sy) < 1e30;
        uint32_t done = 0;
        if (avx2)
            done = concentric
                ? concentric_words_avx2(px0, py0, sx, sy, -fa, -inv_a, count, m_table.data(), out)
                : radial_words_avx2(row, count, m_table.data(), out);
        if (done == count) return;
        float* t = params();
        for (uint32_t i = done; i < count; ++i) {
            const float pdx = px0 + sx * float(i), pdy = py0 + sy * float(i);
            const float b = pdx * fcdx + pdy * fcdy + r0dr;
            const float c = pdx * pdx + pdy * pdy - r0sq;
            const float disc = b * b - fa * c;
            const float root = std::sqrt(std::max(disc, 0.0f));
            const float w1 = (b + root) * inv_a, w2 = (b - root) * inv_a;
            const float hi = std::max(w1, w2), lo = std::min(w1, w2);
            const float w = (negative_a || r0 + hi * fdr >= 0) ? hi : lo;
            t[i] = disc >= 0 && r0 + w * fdr >= 0 ? w : NAN;
        }
        look_up(done, t);
        return;
    }
    if (auto* con = std::get_if<ConicSource>(&m_source)) {
        float* t = params();
        for (uint32_t i = 0; i < count; ++i)
            t[i] = float(conic_t(*con, ux + double(m.a) * i, uy + double(m.b) * i));
        look_up(0, t);
        return;
    }
    const auto& pat = std::get<PatternSource>(m_source);
    for (uint32_t i = 0; i < count; ++i) {
        // The same float position the single-point sampler sees.
        const Point p = m.map(float(x0 + i) + 0.5f, float(y) + 0.5f);
        out[i] = pattern_texel(pat, p.x, p.y).word();
    }
}

void RowShader::shade(uint32_t y, uint32_t x0, uint32_t count, uint32_t* out) const
{
    if (!m_table.empty()) {
        shade_from_table(y, x0, count, out);
        return;
    }
    // Each pixel is sampled exactly as a single point is (the game's GPU route reproduces
    // these bytes), with the source's kind chosen once per row.
    const Matrix& m = m_inverse;
    const float cy = float(y) + 0.5f;
    auto at = [&](uint32_t i) { return m.map(float(x0 + i) + 0.5f, cy); };
    if (auto* lin = std::get_if<LinearSource>(&m_source)) {
        const float dx = lin->x1 - lin->x0, dy = lin->y1 - lin->y0;
        const float len2 = dx * dx + dy * dy;
        if (!(len2 > 0)) {
            std::fill_n(out, count, 0u);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Point p = at(i);
            out[i] = stop_color(lin->stops, ((p.x - lin->x0) * dx + (p.y - lin->y0) * dy) / len2)
                         .word();
        }
        return;
    }
    if (auto* rad = std::get_if<RadialSource>(&m_source)) {
        for (uint32_t i = 0; i < count; ++i) {
            const Point p = at(i);
            out[i] = stop_color(rad->stops, float(radial_t(*rad, p.x - rad->x0, p.y - rad->y0)))
                         .word();
        }
        return;
    }
    if (auto* con = std::get_if<ConicSource>(&m_source)) {
        for (uint32_t i = 0; i < count; ++i) {
            const Point p = at(i);
            out[i] = stop_color(con->stops, float(conic_t(*con, p.x, p.y))).word();
        }
        return;
    }
    const auto& pat = std::get<PatternSource>(m_source);
    for (uint32_t i = 0; i < count; ++i) {
        const Point p = at(i);
        out[i] = pattern_texel(pat, p.x, p.y).word();
    }
}

} // namespace zrv::components::canvas::gradient
