// The vector step of the transform paste: the per-pixel arithmetic of BlitRows::run_pixels on
// eight lanes, in the same operation order and without fused multiply-adds, so every lane gives
// the bytes of the single-pixel step. Compiled for AVX2 per function and only called after the
// processor has been checked at run time.

#include "engine/canvas/blend.h"
#include "engine/compositor/frame/transform_blit.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace zrv::compose::detail {

namespace {

// Read once while statics are initialised. Before that the value is zero-initialised, so a query
// from an earlier initialiser gets false.
const bool s_avx2 = __builtin_cpu_supports("avx2");

// Halves away from zero for values already clamped to [0, 255]: trunc, then up when the
// fraction is at least one half. (Adding 0.5 and flooring rounds 0.49999997 up.)
__attribute__((target("avx2"), always_inline)) inline __m256i round_clamped8(__m256 v)
{
    // The operand order matters: max_ps returns its second operand when the first is NaN, so a
    // lane that divided 0 by 0 comes out as 0 and not as a stray integer.
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256 t = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    // The comparison gives all ones or all zeros per lane, and and-ing it with the bits of 1.0f
    // turns that into a step of 1 or 0. For 2.5, t is 2 and the fraction 0.5, so the result is 3.
    const __m256 up = _mm256_and_ps(
        _mm256_cmp_ps(_mm256_sub_ps(v, t), _mm256_set1_ps(0.5f), _CMP_GE_OQ), _mm256_set1_ps(1.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(t, up));
}

__attribute__((target("avx2"), always_inline)) inline __m256 channel_f8(__m256i words, int shift)
{
    // Masking after the shift leaves 0 to 255 in each lane, so the signed conversion to float is
    // exact, also for the top byte at shift 24.
    return _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srli_epi32(words, shift), _mm256_set1_epi32(0xFF)));
}

// Inputs of eight bilinear samples: p00 and p10 are the left and right neighbours in the upper
// row, p01 and p11 those in the lower row. Each aw is a neighbour's alpha times its bilinear
// weight, and a is the sum of the four.
struct Oct {
    __m256i p00, p10, p01, p11;
    __m256 aw00, aw10, aw01, aw11, a;
};

// One colour channel of eight samples: the alpha-weighted mean, rounded.
__attribute__((target("avx2"), always_inline)) inline __m256i mix_channel8(const Oct& q, int shift)
{
    // The products are added strictly in the order 00, 10, 01, 11. Float addition is not
    // associative, so regrouping them into two pairs could change a result byte.
    const __m256 s
        = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(channel_f8(q.p00, shift), q.aw00),
                                          _mm256_mul_ps(channel_f8(q.p10, shift), q.aw10)),
                            _mm256_mul_ps(channel_f8(q.p01, shift), q.aw01)),
            _mm256_mul_ps(channel_f8(q.p11, shift), q.aw11));
    // Dividing by the summed alpha keeps transparent neighbours from tinting the colour: channel
    // 200 at alpha 255 and channel 0 at alpha 0, each with weight 0.5, give 25500 / 127.5 = 200. A
    // lane whose sum is zero yields NaN, which the rounding turns into 0 and the caller's mask
    // drops.
    return round_clamped8(_mm256_div_ps(s, q.a));
}

// div255(s * a + d * (255 - a)) on 16-bit lanes holding bytes: the sum stays below 2^16.
__attribute__((target("avx2"), always_inline)) inline __m256i mix_over_opaque(
    __m256i s, __m256i d, __m256i a, __m256i ia)
{
    // As a and ia add up to 255, x is at most 65025, and adding x >> 8 and 1 gives at most 65280,
    // which still fits an unsigned 16-bit lane. With s 200, a 128, d 100 and ia 127, x is 38300
    // and (38300 + 149 + 1) >> 8 is 150, the whole part of 38300 / 255.
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, ia));
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), _mm256_set1_epi16(1)), 8);
}

