/*
 * Fills, blends and masks runs of 32-bit pixels whose alpha sits in the top byte. An entry point
 * such as coverage_line reads two process-wide flags on each call and hands the run to an AVX-512
 * or AVX2 kernel in detail, or falls back to SSE2 or a plain loop. Some vector kernels stop early
 * and a scalar loop finishes the tail, so the forms have to agree to the byte or a seam shows
 * inside one run. Between calls, state lives in the flags, a per-thread alpha table and the
 * caller's RowStart. for_bands stands apart and spreads rows over the blit pool.
 */
#include "engine/canvas/par_rows.h"

#include "engine/canvas/blend.h"
#include "engine/compositor/blit_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <emmintrin.h>

namespace zrv::par_rows {

namespace detail {
// Of the counts these kernels return, only those of coverage_line_avx2 and blend_line_avx2 are
// used, as the index where the tail loop resumes. The other counts are dropped by the callers, so
// those kernels have to finish the whole run themselves.
size_t fill_line_avx2(uint32_t* p, size_t n, uint32_t color);
void fill_line_layered_avx2(
    uint32_t* p, size_t n, uint32_t color, uint32_t& first_in, uint32_t& first_out);
size_t fill_rows_avx2(uint32_t* first, size_t stride, size_t rows, size_t n, uint32_t color);
size_t blend_line_avx2(uint32_t* dst, const uint32_t* src, size_t count);
void store_words_avx2(uint32_t* p, size_t n, uint32_t value);
size_t scaled_over_line_avx2(
    uint32_t* dst, const uint8_t* coverage, const uint32_t* src, size_t n, uint32_t ga);
size_t scaled_over_line_avx512(
    uint32_t* dst, const uint8_t* coverage, const uint32_t* src, size_t n, uint32_t ga);
void coverage_line_avx512(
    uint32_t* dst, const uint8_t* coverage, const uint8_t* table, size_t n, uint32_t color);
size_t coverage_line_avx2(
    uint32_t* dst, const uint8_t* coverage, const uint8_t* table, size_t n, uint32_t color);
size_t alpha_line_avx2(uint32_t* dst, const uint8_t* alpha, size_t n, uint32_t color);
size_t alpha_line_avx512(uint32_t* dst, const uint8_t* alpha, size_t n, uint32_t color);
void alpha_line_masked_avx2(uint32_t* dst, const uint8_t* alpha, const uint8_t* mask, size_t n,
    size_t flat0, size_t flat1, uint32_t color);
} // namespace detail

namespace {
// The widest vector form the processor runs; every form writes the same bytes.
const bool s_avx2 = __builtin_cpu_supports("avx2");
// Has to stay below s_avx2: objects in one source file are initialised in order, and this copies
// that value.
std::atomic<bool> s_avx2_enabled { s_avx2 };
const bool s_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
    && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi")
    && __builtin_cpu_supports("avx512vnni");
std::atomic<bool> s_avx512_enabled { s_avx512 };
} // namespace

bool avx2_enabled()
{
    // Relaxed order is enough because the flag publishes no other data; a thread that sees an old
    // value merely picks another kernel with the same output.
    return s_avx2_enabled.load(std::memory_order_relaxed);
}

void set_avx2_for_testing(bool enabled)
{
    // Masked with the processor's own answer, so passing true on a machine without AVX2 leaves the
    // flag off instead of leading to an illegal instruction.
    s_avx2_enabled.store(enabled && s_avx2);
}

bool avx512_enabled()
{
    // Both flags are needed, so switching AVX2 off also switches AVX-512 off while leaving its own
    // flag as it was; switching AVX2 back on restores both.
    return s_avx512_enabled.load(std::memory_order_relaxed)
        && s_avx2_enabled.load(std::memory_order_relaxed);
}

void set_avx512_for_testing(bool enabled)
{
    s_avx512_enabled.store(enabled && s_avx512);
}

// Splits rows y0 to y1 (exclusive) into bands and calls band with each slice and its first row
// number. y0 must not be negative, and pixels must reach at least y1 * width. On the pooled path
// band runs on several threads at once, so it may write only to its slice and must guard anything
// shared.
void for_bands(std::span<uint32_t> pixels, uint32_t width, int32_t y0, int32_t y1, uint64_t work,
    const BandFunction& band)
{
    if (y0 >= y1) return;
    const size_t first = size_t(y0) * width;
    const size_t rows = size_t(y1 - y0);
    std::span<uint32_t> slice = pixels.subspan(first, rows * width);
    const size_t threads = compose::blit_thread_count();
    // Small jobs and single-thread setups get one call on the calling thread covering all the
    // rows, so band can't rely on receiving at most kBandRows rows.
    if (work < kParallelMinWork || threads < 2 || width == 0) {
        band(slice, y0);
        return;
    }
    // Rounds up so a short last band is kept: if kBandRows were 16, 40 rows would give (40 + 15) /
    // 16 = 3 bands of 16, 16 and 8 rows.
    const size_t chunks = (rows + kBandRows - 1) / kBandRows;
    std::atomic<size_t> next { 0 };
    // The lambda captures next, slice and band by reference, so run has to return only after the
    // last worker has left it.
    blit_pool::run(threads, [&] {
        for (;;) {
            // Each fetch_add hands out an index once, so no two threads get the same band; a slow
            // band just means the other threads take more of the rest.
            const size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= chunks) return;
            const size_t begin = index * kBandRows;
            const size_t count = std::min<size_t>(kBandRows, rows - begin);
            band(slice.subspan(begin * width, count * width), y0 + int32_t(begin));
        }
    });
}

