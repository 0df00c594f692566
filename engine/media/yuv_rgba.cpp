#include "engine/media/yuv_rgba.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZRV_YUV_AVX2 1
#endif

namespace zrv::media {

namespace {

std::atomic<bool> s_vector_allowed { true };

#if defined(ZRV_YUV_AVX2)
const bool s_avx2 = __builtin_cpu_supports("avx2");
const bool s_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
    && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
#endif
std::atomic<bool> s_wide_allowed { true };

// The high half of a 16×16-bit signed product, as the vector instruction gives it.
int high16(int a, int b)
{
    return (a * b) >> 16;
}

struct Terms {
    int r, g, b;
};

Terms chroma_terms(std::uint8_t u, std::uint8_t v, const YuvMatrix& m)
{
    const int cu = (int(u) - 128) * 256;
    const int cv = (int(v) - 128) * 256;
    return { 2 * high16(cv, m.cr_r * 8) + 32,
        2 * (high16(cu, m.cb_g * 8) + high16(cv, m.cr_g * 8)) + 32,
        2 * high16(cu, m.cb_b * 8) + 32 };
}

int luma_term(std::uint8_t y, const YuvMatrix& m)
{
    const unsigned yd = unsigned(std::max(int(y) - m.y_offset, 0));
    return int(((yd << 8) * unsigned(m.y_mul * 16)) >> 16);
}

std::uint8_t channel(int luma, int chroma)
{
    const int sum = std::clamp(luma + chroma, -32768, 32767);
    return std::uint8_t(std::clamp(sum >> 6, 0, 255));
}

void pixel_into(int luma, const Terms& t, std::uint8_t* px)
{
    px[0] = channel(luma, t.r);
    px[1] = channel(luma, t.g);
    px[2] = channel(luma, t.b);
    px[3] = 255;
}

#if defined(ZRV_YUV_AVX2)

struct Lanes {
    __m256i r, g, b;
};

__attribute__((target("avx2"), always_inline)) inline void row16(
    const std::uint8_t* y, const Lanes& t, __m128i offset, __m256i y_mul, std::uint8_t* dst)
{
    const __m128i bytes
        = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), offset);
    const __m256i ty = _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_cvtepu8_epi16(bytes), 8), y_mul);
    const __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(ty, t.r), 6);
    const __m256i g = _mm256_srai_epi16(_mm256_adds_epi16(ty, t.g), 6);
    const __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(ty, t.b), 6);
    // Per 128-bit lane: R0-7 G0-7 and B0-7 A0-7, then R B pairs and G A pairs, then RGBA.
    const __m256i rg = _mm256_packus_epi16(r, g);
    const __m256i ba = _mm256_packus_epi16(b, _mm256_set1_epi16(255));
    const __m256i rb = _mm256_unpacklo_epi8(rg, ba);
    const __m256i ga = _mm256_unpackhi_epi8(rg, ba);
    const __m256i lo = _mm256_unpacklo_epi8(rb, ga); // pixels 0-3 | 8-11
    const __m256i hi = _mm256_unpackhi_epi8(rb, ga); // pixels 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// Each of eight 16-bit terms twice, for the two pixels sharing a chroma sample.
__attribute__((target("avx2"), always_inline)) inline __m256i twice(__m128i t)
{
    return _mm256_set_m128i(_mm_unpackhi_epi16(t, t), _mm_unpacklo_epi16(t, t));
}

