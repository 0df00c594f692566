#include "engine/renderer/components/canvas/fx_composite.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/par_rows.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace zrv::components::canvas::fx_composite {

namespace {

// A value in [0, 1] as a byte, v·255 rounded half away from zero as lround does (without the
// library call); NaN and negatives give 0.
inline uint8_t unit_byte(float v)
{
    const float x = v * 255.0f;
    if (!(x > 0)) return 0;
    if (x >= 255) return 255;
    const int whole = int(x);
    return uint8_t(whole + (x - float(whole) >= 0.5f ? 1 : 0));
}

float blend_channel(Composite op, float cb, float cs)
{
    using enum Composite;
    switch (op) {
    case Multiply:
        return cb * cs;
    case Screen:
        return cb + cs - cb * cs;
    case Overlay:
        return cb <= 0.5f ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
    case Darken:
        return std::min(cb, cs);
    case Lighten:
        return std::max(cb, cs);
    case ColorDodge:
        if (cb == 0) return 0;
        return cs >= 1 ? 1 : std::min(1.0f, cb / (1 - cs));
    case ColorBurn:
        if (cb >= 1) return 1;
        return cs <= 0 ? 0 : 1 - std::min(1.0f, (1 - cb) / cs);
    case HardLight:
        return cs <= 0.5f ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
    case SoftLight: {
        if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
        const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    case Difference:
        return std::abs(cb - cs);
    case Exclusion:
        return cb + cs - 2 * cb * cs;
    default:
        return cs;
    }
}

float lum(const float c[3])
{
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

void clip_color(float c[3])
{
    const float l = lum(c);
    const float n = std::min({ c[0], c[1], c[2] }), x = std::max({ c[0], c[1], c[2] });
    for (int i = 0; i < 3; ++i) {
        if (n < 0) c[i] = l + (c[i] - l) * l / (l - n);
        if (x > 1) c[i] = l + (c[i] - l) * (1 - l) / (x - l);
    }
}

void set_lum(float c[3], float l)
{
    const float d = l - lum(c);
    for (int i = 0; i < 3; ++i)
        c[i] += d;
    clip_color(c);
}

float sat(const float c[3])
{
    return std::max({ c[0], c[1], c[2] }) - std::min({ c[0], c[1], c[2] });
}

void set_sat(float c[3], float s)
{
    int mx = 0, mn = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] > c[mx]) mx = i;
        if (c[i] < c[mn]) mn = i;
    }
    if (mx == mn) {
        c[0] = c[1] = c[2] = 0;
        return;
    }
    const int md = 3 - mx - mn;
    c[md] = (c[md] - c[mn]) * s / (c[mx] - c[mn]);
    c[mx] = s;
    c[mn] = 0;
}

// The non-separable modes on straight colours in [0, 1].
void blend_non_separable(Composite op, const float cb[3], const float cs[3], float out[3])
{
    float t[3] = { cs[0], cs[1], cs[2] };
    switch (op) {
    case Composite::Hue:
        set_sat(t, sat(cb));
        set_lum(t, lum(cb));
        break;
    case Composite::Saturation:
        t[0] = cb[0], t[1] = cb[1], t[2] = cb[2];
        set_sat(t, sat(cs));
        set_lum(t, lum(cb));
        break;
    case Composite::Color:
        set_lum(t, lum(cb));
        break;
    default: // Luminosity
        t[0] = cb[0], t[1] = cb[1], t[2] = cb[2];
        set_lum(t, lum(cs));
        break;
    }
    out[0] = t[0], out[1] = t[1], out[2] = t[2];
}

// Composites straight source colour `s` with alpha `as` (already scaled by coverage) over the
// straight destination word.
} // namespace

