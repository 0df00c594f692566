// AVX2 forms of the compositor's per-pixel loops, eight words at a time: raster words copied as
// output words, the integer blend of a straight-alpha raster row over output words (also fused
// with the copy of the row below), and a fitted dimming table (linear or a rounding multiply). Each
// gives exactly the words of its scalar loop. Compiled for AVX2 per function and only called after
// the processor has been checked at run time.

#include "engine/compositor/frame/pixels_avx2.h"

#include <immintrin.h>

namespace zrv::compositor::detail {

namespace {

__attribute__((target("avx2"))) inline __m256i div255_epu16(__m256i x)
{
    const __m256i one = _mm256_set1_epi16(1);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), one), 8);
}

__attribute__((target("avx2"))) inline __m256i alpha_epu16(__m256i px16)
{
    return _mm256_shufflehi_epi16(
        _mm256_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// (add + m * v) >> 16 per sixteen-bit lane: the high half of the product plus the carry of
// adding add to its low half, which happens where the unsigned low half exceeds 65535 - add
// (compared signed with the top bits flipped; the comparison gives -1 where it carries).
__attribute__((target("avx2"))) inline __m256i scale_lanes(
    __m256i v, __m256i m, uint32_t add, __m256i flip, __m256i limit)
{
    const __m256i high = _mm256_mulhi_epu16(v, m);
    if (add == 0) return high;
    const __m256i low = _mm256_mullo_epi16(v, m);
    return _mm256_sub_epi16(high, _mm256_cmpgt_epi16(_mm256_xor_si256(low, flip), limit));
}

} // namespace

namespace {

// Raster bytes R, G, B, A become B, G, R, A: the byte order of an output word.
__attribute__((target("avx2"), always_inline)) inline __m256i swap_rb(__m256i raw)
{
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2,
        1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    return _mm256_shuffle_epi8(raw, swap);
}

__attribute__((target("avx2"), always_inline)) inline __m256i rgb_words(__m256i raw)
{
    return _mm256_and_si256(swap_rb(raw), _mm256_set1_epi32(0x00FFFFFF));
}

// Eight raster words (alpha in each top byte) over eight output words d. Words of alpha 0
// keep d whole, top byte included.
__attribute__((target("avx2"), always_inline)) inline __m256i blend8(
    __m256i raw, __m256i alpha, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i s = swap_rb(raw);
    const __m256i s_lo = _mm256_unpacklo_epi8(s, zero), s_hi = _mm256_unpackhi_epi8(s, zero);
    const __m256i d_lo = _mm256_unpacklo_epi8(d, zero), d_hi = _mm256_unpackhi_epi8(d, zero);
    const __m256i a_lo = alpha_epu16(s_lo), a_hi = alpha_epu16(s_hi);
    const __m256i r_lo = div255_epu16(_mm256_add_epi16(
        _mm256_mullo_epi16(s_lo, a_lo), _mm256_mullo_epi16(d_lo, _mm256_sub_epi16(full, a_lo))));
    const __m256i r_hi = div255_epu16(_mm256_add_epi16(
        _mm256_mullo_epi16(s_hi, a_hi), _mm256_mullo_epi16(d_hi, _mm256_sub_epi16(full, a_hi))));
    const __m256i blended
        = _mm256_and_si256(_mm256_packus_epi16(r_lo, r_hi), _mm256_set1_epi32(0x00FFFFFF));
    return _mm256_blendv_epi8(blended, d, _mm256_cmpeq_epi32(alpha, zero));
}

__attribute__((target("avx2"), always_inline)) inline bool all_lanes(__m256i mask)
{
    return _mm256_movemask_epi8(mask) == -1;
}

} // namespace

__attribute__((target("avx2"))) size_t blend_row_avx2(uint32_t* out, const uint32_t* src, size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(255);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // Whole groups of clear or of opaque words (most of a layer) skip the arithmetic.
        const __m256i alpha = _mm256_srli_epi32(raw, 24);
        if (all_lanes(_mm256_cmpeq_epi32(alpha, zero))) continue;
        __m256i* o = reinterpret_cast<__m256i*>(out + i);
        if (all_lanes(_mm256_cmpeq_epi32(alpha, opaque))) {
            _mm256_storeu_si256(o, rgb_words(raw));
            continue;
        }
        _mm256_storeu_si256(o, blend8(raw, alpha, _mm256_loadu_si256(o)));
    }
    return i;
}

