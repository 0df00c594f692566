// The four-pixel step of the transform paste: the per-pixel arithmetic of
// BlitRows::run_pixels on four lanes, in the same operation order and without fused
// multiply-adds, so every lane gives the bytes of the single-pixel step. Compiled for AVX2 per
// function and only called after the processor has been checked at run time.

#include "engine/canvas/blend.h"
#include "engine/compositor/frame/transform_blit.h"

#include <immintrin.h>

namespace zrv::compose::detail {

namespace {

const bool s_avx2 = __builtin_cpu_supports("avx2");

// Halves away from zero for values already clamped to [0, 255]: trunc, then up when the
// fraction is at least one half. (Adding 0.5 and flooring rounds 0.49999997 up.)
__attribute__((target("avx2"), always_inline)) inline __m128i round_clamped(__m128 v)
{
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128 t = _mm_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m128 up
        = _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(v, t), _mm_set1_ps(0.5f)), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(t, up));
}

__attribute__((target("avx2"), always_inline)) inline __m128 channel_f(__m128i words, int shift)
{
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, shift), _mm_set1_epi32(0xFF)));
}

struct Quad {
    __m128i p00, p10, p01, p11;
    __m128 aw00, aw10, aw01, aw11, a;
};

// One colour channel of four samples: the alpha-weighted mean, rounded.
__attribute__((target("avx2"), always_inline)) inline __m128i mix_channel(const Quad& q, int shift)
{
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(channel_f(q.p00, shift), q.aw00),
                                               _mm_mul_ps(channel_f(q.p10, shift), q.aw10)),
                                    _mm_mul_ps(channel_f(q.p01, shift), q.aw01)),
        _mm_mul_ps(channel_f(q.p11, shift), q.aw11));
    return round_clamped(_mm_div_ps(s, q.a));
}

// Halves away from zero for values already clamped to [0, 255]: trunc, then up when the
// fraction is at least one half. (Adding 0.5 and flooring rounds 0.49999997 up.)
__attribute__((target("avx2"), always_inline)) inline __m256i round_clamped8(__m256 v)
{
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256 t = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 up = _mm256_and_ps(
        _mm256_cmp_ps(_mm256_sub_ps(v, t), _mm256_set1_ps(0.5f), _CMP_GE_OQ), _mm256_set1_ps(1.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(t, up));
}

__attribute__((target("avx2"), always_inline)) inline __m256 channel_f8(__m256i words, int shift)
{
    return _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srli_epi32(words, shift), _mm256_set1_epi32(0xFF)));
}

struct Oct {
    __m256i p00, p10, p01, p11;
    __m256 aw00, aw10, aw01, aw11, a;
};

// One colour channel of four samples: the alpha-weighted mean, rounded.
__attribute__((target("avx2"), always_inline)) inline __m256i mix_channel8(const Oct& q, int shift)
{
    const __m256 s
        = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(channel_f8(q.p00, shift), q.aw00),
                                          _mm256_mul_ps(channel_f8(q.p10, shift), q.aw10)),
                            _mm256_mul_ps(channel_f8(q.p01, shift), q.aw01)),
            _mm256_mul_ps(channel_f8(q.p11, shift), q.aw11));
    return round_clamped8(_mm256_div_ps(s, q.a));
}

// div255(s * a + d * (255 - a)) on 16-bit lanes holding bytes: the sum stays below 2^16.
__attribute__((target("avx2"), always_inline)) inline __m256i mix_over_opaque(
    __m256i s, __m256i d, __m256i a, __m256i ia)
{
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, ia));
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), _mm256_set1_epi16(1)), 8);
}

} // namespace

bool avx2_available()
{
    return s_avx2;
}