// ---- Scalar core ----------------------------------------------------------------------------

void fill_line_scalar(std::span<uint32_t> row, uint32_t color)
{
    const uint32_t a = color >> 24;
    if (row.empty() || a == 0) return;
    for (uint32_t& d : row)
        d = blend::over(d, color, a);
}

void scaled_over_line_scalar(uint32_t* dst, const uint8_t* coverage, const uint32_t* src,
    uint32_t plain, size_t n, uint32_t ga)
{
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cov = coverage[i];
        if (cov == 0) continue;
        const uint32_t s = src ? src[i] : plain;
        // Multiplies three 0 to 255 factors and divides by 255 * 255, rounding to nearest: alpha
        // 128, coverage 128 and ga 255 give (4177920 + 32512) / 65025 = 64. The largest product,
        // 255 cubed, fits easily in 32 bits.
        const uint32_t a = ((s >> 24) * cov * ga + 32512) / 65025;
        if (a) dst[i] = blend::over(dst[i], s, a);
    }
}

void scaled_over_line(uint32_t* dst, const uint8_t* coverage, const uint32_t* src, uint32_t plain,
    size_t n, uint32_t ga)
{
    // Above 255 the result could reach 256, which would wrap to 0 in the byte table below, and ga
    // would spill into the alpha bits of the key.
    if (ga > 255) ga = 255;
    if (!src) {
        // One colour: a pixel's alpha depends on its coverage byte alone, so the 256 answers
        // (kept while the colour's alpha and the global alpha stay) make it the glyph kernel,
        // whose rule is the same (0 keeps the pixel, 255 stores the colour opaque).
        thread_local uint32_t t_key = UINT32_MAX;
        thread_local std::array<uint8_t, 256> t_table;
        // Alpha in bits 8 to 15 and ga in bits 0 to 7, so a real key is at most 65535 and never
        // equals the UINT32_MAX start value; the first call on a thread therefore builds the
        // table. The colour channels are left out because the table doesn't depend on them.
        const uint32_t key = (plain >> 24) << 8 | ga;
        if (key != t_key) {
            for (uint32_t c = 0; c < 256; ++c)
                t_table[c] = uint8_t(((plain >> 24) * c * ga + 32512) / 65025);
            t_key = key;
        }
        coverage_line(dst, coverage, t_table.data(), n, plain);
        return;
    }
    if (avx512_enabled()) {
        detail::scaled_over_line_avx512(dst, coverage, src, n, ga);
        return;
    }
    if (s_avx2_enabled.load(std::memory_order_relaxed)) {
        detail::scaled_over_line_avx2(dst, coverage, src, n, ga);
        return;
    }
    // src is non-null here, so plain goes unread.
    scaled_over_line_scalar(dst, coverage, src, plain, n, ga);
}