// `groups` runs of 16 pixels of one or two luma rows sharing a chroma row.
__attribute__((target("avx2"))) void groups_avx2(const std::uint8_t* y0, const std::uint8_t* y1,
    const std::uint8_t* u, const std::uint8_t* v, std::size_t uv_step, std::size_t groups,
    const YuvMatrix& m, std::uint8_t* d0, std::uint8_t* d1)
{
    const __m128i k_r = _mm_set1_epi16(std::int16_t(m.cr_r * 8));
    const __m128i k_gu = _mm_set1_epi16(std::int16_t(m.cb_g * 8));
    const __m128i k_gv = _mm_set1_epi16(std::int16_t(m.cr_g * 8));
    const __m128i k_b = _mm_set1_epi16(std::int16_t(m.cb_b * 8));
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i c32 = _mm_set1_epi16(32);
    const __m128i even = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i offset = _mm_set1_epi8(char(m.y_offset));
    const __m256i y_mul = _mm256_set1_epi16(std::int16_t(std::uint16_t(m.y_mul * 16)));
    for (std::size_t g = 0; g < groups; ++g) {
        __m128i uu, vv;
        if (uv_step == 1) {
            uu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + g * 8));
            vv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + g * 8));
        } else {
            uu = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + g * 16)), even);
            vv = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + g * 16)), even);
        }
        uu = _mm_slli_epi16(_mm_sub_epi16(_mm_cvtepu8_epi16(uu), c128), 8);
        vv = _mm_slli_epi16(_mm_sub_epi16(_mm_cvtepu8_epi16(vv), c128), 8);
        const __m128i tr = _mm_add_epi16(_mm_slli_epi16(_mm_mulhi_epi16(vv, k_r), 1), c32);
        const __m128i tg = _mm_add_epi16(
            _mm_slli_epi16(_mm_add_epi16(_mm_mulhi_epi16(uu, k_gu), _mm_mulhi_epi16(vv, k_gv)), 1),
            c32);
        const __m128i tb = _mm_add_epi16(_mm_slli_epi16(_mm_mulhi_epi16(uu, k_b), 1), c32);
        const Lanes t { twice(tr), twice(tg), twice(tb) };
        row16(y0 + g * 16, t, offset, y_mul, d0 + g * 64);
        if (y1) row16(y1 + g * 16, t, offset, y_mul, d1 + g * 64);
    }
}

#define ZRV_YUV_WIDE_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi"

// The 32-pixel step keeps pixel L in 16-bit lane L. Packing R with G, and the B of the two rows
// sharing a chroma row with each other, leaves in each 128-bit lane k the bytes of pixels 8k to
// 8k + 7 channel by channel; one two-register byte permutation per 16 pixels then gathers each
// pixel's bytes, its alpha taken from the permutation's own index (a masked-off byte keeps the
// index). Permutations and packs are what the processor runs out of: the lanes' own unpacks
// took four steps for the same 32 pixels, and a pack of B with a constant alpha one more.
struct WideTables {
    alignas(64) std::uint8_t luma[64]; // byte 2L + 1: pixel L, the high byte of lane L
    // Byte 2L + 1: the chroma sample of pixel L, from planar and from interleaved chroma (the
    // terms are worked out for each pixel: a spread of half as many terms cost more).
    alignas(64) std::uint8_t chroma[2][64];
    // Row r's pixels 0-15 and 16-31 from its RG (0-63) and the rows' BB (64-127); 255 for alpha.
    alignas(64) std::uint8_t gather[2][2][64];
    // The 64-pixel step keeps pixels 2L and 2L + 1 in lane L of two registers: byte 2L + 1 is
    // chroma sample L. Packing the even pixels' channel with the odd pixels' leaves in 128-bit
    // lane k the pixels 16k to 16k + 15, even ones first; `pairs` interleaves R and G of pixels
    // 0-31 and 32-63, `quads` adds B (64-127) to the RG pairs of 16 pixels each.
    alignas(64) std::uint8_t pairs[2][64];
    alignas(64) std::uint8_t quads[4][64];
};
inline constexpr std::uint64_t kColourBytes = 0x7777777777777777ull; // not the alpha bytes

constexpr WideTables make_wide_tables()
{
    WideTables t {};
    for (unsigned lane = 0; lane < 32; ++lane) {
        t.luma[2 * lane + 1] = std::uint8_t(lane);
        t.chroma[0][2 * lane + 1] = std::uint8_t(lane / 2);
        t.chroma[1][2 * lane + 1] = std::uint8_t(lane / 2 * 2);
    }
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned p = 0; p < 32; ++p) {
            const unsigned at = 16 * (p / 8) + p % 8;
            std::uint8_t* px = t.gather[row][p / 16] + 4 * (p % 16);
            px[0] = std::uint8_t(at);
            px[1] = std::uint8_t(at + 8);
            px[2] = std::uint8_t(64 + at + 8 * row);
            px[3] = 255;
        }
    // Where pixel p's byte is in a packed pair of even and odd channels.
    auto packed = [](unsigned p) { return 16 * (p / 16) + 8 * (p % 2) + p % 16 / 2; };
    for (unsigned p = 0; p < 64; ++p) {
        std::uint8_t* rg = t.pairs[p / 32] + 2 * (p % 32);
        rg[0] = std::uint8_t(packed(p));
        rg[1] = std::uint8_t(64 + packed(p));
        std::uint8_t* px = t.quads[p / 16] + 4 * (p % 16);
        px[0] = std::uint8_t(2 * (p % 32));
        px[1] = std::uint8_t(2 * (p % 32) + 1);
        px[2] = std::uint8_t(64 + packed(p));
        px[3] = 255;
    }
    return t;
}

