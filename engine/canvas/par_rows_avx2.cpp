// AVX2 forms of the row kernels in par_rows.cpp, eight pixels at a time. Compiled for AVX2 per
// function and only called after the processor has been checked at run time.

#include "engine/canvas/blend.h"

#include <immintrin.h>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zrv::par_rows::detail {

namespace {

__attribute__((target("avx2"))) inline __m256i div255_epu16(__m256i x)
{
    const __m256i one = _mm256_set1_epi16(1);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), one), 8);
}

__attribute__((target("avx2"))) inline __m256i broadcast_alpha_epu16(__m256i px16)
{
    return _mm256_shufflehi_epi16(
        _mm256_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

__attribute__((target("avx2"))) inline bool all_alpha_equal(__m256i px, __m256i alpha_bits)
{
    const __m256i mask = _mm256_set1_epi32(int(0xFF000000u));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(px, mask), alpha_bits)) == -1;
}

// Source-over of one colour at alpha `a` (1..254) onto eight straight-alpha pixels, the rule
// of blend::over for every destination alpha at once: t = ⌊(255 − a)·da / 255⌋, oa = a + t,
// each channel ⌊(s·a + d·t) / oa⌋. (da = 0 gives t = 0 and the source; da = 255 gives t =
// 255 − a and the opaque formula.) The quotient is taken in single precision as n·(1/oa) +
// 1/1024, truncated: the numerator n is at most 255·oa, so the product is within 2^-23 of its
// size (below 2^-14) of n/oa, and a quotient that is not whole lies at least 1/oa ≥ 1/255
// below the next integer; the nudge lifts a whole quotient computed a little low back to it
// and keeps every other one below the next, so truncation gives the floor exactly (checked
// for every oa and n). With kEstimate, 1/oa comes from the processor's estimate and one Newton
// step instead of a division: within 2^-21 of 1/oa, so a quotient of at most 255 is off by less
// than 2^-13, well inside the nudge's margin. The products of bytes (below 2^16) are 16-bit
// multiplies.
template <bool kEstimate>
__attribute__((target("avx2"))) inline __m256i over_any_with(
    __m256i d, __m256i sa_r, __m256i sa_g, __m256i sa_b, __m256i a32, __m256i ia32)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i da = _mm256_srli_epi32(d, 24);
    const __m256i x = _mm256_mullo_epi16(da, ia32);
    const __m256i t
        = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 8)), one), 8);
    const __m256i oa = _mm256_add_epi32(a32, t);
    const __m256 oaf = _mm256_cvtepi32_ps(oa);
    __m256 rcp;
    if constexpr (kEstimate) {
        const __m256 r0 = _mm256_rcp_ps(oaf);
        rcp = _mm256_mul_ps(r0, _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(oaf, r0)));
    } else {
        rcp = _mm256_div_ps(_mm256_set1_ps(1.0f), oaf);
    }
    const __m256 kNudge = _mm256_set1_ps(1.0f / 1024);
    auto channel = [&](__m256i sa, int shift) __attribute__((always_inline, target("avx2")))
    {
        const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(d, shift), byte);
        const __m256i n = _mm256_add_epi32(sa, _mm256_mullo_epi16(dc, t));
        return _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(n), rcp), kNudge));
    };
    const __m256i r = channel(sa_r, 0), g = channel(sa_g, 8), b = channel(sa_b, 16);
    return _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
        _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(oa, 24)));
}

__attribute__((target("avx2"))) inline __m256i over_any_avx2(
    __m256i d, __m256i sa_r, __m256i sa_g, __m256i sa_b, __m256i a32, __m256i ia32)
{
    return over_any_with<false>(d, sa_r, sa_g, sa_b, a32, ia32);
}

// The same bytes for less work, where every block of a row is blended.
__attribute__((target("avx2"))) inline __m256i over_any_rcp_avx2(
    __m256i d, __m256i sa_r, __m256i sa_g, __m256i sa_b, __m256i a32, __m256i ia32)
{
    return over_any_with<true>(d, sa_r, sa_g, sa_b, a32, ia32);
}

// over_lanes_avx2's rule by its one division, which every mix of destination alphas gives
// exactly (da = 0 gives t = 0 and the colour at alpha a; da = 255 gives oa = 255 and the opaque
// formula; a = 255 gives t = 0 and the colour opaque): no branch on the kinds of pixels.
__attribute__((target("avx2"))) inline __m256i over_lanes_divided_avx2(
    __m256i d, __m256i a, __m256i s_r, __m256i s_g, __m256i s_b)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i da = _mm256_srli_epi32(d, 24);
    const __m256i x = _mm256_mullo_epi32(da, _mm256_sub_epi32(byte, a));
    const __m256i t
        = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 8)), one), 8);
    const __m256i oa = _mm256_add_epi32(a, t);
    const __m256 oaf = _mm256_cvtepi32_ps(_mm256_max_epi32(oa, one));
    const __m256 rcp = _mm256_div_ps(_mm256_set1_ps(1.0f), oaf);
    const __m256 kNudge = _mm256_set1_ps(1.0f / 1024);
    auto channel = [&](__m256i s, int shift) __attribute__((always_inline, target("avx2")))
    {
        const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(d, shift), byte);
        const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(s, a), _mm256_mullo_epi32(dc, t));
        return _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(n), rcp), kNudge));
    };
    const __m256i r = channel(s_r, 0), g = channel(s_g, 8), b = channel(s_b, 16);
    const __m256i out = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
        _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(oa, 24)));
    return _mm256_blendv_epi8(out, d, _mm256_cmpeq_epi32(a, _mm256_setzero_si256()));
}