// Eight source pixels with their alphas over opaque targets: each channel mixed on 16-bit lanes
// (r and b in one register, g in another), the result opaque; at alpha 255 it is the source
// colour exactly.
__attribute__((target("avx2"), always_inline)) inline __m256i over_opaque8(
    __m256i sample, __m256i alpha, __m256i d)
{
    const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
    // Each 16-bit half of a lane carries one channel, so both halves need the alpha. This relies
    // on alpha being at most 255, or its higher bits would leak into the upper half.
    const __m256i a16 = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
    const __m256i ia16 = _mm256_sub_epi16(_mm256_set1_epi16(255), a16);
    const __m256i rb = mix_over_opaque(
        _mm256_and_si256(sample, low_bytes), _mm256_and_si256(d, low_bytes), a16, ia16);
    // The upper half of each lane mixes the two top bytes here. That value is not used: the
    // 0xFF000000 or-ed in below covers it whatever it is.
    const __m256i g = mix_over_opaque(_mm256_and_si256(_mm256_srli_epi32(sample, 8), low_bytes),
        _mm256_and_si256(_mm256_srli_epi32(d, 8), low_bytes), a16, ia16);
    return _mm256_or_si256(
        _mm256_or_si256(rb, _mm256_slli_epi32(g, 8)), _mm256_set1_epi32(int32_t(0xFF000000u)));
}

// The source-over rule of blend::over on eight lanes, for the lanes whose target is fully
// transparent, whose source alpha is 255 or whose target is opaque; false (nothing written)
// when a lane to write is none of these, which the caller then writes one at a time.
__attribute__((target("avx2"), always_inline)) inline bool over_easy8(
    __m256i sample, __m256i alpha, __m256i d, __m256i write, __m256i& out)
{
    const __m256i zero_i = _mm256_setzero_si256();
    const __m256i alpha_max = _mm256_set1_epi32(255);
    const __m256i da = _mm256_srli_epi32(d, 24);
    const __m256i clear = _mm256_cmpeq_epi32(da, zero_i);
    const __m256i full = _mm256_cmpeq_epi32(alpha, alpha_max);
    const __m256i opaque = _mm256_cmpeq_epi32(da, alpha_max);
    // testc is true when every bit set in write is also set in the union, so lanes that are not
    // written may be of any kind without forcing the slow path.
    if (!_mm256_testc_si256(_mm256_or_si256(_mm256_or_si256(clear, full), opaque), write))
        return false;
    const __m256i colour = _mm256_and_si256(sample, _mm256_set1_epi32(0x00FFFFFF));
    // Over a fully transparent target the result is the source colour with the given alpha, and
    // colour bits left behind in d play no part.
    const __m256i over_clear = _mm256_or_si256(colour, _mm256_slli_epi32(alpha, 24));
    const __m256i over_full = _mm256_or_si256(colour, _mm256_set1_epi32(int32_t(0xFF000000u)));
    __m256i result = over_full;
    // The mix is worked out only when some written lane is neither clear nor full.
    if (!_mm256_testc_si256(_mm256_or_si256(clear, full), write)) {
        result = _mm256_blendv_epi8(over_opaque8(sample, alpha, d), over_full, full);
    }
    // A lane that is both clear and full gets the same word from over_clear and over_full, so the
    // order of the two blends is free. Lanes outside write hold arbitrary words, so the caller has
    // to mask its store.
    out = _mm256_blendv_epi8(result, over_clear, clear);
    return true;
}

// A word of alpha a over eight opaque pixels, its colour times a (16-bit lanes, r and b in
// `s_rb`, g in `s_g`) given: the mix of mix_over_opaque with the source's products kept.
__attribute__((target("avx2"), always_inline)) inline __m256i flat_over_opaque8(
    __m256i d, __m256i s_rb, __m256i s_g, __m256i ia16)
{
    const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i one = _mm256_set1_epi16(1);
    // The sum stays within 16 bits only if s_rb and s_g were multiplied by the same alpha that
    // ia16 is the complement of.
    const __m256i x_rb
        = _mm256_add_epi16(s_rb, _mm256_mullo_epi16(_mm256_and_si256(d, low_bytes), ia16));
    const __m256i x_g = _mm256_add_epi16(
        s_g, _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(d, 8), low_bytes), ia16));
    const __m256i rb = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x_rb, _mm256_srli_epi16(x_rb, 8)), one), 8);
    const __m256i g = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x_g, _mm256_srli_epi16(x_g, 8)), one), 8);
    return _mm256_or_si256(
        _mm256_or_si256(rb, _mm256_slli_epi32(g, 8)), _mm256_set1_epi32(int32_t(0xFF000000u)));
}