void coverage_line_scalar(
    uint32_t* dst, const uint8_t* coverage, const uint8_t* table, size_t n, uint32_t color)
{
    for (size_t i = 0; i < n; ++i) {
        const uint32_t t = table[coverage[i]];
        if (t == 0) continue;
        dst[i] = t == 255 ? (color | 0xFF000000u) : blend::over(dst[i], color, t);
    }
}

void coverage_line(
    uint32_t* dst, const uint8_t* coverage, const uint8_t* table, size_t n, uint32_t color)
{
    size_t i = 0;
    if (s_avx2_enabled.load(std::memory_order_relaxed)) {
        if (avx512_enabled()) return detail::coverage_line_avx512(dst, coverage, table, n, color);
        i = detail::coverage_line_avx2(dst, coverage, table, n, color);
    }
    // Covers the whole run when AVX2 is off (i is 0), otherwise just the pixels the AVX2 kernel
    // left over.
    coverage_line_scalar(dst + i, coverage + i, table, n - i, color);
}

void alpha_line(uint32_t* dst, const uint8_t* alpha, size_t n, uint32_t color)
{
    // Maps each byte to itself, which lets the coverage loop take alpha bytes directly as its
    // table results.
    static constexpr std::array<uint8_t, 256> kIdentity = [] {
        std::array<uint8_t, 256> t {};
        for (size_t i = 0; i < 256; ++i)
            t[i] = uint8_t(i);
        return t;
    }();
    // Called for every edge run of a fill, mostly a few pixels long: the vector forms do the
    // whole run.
    if (s_avx2_enabled.load(std::memory_order_relaxed)) {
        // The AVX2 flag was tested just above, so the AVX-512 flag alone settles the choice.
        if (s_avx512_enabled.load(std::memory_order_relaxed))
            detail::alpha_line_avx512(dst, alpha, n, color);
        else
            detail::alpha_line_avx2(dst, alpha, n, color);
        return;
    }
    coverage_line_scalar(dst, alpha, kIdentity.data(), n, color);
}

// Blends the colour by alpha as if there were no mask, then moves each channel from the old pixel
// towards that result by the mask byte. Zero alpha or zero mask leaves the pixel untouched.
void alpha_line_masked_scalar(
    uint32_t* dst, const uint8_t* alpha, const uint8_t* mask, size_t n, uint32_t color)
{
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = alpha[i], m = mask[i];
        if (a == 0 || m == 0) continue;
        const uint32_t d = dst[i];
        const uint32_t drawn = a == 255 ? (color | 0xFF000000u) : blend::over(d, color, a);
        // With a full mask, or a blend that changed nothing, the mix below would return drawn
        // anyway, so its four divisions are skipped.
        if (m == 255 || drawn == d) {
            dst[i] = drawn;
            continue;
        }
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t s = (d >> shift) & 0xFF, c = (drawn >> shift) & 0xFF;
            // Rounded mix of one channel, the alpha byte included: old 0, drawn 200 and mask 128
            // give (0 + 25600 + 127) / 255 = 100.
            out |= ((s * (255u - m) + c * m + 127u) / 255u) << shift;
        }
        dst[i] = out;
    }
}

void alpha_line_masked(uint32_t* dst, const uint8_t* alpha, const uint8_t* mask, size_t n,
    size_t flat0, size_t flat1, uint32_t color)
{
    if (s_avx2_enabled.load(std::memory_order_relaxed)) {
        // flat0 and flat1 go to the AVX2 form only; the scalar form reads the mask byte of every
        // pixel and does without them.
        detail::alpha_line_masked_avx2(dst, alpha, mask, n, flat0, flat1, color);
        return;
    }
    alpha_line_masked_scalar(dst, alpha, mask, n, color);
}