// The same rule with a source alpha per pixel (0...255 in 32-bit lanes): alpha 255 gives the
// colour opaque (t = 0, oa = 255), and alpha 0 keeps the destination, selected after the
// arithmetic since oa may be 0 there.
__attribute__((target("avx2"))) inline __m256i div255_epu32(__m256i x)
{
    const __m256i one = _mm256_set1_epi32(1);
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 8)), one), 8);
}

__attribute__((target("avx2"))) inline __m256i over_lanes_avx2(
    __m256i d, __m256i a, __m256i s_r, __m256i s_g, __m256i s_b)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i da = _mm256_srli_epi32(d, 24);
    const __m256i clear = _mm256_cmpeq_epi32(da, _mm256_setzero_si256());
    const int clear_bits = _mm256_movemask_epi8(clear);
    if ((clear_bits | _mm256_movemask_epi8(_mm256_cmpeq_epi32(da, byte))) == -1) {
        // Only transparent and opaque destinations: the first take the colour at the lane's
        // alpha, the second the opaque rule (oa = 255, a division by 255); neither divides.
        const __m256i keep = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
        const __m256i rgb = _mm256_or_si256(
            _mm256_or_si256(s_r, _mm256_slli_epi32(s_g, 8)), _mm256_slli_epi32(s_b, 16));
        __m256i out = _mm256_or_si256(rgb, _mm256_slli_epi32(a, 24));
        if (clear_bits != -1) {
            const __m256i ia = _mm256_sub_epi32(byte, a);
            auto channel = [&](__m256i s, int shift) __attribute__((always_inline, target("avx2")))
            {
                const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(d, shift), byte);
                return div255_epu32(
                    _mm256_add_epi32(_mm256_mullo_epi32(s, a), _mm256_mullo_epi32(dc, ia)));
            };
            const __m256i opaque = _mm256_or_si256(
                _mm256_or_si256(channel(s_r, 0), _mm256_slli_epi32(channel(s_g, 8), 8)),
                _mm256_or_si256(
                    _mm256_slli_epi32(channel(s_b, 16), 16), _mm256_set1_epi32(int(0xFF000000u))));
            out = _mm256_blendv_epi8(opaque, out, clear);
        }
        return _mm256_blendv_epi8(out, d, keep);
    }
    return over_lanes_divided_avx2(d, a, s_r, s_g, s_b);
}

} // namespace