__attribute__((target("avx2"))) int32_t run_quads_avx2(
    const BlitRows& p, uint32_t* row, int32_t from, int32_t to, float ib_dy, float id_dy)
{
    if (p.sw <= 0 || p.sh <= 0 || !p.src) return from;
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 neg_half = _mm_set1_ps(-0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 cx = _mm_set1_ps(p.center.x);
    const __m128 cy = _mm_set1_ps(p.center.y);
    const __m128 tx = _mm_set1_ps(p.tx);
    const __m128 sx = _mm_set1_ps(p.src_pos.x);
    const __m128 sy = _mm_set1_ps(p.src_pos.y);
    const __m128 ia = _mm_set1_ps(p.ia);
    const __m128 ic = _mm_set1_ps(p.ic);
    const __m128 ibdy = _mm_set1_ps(ib_dy);
    const __m128 iddy = _mm_set1_ps(id_dy);
    const __m128 max_x = _mm_set1_ps(p.src_w + 0.5f);
    const __m128 max_y = _mm_set1_ps(p.src_h + 0.5f);
    const __m128 opacity = _mm_set1_ps(p.opacity);
    const __m128i zero_i = _mm_setzero_si128();
    const __m128i wmax = _mm_set1_epi32(p.sw - 1);
    const __m128i hmax = _mm_set1_epi32(p.sh - 1);
    const __m128i sw = _mm_set1_epi32(p.sw);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const int* base = reinterpret_cast<const int*>(p.src);

    int32_t px = from;
    for (; int64_t(px) + 4 <= to; px += 4) {
        const __m128 fpx = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(px), lane));
        const __m128 dx = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(fpx, half), cx), tx);
        const __m128 ux = _mm_sub_ps(_mm_add_ps(_mm_add_ps(cx, _mm_mul_ps(ia, dx)), ibdy), sx);
        const __m128 uy = _mm_sub_ps(_mm_add_ps(_mm_add_ps(cy, _mm_mul_ps(ic, dx)), iddy), sy);
        const __m128 inside
            = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(ux, neg_half), _mm_cmpge_ps(uy, neg_half)),
                _mm_and_ps(_mm_cmple_ps(ux, max_x), _mm_cmple_ps(uy, max_y)));
        const int inside_bits = _mm_movemask_ps(inside);
        if (inside_bits == 0) continue;

        // Lanes outside the source get harmless coordinates; their results are dropped.
        const __m128 fx = _mm_and_ps(_mm_sub_ps(ux, half), inside);
        const __m128 fy = _mm_and_ps(_mm_sub_ps(uy, half), inside);
        const __m128 fx0 = _mm_floor_ps(fx);
        const __m128 fy0 = _mm_floor_ps(fy);
        const __m128 wx = _mm_sub_ps(fx, fx0);
        const __m128 wy = _mm_sub_ps(fy, fy0);
        const __m128i x0 = _mm_cvttps_epi32(fx0);
        const __m128i y0 = _mm_cvttps_epi32(fy0);
        const __m128i xa = _mm_min_epi32(_mm_max_epi32(x0, zero_i), wmax);
        const __m128i xb
            = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(x0, _mm_set1_epi32(1)), zero_i), wmax);
        const __m128i ya = _mm_mullo_epi32(_mm_min_epi32(_mm_max_epi32(y0, zero_i), hmax), sw);
        const __m128i yb = _mm_mullo_epi32(
            _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(y0, _mm_set1_epi32(1)), zero_i), hmax), sw);
        // Plain loads: neighbouring samples are close, and gathers are slow on many cores.
        alignas(16) int32_t i00[4], i10[4], i01[4], i11[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i00), _mm_add_epi32(ya, xa));
        _mm_store_si128(reinterpret_cast<__m128i*>(i10), _mm_add_epi32(ya, xb));
        _mm_store_si128(reinterpret_cast<__m128i*>(i01), _mm_add_epi32(yb, xa));
        _mm_store_si128(reinterpret_cast<__m128i*>(i11), _mm_add_epi32(yb, xb));
        const __m128i p00 = _mm_setr_epi32(base[i00[0]], base[i00[1]], base[i00[2]], base[i00[3]]);
        const __m128i p10 = _mm_setr_epi32(base[i10[0]], base[i10[1]], base[i10[2]], base[i10[3]]);
        const __m128i p01 = _mm_setr_epi32(base[i01[0]], base[i01[1]], base[i01[2]], base[i01[3]]);
        const __m128i p11 = _mm_setr_epi32(base[i11[0]], base[i11[1]], base[i11[2]], base[i11[3]]);

        const __m128i any = _mm_or_si128(_mm_or_si128(p00, p10), _mm_or_si128(p01, p11));
        const __m128i visible = _mm_cmpgt_epi32(_mm_srli_epi32(any, 24), zero_i);
        const __m128i same
            = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(p00, p10), _mm_cmpeq_epi32(p00, p01)),
                _mm_cmpeq_epi32(p00, p11));

        const __m128 one_tx = _mm_sub_ps(one, wx);
        const __m128 one_ty = _mm_sub_ps(one, wy);
        const __m128 aw00 = _mm_mul_ps(channel_f(p00, 24), _mm_mul_ps(one_tx, one_ty));
        const __m128 aw10 = _mm_mul_ps(channel_f(p10, 24), _mm_mul_ps(wx, one_ty));
        const __m128 aw01 = _mm_mul_ps(channel_f(p01, 24), _mm_mul_ps(one_tx, wy));
        const __m128 aw11 = _mm_mul_ps(channel_f(p11, 24), _mm_mul_ps(wx, wy));
        const __m128 a = _mm_add_ps(_mm_add_ps(_mm_add_ps(aw00, aw10), aw01), aw11);
        const __m128 enough = _mm_cmpge_ps(a, half);
        const Quad q { p00, p10, p01, p11, aw00, aw10, aw01, aw11, a };
        const __m128i mixed
            = _mm_or_si128(_mm_or_si128(mix_channel(q, 0), _mm_slli_epi32(mix_channel(q, 8), 8)),
                _mm_or_si128(
                    _mm_slli_epi32(mix_channel(q, 16), 16), _mm_slli_epi32(round_clamped(a), 24)));
        const __m128i sample = _mm_blendv_epi8(mixed, p00, same);
        const __m128i alpha = round_clamped(_mm_mul_ps(channel_f(sample, 24), opacity));

        const __m128i ok = _mm_and_si128(_mm_and_si128(_mm_castps_si128(inside), visible),
            _mm_or_si128(same, _mm_castps_si128(enough)));
        alignas(16) uint32_t s_words[4];
        alignas(16) uint32_t s_alpha[4];
        alignas(16) int32_t s_ok[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s_words), sample);
        _mm_store_si128(reinterpret_cast<__m128i*>(s_alpha), alpha);
        _mm_store_si128(reinterpret_cast<__m128i*>(s_ok), ok);
        for (int i = 0; i < 4; ++i) {
            if (!s_ok[i] || s_alpha[i] == 0) continue;
            uint32_t& d = row[px + i];
            if (s_alpha[i] == 255)
                d = (s_words[i] & 0x00FFFFFFu) | 0xFF000000u;
            else
                d = blend::over(d, s_words[i], s_alpha[i]);
        }
    }
    return px;
}