// The step over one row. With kMono the source is a one-colour raster read through its alpha
// plane: a sample's colour is that colour (its alpha-weighted mean of equal values rounds to
// the value itself) and its alpha is worked out exactly as from the words.
template <bool kMono>
__attribute__((target("avx2"), always_inline)) inline void run_octs(
    const BlitRows& p, uint32_t* row, const int32_t (&spans)[2][2], float ib_dy, float id_dy)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 neg_half = _mm256_set1_ps(-0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 kx = _mm256_set1_ps(p.kx);
    const __m256 ky = _mm256_set1_ps(p.ky);
    const __m256 cx0 = _mm256_set1_ps(p.cx0);
    const __m256 grid_bias = _mm256_set1_ps(kGridBias);
    const __m256 ia = _mm256_set1_ps(p.ia);
    const __m256 ic = _mm256_set1_ps(p.ic);
    const __m256 ibdy = _mm256_set1_ps(ib_dy);
    const __m256 iddy = _mm256_set1_ps(id_dy);
    // Together with the lower limit of -0.5 this accepts half a pixel beyond each source edge.
    // After the half-pixel shift below, x0 therefore runs from -1 up to src_w, and the neighbour
    // lookups have to cope with both ends.
    const __m256 max_x = _mm256_set1_ps(p.src_w + 0.5f);
    const __m256 max_y = _mm256_set1_ps(p.src_h + 0.5f);
    const __m256 opacity = _mm256_set1_ps(p.opacity);
    const __m256i zero_i = _mm256_setzero_si256();
    // The clamps need a source of at least one column and one row; run_edges_avx2 returns early
    // otherwise.
    const __m256i wmax = _mm256_set1_epi32(p.sw - 1);
    const __m256i hmax = _mm256_set1_epi32(p.sh - 1);
    const __m256i sw = _mm256_set1_epi32(p.sw);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i alpha_max = _mm256_set1_epi32(255);
    const bool flat = !kMono && p.flat != nullptr;
    const int* plane = kMono ? reinterpret_cast<const int*>(p.mono->alpha.data()) : nullptr;
    const __m256i stride = _mm256_set1_epi32(kMono ? p.mono->stride : 0);
    const __m256i mono_colour = _mm256_set1_epi32(kMono ? int32_t(p.mono->colour) : 0);
    const __m256i byte_mask = _mm256_set1_epi32(0xFF);
    // Each table entry describes one y0: the low 16 bits are the first x0 of its flat run and the
    // high 16 bits the end, which is not included.
    const int* runs = flat ? reinterpret_cast<const int*>(p.flat->runs.data()) : nullptr;
    const __m256i run_rows = _mm256_set1_epi32(flat ? int32_t(p.flat->runs.size()) : 0);
    const __m256i run_last = _mm256_set1_epi32(flat ? int32_t(p.flat->runs.size()) - 1 : 0);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i flat_word = _mm256_set1_epi32(flat ? int32_t(p.flat->word) : 0);
    const int* base = reinterpret_cast<const int*>(p.src);

    // The last group of a span may be short: its missing lanes count as outside the source, and
    // the target is read and written through the same lane mask.
    for (const auto& [from, to] : spans)
        for (int32_t px = from; px < to; px += 8) {
            // The subtraction is done in 64 bits so that it cannot overflow. A span from 3 to 14
            // gives a full group at 3 and one at 11 with n = 3, whose mask has lanes 0 to 2 set.
            const int32_t n = int32_t(std::min<int64_t>(int64_t(to) - px, 8));
            const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
            // The offset is derived afresh from the column number in every group instead of being
            // stepped along, so no error builds up and a pixel's coordinates do not depend on
            // where its group starts.
            const __m256 dx = _mm256_add_ps(
                _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(px - p.ox), lane)), cx0);
            // Adding the bias and taking it off again is not a no-op: the sum is rounded to the
            // float spacing at that magnitude, which strips the finest bits of the coordinate.
            // Simplifying the pair away, or moving kx inside it, would shift samples and break
            // equality with the single-pixel step.
            const __m256 ux = _mm256_add_ps(
                _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ia, dx), ibdy), grid_bias),
                    grid_bias),
                kx);
            const __m256 uy = _mm256_add_ps(
                _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ic, dx), iddy), grid_bias),
                    grid_bias),
                ky);
            // The comparisons are ordered, so a NaN coordinate counts as outside. And-ing in valid
            // retires the lanes past the end of the span in the same mask.
            const __m256 inside
                = _mm256_and_ps(_mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(ux, neg_half, _CMP_GE_OQ),
                                                  _mm256_cmp_ps(uy, neg_half, _CMP_GE_OQ)),
                                    _mm256_and_ps(_mm256_cmp_ps(ux, max_x, _CMP_LE_OQ),
                                        _mm256_cmp_ps(uy, max_y, _CMP_LE_OQ))),
                    _mm256_castsi256_ps(valid));
            const __m256i inside_i = _mm256_castps_si256(inside);
            if (_mm256_testz_si256(inside_i, inside_i)) continue;

            // Lanes outside the source get harmless coordinates; their results are dropped.
            const __m256 fx = _mm256_and_ps(_mm256_sub_ps(ux, half), inside);
            const __m256 fy = _mm256_and_ps(_mm256_sub_ps(uy, half), inside);
            // It has to be floor and not truncation, because coordinates go below zero at the left
            // and top edges. For ux = 0.25, fx is -0.25, x0 is -1 and wx is 0.75; truncation would
            // give column 0 with a negative weight.
            const __m256 fx0 = _mm256_floor_ps(fx);
            const __m256 fy0 = _mm256_floor_ps(fy);
            const __m256 wx = _mm256_sub_ps(fx, fx0);
            const __m256 wy = _mm256_sub_ps(fy, fy0);
            const __m256i x0 = _mm256_cvttps_epi32(fx0);
            const __m256i y0 = _mm256_cvttps_epi32(fy0);
            // Clamping repeats the edge pixels outwards: at x0 = -1 both xa and xb are column 0,
            // and at the right edge both are the last column.
            const __m256i xa = _mm256_min_epi32(_mm256_max_epi32(x0, zero_i), wmax);
            const __m256i xb = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_add_epi32(x0, _mm256_set1_epi32(1)), zero_i), wmax);
            __m256i sample;
            __m256i ok;
            // The flat runs of the lanes' block rows, read from the small per-row table.
            bool in_flat = false;
            if (flat) {
                const __m256i row_ok = _mm256_andnot_si256(
                    _mm256_cmpgt_epi32(zero_i, y0), _mm256_cmpgt_epi32(run_rows, y0));
                // The gather reads all eight lanes, so the row index is clamped into the table
                // first; row_ok then rejects the lanes whose real row was outside it.
                const __m256i run = _mm256_i32gather_epi32(
                    runs, _mm256_min_epi32(_mm256_max_epi32(y0, zero_i), run_last), 4);
                const __m256i lo = _mm256_and_si256(run, low16);
                const __m256i hi = _mm256_srli_epi32(run, 16);
                // An entry of 0x00090002 covers x0 from 2 to 8. An entry with equal halves matches
                // nothing, and a negative x0 fails the first test.
                const __m256i in_run
                    = _mm256_andnot_si256(_mm256_cmpgt_epi32(lo, x0), _mm256_cmpgt_epi32(hi, x0));
                // The shortcut is taken only when all lanes inside the source hit their runs. One
                // miss sends the whole group down the general path, which gives the same samples
                // from the words.
                in_flat = _mm256_testc_si256(_mm256_and_si256(row_ok, in_run), inside_i);
            }
            if constexpr (kMono) {
                // The four neighbours' alphas: two bytes of the plane's row y0 and two of the next.
                const __m256i at = _mm256_add_epi32(
                    _mm256_mullo_epi32(_mm256_add_epi32(y0, _mm256_set1_epi32(1)), stride),
                    _mm256_add_epi32(x0, _mm256_set1_epi32(1)));
                // Sixteen two-byte loads: cheaper here than two gathers of four.
                alignas(32) int32_t where[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(where), at);
                const auto* bytes = reinterpret_cast<const uint8_t*>(plane);
                const size_t down = size_t(p.mono->stride);
                // memcpy allows an unaligned address. On this little-endian platform the low byte
                // is the left neighbour and the high byte the right one, which is how a00 and a10
                // are split below.
                const auto pair = [&](size_t i) {
                    uint16_t v;
                    std::memcpy(&v, bytes + i, sizeof v);
                    return int32_t(v);
                };
                const __m256i top
                    = _mm256_setr_epi32(pair(size_t(where[0])), pair(size_t(where[1])),
                        pair(size_t(where[2])), pair(size_t(where[3])), pair(size_t(where[4])),
                        pair(size_t(where[5])), pair(size_t(where[6])), pair(size_t(where[7])));
                const __m256i bottom = _mm256_setr_epi32(pair(size_t(where[0]) + down),
                    pair(size_t(where[1]) + down), pair(size_t(where[2]) + down),
                    pair(size_t(where[3]) + down), pair(size_t(where[4]) + down),
                    pair(size_t(where[5]) + down), pair(size_t(where[6]) + down),
                    pair(size_t(where[7]) + down));
                const __m256i a00 = _mm256_and_si256(top, byte_mask);
                const __m256i a10 = _mm256_and_si256(_mm256_srli_epi32(top, 8), byte_mask);
                const __m256i a01 = _mm256_and_si256(bottom, byte_mask);
                const __m256i a11 = _mm256_and_si256(_mm256_srli_epi32(bottom, 8), byte_mask);
                const __m256i any
                    = _mm256_or_si256(_mm256_or_si256(a00, a10), _mm256_or_si256(a01, a11));
                // Lanes whose four neighbours are all transparent are dropped here, so a group
                // over an empty part of the raster ends before any blending.
                const __m256i live = _mm256_andnot_si256(_mm256_cmpeq_epi32(any, zero_i), inside_i);
                if (_mm256_testz_si256(live, live)) continue;
                // The colour is shared by all samples, so equal alphas are enough to make the mean
                // trivial.
                const __m256i same = _mm256_and_si256(
                    _mm256_and_si256(_mm256_cmpeq_epi32(a00, a10), _mm256_cmpeq_epi32(a00, a01)),
                    _mm256_cmpeq_epi32(a00, a11));
                __m256i sample_alpha = a00;
                ok = live;
                if (!_mm256_testc_si256(same, live)) {
                    const __m256 one_tx = _mm256_sub_ps(one, wx);
                    const __m256 one_ty = _mm256_sub_ps(one, wy);
                    // The two weights are multiplied first and the alpha last, the same grouping
                    // as in the word path. With only a00 = 255 set, wx = 0.25 and wy = 0.5, the
                    // weight is 0.375 and the sum 95.625, rounded to alpha 96.
                    const __m256 aw00
                        = _mm256_mul_ps(_mm256_cvtepi32_ps(a00), _mm256_mul_ps(one_tx, one_ty));
                    const __m256 aw10
                        = _mm256_mul_ps(_mm256_cvtepi32_ps(a10), _mm256_mul_ps(wx, one_ty));
                    const __m256 aw01
                        = _mm256_mul_ps(_mm256_cvtepi32_ps(a01), _mm256_mul_ps(one_tx, wy));
                    const __m256 aw11
                        = _mm256_mul_ps(_mm256_cvtepi32_ps(a11), _mm256_mul_ps(wx, wy));
                    const __m256 a
                        = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(aw00, aw10), aw01), aw11);
                    const __m256 enough = _mm256_cmp_ps(a, half, _CMP_GE_OQ);
                    // Lanes with four equal alphas keep that alpha exactly instead of a mean that
                    // went through float rounding.
                    sample_alpha = _mm256_blendv_epi8(round_clamped8(a), a00, same);
                    ok = _mm256_and_si256(live, _mm256_or_si256(same, _mm256_castps_si256(enough)));
                }
                // The colour is or-ed with the alpha, so the top byte of mono_colour must be zero
                // or it would corrupt the sample's alpha.
                sample = _mm256_or_si256(mono_colour, _mm256_slli_epi32(sample_alpha, 24));
            } else if (in_flat) {
                // Every lane inside the source samples a block of the flat colour.
                sample = flat_word;
                // A flat word with alpha 0 needs no test here, because the write mask below drops
                // it.
                ok = inside_i;
            } else {
                // Rows are turned into word offsets in 32-bit lanes and the gathers take signed
                // 32-bit indices, so the source's width times height has to stay below 2^31.
                const __m256i ya
                    = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(y0, zero_i), hmax), sw);
                const __m256i yb = _mm256_mullo_epi32(
                    _mm256_min_epi32(
                        _mm256_max_epi32(_mm256_add_epi32(y0, _mm256_set1_epi32(1)), zero_i), hmax),
                    sw);
                // These gathers are not masked and load for every lane. That is why lanes outside
                // the source were given coordinate 0, which the clamps keep inside the raster.
                const __m256i p00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(ya, xa), 4);
                const __m256i p10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(ya, xb), 4);
                const __m256i p01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(yb, xa), 4);
                const __m256i p11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(yb, xb), 4);

                const __m256i any
                    = _mm256_or_si256(_mm256_or_si256(p00, p10), _mm256_or_si256(p01, p11));
                // The shift brings the alpha bits down to 0 to 255, so the signed comparison with
                // zero is valid even when the top bit of the word is set.
                const __m256i visible = _mm256_cmpgt_epi32(_mm256_srli_epi32(any, 24), zero_i);
                const __m256i live = _mm256_and_si256(inside_i, visible);
                if (_mm256_testz_si256(live, live)) continue;
                const __m256i same = _mm256_and_si256(
                    _mm256_and_si256(_mm256_cmpeq_epi32(p00, p10), _mm256_cmpeq_epi32(p00, p01)),
                    _mm256_cmpeq_epi32(p00, p11));

                // Inside a flat area all four neighbours agree and the sample is the word itself:
                // the weighted mean is only worked out when some lane needs it.
                sample = p00;
                ok = live;
                // One lane with differing neighbours makes the whole group compute the mean; lanes
                // in `same` still take p00 unchanged through the blend at the end.
                if (!_mm256_testc_si256(same, live)) {
                    const __m256 one_tx = _mm256_sub_ps(one, wx);
                    const __m256 one_ty = _mm256_sub_ps(one, wy);
                    const __m256 aw00
                        = _mm256_mul_ps(channel_f8(p00, 24), _mm256_mul_ps(one_tx, one_ty));
                    const __m256 aw10
                        = _mm256_mul_ps(channel_f8(p10, 24), _mm256_mul_ps(wx, one_ty));
                    const __m256 aw01
                        = _mm256_mul_ps(channel_f8(p01, 24), _mm256_mul_ps(one_tx, wy));
                    const __m256 aw11 = _mm256_mul_ps(channel_f8(p11, 24), _mm256_mul_ps(wx, wy));
                    const __m256 a
                        = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(aw00, aw10), aw01), aw11);
                    // A mean alpha below one half rounds to 0, so such a lane has nothing to
                    // paint. The test also drops the lanes in which the division by a was not
                    // meaningful.
                    const __m256 enough = _mm256_cmp_ps(a, half, _CMP_GE_OQ);
                    const Oct q { p00, p10, p01, p11, aw00, aw10, aw01, aw11, a };
                    const __m256i mixed
                        = _mm256_or_si256(_mm256_or_si256(mix_channel8(q, 0),
                                              _mm256_slli_epi32(mix_channel8(q, 8), 8)),
                            _mm256_or_si256(_mm256_slli_epi32(mix_channel8(q, 16), 16),
                                _mm256_slli_epi32(round_clamped8(a), 24)));
                    sample = _mm256_blendv_epi8(mixed, p00, same);
                    ok = _mm256_and_si256(live, _mm256_or_si256(same, _mm256_castps_si256(enough)));
                }
            }
            // Opacity is applied to the already rounded alpha and rounded a second time: 101 at
            // opacity 0.5 is 50.5 and becomes 51. Merging the two roundings would change results.
            const __m256i alpha = round_clamped8(_mm256_mul_ps(channel_f8(sample, 24), opacity));
            // A lane whose alpha ends up 0 must not be written: over a transparent target the
            // blend would store the source's colour bits there.
            const __m256i write = _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, zero_i), ok);
            if (_mm256_testz_si256(write, write)) continue;

            uint32_t* out = row + px;
            // Masked loads and stores are slow: a short group inside the row goes whole, the
            // lanes it does not write stored back unchanged.
            const bool whole = n == 8 || int64_t(px) + 8 <= p.row_width;
            const __m256i d = whole
                ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                : _mm256_maskload_epi32(reinterpret_cast<const int*>(out), valid);
            const __m256i opaque = _mm256_cmpeq_epi32(_mm256_srli_epi32(d, 24), alpha_max);
            // Only written lanes have to be opaque; lanes that a masked load left at zero are not
            // in write and do not count.
            if (_mm256_testc_si256(opaque, write)) {
                // Over an opaque target the rule is a plain mix.
                const __m256i mixed = over_opaque8(sample, alpha, d);
                if (whole)
                    _mm256_storeu_si256(
                        reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(d, mixed, write));
                else
                    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), write, mixed);
                continue;
            }
            if (__m256i blended; over_easy8(sample, alpha, d, write, blended)) {
                if (whole)
                    _mm256_storeu_si256(
                        reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(d, blended, write));
                else
                    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), write, blended);
                continue;
            }
            // Some written lane has a partial alpha over a partly transparent target, so the group
            // is spilled to arrays and blended one pixel at a time.
            alignas(32) uint32_t s_words[8];
            alignas(32) uint32_t s_alpha[8];
            alignas(32) int32_t s_ok[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(s_words), sample);
            _mm256_store_si256(reinterpret_cast<__m256i*>(s_alpha), alpha);
            _mm256_store_si256(reinterpret_cast<__m256i*>(s_ok), write);
            for (int i = 0; i < n; ++i) {
                if (!s_ok[i]) continue;
                uint32_t& dw = out[i];
                if (s_alpha[i] == 255)
                    dw = (s_words[i] & 0x00FFFFFFu) | 0xFF000000u;
                else
                    dw = blend::over(dw, s_words[i], s_alpha[i]);
            }
        }
}

} // namespace