namespace {

// over_lanes_avx512's rule by its one division (see over_lanes_divided_avx2), for every mix
// of destination alphas.
__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vbmi"))) inline __m512i
over_lanes_divided_avx512(__m512i d, __m512i a, __m512i s_r, __m512i s_g, __m512i s_b)
{
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i da = _mm512_srli_epi32(d, 24);
    const __mmask16 keep = _mm512_cmpeq_epi32_mask(a, _mm512_setzero_si512());
    const __m512i x = _mm512_mullo_epi32(da, _mm512_sub_epi32(byte, a));
    const __m512i t
        = _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(x, _mm512_srli_epi32(x, 8)), one), 8);
    const __m512i oa = _mm512_add_epi32(a, t);
    // The reciprocal from the 14-bit estimate and one Newton step: within 2^-22 of 1/oa,
    // well inside the margin the nudge leaves (every oa and n checked), without a division.
    const __m512 oaf = _mm512_cvtepi32_ps(_mm512_max_epi32(oa, one));
    const __m512 r0 = _mm512_rcp14_ps(oaf);
    const __m512 rcp = _mm512_mul_ps(r0, _mm512_fnmadd_ps(oaf, r0, _mm512_set1_ps(2.0f)));
    const __m512 kNudge = _mm512_set1_ps(1.0f / 1024);
    auto channel = [&](__m512i s, int shift)
        __attribute__((always_inline, target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vbmi")))
    {
        const __m512i dc = _mm512_and_si512(_mm512_srli_epi32(d, shift), byte);
        const __m512i n = _mm512_add_epi32(_mm512_mullo_epi32(s, a), _mm512_mullo_epi32(dc, t));
        return _mm512_cvttps_epi32(_mm512_fmadd_ps(_mm512_cvtepi32_ps(n), rcp, kNudge));
    };
    const __m512i r = channel(s_r, 0), g = channel(s_g, 8), b = channel(s_b, 16);
    const __m512i out = _mm512_or_si512(_mm512_or_si512(r, _mm512_slli_epi32(g, 8)),
        _mm512_or_si512(_mm512_slli_epi32(b, 16), _mm512_slli_epi32(oa, 24)));
    return _mm512_mask_blend_epi32(keep, out, d);
}

// over_lanes_avx2 sixteen lanes at a time: the same rule and the same roundings.
__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vbmi"))) inline __m512i
over_lanes_avx512(__m512i d, __m512i a, __m512i s_r, __m512i s_g, __m512i s_b, __m512i rgb)
{
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i da = _mm512_srli_epi32(d, 24);
    const __mmask16 clear = _mm512_cmpeq_epi32_mask(da, _mm512_setzero_si512());
    const __mmask16 keep = _mm512_cmpeq_epi32_mask(a, _mm512_setzero_si512());
    if (__mmask16(clear | _mm512_cmpeq_epi32_mask(da, byte)) == 0xFFFF) {
        // Only transparent and opaque destinations: the first take the colour at the lane's
        // alpha, the second the opaque rule (a division by 255); neither divides.
        __m512i out = _mm512_or_si512(rgb, _mm512_slli_epi32(a, 24));
        if (clear != 0xFFFF) {
            const __m512i ia = _mm512_sub_epi32(byte, a);
            auto channel = [&](__m512i s, int shift) __attribute__((
                always_inline, target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vbmi")))
            {
                const __m512i dc = _mm512_and_si512(_mm512_srli_epi32(d, shift), byte);
                const __m512i x
                    = _mm512_add_epi32(_mm512_mullo_epi32(s, a), _mm512_mullo_epi32(dc, ia));
                return _mm512_srli_epi32(
                    _mm512_add_epi32(_mm512_add_epi32(x, _mm512_srli_epi32(x, 8)), one), 8);
            };
            const __m512i opaque = _mm512_or_si512(
                _mm512_or_si512(channel(s_r, 0), _mm512_slli_epi32(channel(s_g, 8), 8)),
                _mm512_or_si512(
                    _mm512_slli_epi32(channel(s_b, 16), 16), _mm512_set1_epi32(int(0xFF000000u))));
            out = _mm512_mask_blend_epi32(clear, opaque, out);
        }
        return _mm512_mask_blend_epi32(keep, out, d);
    }
    return over_lanes_divided_avx512(d, a, s_r, s_g, s_b);
}

} // namespace

// Glyph coverage sixteen pixels a step where the processor has byte permutes: the table's 256
// alphas sit in four registers and a pair of permutes looks up sixty-four at once; the last
// pixels go under a lane mask, so the whole row is one call.
__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vbmi"))) void coverage_line_avx512(
    uint32_t* dst, const uint8_t* coverage, const uint8_t* table, size_t n, uint32_t color)
{
    const __m512i s_r = _mm512_set1_epi32(int(color & 0xFF));
    const __m512i s_g = _mm512_set1_epi32(int((color >> 8) & 0xFF));
    const __m512i s_b = _mm512_set1_epi32(int((color >> 16) & 0xFF));
    const __m512i rgb = _mm512_set1_epi32(int(color & 0x00FFFFFFu));
    const __m512i solid = _mm512_set1_epi32(int(color | 0xFF000000u));
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    const __m128i full = _mm_set1_epi8(char(0xFF));
    const bool zero_keeps = table[0] == 0;
    for (size_t i = 0; i < n; i += 64) {
        const size_t left = n - i;
        const __mmask64 k64 = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        const __m512i c = _mm512_maskz_loadu_epi8(k64, coverage + i);
        if (zero_keeps && _mm512_test_epi8_mask(c, c) == 0) continue;
        const __m512i lo = _mm512_permutex2var_epi8(t0, c, t1);
        const __m512i hi = _mm512_permutex2var_epi8(t2, c, t3);
        __m512i alphas = _mm512_mask_blend_epi8(_mm512_movepi8_mask(c), lo, hi);
        const size_t blocks = left >= 64 ? 4 : (left + 15) / 16;
        for (size_t q = 0; q < blocks; ++q) {
            const size_t at_px = i + 16 * q;
            const __mmask16 k
                = n - at_px >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - at_px)) - 1);
            // The next sixteen alphas move down into the lowest lane.
            const __m128i a8 = _mm512_castsi512_si128(alphas);
            alphas = _mm512_shuffle_i32x4(alphas, alphas, _MM_SHUFFLE(0, 3, 2, 1));
            if (_mm_mask_test_epi8_mask(k, a8, a8) == 0) continue;
            uint32_t* at = dst + at_px;
            if (_mm_mask_cmpeq_epi8_mask(k, a8, full) == k) {
                _mm512_mask_storeu_epi32(at, k, solid);
                continue;
            }
            const __m512i a = _mm512_cvtepu8_epi32(a8);
            const __m512i d = _mm512_maskz_loadu_epi32(k, at);
            _mm512_mask_storeu_epi32(at, k, over_lanes_avx512(d, a, s_r, s_g, s_b, rgb));
        }
    }
}