__attribute__((target("avx2"))) int32_t run_octs_avx2(
    const BlitRows& p, uint32_t* row, int32_t from, int32_t to, float ib_dy, float id_dy)
{
    if (p.sw <= 0 || p.sh <= 0 || !p.src) return from;
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 neg_half = _mm256_set1_ps(-0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 cx = _mm256_set1_ps(p.center.x);
    const __m256 cy = _mm256_set1_ps(p.center.y);
    const __m256 tx = _mm256_set1_ps(p.tx);
    const __m256 sx = _mm256_set1_ps(p.src_pos.x);
    const __m256 sy = _mm256_set1_ps(p.src_pos.y);
    const __m256 ia = _mm256_set1_ps(p.ia);
    const __m256 ic = _mm256_set1_ps(p.ic);
    const __m256 ibdy = _mm256_set1_ps(ib_dy);
    const __m256 iddy = _mm256_set1_ps(id_dy);
    const __m256 max_x = _mm256_set1_ps(p.src_w + 0.5f);
    const __m256 max_y = _mm256_set1_ps(p.src_h + 0.5f);
    const __m256 opacity = _mm256_set1_ps(p.opacity);
    const __m256i zero_i = _mm256_setzero_si256();
    const __m256i wmax = _mm256_set1_epi32(p.sw - 1);
    const __m256i hmax = _mm256_set1_epi32(p.sh - 1);
    const __m256i sw = _mm256_set1_epi32(p.sw);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i alpha_max = _mm256_set1_epi32(255);
    const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i lanes255 = _mm256_set1_epi16(255);
    const bool flat = p.flat.has_value();
    const FlatArea f = p.flat.value_or(FlatArea {});
    const __m256i flat_l = _mm256_set1_epi32(f.l - 1);
    const __m256i flat_r = _mm256_set1_epi32(f.r);
    const __m256i flat_t = _mm256_set1_epi32(f.t - 1);
    const __m256i flat_b = _mm256_set1_epi32(f.b);
    const __m256i flat_word = _mm256_set1_epi32(int32_t(f.word));
    const __m256i all_lanes = _mm256_set1_epi32(-1);
    const int* base = reinterpret_cast<const int*>(p.src);

    int32_t px = from;
    for (; int64_t(px) + 8 <= to; px += 8) {
        const __m256 fpx = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(px), lane));
        const __m256 dx = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(fpx, half), cx), tx);
        const __m256 ux
            = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(cx, _mm256_mul_ps(ia, dx)), ibdy), sx);
        const __m256 uy
            = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(cy, _mm256_mul_ps(ic, dx)), iddy), sy);
        const __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(ux, neg_half, _CMP_GE_OQ),
                                                _mm256_cmp_ps(uy, neg_half, _CMP_GE_OQ)),
            _mm256_and_ps(
                _mm256_cmp_ps(ux, max_x, _CMP_LE_OQ), _mm256_cmp_ps(uy, max_y, _CMP_LE_OQ)));
        const int inside_bits = _mm256_movemask_ps(inside);
        if (inside_bits == 0) continue;

        // Lanes outside the source get harmless coordinates; their results are dropped.
        const __m256 fx = _mm256_and_ps(_mm256_sub_ps(ux, half), inside);
        const __m256 fy = _mm256_and_ps(_mm256_sub_ps(uy, half), inside);
        const __m256 fx0 = _mm256_floor_ps(fx);
        const __m256 fy0 = _mm256_floor_ps(fy);
        const __m256 wx = _mm256_sub_ps(fx, fx0);
        const __m256 wy = _mm256_sub_ps(fy, fy0);
        const __m256i x0 = _mm256_cvttps_epi32(fx0);
        const __m256i y0 = _mm256_cvttps_epi32(fy0);
        const __m256i xa = _mm256_min_epi32(_mm256_max_epi32(x0, zero_i), wmax);
        const __m256i xb = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_add_epi32(x0, _mm256_set1_epi32(1)), zero_i), wmax);
        __m256i sample;
        __m256i ok;
        const bool in_flat = flat && inside_bits == 0xFF
            && _mm256_testc_si256(_mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x0, flat_l),
                                                       _mm256_cmpgt_epi32(flat_r, x0)),
                                      _mm256_and_si256(_mm256_cmpgt_epi32(y0, flat_t),
                                          _mm256_cmpgt_epi32(flat_b, y0))),
                all_lanes);
        if (in_flat) {
            // Every lane samples a block of the flat colour.
            sample = flat_word;
            ok = all_lanes;
        } else {
            const __m256i ya
                = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(y0, zero_i), hmax), sw);
            const __m256i yb = _mm256_mullo_epi32(
                _mm256_min_epi32(
                    _mm256_max_epi32(_mm256_add_epi32(y0, _mm256_set1_epi32(1)), zero_i), hmax),
                sw);
            const __m256i p00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(ya, xa), 4);
            const __m256i p10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(ya, xb), 4);
            const __m256i p01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(yb, xa), 4);
            const __m256i p11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(yb, xb), 4);

            const __m256i any
                = _mm256_or_si256(_mm256_or_si256(p00, p10), _mm256_or_si256(p01, p11));
            const __m256i visible = _mm256_cmpgt_epi32(_mm256_srli_epi32(any, 24), zero_i);
            const __m256i live = _mm256_and_si256(_mm256_castps_si256(inside), visible);
            if (_mm256_testz_si256(live, live)) continue;
            const __m256i same = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpeq_epi32(p00, p10), _mm256_cmpeq_epi32(p00, p01)),
                _mm256_cmpeq_epi32(p00, p11));

            // Inside a flat area all four neighbours agree and the sample is the word itself: the
            // weighted mean is only worked out when some lane needs it.
            sample = p00;
            ok = live;
            if (!_mm256_testc_si256(same, live)) {
                const __m256 one_tx = _mm256_sub_ps(one, wx);
                const __m256 one_ty = _mm256_sub_ps(one, wy);
                const __m256 aw00
                    = _mm256_mul_ps(channel_f8(p00, 24), _mm256_mul_ps(one_tx, one_ty));
                const __m256 aw10 = _mm256_mul_ps(channel_f8(p10, 24), _mm256_mul_ps(wx, one_ty));
                const __m256 aw01 = _mm256_mul_ps(channel_f8(p01, 24), _mm256_mul_ps(one_tx, wy));
                const __m256 aw11 = _mm256_mul_ps(channel_f8(p11, 24), _mm256_mul_ps(wx, wy));
                const __m256 a
                    = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(aw00, aw10), aw01), aw11);
                const __m256 enough = _mm256_cmp_ps(a, half, _CMP_GE_OQ);
                const Oct q { p00, p10, p01, p11, aw00, aw10, aw01, aw11, a };
                const __m256i mixed = _mm256_or_si256(
                    _mm256_or_si256(mix_channel8(q, 0), _mm256_slli_epi32(mix_channel8(q, 8), 8)),
                    _mm256_or_si256(_mm256_slli_epi32(mix_channel8(q, 16), 16),
                        _mm256_slli_epi32(round_clamped8(a), 24)));
                sample = _mm256_blendv_epi8(mixed, p00, same);
                ok = _mm256_and_si256(live, _mm256_or_si256(same, _mm256_castps_si256(enough)));
            }
        }
        const __m256i alpha = round_clamped8(_mm256_mul_ps(channel_f8(sample, 24), opacity));
        const __m256i write = _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, zero_i), ok);
        if (_mm256_testz_si256(write, write)) continue;

        uint32_t* out = row + px;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
        const __m256i opaque = _mm256_cmpeq_epi32(_mm256_srli_epi32(d, 24), alpha_max);
        if (_mm256_testc_si256(opaque, write)) {
            // Over an opaque target the rule is a plain mix, worked on 16-bit lanes: for r and
            // b in one register, g (and the dropped alpha) in another. At alpha 255 it gives
            // the source colour exactly.
            const __m256i a16 = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
            const __m256i ia16 = _mm256_sub_epi16(lanes255, a16);
            const __m256i rb = mix_over_opaque(
                _mm256_and_si256(sample, low_bytes), _mm256_and_si256(d, low_bytes), a16, ia16);
            const __m256i g
                = mix_over_opaque(_mm256_and_si256(_mm256_srli_epi32(sample, 8), low_bytes),
                    _mm256_and_si256(_mm256_srli_epi32(d, 8), low_bytes), a16, ia16);
            const __m256i mixed = _mm256_or_si256(_mm256_or_si256(rb, _mm256_slli_epi32(g, 8)),
                _mm256_set1_epi32(int32_t(0xFF000000u)));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(d, mixed, write));
            continue;
        }
        alignas(32) uint32_t s_words[8];
        alignas(32) uint32_t s_alpha[8];
        alignas(32) int32_t s_ok[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(s_words), sample);
        _mm256_store_si256(reinterpret_cast<__m256i*>(s_alpha), alpha);
        _mm256_store_si256(reinterpret_cast<__m256i*>(s_ok), write);
        for (int i = 0; i < 8; ++i) {
            if (!s_ok[i]) continue;
            uint32_t& dw = out[i];
            if (s_alpha[i] == 255)
                dw = (s_words[i] & 0x00FFFFFFu) | 0xFF000000u;
            else
                dw = blend::over(dw, s_words[i], s_alpha[i]);
        }
    }
    return px;
}

} // namespace zrv::compose::detail