void blend_line_scalar(uint32_t* dst, const uint32_t* src, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        dst[i] = blend::over_word(dst[i], src[i]);
}

// ---- SSE2 fast paths --------------------------------------------------------------------------
// Both work four pixels at a time where all four destination pixels are opaque; there the rule
// is one formula, (s·a + d·(255 − a)) / 255, exact for every source alpha including 0 and 255.

namespace {

// Exact truncating division by 255 for lanes up to 65025: 254 gives 255 >> 8 = 0, 255 gives 256 >>
// 8 = 1, and 65025 gives 65280 >> 8 = 255. The shifts are logical, so lanes above 32767 count as
// unsigned.
inline __m128i div255_epu16(__m128i x)
{
    // x + (x >> 8) + 1 stays below 65536 for x <= 65025, so the 16-bit lanes never wrap.
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), one), 8);
}

// Copies lane 3 of each half, the alpha of one widened pixel, over that pixel's four lanes, so one
// multiply scales all its channels.
inline __m128i broadcast_alpha_epu16(__m128i px16)
{
    return _mm_shufflehi_epi16(
        _mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

inline bool all_opaque(__m128i px)
{
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, alpha), alpha)) == 0xFFFF;
}

// Requires all four destination pixels to be opaque. The two weights add up to 255, so each sum
// stays within the 65025 that div255_epu16 accepts.
inline __m128i over_opaque4(__m128i s, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i s_lo = _mm_unpacklo_epi8(s, zero);
    const __m128i s_hi = _mm_unpackhi_epi8(s, zero);
    const __m128i a_lo = broadcast_alpha_epu16(s_lo);
    const __m128i a_hi = broadcast_alpha_epu16(s_hi);
    const __m128i d_lo = _mm_unpacklo_epi8(d, zero);
    const __m128i d_hi = _mm_unpackhi_epi8(d, zero);
    const __m128i lo = div255_epu16(_mm_add_epi16(
        _mm_mullo_epi16(s_lo, a_lo), _mm_mullo_epi16(d_lo, _mm_sub_epi16(full, a_lo))));
    const __m128i hi = div255_epu16(_mm_add_epi16(
        _mm_mullo_epi16(s_hi, a_hi), _mm_mullo_epi16(d_hi, _mm_sub_epi16(full, a_hi))));
    // The alpha lane went through the same formula and comes out wrong: source alpha 128 over 255
    // gives (16384 + 32385) / 255 = 191. Forcing the top byte to 255 restores the opaque result.
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(int(0xFF000000u)));
}

} // namespace

void store_words(uint32_t* p, size_t n, uint32_t value)
{
    if (n >= 32 && s_avx2_enabled.load(std::memory_order_relaxed)) {
        detail::store_words_avx2(p, n, value);
        return;
    }
    std::fill_n(p, n, value);
}

// stride counts pixels, not bytes, since it is added to a uint32_t pointer. Pixels between n and
// stride are left alone in the loops here.
void fill_rows(uint32_t* first, size_t stride, size_t rows, size_t n, uint32_t color)
{
    const uint32_t a = color >> 24;
    if (rows == 0 || n == 0 || a == 0) return;
    if (a == 255) {
        for (size_t row = 0; row < rows; ++row)
            store_words(first + row * stride, n, color);
        return;
    }
    if (s_avx2_enabled.load(std::memory_order_relaxed)) {
        detail::fill_rows_avx2(first, stride, rows, n, color);
        return;
    }
    for (size_t row = 0; row < rows; ++row)
        fill_line({ first + row * stride, n }, color);
}