uint32_t composite_pixel(Composite op, uint32_t dst, Color s, float as)
{
    const Color d = Color::from_word(dst);
    const float ab = d.a / 255.0f;
    const float cs[3] = { s.r / 255.0f, s.g / 255.0f, s.b / 255.0f };
    const float cb[3] = { d.r / 255.0f, d.g / 255.0f, d.b / 255.0f };
    float fa = 1, fb = 1;
    using enum Composite;
    bool blend = false;
    switch (op) {
    case SourceOver:
        fa = 1, fb = 1 - as;
        break;
    case SourceIn:
        fa = ab, fb = 0;
        break;
    case SourceOut:
        fa = 1 - ab, fb = 0;
        break;
    case SourceAtop:
        fa = ab, fb = 1 - as;
        break;
    case DestinationOver:
        fa = 1 - ab, fb = 1;
        break;
    case DestinationIn:
        fa = 0, fb = as;
        break;
    case DestinationOut:
        fa = 0, fb = 1 - as;
        break;
    case DestinationAtop:
        fa = 1 - ab, fb = as;
        break;
    case Lighter:
        fa = 1, fb = 1;
        break;
    case Copy:
        fa = 1, fb = 0;
        break;
    case Xor:
        fa = 1 - ab, fb = 1 - as;
        break;
    default:
        blend = true;
        break;
    }
    float ao, co[3];
    if (!blend) {
        ao = std::min(1.0f, as * fa + ab * fb);
        for (int i = 0; i < 3; ++i)
            co[i] = as * fa * cs[i] + ab * fb * cb[i];
    } else {
        float mixed[3];
        if (op >= Hue) {
            blend_non_separable(op, cb, cs, mixed);
        } else {
            for (int i = 0; i < 3; ++i)
                mixed[i] = blend_channel(op, cb[i], cs[i]);
        }
        ao = as + ab - as * ab;
        for (int i = 0; i < 3; ++i)
            co[i] = (1 - ab) * as * cs[i] + (1 - as) * ab * cb[i] + as * ab * mixed[i];
    }
    if (!(ao > 0)) return 0;
    const zrv::Color out { unit_byte(co[0] / ao), unit_byte(co[1] / ao), unit_byte(co[2] / ao),
        unit_byte(ao) };
    return out.word();
}

namespace {

// composite_row's pixel rules, after the alpha is clamped (`alpha_bits` its bits).
void composite_pixels(Composite op, uint32_t* dst, const uint8_t* coverage, const uint32_t* src,
    uint32_t plain, uint32_t count, float alpha, uint32_t alpha_bits);

} // namespace

void composite_row(Composite op, uint32_t* dst, const uint8_t* coverage, const uint32_t* src,
    uint32_t plain, uint32_t count, float alpha, RasterMode mode)
{
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    if (op == Composite::SourceOver && mode == RasterMode::Fast) {
        // The source alpha scaled by coverage and global alpha, then the raster's own
        // integer source-over.
        const uint32_t ga = uint32_t(alpha * 255.0f + 0.5f);
        if (ga == 0) return;
        par_rows::scaled_over_line(dst, coverage, src, plain, count, ga);
        return;
    }
    // A shape's rows over flat areas often find just what the row before found (earlier
    // drawings' vertical edges cross every row at the same columns): a row whose destination
    // and coverage equal the last row's, under the same operator, colour and alpha, takes the
    // last row's answer whole.
    struct LastRow {
        Composite op { Composite::SourceOver };
        uint32_t plain { 0 };
        uint32_t alpha_bits { 0 };
        bool valid { false };
        std::vector<uint8_t> coverage;
        std::vector<uint32_t> before;
        std::vector<uint32_t> after;
    };
    thread_local LastRow t_last;
    LastRow& last = t_last;
    uint32_t alpha_bits;
    std::memcpy(&alpha_bits, &alpha, sizeof alpha_bits);
    // Rows past a phone screen's width are left to the pixel rules.
    constexpr uint32_t kLastRowMax = 4096;
    const bool memo = !src && count <= kLastRowMax;
    if (memo) {
        if (last.valid && last.op == op && last.plain == plain && last.alpha_bits == alpha_bits
            && last.coverage.size() == count
            && std::memcmp(last.coverage.data(), coverage, count) == 0
            && std::memcmp(last.before.data(), dst, size_t(count) * 4) == 0) {
            std::memcpy(dst, last.after.data(), size_t(count) * 4);
            return;
        }
        last.valid = false;
        last.coverage.assign(coverage, coverage + count);
        last.before.assign(dst, dst + count);
    }
    composite_pixels(op, dst, coverage, src, plain, count, alpha, alpha_bits);
    if (memo) {
        last.after.assign(dst, dst + count);
        last.op = op;
        last.plain = plain;
        last.alpha_bits = alpha_bits;
        last.valid = true;
    }
}