__attribute__((target("avx2"))) size_t coverage_line_avx2(
    uint32_t* dst, const uint8_t* coverage, const uint8_t* table, size_t n, uint32_t color)
{
    const __m256i s_r = _mm256_set1_epi32(int(color & 0xFF));
    const __m256i s_g = _mm256_set1_epi32(int((color >> 8) & 0xFF));
    const __m256i s_b = _mm256_set1_epi32(int((color >> 16) & 0xFF));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i solid = _mm256_set1_epi32(int(color | 0xFF000000u));
    // Where coverage 0 gives alpha 0, eight zero coverage bytes leave the pixels as they are.
    const bool zero_keeps = table[0] == 0;
    // The alphas go straight into a register: built in memory, the wide load would wait for
    // eight narrow stores it cannot forward from.
    auto alphas_at = [&](const uint8_t* c) __attribute__((always_inline, target("avx2")))
    {
        return _mm256_setr_epi32(table[c[0]], table[c[1]], table[c[2]], table[c[3]], table[c[4]],
            table[c[5]], table[c[6]], table[c[7]]);
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (zero_keeps) {
            uint64_t eight;
            std::memcpy(&eight, coverage + i, 8);
            if (eight == 0) continue;
        }
        const __m256i a = alphas_at(coverage + i);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) continue;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, full)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), solid);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(dst + i), over_lanes_avx2(d, a, s_r, s_g, s_b));
    }
    if (i < n) {
        // The last one to seven pixels under a lane mask (masked lanes are neither read nor
        // written).
        uint8_t last[8] = {};
        std::memcpy(last, coverage + i, n - i);
        // Lanes past the end take coverage 0's alpha; the lane mask keeps them unwritten.
        const __m256i a = alphas_at(last);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) != -1) {
            const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n - i)), lanes);
            int* at = reinterpret_cast<int*>(dst + i);
            const __m256i d = _mm256_maskload_epi32(at, mask);
            _mm256_maskstore_epi32(at, mask, over_lanes_avx2(d, a, s_r, s_g, s_b));
        }
        i = n;
    }
    return i;
}

namespace {

// The alphas are the bytes themselves, so eight of them widen straight into lanes; runs of
// eight zero or eight full alphas skip the arithmetic. Returns where the last one to seven
// pixels start, which go under a lane mask: AVX-512's where the processor has it (as fast as a
// plain load and store), else AVX2's.
__attribute__((target("avx2"), always_inline)) inline size_t alpha_line_body(uint32_t* dst,
    const uint8_t* alpha, size_t n, uint32_t color, __m256i s_r, __m256i s_g, __m256i s_b)
{
    const __m256i solid = _mm256_set1_epi32(int(color | 0xFF000000u));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, alpha + i, 8);
        if (eight == 0) continue;
        __m256i* at = reinterpret_cast<__m256i*>(dst + i);
        if (eight == ~uint64_t(0)) {
            _mm256_storeu_si256(at, solid);
            continue;
        }
        const __m256i a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(eight)));
        _mm256_storeu_si256(at, over_lanes_avx2(_mm256_loadu_si256(at), a, s_r, s_g, s_b));
    }
    return i;
}

// The tail's alphas in lanes (zero past the end); none when every one is 0.
__attribute__((target("avx2"), always_inline)) inline bool tail_alphas(
    const uint8_t* alpha, size_t left, __m256i& a)
{
    uint64_t last = 0;
    std::memcpy(&last, alpha, left);
    a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(last)));
    return last != 0;
}

} // namespace

__attribute__((target("avx2"))) size_t alpha_line_avx2(
    uint32_t* dst, const uint8_t* alpha, size_t n, uint32_t color)
{
    const __m256i s_r = _mm256_set1_epi32(int(color & 0xFF));
    const __m256i s_g = _mm256_set1_epi32(int((color >> 8) & 0xFF));
    const __m256i s_b = _mm256_set1_epi32(int((color >> 16) & 0xFF));
    const size_t i = alpha_line_body(dst, alpha, n, color, s_r, s_g, s_b);
    __m256i a;
    if (i < n && tail_alphas(alpha + i, n - i, a)) {
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n - i)), lanes);
        int* at = reinterpret_cast<int*>(dst + i);
        const __m256i d = _mm256_maskload_epi32(at, mask);
        _mm256_maskstore_epi32(at, mask, over_lanes_avx2(d, a, s_r, s_g, s_b));
    }
    return n;
}

__attribute__((target("avx2,avx512f,avx512vl"))) size_t alpha_line_avx512(
    uint32_t* dst, const uint8_t* alpha, size_t n, uint32_t color)
{
    const __m256i s_r = _mm256_set1_epi32(int(color & 0xFF));
    const __m256i s_g = _mm256_set1_epi32(int((color >> 8) & 0xFF));
    const __m256i s_b = _mm256_set1_epi32(int((color >> 16) & 0xFF));
    const size_t i = alpha_line_body(dst, alpha, n, color, s_r, s_g, s_b);
    __m256i a;
    if (i < n && tail_alphas(alpha + i, n - i, a)) {
        const __mmask8 k = __mmask8((1u << (n - i)) - 1);
        const __m256i d = _mm256_maskz_loadu_epi32(k, dst + i);
        _mm256_mask_storeu_epi32(dst + i, k, over_lanes_avx2(d, a, s_r, s_g, s_b));
    }
    return n;
}