void fill_line(std::span<uint32_t> row, uint32_t color)
{
    const uint32_t a = color >> 24;
    if (row.empty() || a == 0) return;
    if (a == 255) {
        store_words(row.data(), row.size(), color);
        return;
    }
    if (s_avx2_enabled.load(std::memory_order_relaxed)) {
        detail::fill_line_avx2(row.data(), row.size(), color);
        return;
    }

    const __m128i zero = _mm_setzero_si128();
    // Source channels times alpha, and 255 − alpha, for two pixels per register.
    const uint32_t ia = 255 - a;
    // Products reach 65025 and turn negative as short, but the bits survive and later steps treat
    // them as unsigned. The alpha lane uses 255 * a, so over an opaque pixel it sums to 65025 and
    // divides back to 255. For a channel of 200 at alpha 128 over 100: (25600 + 12700) / 255 =
    // 150.
    const __m128i sa = _mm_setr_epi16(short((color & 0xFF) * a), short(((color >> 8) & 0xFF) * a),
        short(((color >> 16) & 0xFF) * a), short(255 * a), short((color & 0xFF) * a),
        short(((color >> 8) & 0xFF) * a), short(((color >> 16) & 0xFF) * a), short(255 * a));
    const __m128i iav = _mm_set1_epi16(short(ia));
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));

    uint32_t* p = row.data();
    const size_t n = row.size();
    size_t i = 0;
    // Non-opaque destinations often repeat (a translucent layer of one colour), so the last
    // input and result are remembered.
    uint32_t last_in = 0;
    // Seeds a true pair for input 0, so a row that starts with empty pixels hits the memory at
    // once and no separate valid flag is needed.
    uint32_t last_out = blend::over(0, color, a);
    while (i < n) {
        if (i + 4 <= n) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (all_opaque(d)) {
                const __m128i lo = div255_epu16(
                    _mm_add_epi16(sa, _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), iav)));
                const __m128i hi = div255_epu16(
                    _mm_add_epi16(sa, _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), iav)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                    _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
                i += 4;
                continue;
            }
        }
        // Reached for the tail or when a group of four holds a non-opaque pixel. It advances by
        // one pixel and then tries a group again, so vector work resumes right after the last
        // translucent pixel, at any alignment; hence the unaligned loads and stores.
        const uint32_t d = p[i];
        if (d != last_in) {
            last_in = d;
            last_out = blend::over(d, color, a);
        }
        p[i] = last_out;
        ++i;
    }
}

void fill_line_layered(std::span<uint32_t> row, uint32_t color, RowStart& start)
{
    const uint32_t a = color >> 24;
    if (row.empty() || a == 0) return;
    if (a != 255 && s_avx2_enabled.load(std::memory_order_relaxed)) {
        // Keeps the rule that start.out is start.in blended with start.color. The caller passes
        // the same start from row to row, and a change of colour resets the pair, since the old
        // result would be wrong for the new colour.
        if (start.color != color) start = { color, 0, blend::over(0, color, a) };
        detail::fill_line_layered_avx2(row.data(), row.size(), color, start.in, start.out);
        return;
    }
    // The baseline form already remembers the last pixel it blended.
    fill_line(row, color);
}

void blend_line(uint32_t* dst, const uint32_t* src, size_t count)
{
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    // The kernel returns how many pixels it finished, and the loops below carry on from there;
    // runs under 8 pixels skip the call.
    if (count >= 8 && s_avx2_enabled.load(std::memory_order_relaxed))
        i = detail::blend_line_avx2(dst, src, count);
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i s_alpha = _mm_and_si128(s, alpha);
        // The two tests on source alpha come before the destination is loaded: a fully transparent
        // group is left unwritten and a fully opaque one is copied, whatever lies beneath.
        const int transparent = _mm_movemask_epi8(_mm_cmpeq_epi32(s_alpha, zero));
        if (transparent == 0xFFFF) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s_alpha, alpha)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        if (all_opaque(d)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), over_opaque4(s, d));
            continue;
        }
        // Some destination pixel is translucent, so the opaque formula doesn't hold and the group
        // is blended pixel by pixel.
        for (size_t k = i; k < i + 4; ++k)
            dst[k] = blend::over_word(dst[k], src[k]);
    }
    for (; i < count; ++i)
        dst[i] = blend::over_word(dst[i], src[i]);
}

} // namespace zrv::par_rows