constexpr WideTables kWide = make_wide_tables();

struct WideConstants {
    __m256i offset;
    __m512i y_mul, pick;
    __m512i gather[2][2];
};

// The 16-bit channel sums of 32 pixels of one row, before the shift to 8 bits.
struct WideSums {
    __m512i r, g, b;
};

__attribute__((target(ZRV_YUV_WIDE_TARGET), always_inline)) inline WideSums sums32(
    const std::uint8_t* y, __m512i tr, __m512i tg, __m512i tb, const WideConstants& k)
{
    const __m256i bytes
        = _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)), k.offset);
    // Each luma byte into the high byte of its lane, the low byte zero: (Y − offset) · 256.
    const __m512i yw = _mm512_maskz_permutexvar_epi8(
        0xAAAAAAAAAAAAAAAAull, k.pick, _mm512_castsi256_si512(bytes));
    const __m512i ty = _mm512_mulhi_epu16(yw, k.y_mul);
    return { _mm512_srai_epi16(_mm512_adds_epi16(ty, tr), 6),
        _mm512_srai_epi16(_mm512_adds_epi16(ty, tg), 6),
        _mm512_srai_epi16(_mm512_adds_epi16(ty, tb), 6) };
}

// Row `row`'s 32 pixels from its packed RG and the rows' packed BB.
__attribute__((target(ZRV_YUV_WIDE_TARGET), always_inline)) inline void store32(
    __m512i rg, __m512i bb, const WideConstants& k, unsigned row, std::uint8_t* dst, bool stream)
{
    const __m512i first = _mm512_mask2_permutex2var_epi8(rg, k.gather[row][0], kColourBytes, bb);
    const __m512i second = _mm512_mask2_permutex2var_epi8(rg, k.gather[row][1], kColourBytes, bb);
    if (stream) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst), first);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + 64), second);
    } else {
        _mm512_storeu_si512(dst, first);
        _mm512_storeu_si512(dst + 64, second);
    }
}

struct Wide64 {
    __m512i offset, y_mul, odd_bytes;
    __m512i pairs[2], quads[4];
};

// One channel of 64 pixels: the even pixels' sums packed with the odd pixels'.
__attribute__((target(ZRV_YUV_WIDE_TARGET), always_inline)) inline __m512i channel64(
    __m512i even, __m512i odd, __m512i t)
{
    return _mm512_packus_epi16(_mm512_srai_epi16(_mm512_adds_epi16(even, t), 6),
        _mm512_srai_epi16(_mm512_adds_epi16(odd, t), 6));
}

// 64 pixels of one row: the even and the odd pixels' luma, each beside its chroma terms (lane L
// of `tr`, `tg`, `tb` for pixels 2L and 2L + 1), with no permutation before the sums.
__attribute__((target(ZRV_YUV_WIDE_TARGET), always_inline)) inline void row64(const std::uint8_t* y,
    __m512i tr, __m512i tg, __m512i tb, const Wide64& k, std::uint8_t* dst, bool stream)
{
    const __m512i bytes = _mm512_subs_epu8(_mm512_loadu_si512(y), k.offset);
    const __m512i even = _mm512_mulhi_epu16(_mm512_slli_epi16(bytes, 8), k.y_mul);
    const __m512i odd = _mm512_mulhi_epu16(_mm512_and_si512(bytes, k.odd_bytes), k.y_mul);
    const __m512i r = channel64(even, odd, tr), g = channel64(even, odd, tg),
                  b = channel64(even, odd, tb);
    const __m512i rg[2] = { _mm512_permutex2var_epi8(r, k.pairs[0], g),
        _mm512_permutex2var_epi8(r, k.pairs[1], g) };
    for (unsigned q = 0; q < 4; ++q) {
        const __m512i px = _mm512_mask2_permutex2var_epi8(rg[q / 2], k.quads[q], kColourBytes, b);
        if (stream)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + 64 * q), px);
        else
            _mm512_storeu_si512(dst + 64 * q, px);
    }
}

