#include "engine/renderer/components/canvas/fx_composite.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/par_rows.h"

// GCC 12's AVX-512 headers start some results from a deliberately undefined value, which its
// uninitialised-use check reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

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
// unit_byte of eight values.
__attribute__((target("avx2"))) inline __m256i unit_bytes_avx2(__m256 v)
{
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256 x = _mm256_mul_ps(v, top);
    const __m256i whole = _mm256_cvttps_epi32(_mm256_min_ps(x, top));
    const __m256 up = _mm256_cmp_ps(
        _mm256_sub_ps(x, _mm256_cvtepi32_ps(whole)), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    __m256i b = _mm256_sub_epi32(whole, _mm256_castps_si256(up));
    b = _mm256_blendv_epi8(
        b, _mm256_set1_epi32(255), _mm256_castps_si256(_mm256_cmp_ps(x, top, _CMP_GE_OQ)));
    return _mm256_and_si256(
        b, _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ)));
}

// The lum, min and max of three channels as the scalar helpers work them out.
__attribute__((target("avx2"))) inline __m256 lum_avx2(const __m256 (&c)[3])
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.3f), c[0]),
                             _mm256_mul_ps(_mm256_set1_ps(0.59f), c[1])),
        _mm256_mul_ps(_mm256_set1_ps(0.11f), c[2]));
}

__attribute__((target("avx2"))) inline __m256 min3_avx2(const __m256 (&c)[3])
{
    return _mm256_min_ps(_mm256_min_ps(c[0], c[1]), c[2]);
}

__attribute__((target("avx2"))) inline __m256 max3_avx2(const __m256 (&c)[3])
{
    return _mm256_max_ps(_mm256_max_ps(c[0], c[1]), c[2]);
}

// Hue of the constant source `cs` over eight backdrops: set_sat then set_lum, each branch of
// clip_color taken where its lanes need it.
__attribute__((target("avx2"))) inline void hue_avx2(
    const __m256 (&cb)[3], const float (&cs)[3], __m256 (&t)[3])
{
    int mx = 0, mn = 0;
    for (int i = 1; i < 3; ++i) {
        if (cs[i] > cs[mx]) mx = i;
        if (cs[i] < cs[mn]) mn = i;
    }
    const __m256 zero = _mm256_setzero_ps();
    if (mx == mn) {
        t[0] = t[1] = t[2] = zero;
    } else {
        const int md = 3 - mx - mn;
        const __m256 s = _mm256_sub_ps(max3_avx2(cb), min3_avx2(cb));
        t[md] = _mm256_div_ps(
            _mm256_mul_ps(_mm256_set1_ps(cs[md] - cs[mn]), s), _mm256_set1_ps(cs[mx] - cs[mn]));
        t[mx] = s;
        t[mn] = zero;
    }
    const __m256 d = _mm256_sub_ps(lum_avx2(cb), lum_avx2(t));
    for (__m256& c : t)
        c = _mm256_add_ps(c, d);
    const __m256 l = lum_avx2(t);
    const __m256 n = min3_avx2(t), x = max3_avx2(t);
    const __m256 below = _mm256_cmp_ps(n, zero, _CMP_LT_OQ);
    const __m256 above = _mm256_cmp_ps(x, _mm256_set1_ps(1.0f), _CMP_GT_OQ);
    const __m256 up = _mm256_sub_ps(_mm256_set1_ps(1.0f), l);
    for (__m256& c : t) {
        const __m256 lifted = _mm256_add_ps(
            l, _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(c, l), l), _mm256_sub_ps(l, n)));
        c = _mm256_blendv_ps(c, lifted, below);
        const __m256 lowered = _mm256_add_ps(
            l, _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(c, l), up), _mm256_sub_ps(x, l)));
        c = _mm256_blendv_ps(c, lowered, above);
    }
}

// composite_pixel's multiply or hue of one colour over eight destination pixels, the same
// operations in the same order (so the same floats); pixels of coverage 0 keep their value.
template <Composite Op>
__attribute__((target("avx2"))) void blend_block_avx2(
    uint32_t* dst, const uint8_t* coverage, uint32_t plain, float alpha)
{
    const __m256 k255 = _mm256_set1_ps(255.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    const __m256i cov
        = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage)));
    const float sa = float(plain >> 24) / 255.0f * alpha;
    const __m256 as
        = _mm256_mul_ps(_mm256_set1_ps(sa), _mm256_div_ps(_mm256_cvtepi32_ps(cov), k255));
    auto unit = [&](__m256i word, int shift) __attribute__((always_inline, target("avx2")))
    {
        return _mm256_div_ps(
            _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(word, shift), byte)), k255);
    };
    const __m256 ab = unit(d, 24);
    const __m256 asab = _mm256_mul_ps(as, ab);
    const __m256 ao = _mm256_sub_ps(_mm256_add_ps(as, ab), asab);
    const __m256 fs = _mm256_mul_ps(_mm256_sub_ps(one, ab), as);
    const __m256 fb = _mm256_mul_ps(_mm256_sub_ps(one, as), ab);
    const float cs[3] = { float(plain & 0xFF) / 255.0f, float((plain >> 8) & 0xFF) / 255.0f,
        float((plain >> 16) & 0xFF) / 255.0f };
    const __m256 cb[3] = { unit(d, 0), unit(d, 8), unit(d, 16) };
    __m256 mixed[3];
    if constexpr (Op == Composite::Hue) {
        hue_avx2(cb, cs, mixed);
    } else {
        for (int i = 0; i < 3; ++i)
            mixed[i] = _mm256_mul_ps(cb[i], _mm256_set1_ps(cs[i]));
    }
    __m256i bytes[3];
    for (int i = 0; i < 3; ++i) {
        const __m256 co = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(fs, _mm256_set1_ps(cs[i])), _mm256_mul_ps(fb, cb[i])),
            _mm256_mul_ps(asab, mixed[i]));
        bytes[i] = unit_bytes_avx2(_mm256_div_ps(co, ao));
    }
    __m256i out = _mm256_or_si256(_mm256_or_si256(bytes[0], _mm256_slli_epi32(bytes[1], 8)),
        _mm256_or_si256(
            _mm256_slli_epi32(bytes[2], 16), _mm256_slli_epi32(unit_bytes_avx2(ao), 24)));
    out = _mm256_and_si256(
        out, _mm256_castps_si256(_mm256_cmp_ps(ao, _mm256_setzero_ps(), _CMP_GT_OQ)));
    out = _mm256_blendv_epi8(out, d, _mm256_cmpeq_epi32(cov, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
}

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
    uint32_t alpha_bits;
    std::memcpy(&alpha_bits, &alpha, sizeof alpha_bits);
    uint32_t last_dst = 0, last_src = 0, last_out = 0;
    uint32_t last_cov = 256;
    // Multiply and hue of one colour: blocks that do not repeat are worked out eight at a time.
    void (*const vector_block)(uint32_t*, const uint8_t*, uint32_t, float)
        = src || !par_rows::avx2_enabled() ? nullptr
        : op == Composite::Multiply        ? blend_block_avx2<Composite::Multiply>
        : op == Composite::Hue             ? blend_block_avx2<Composite::Hue>
                                           : nullptr;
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
            if (vector_block) {
                // Edges of earlier drawings: eight answers worked out side by side.
                last_dst = dst[i + 7];
                vector_block(dst + i, coverage + i, plain, alpha);
                last_src = plain, last_cov = coverage[i + 7], last_out = dst[i + 7];
                i += 7;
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

} // namespace zrv::components::canvas::fx_composite