bool avx2_available()
{
    return s_avx2;
}

// Paints the columns [from, a) and [b, to) of one row and leaves [a, b) alone. ib_dy and id_dy are
// the parts of the source coordinates that stay constant along the row, so they have to belong to
// the row that is passed.
__attribute__((target("avx2"))) void run_edges_avx2(const BlitRows& p, uint32_t* row, int32_t from,
    int32_t a, int32_t b, int32_t to, float ib_dy, float id_dy)
{
    if (p.sw <= 0 || p.sh <= 0 || !p.src) return;
    const int32_t spans[2][2] = { { from, a }, { b, to } };
    // The choice is made once per row, so the loop itself is compiled without a test for the
    // raster kind.
    if (p.mono)
        run_octs<true>(p, row, spans, ib_dy, id_dy);
    else
        run_octs<false>(p, row, spans, ib_dy, id_dy);
}

// Blends one word over the columns [from, to). Opacity comes from the alpha argument, which must
// be at most 255; the word's own top byte has no effect on the result.
__attribute__((target("avx2"))) void run_flat_avx2(
    uint32_t* row, int32_t from, int32_t to, uint32_t word, uint32_t alpha, int32_t row_width)
{
    if (alpha == 0 || from >= to) return;
    // At full alpha the target does not matter, so the row is filled without being read.
    if (alpha == 255) {
        std::fill(row + from, row + to, (word & 0x00FFFFFFu) | 0xFF000000u);
        return;
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i alpha_max = _mm256_set1_epi32(255);
    const __m256i a16 = _mm256_set1_epi32(int32_t(alpha | alpha << 16));
    const __m256i ia16 = _mm256_sub_epi16(_mm256_set1_epi16(255), a16);
    const __m256i s_rb = _mm256_set1_epi32(int32_t(word & 0x00FF00FFu));
    const __m256i s_g = _mm256_set1_epi32(int32_t((word >> 8) & 0x00FF00FFu));
    // These products are the same for every pixel, so only the target's share of the mix is left
    // for the loop.
    const __m256i sa_rb = _mm256_mullo_epi16(s_rb, a16);
    const __m256i sa_g = _mm256_mullo_epi16(s_g, a16);
    const __m256i words = _mm256_set1_epi32(int32_t(word));
    const __m256i alphas = _mm256_set1_epi32(int32_t(alpha));
    for (int32_t px = from; px < to; px += 8) {
        const int32_t n = int32_t(std::min<int64_t>(int64_t(to) - px, 8));
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
        uint32_t* out = row + px;
        const bool whole = n == 8 || int64_t(px) + 8 <= row_width;
        const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                : _mm256_maskload_epi32(reinterpret_cast<const int*>(out), valid);
        const __m256i opaque = _mm256_cmpeq_epi32(_mm256_srli_epi32(d, 24), alpha_max);
        if (!_mm256_testc_si256(opaque, valid)) {
            if (__m256i blended; over_easy8(words, alphas, d, valid, blended)) {
                if (whole)
                    _mm256_storeu_si256(
                        reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(d, blended, valid));
                else
                    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), valid, blended);
                continue;
            }
            // No per-lane test is needed, as alpha is known to be nonzero and every lane below n
            // is to be written.
            for (int i = 0; i < n; ++i)
                out[i] = blend::over(out[i], word, alpha);
            continue;
        }
        const __m256i mixed = flat_over_opaque8(d, sa_rb, sa_g, ia16);
        if (whole)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(d, mixed, valid));
        else
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out), valid, mixed);
    }
}