__attribute__((target("avx2"))) size_t copy_rgb_avx2(uint32_t* out, const uint32_t* src, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), rgb_words(a));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), rgb_words(b));
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
            rgb_words(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))));
    return i;
}

__attribute__((target("avx2"))) size_t blend_over_rgb_avx2(
    uint32_t* out, const uint32_t* under, const uint32_t* over, size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(255);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Two rows read at once, with little work per word where they are clear or opaque:
        // asking for both a kilobyte ahead keeps the loads from waiting on memory.
        _mm_prefetch(reinterpret_cast<const char*>(over + i) + 1024, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(under + i) + 1024, _MM_HINT_T0);
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(over + i));
        const __m256i alpha = _mm256_srli_epi32(raw, 24);
        __m256i* o = reinterpret_cast<__m256i*>(out + i);
        // The row below is read only where the layer lets it show.
        if (all_lanes(_mm256_cmpeq_epi32(alpha, opaque))) {
            _mm256_storeu_si256(o, rgb_words(raw));
            continue;
        }
        const __m256i d
            = rgb_words(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i)));
        if (all_lanes(_mm256_cmpeq_epi32(alpha, zero))) {
            _mm256_storeu_si256(o, d);
            continue;
        }
        _mm256_storeu_si256(o, blend8(raw, alpha, d));
    }
    return i;
}

__attribute__((target("avx2"))) size_t apply_linear_avx2(
    const uint32_t* src, uint32_t* dst, size_t n, uint32_t mul, uint32_t add, uint32_t top)
{
    // Sixteen-bit lanes: with mul and add below 65536, (add + mul * v) >> 16 is the high half of
    // mul * v plus the carry out of adding add to its low half. The even and the odd bytes of
    // the words are taken as lanes in place; every result stays below 256, so the two sets
    // do not overlap. (mul = 65536, the identity table, stays on the caller's loop.)
    if (mul > 0xFFFF || add > 0xFFFF) return 0;
    const __m256i m = _mm256_set1_epi16(short(mul));
    const __m256i flip = _mm256_set1_epi16(short(0x8000));
    const __m256i limit = _mm256_set1_epi16(short((0xFFFF - add) ^ 0x8000));
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i hi = _mm256_set1_epi32(int(top << 24));
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    // A straight sweep of one source: the hardware's stream prefetch keeps ahead of it, and
    // software prefetches (two per line) measured a fifth slower here, as in the rounding form.
    for (; i + 8 <= n; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i even = scale_lanes(_mm256_and_si256(w, low_bytes), m, add, flip, limit);
        const __m256i odd = scale_lanes(
            _mm256_and_si256(_mm256_srli_epi16(w, 8), low_bytes), m, add, flip, limit);
        const __m256i packed = _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
        const __m256i out = _mm256_or_si256(_mm256_and_si256(packed, rgb), hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    return i;
}

__attribute__((target("avx2"))) size_t apply_rounding_avx2(
    const uint32_t* src, uint32_t* dst, size_t n, uint32_t mul, uint32_t top)
{
    // The even and the odd bytes of the words as sixteen-bit lanes, each through
    // (v * mul + 16384) >> 15, the rounding multiply; every result stays below 256.
    if (mul > 0x7FFF) return 0;
    const __m256i m = _mm256_set1_epi16(short(mul));
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i hi = _mm256_set1_epi32(int(top << 24));
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i even = _mm256_mulhrs_epi16(_mm256_and_si256(w, low_bytes), m);
        const __m256i odd = _mm256_mulhrs_epi16(_mm256_srli_epi16(w, 8), m);
        const __m256i packed = _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
        const __m256i out = _mm256_or_si256(_mm256_and_si256(packed, rgb), hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    return i;
}

} // namespace zrv::compositor::detail