namespace {

void composite_pixels(Composite op, uint32_t* dst, const uint8_t* coverage, const uint32_t* src,
    uint32_t plain, uint32_t count, float alpha, uint32_t alpha_bits)
{
    const bool clearing = is_clearing(op);
    // Flat areas repeat the same destination, source and coverage: the last answer is reused,
    // eight pixels at a time where a block repeats it whole. Other answers come from a small
    // table of recent ones, which the rows of one shape share (the edges of earlier drawings
    // cross them at the same columns); an answer depends only on what its key holds.
    struct Recent {
        uint32_t dst;
        uint32_t src;
        uint32_t cov_op;
        uint32_t alpha_bits;
        uint32_t out;
    };
    static constexpr size_t kRecent = 2048;
    // On the heap, so the thread's static storage stays small.
    thread_local std::unique_ptr<std::array<Recent, kRecent>> t_recent;
    if (!t_recent) t_recent = std::make_unique<std::array<Recent, kRecent>>();
    std::array<Recent, kRecent>& recent = *t_recent;
    uint32_t last_dst = 0, last_src = 0, last_out = 0;
    uint32_t last_cov = 256;
    for (uint32_t i = 0; i < count; ++i) {
        if (!src && last_cov < 256 && i + 8 <= count) {
            uint64_t cov8;
            std::memcpy(&cov8, coverage + i, 8);
            const __m128i want = _mm_set1_epi32(int(last_dst));
            const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
            const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i + 4));
            if (cov8 == uint64_t(last_cov) * 0x0101010101010101ull
                && _mm_movemask_epi8(
                       _mm_and_si128(_mm_cmpeq_epi32(d0, want), _mm_cmpeq_epi32(d1, want)))
                    == 0xFFFF) {
                const __m128i out = _mm_set1_epi32(int(last_out));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), out);
                i += 7;
                continue;
            }
            // A block that repeats the last answer only in part: its leading pixels that do
            // take it at once.
            const __m128i cov_eq = _mm_cmpeq_epi8(
                _mm_cvtsi64_si128(int64_t(cov8)), _mm_set1_epi8(char(uint8_t(last_cov))));
            const uint32_t same
                = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(d0, want))))
                | uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(d1, want)))) << 4;
            const uint32_t run
                = uint32_t(__builtin_ctz(~(same & uint32_t(_mm_movemask_epi8(cov_eq)) & 0xFFu)));
            if (run > 0) {
                for (uint32_t k = 0; k < run; ++k)
                    dst[i + k] = last_out;
                i += run - 1;
                continue;
            }
        }
        const uint32_t cov = coverage[i];
        if (cov == 0 && !clearing) continue;
        const uint32_t s = src ? src[i] : plain;
        const uint32_t d = dst[i];
        if (cov == last_cov && d == last_dst && s == last_src) {
            dst[i] = last_out;
            continue;
        }
        const uint32_t cov_op = cov | uint32_t(op) << 8;
        Recent& slot
            = recent[((d * 0x9E3779B1u) ^ (s * 0x85EBCA6Bu) ^ (cov_op * 0xC2B2AE35u)) >> 21];
        if (slot.dst == d && slot.src == s && slot.cov_op == cov_op && slot.alpha_bits == alpha_bits
            && slot.cov_op != 0) {
            last_out = slot.out;
        } else {
            const Color c = Color::from_word(s);
            const float as = float(c.a) / 255.0f * alpha * (float(cov) / 255.0f);
            last_out = composite_pixel(op, d, c, as);
            slot = { d, s, cov_op, alpha_bits, last_out };
        }
        last_dst = d, last_src = s, last_cov = cov;
        dst[i] = last_out;
    }
}

} // namespace

} // namespace zrv::components::canvas::fx_composite