// Blends prepared samples over [from, to), with words[px - base] belonging to column px and its
// top byte used as the alpha. Columns in [flat_from, flat_to) are taken to hold flat_word, and
// groups lying wholly inside that run do not read words at all.
__attribute__((target("avx2"))) void run_words_avx2(uint32_t* row, int32_t from, int32_t to,
    const uint32_t* words, int32_t base, int32_t flat_from, int32_t flat_to, uint32_t flat_word,
    int32_t row_width)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha_max = _mm256_set1_epi32(255);
    const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i lanes255 = _mm256_set1_epi16(255);
    const __m256i flat = _mm256_set1_epi32(int32_t(flat_word));
    // Whole groups of the flat word over opaque pixels: its share of the mix worked out once.
    const uint32_t flat_alpha = flat_word >> 24;
    const __m256i fa16 = _mm256_set1_epi32(int32_t(flat_alpha | flat_alpha << 16));
    const __m256i fia16 = _mm256_sub_epi16(lanes255, fa16);
    const __m256i f_rb = _mm256_mullo_epi16(_mm256_and_si256(flat, low_bytes), fa16);
    const __m256i f_g
        = _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(flat, 8), low_bytes), fa16);
    const __m256i opaque_word = _mm256_set1_epi32(int32_t(0xFF000000u));
    for (int32_t px = from; px < to; px += 8) {
        // For a run of 10 to 30 and from = 4, the groups at 12 and 20 qualify, while those at 4
        // and 28 cross an end. The stores below cover eight pixels without looking at `to`, so the
        // run must not extend past it.
        if (px >= flat_from && int64_t(px) + 8 <= flat_to && flat_alpha != 0) {
            // Inside the flat run: every lane is written, with one word.
            uint32_t* out = row + px;
            if (flat_alpha == 255) {
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(out), _mm256_or_si256(flat, opaque_word));
                continue;
            }
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
            // When any of the eight targets is not opaque, control falls through to the general
            // code, which then uses the flat word as its sample.
            if (_mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(d, 24), alpha_max),
                    _mm256_set1_epi32(-1))) {
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(out), flat_over_opaque8(d, f_rb, f_g, fia16));
                continue;
            }
        }
        const int32_t n = int32_t(std::min<int64_t>(int64_t(to) - px, 8));
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
        // A short last group still loads eight words, so the buffer must stay readable for up to
        // seven words past the column `to`. Groups that straddle an end of the flat run read from
        // here too, so words must be filled in there.
        const __m256i sample = px >= flat_from && int64_t(px) + 8 <= flat_to
            ? flat
            : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + (px - base)));
        const __m256i alpha = _mm256_srli_epi32(sample, 24);
        const __m256i write = _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, zero), valid);
        if (_mm256_testz_si256(write, write)) continue;
        uint32_t* out = row + px;
        const bool whole = n == 8 || int64_t(px) + 8 <= row_width;
        const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                : _mm256_maskload_epi32(reinterpret_cast<const int*>(out), valid);
        __m256i result;
        if (_mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(d, 24), alpha_max), write)) {
            result = over_opaque8(sample, alpha, d);
        } else if (!over_easy8(sample, alpha, d, write, result)) {
            alignas(32) uint32_t s_words[8];
            alignas(32) int32_t s_write[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(s_words), sample);
            _mm256_store_si256(reinterpret_cast<__m256i*>(s_write), write);
            for (int i = 0; i < n; ++i)
                if (s_write[i]) out[i] = blend::over_word(out[i], s_words[i]);
            continue;
        }
        // Lanes with alpha 0 are left out of write, so their targets are stored back as loaded.
        if (whole)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(d, result, write));
        else
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out), write, result);
    }
}

} // namespace zrv::compose::detail