// Source-over of a straight word per pixel under coverage and a global alpha (1...255), eight
// pixels a step, without branches on the kinds of destination pixels (a shaded source over
// earlier drawings mixes them block to block): full coverage at full global alpha takes the
// source alpha as it is (⌊(sa·255·255 + 32512) / 65025⌋ = sa), an opaque block stores the
// colours, a block onto transparent pixels takes them at their alphas, the rest blends by the
// one division.
__attribute__((target("avx2"))) size_t scaled_over_line_avx2(
    uint32_t* dst, const uint8_t* coverage, const uint32_t* src, size_t n, uint32_t ga)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i gav = _mm256_set1_epi32(int(ga));
    const __m256i bias = _mm256_set1_epi32(32512);
    const __m256i k65025 = _mm256_set1_epi32(65025);
    const __m256i k65024 = _mm256_set1_epi32(65024);
    const __m256 inv65025 = _mm256_set1_ps(1.0f / 65025.0f);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (size_t i = 0; i < n; i += 8) {
        const size_t left = n - i;
        const bool whole = left >= 8;
        const __m256i mask = whole ? _mm256_set1_epi32(-1)
                                   : _mm256_cmpgt_epi32(_mm256_set1_epi32(int(left)), lanes);
        uint64_t cov_bits = UINT64_MAX;
        if (whole)
            std::memcpy(&cov_bits, coverage + i, 8);
        else {
            cov_bits = 0;
            std::memcpy(&cov_bits, coverage + i, left);
        }
        if (cov_bits == 0) continue;
        int* at = reinterpret_cast<int*>(dst + i);
        const __m256i s = whole
            ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))
            : _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask);
        __m256i a = _mm256_srli_epi32(s, 24);
        if (cov_bits != UINT64_MAX || ga != 255) {
            // ⌊(sa·cov·ga + 32512) / 65025⌋: the numerator stays below 2^24, so it is exact
            // in a float; the product with the reciprocal is within 2^-14 of the quotient, so
            // its truncation is at most one off, and the remainder says which way.
            const __m256i cov = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(cov_bits)));
            const __m256i y
                = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(a, cov), gav), bias);
            a = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(y), inv65025));
            const __m256i r = _mm256_sub_epi32(y, _mm256_mullo_epi32(a, k65025));
            a = _mm256_add_epi32(a, _mm256_cmpgt_epi32(zero, r));
            a = _mm256_sub_epi32(a, _mm256_cmpgt_epi32(r, k65024));
        }
        // Alpha 255 comes only from an opaque word at full coverage: the word is the answer.
        __m256i out = s;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, byte)) != -1) {
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) continue;
            const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                                    : _mm256_maskload_epi32(at, mask);
            if (_mm256_testz_si256(d, _mm256_set1_epi32(int(0xFF000000u)))) {
                // Onto transparent pixels: the colour at its alpha (0 keeps the pixel).
                out = _mm256_blendv_epi8(
                    _mm256_or_si256(_mm256_and_si256(s, _mm256_set1_epi32(0x00FFFFFF)),
                        _mm256_slli_epi32(a, 24)),
                    d, _mm256_cmpeq_epi32(a, zero));
            } else {
                out = over_lanes_divided_avx2(d, a, _mm256_and_si256(s, byte),
                    _mm256_and_si256(_mm256_srli_epi32(s, 8), byte),
                    _mm256_and_si256(_mm256_srli_epi32(s, 16), byte));
            }
        }
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), out);
        else
            _mm256_maskstore_epi32(at, mask, out);
    }
    return n;
}

// scaled_over_line_avx2 sixteen pixels a step, the row's end under a lane mask: the same
// alphas and the same rule.
__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vbmi"))) size_t
scaled_over_line_avx512(
    uint32_t* dst, const uint8_t* coverage, const uint32_t* src, size_t n, uint32_t ga)
{
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i gav = _mm512_set1_epi32(int(ga));
    const __m512i bias = _mm512_set1_epi32(32512);
    const __m512i k65025 = _mm512_set1_epi32(65025);
    const __m512i k65024 = _mm512_set1_epi32(65024);
    const __m512 inv65025 = _mm512_set1_ps(1.0f / 65025.0f);
    const __m128i full = _mm_set1_epi8(char(0xFF));
    for (size_t i = 0; i < n; i += 16) {
        const __mmask16 k = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        const __m128i cov8 = _mm_maskz_loadu_epi8(k, coverage + i);
        if (_mm_test_epi8_mask(cov8, cov8) == 0) continue;
        uint32_t* at = dst + i;
        const __m512i s = _mm512_maskz_loadu_epi32(k, src + i);
        __m512i a = _mm512_srli_epi32(s, 24);
        if (_mm_cmpeq_epi8_mask(cov8, full) != 0xFFFF || ga != 255) {
            // ⌊(sa·cov·ga + 32512) / 65025⌋ as the eight-lane form works it out.
            const __m512i cov = _mm512_cvtepu8_epi32(cov8);
            const __m512i y
                = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_mullo_epi32(a, cov), gav), bias);
            a = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(y), inv65025));
            const __m512i r = _mm512_sub_epi32(y, _mm512_mullo_epi32(a, k65025));
            a = _mm512_mask_sub_epi32(
                a, _mm512_cmplt_epi32_mask(r, _mm512_setzero_si512()), a, _mm512_set1_epi32(1));
            a = _mm512_mask_add_epi32(
                a, _mm512_cmpgt_epi32_mask(r, k65024), a, _mm512_set1_epi32(1));
        }
        // Alpha 255 comes only from an opaque word at full coverage: the word is the answer.
        if (_mm512_mask_cmpeq_epi32_mask(k, a, byte) == k) {
            _mm512_mask_storeu_epi32(at, k, s);
            continue;
        }
        if (_mm512_mask_test_epi32_mask(k, a, a) == 0) continue;
        const __m512i d = _mm512_maskz_loadu_epi32(k, at);
        if (_mm512_mask_cmplt_epu32_mask(k, d, _mm512_set1_epi32(0x01000000)) == k) {
            // Onto transparent pixels: the colour at its alpha (0 keeps the pixel).
            const __m512i out = _mm512_or_si512(
                _mm512_and_si512(s, _mm512_set1_epi32(0x00FFFFFF)), _mm512_slli_epi32(a, 24));
            _mm512_mask_storeu_epi32(at, k & _mm512_test_epi32_mask(a, a), out);
            continue;
        }
        _mm512_mask_storeu_epi32(at, k,
            over_lanes_divided_avx512(d, a, _mm512_and_si512(s, byte),
                _mm512_and_si512(_mm512_srli_epi32(s, 8), byte),
                _mm512_and_si512(_mm512_srli_epi32(s, 16), byte)));
    }
    return n;
}