// `groups` runs of 32 pixels of one or two luma rows sharing a chroma row, two at a time where
// they can be (the 64-pixel step), the odd one in the 32-pixel step; with `stream`, the
// destination is 64-byte aligned and written past the caches.
__attribute__((target(ZRV_YUV_WIDE_TARGET))) void groups_avx512(const std::uint8_t* y0,
    const std::uint8_t* y1, const std::uint8_t* u, const std::uint8_t* v, std::size_t uv_step,
    std::size_t groups, const YuvMatrix& m, std::uint8_t* d0, std::uint8_t* d1, bool stream)
{
    const __m512i k_r = _mm512_set1_epi16(std::int16_t(m.cr_r * 8));
    const __m512i k_gu = _mm512_set1_epi16(std::int16_t(m.cb_g * 8));
    const __m512i k_gv = _mm512_set1_epi16(std::int16_t(m.cr_g * 8));
    const __m512i k_b = _mm512_set1_epi16(std::int16_t(m.cb_b * 8));
    const __m512i c32 = _mm512_set1_epi16(32);
    const __m512i sign = _mm512_set1_epi16(std::int16_t(0x8000));
    const __m512i twice_planar = _mm512_load_si512(kWide.chroma[0]);
    const __m512i twice_paired = _mm512_load_si512(kWide.chroma[1]);
    WideConstants k;
    k.offset = _mm256_set1_epi8(char(m.y_offset));
    k.y_mul = _mm512_set1_epi16(std::int16_t(std::uint16_t(m.y_mul * 16)));
    k.pick = _mm512_load_si512(kWide.luma);
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned half = 0; half < 2; ++half)
            k.gather[row][half] = _mm512_load_si512(kWide.gather[row][half]);
    const __m512i pairs[2]
        = { _mm512_load_si512(kWide.pairs[0]), _mm512_load_si512(kWide.pairs[1]) };
    const __m512i quads[4] = { _mm512_load_si512(kWide.quads[0]), _mm512_load_si512(kWide.quads[1]),
        _mm512_load_si512(kWide.quads[2]), _mm512_load_si512(kWide.quads[3]) };
    const Wide64 k64 { _mm512_set1_epi8(char(m.y_offset)), k.y_mul,
        _mm512_set1_epi16(std::int16_t(0xFF00)), { pairs[0], pairs[1] },
        { quads[0], quads[1], quads[2], quads[3] } };
    std::size_t g = 0;
    for (; g + 2 <= groups; g += 2) {
        // (C − 128) · 256 in the high byte of lane L for chroma sample L, the sign bit flipped.
        __m512i uu, vv;
        if (uv_step == 1) {
            uu = _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, k.pick,
                _mm512_castsi256_si512(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + g * 16))));
            vv = _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, k.pick,
                _mm512_castsi256_si512(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + g * 16))));
        } else {
            uu = _mm512_slli_epi16(_mm512_loadu_si512(u + g * 32), 8);
            vv = _mm512_slli_epi16(_mm512_loadu_si512(v + g * 32), 8);
        }
        uu = _mm512_xor_si512(uu, sign);
        vv = _mm512_xor_si512(vv, sign);
        const __m512i hr = _mm512_mulhi_epi16(vv, k_r);
        const __m512i hg
            = _mm512_add_epi16(_mm512_mulhi_epi16(uu, k_gu), _mm512_mulhi_epi16(vv, k_gv));
        const __m512i hb = _mm512_mulhi_epi16(uu, k_b);
        const __m512i tr = _mm512_add_epi16(_mm512_add_epi16(hr, hr), c32);
        const __m512i tg = _mm512_add_epi16(_mm512_add_epi16(hg, hg), c32);
        const __m512i tb = _mm512_add_epi16(_mm512_add_epi16(hb, hb), c32);
        row64(y0 + g * 32, tr, tg, tb, k64, d0 + g * 128, stream);
        if (y1) row64(y1 + g * 32, tr, tg, tb, k64, d1 + g * 128, stream);
    }
    for (; g < groups; ++g) {
        // (C − 128) · 256: each sample into the high byte of its word, the sign bit flipped.
        // Shifts and shuffles share the processor's busiest ports, so doubling is an add.
        __m512i uu, vv;
        if (uv_step == 1) {
            uu = _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, twice_planar,
                _mm512_castsi128_si512(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + g * 16))));
            vv = _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, twice_planar,
                _mm512_castsi128_si512(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + g * 16))));
        } else {
            uu = _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, twice_paired,
                _mm512_castsi256_si512(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + g * 32))));
            vv = _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, twice_paired,
                _mm512_castsi256_si512(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + g * 32))));
        }
        uu = _mm512_xor_si512(uu, sign);
        vv = _mm512_xor_si512(vv, sign);
        const __m512i hr = _mm512_mulhi_epi16(vv, k_r);
        const __m512i hg
            = _mm512_add_epi16(_mm512_mulhi_epi16(uu, k_gu), _mm512_mulhi_epi16(vv, k_gv));
        const __m512i hb = _mm512_mulhi_epi16(uu, k_b);
        const __m512i r2 = _mm512_add_epi16(_mm512_add_epi16(hr, hr), c32);
        const __m512i g2 = _mm512_add_epi16(_mm512_add_epi16(hg, hg), c32);
        const __m512i b2 = _mm512_add_epi16(_mm512_add_epi16(hb, hb), c32);
        const WideSums s0 = sums32(y0 + g * 32, r2, g2, b2, k);
        if (y1) {
            const WideSums s1 = sums32(y1 + g * 32, r2, g2, b2, k);
            const __m512i bb = _mm512_packus_epi16(s0.b, s1.b);
            store32(_mm512_packus_epi16(s0.r, s0.g), bb, k, 0, d0 + g * 128, stream);
            store32(_mm512_packus_epi16(s1.r, s1.g), bb, k, 1, d1 + g * 128, stream);
        } else {
            store32(_mm512_packus_epi16(s0.r, s0.g), _mm512_packus_epi16(s0.b, s0.b), k, 0,
                d0 + g * 128, stream);
        }
    }
}