size_t fill_rows_avx2(uint32_t* first, size_t stride, size_t rows, size_t n, uint32_t color);

__attribute__((target("avx2"))) size_t fill_line_avx2(uint32_t* p, size_t n, uint32_t color)
{
    return fill_rows_avx2(p, 0, 1, n, color);
}

__attribute__((target("avx2"))) size_t fill_rows_avx2(
    uint32_t* first, size_t stride, size_t rows, size_t n, uint32_t color)
{
    const uint32_t a = color >> 24;
    const uint32_t ia = 255 - a;
    const short r = short((color & 0xFF) * a);
    const short g = short(((color >> 8) & 0xFF) * a);
    const short b = short(((color >> 16) & 0xFF) * a);
    const short al = short(255 * a);
    const __m256i sa = _mm256_setr_epi16(r, g, b, al, r, g, b, al, r, g, b, al, r, g, b, al);
    const __m256i iav = _mm256_set1_epi16(short(ia));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i sa_r = _mm256_set1_epi32(int((color & 0xFF) * a));
    const __m256i sa_g = _mm256_set1_epi32(int(((color >> 8) & 0xFF) * a));
    const __m256i sa_b = _mm256_set1_epi32(int(((color >> 16) & 0xFF) * a));
    const __m256i a32 = _mm256_set1_epi32(int(a));
    const __m256i ia32 = _mm256_set1_epi32(int(ia));
    const __m256i word = _mm256_set1_epi32(int(color));
    // The last one to seven pixels of a row go under a lane mask (masked lanes are neither
    // read nor written).
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i tail = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n % 8)), lanes);
    for (size_t row = 0; row < rows; ++row) {
        uint32_t* p = first + row * stride;
        size_t i = 0;
        while (i + 8 <= n) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i da = _mm256_and_si256(d, opaque);
            const __m256i clear = _mm256_cmpeq_epi32(da, zero);
            const int clear_bits = _mm256_movemask_epi8(clear);
            if (clear_bits == -1) {
                // Onto transparent pixels the rule gives the colour at its own alpha.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), word);
                i += 8;
                continue;
            }
            if ((clear_bits | _mm256_movemask_epi8(_mm256_cmpeq_epi32(da, opaque))) == -1) {
                // Opaque pixels (and transparent ones among them, which take the colour) need no
                // division.
                const __m256i lo = div255_epu16(
                    _mm256_add_epi16(sa, _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), iav)));
                const __m256i hi = div255_epu16(
                    _mm256_add_epi16(sa, _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), iav)));
                const __m256i out = _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque);
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(p + i), _mm256_blendv_epi8(out, word, clear));
                i += 8;
                continue;
            }
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(p + i), over_any_avx2(d, sa_r, sa_g, sa_b, a32, ia32));
            i += 8;
        }
        if (i < n) {
            int* at = reinterpret_cast<int*>(p + i);
            const __m256i d = _mm256_maskload_epi32(at, tail);
            _mm256_maskstore_epi32(at, tail, over_any_avx2(d, sa_r, sa_g, sa_b, a32, ia32));
        }
    }
    return n;
}

// fill_line_avx2 for rows whose pixels come in long runs of one value (the insides of
// translucent shapes drawn over each other): the last pixel blended and its answer are
// remembered, and the blocks after it holding only that value take the answer without the
// arithmetic. Every other block is blended by the opaque rule where all its pixels are
// opaque, else by one division for any mix of pixels (which the runs' edges mix). The same
// bytes as fill_line_avx2.
__attribute__((target("avx2"))) void fill_line_layered_avx2(
    uint32_t* p, size_t n, uint32_t color, uint32_t& first_in, uint32_t& first_out)
{
    const uint32_t a = color >> 24;
    const __m256i sa_r = _mm256_set1_epi32(int((color & 0xFF) * a));
    const __m256i sa_g = _mm256_set1_epi32(int(((color >> 8) & 0xFF) * a));
    const __m256i sa_b = _mm256_set1_epi32(int(((color >> 16) & 0xFF) * a));
    const __m256i a32 = _mm256_set1_epi32(int(a));
    const __m256i ia32 = _mm256_set1_epi32(int(255 - a));
    const short r = short((color & 0xFF) * a), g = short(((color >> 8) & 0xFF) * a),
                b = short(((color >> 16) & 0xFF) * a), al = short(255 * a);
    const __m256i sa = _mm256_setr_epi16(r, g, b, al, r, g, b, al, r, g, b, al, r, g, b, al);
    const __m256i iav = _mm256_set1_epi16(short(255 - a));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    // The row starts with what the caller's last row started with remembered.
    __m256i last_in = _mm256_set1_epi32(int(first_in));
    __m256i last_out = _mm256_set1_epi32(int(first_out));
    const uint32_t in0 = n ? p[0] : first_in;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Four blocks of the remembered run at a time, while they last.
        for (; i + 32 <= n; i += 32) {
            __m256i* at = reinterpret_cast<__m256i*>(p + i);
            const __m256i same = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_loadu_si256(at), last_in),
                    _mm256_cmpeq_epi32(_mm256_loadu_si256(at + 1), last_in)),
                _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_loadu_si256(at + 2), last_in),
                    _mm256_cmpeq_epi32(_mm256_loadu_si256(at + 3), last_in)));
            if (_mm256_movemask_epi8(same) != -1) break;
            _mm256_storeu_si256(at, last_out);
            _mm256_storeu_si256(at + 1, last_out);
            _mm256_storeu_si256(at + 2, last_out);
            _mm256_storeu_si256(at + 3, last_out);
        }
        if (i + 8 > n) break;
        __m256i* at = reinterpret_cast<__m256i*>(p + i);
        const __m256i d = _mm256_loadu_si256(at);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(d, last_in)) == -1) {
            _mm256_storeu_si256(at, last_out);
            continue;
        }
        __m256i out;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(d, opaque), opaque)) == -1) {
            // Over opaque pixels (an image, say) the rule needs no division.
            const __m256i lo = div255_epu16(
                _mm256_add_epi16(sa, _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), iav)));
            const __m256i hi = div255_epu16(
                _mm256_add_epi16(sa, _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), iav)));
            out = _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque);
        } else {
            out = over_any_rcp_avx2(d, sa_r, sa_g, sa_b, a32, ia32);
        }
        _mm256_storeu_si256(at, out);
        // The block's last pixel most likely starts the run the next blocks hold (the block
        // crossed the edge of a shape drawn before): its value and answer are remembered.
        const __m256i last = _mm256_set1_epi32(7);
        last_in = _mm256_permutevar8x32_epi32(d, last);
        last_out = _mm256_permutevar8x32_epi32(out, last);
    }
    // The last one to seven pixels one at a time (a lane-masked store costs more than that on
    // some processors), mostly the value remembered.
    uint32_t in = uint32_t(_mm256_cvtsi256_si32(last_in));
    uint32_t out = uint32_t(_mm256_cvtsi256_si32(last_out));
    for (; i < n; ++i) {
        if (p[i] != in) {
            in = p[i];
            out = blend::over(in, color, a);
        }
        p[i] = out;
    }
    if (n) first_in = in0, first_out = p[0];
}

__attribute__((target("avx2"))) size_t blend_line_avx2(
    uint32_t* dst, const uint32_t* src, size_t count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i full = _mm256_set1_epi16(255);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (all_alpha_equal(s, zero)) continue;
        if (all_alpha_equal(s, opaque)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        if (all_alpha_equal(d, opaque)) {
            const __m256i s_lo = _mm256_unpacklo_epi8(s, zero);
            const __m256i s_hi = _mm256_unpackhi_epi8(s, zero);
            const __m256i a_lo = broadcast_alpha_epu16(s_lo);
            const __m256i a_hi = broadcast_alpha_epu16(s_hi);
            const __m256i lo = div255_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s_lo, a_lo),
                _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, a_lo))));
            const __m256i hi = div255_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s_hi, a_hi),
                _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, a_hi))));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque));
            continue;
        }
        for (size_t k = i; k < i + 8; ++k)
            dst[k] = blend::over_word(dst[k], src[k]);
    }
    return i;
}

__attribute__((target("avx2"))) void store_words_avx2(uint32_t* p, size_t n, uint32_t value)
{
    const __m256i v = _mm256_set1_epi32(int(value));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 8), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 16), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 24), v);
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), v);
    for (; i < n; ++i)
        p[i] = value;
}