#endif

// Pixels [x0, x1) of one or two luma rows sharing a chroma row, x0 even.
void pixels_scalar(const std::uint8_t* y0, std::size_t y_stride, const std::uint8_t* urow,
    const std::uint8_t* vrow, std::size_t uv_step, std::size_t rows, std::size_t x0, std::size_t x1,
    const YuvMatrix& m, std::uint8_t* d0, std::size_t dst_stride)
{
    for (std::size_t x = x0; x < x1; x += 2) {
        const std::size_t c = (x / 2) * uv_step;
        const Terms t = chroma_terms(urow[c], vrow[c], m);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t* yrow = y0 + r * y_stride;
            std::uint8_t* drow = d0 + r * dst_stride;
            pixel_into(luma_term(yrow[x], m), t, drow + x * 4);
            if (x + 1 < x1) pixel_into(luma_term(yrow[x + 1], m), t, drow + x * 4 + 4);
        }
    }
}

} // namespace

YuvMatrix yuv_matrix(YuvSpace space, bool full_range)
{
    double kr = 0.299, kb = 0.114;
    switch (space) {
    case YuvSpace::Bt601:
        break;
    case YuvSpace::Bt709:
        kr = 0.2126, kb = 0.0722;
        break;
    case YuvSpace::Bt2020:
        kr = 0.2627, kb = 0.0593;
        break;
    case YuvSpace::Smpte240m:
        kr = 0.212, kb = 0.087;
        break;
    case YuvSpace::Fcc:
        kr = 0.30, kb = 0.11;
        break;
    }
    const double kg = 1 - kr - kb;
    const double cs = full_range ? 1.0 : 255.0 / 224.0;
    const double ys = full_range ? 1.0 : 255.0 / 219.0;
    auto fixed = [](double x) { return std::int32_t(std::lround(x * 1024)); };
    return { full_range ? 0 : 16, fixed(ys), fixed(2 * (1 - kr) * cs),
        fixed(-2 * kb * (1 - kb) / kg * cs), fixed(-2 * kr * (1 - kr) / kg * cs),
        fixed(2 * (1 - kb) * cs) };
}

std::array<std::uint8_t, 3> yuv_pixel(
    std::uint8_t y, std::uint8_t u, std::uint8_t v, const YuvMatrix& m)
{
    std::uint8_t px[4];
    pixel_into(luma_term(y, m), chroma_terms(u, v, m), px);
    return { px[0], px[1], px[2] };
}

void yuv420_to_rgba(const std::uint8_t* y, std::size_t y_stride, const std::uint8_t* u,
    const std::uint8_t* v, std::size_t uv_stride, std::size_t uv_step, std::uint32_t width,
    std::uint32_t height, const YuvMatrix& m, std::uint8_t* dst, std::size_t dst_stride,
    YuvStores stores)
{
    uv_step = std::max<std::size_t>(uv_step, 1);
    const std::size_t chroma_width = (std::size_t(width) + 1) / 2;
    // Each row: `head` pixels one by one (up to the first 64-byte line of a streamed
    // destination), `wide` runs of 32 pixels, `runs` of 16, the rest one by one. Rows written
    // through the caches end on a last run of 32 over what the runs before wrote (the same
    // bytes) instead of one pixel at a time; streamed rows do not, as a line stored through the
    // caches right after it was streamed waits for the streamed bytes to reach memory.
    std::size_t head = 0, wide = 0, runs = 0;
    bool stream = false, last_run = false;
#if defined(ZRV_YUV_AVX2)
    // Interleaved chroma is read a whole vector at a time from both planes, the second one
    // byte later: `n` runs of `px` pixels from pixel `x` on end inside the row.
    auto fitting = [&](std::size_t x, std::size_t px, std::size_t n) {
        if (uv_step != 2) return n;
        const std::size_t need = x + px + 1;
        return chroma_width * 2 >= need ? std::min(n, (chroma_width * 2 - need) / px + 1) : 0;
    };
    const bool vector = s_vector_allowed.load(std::memory_order_relaxed) && uv_step <= 2;
    if (s_avx512 && vector && s_wide_allowed.load(std::memory_order_relaxed)) {
        // Streamed rows start on one boundary: a stride of whole 64-byte lines, and a head of
        // whole chroma pairs.
        const auto at = reinterpret_cast<std::uintptr_t>(dst);
        const bool large = std::size_t(height) * dst_stride > kStreamedAbove;
        const bool wanted = stores == YuvStores::Streamed || (stores == YuvStores::BySize && large);
        // Chosen by size only on whole lines: a row's first and last pixels share lines with
        // the rows beside it, and those lines, stored through the caches, each wait for memory.
        stream = wanted && dst_stride % 64 == 0 && at % (stores == YuvStores::BySize ? 64 : 8) == 0;
        if (stream) head = ((64 - at % 64) % 64) / 4;
        if (head > width) stream = false, head = 0;
        wide = fitting(head, 32, (width - head) / 32);
        if (wide == 0) stream = false, head = 0;
        const std::size_t end = head + wide * 32;
        last_run
            = wide && !stream && end < width && width % 2 == 0 && fitting(width - 32, 32, 1) == 1;
    }
    if (s_avx2 && vector && !last_run) {
        const std::size_t x = head + wide * 32;
        runs = fitting(x, 16, (width - x) / 16);
    }
#endif
    for (std::size_t cy = 0; cy * 2 < height; ++cy) {
        const std::uint8_t* urow = u + cy * uv_stride;
        const std::uint8_t* vrow = v + cy * uv_stride;
        const std::size_t rows = std::min<std::size_t>(2, height - cy * 2);
        const std::uint8_t* y0 = y + cy * 2 * y_stride;
        std::uint8_t* d0 = dst + cy * 2 * dst_stride;
        std::size_t x = 0;
#if defined(ZRV_YUV_AVX2)
        // `n` runs of 32 pixels from pixel `at`, through the caches or streamed.
        auto wide_runs = [&](std::size_t at, std::size_t n, bool streamed) {
            const std::size_t c = at / 2 * uv_step;
            groups_avx512(y0 + at, rows == 2 ? y0 + y_stride + at : nullptr, urow + c, vrow + c,
                uv_step, n, m, d0 + at * 4, d0 + dst_stride + at * 4, streamed);
        };
        if (wide) {
            pixels_scalar(y0, y_stride, urow, vrow, uv_step, rows, 0, head, m, d0, dst_stride);
            wide_runs(head, wide, stream);
            x = head + wide * 32;
            if (last_run) {
                wide_runs(width - 32, 1, false);
                x = width;
            }
        }
        if (runs) {
            const std::size_t c = x / 2 * uv_step;
            groups_avx2(y0 + x, rows == 2 ? y0 + y_stride + x : nullptr, urow + c, vrow + c,
                uv_step, runs, m, d0 + x * 4, d0 + dst_stride + x * 4);
            x += runs * 16;
        }
#endif
        pixels_scalar(y0, y_stride, urow, vrow, uv_step, rows, x, width, m, d0, dst_stride);
    }
#if defined(ZRV_YUV_AVX2)
    // Streamed lines are ordered before whatever is stored next, such as the hand-over of the
    // picture to another thread.
    if (stream) _mm_sfence();
#endif
}

void set_yuv_vector_for_testing(bool on)
{
    s_vector_allowed.store(on, std::memory_order_relaxed);
}

void set_yuv_wide_for_testing(bool on)
{
    s_wide_allowed.store(on, std::memory_order_relaxed);
}

} // namespace zrv::media