namespace {

// Each channel (s · (255 − m) + d · m + 127) / 255 over eight pixels, m a byte per pixel: in
// 16-bit lanes the sum stays below 65153, where (x + (x >> 8) + 1) >> 8 is x / 255.
__attribute__((target("avx2"), always_inline)) inline __m256i mix_by_mask(
    __m256i saved, __m256i drawn, uint64_t eight)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i m = _mm256_mullo_epi32(
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(eight))), _mm256_set1_epi32(0x01010101));
    const __m256i full = _mm256_set1_epi16(255), half = _mm256_set1_epi16(127);
    auto mix = [&](__m256i s, __m256i d, __m256i a) __attribute__((always_inline, target("avx2")))
    {
        const __m256i x
            = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_sub_epi16(full, a)),
                                   _mm256_mullo_epi16(d, a)),
                half);
        return div255_epu16(x);
    };
    const __m256i lo = mix(_mm256_unpacklo_epi8(saved, zero), _mm256_unpacklo_epi8(drawn, zero),
        _mm256_unpacklo_epi8(m, zero));
    const __m256i hi = mix(_mm256_unpackhi_epi8(saved, zero), _mm256_unpackhi_epi8(drawn, zero),
        _mm256_unpackhi_epi8(m, zero));
    return _mm256_packus_epi16(lo, hi);
}

// Eight pixels of alpha_line_masked: alpha_line's drawing, then the mix by the mask bytes.
__attribute__((target("avx2"), always_inline)) inline void alpha_masked_eight(uint32_t* dst,
    uint64_t alphas, uint64_t masks, __m256i solid, __m256i s_r, __m256i s_g, __m256i s_b)
{
    if (masks == 0 || alphas == 0) return;
    __m256i* at = reinterpret_cast<__m256i*>(dst);
    const __m256i d = _mm256_loadu_si256(at);
    const __m256i drawn = alphas == ~uint64_t(0)
        ? solid
        : over_lanes_avx2(
            d, _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(alphas))), s_r, s_g, s_b);
    _mm256_storeu_si256(at, masks == ~uint64_t(0) ? drawn : mix_by_mask(d, drawn, masks));
}

} // namespace

namespace {

// alpha_line_masked over [0, n), whole groups of eight then the last one to seven pixels
// through a copy, the lanes past the end left at mask 0.
__attribute__((target("avx2"), always_inline)) inline void alpha_masked_run(uint32_t* dst,
    const uint8_t* alpha, const uint8_t* mask, size_t n, __m256i solid, __m256i s_r, __m256i s_g,
    __m256i s_b)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t masks, alphas;
        std::memcpy(&masks, mask + i, 8);
        std::memcpy(&alphas, alpha + i, 8);
        alpha_masked_eight(dst + i, alphas, masks, solid, s_r, s_g, s_b);
    }
    if (i == n) return;
    const size_t left = n - i;
    uint64_t masks = 0, alphas = 0;
    for (size_t k = 0; k < left; ++k) {
        masks |= uint64_t(mask[i + k]) << (8 * k);
        alphas |= uint64_t(alpha[i + k]) << (8 * k);
    }
    if (masks == 0 || alphas == 0) return;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(left)), lanes);
    int* at = reinterpret_cast<int*>(dst + i);
    alignas(32) uint32_t eight[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(eight), _mm256_maskload_epi32(at, in));
    alpha_masked_eight(eight, alphas, masks, solid, s_r, s_g, s_b);
    _mm256_maskstore_epi32(at, in, _mm256_load_si256(reinterpret_cast<const __m256i*>(eight)));
}

} // namespace

// Flattened: the blend is inlined into the loops (most rows hold a few groups either side of
// the stretch, where a call per group would cost more than the group).
__attribute__((target("avx2"), flatten)) void alpha_line_masked_avx2(uint32_t* dst,
    const uint8_t* alpha, const uint8_t* mask, size_t n, size_t flat0, size_t flat1, uint32_t color)
{
    const __m256i solid = _mm256_set1_epi32(int(color | 0xFF000000u));
    const __m256i s_r = _mm256_set1_epi32(int(color & 0xFF));
    const __m256i s_g = _mm256_set1_epi32(int((color >> 8) & 0xFF));
    const __m256i s_b = _mm256_set1_epi32(int((color >> 16) & 0xFF));
    if (flat1 > n) flat1 = n;
    if (flat0 >= flat1) {
        alpha_masked_run(dst, alpha, mask, n, solid, s_r, s_g, s_b);
        return;
    }
    // The sides go through the mask (right for any pixel), widened into the stretch to whole
    // groups of eight; what is left of the stretch blends as one colour.
    const size_t left_end = std::min(flat1, (flat0 + 7) & ~size_t(7));
    const size_t right_start = std::max(left_end, n - std::min(n, ((n - flat1) + 7) & ~size_t(7)));
    alpha_masked_run(dst, alpha, mask, left_end, solid, s_r, s_g, s_b);
    if (right_start > left_end) {
        const uint32_t a = alpha[left_end];
        if (a == 255)
            store_words_avx2(dst + left_end, right_start - left_end, color | 0xFF000000u);
        else if (a != 0)
            fill_line_avx2(dst + left_end, right_start - left_end, (color & 0x00FFFFFFu) | a << 24);
    }
    alpha_masked_run(dst + right_start, alpha + right_start, mask + right_start, n - right_start,
        solid, s_r, s_g, s_b);
}

} // namespace zrv::par_rows::detail
