#include "engine/canvas/images.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/image_crop.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"

#include "engine/base/assert.h"
#include "engine/base/thread.h"
#include "engine/compositor/blit_pool.h"
#include "engine/compositor/frame_cost.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
// GCC 12's AVX-512 headers start some results from a deliberately undefined value, which its
// uninitialised-use check reports wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <unistd.h>

namespace zrv {

namespace images {

namespace {
thread_local bool t_serial = false;
}

LockedCache<SharedPixels>& scaled_image_cache()
{
    static auto* cache = new LockedCache<SharedPixels>(kScaledCacheBudget);
    return *cache;
}

LockedCache<std::shared_ptr<const MipLevel>>& image_mip_cache()
{
    static auto* cache = new LockedCache<std::shared_ptr<const MipLevel>>(kMipCacheBudget);
    return *cache;
}

std::pair<uint64_t, uint64_t> scaled_image_cache_bytes()
{
    uint64_t scaled = 0;
    uint64_t mips = 0;
    {
        auto& cache = scaled_image_cache();
        std::lock_guard lock(cache.mutex);
        scaled = cache.lru.total_bytes();
    }
    {
        auto& cache = image_mip_cache();
        std::lock_guard lock(cache.mutex);
        mips = cache.lru.total_bytes();
    }
    return { scaled + image_crop::crop_bytes(), mips };
}

void clear_scaled_image_caches()
{
    {
        auto& cache = scaled_image_cache();
        std::lock_guard lock(cache.mutex);
        cache.lru.clear();
    }
    {
        auto& cache = image_mip_cache();
        std::lock_guard lock(cache.mutex);
        cache.lru.clear();
    }
    image_crop::clear_crops();
}

void set_serial(bool serial)
{
    t_serial = serial;
}

bool serial()
{
    return t_serial;
}

std::string cache_key(std::string_view key, uint64_t generation)
{
    if (generation == 0) return std::string(key);
    return fmt::format("{}@{}", key, generation);
}

} // namespace images

ImageFit image_fit_from_text(std::string_view text)
{
    if (text == "aspectFit") return ImageFit::AspectFit;
    if (text == "aspectFill") return ImageFit::AspectFill;
    return ImageFit::ScaleToFill;
}

std::string_view image_fit_text(ImageFit fit)
{
    switch (fit) {
    case ImageFit::AspectFit:
        return "aspectFit";
    case ImageFit::AspectFill:
        return "aspectFill";
    case ImageFit::ScaleToFill:
        break;
    }
    return "scaleToFill";
}

namespace {

constexpr uint64_t kParallelMinPixels = 400'000;
constexpr int32_t kImageBandRows = 64;
constexpr uint64_t kMaxScaledPixels = 4'000'000;
constexpr uint64_t kMinCropPixels = 1'000'000;
constexpr uint64_t kMaxCropPixels = 4'200'000;

struct Fit {
    float sx;
    float sy;
    float ox;
    float oy;
};

Fit fit_image(uint32_t width, uint32_t height, ImageFit mode, float w, float h)
{
    Fit f { 1, 1, 0, 0 };
    if (width != 0 && height != 0) {
        f.sx = w / float(width);
        f.sy = h / float(height);
    }
    if (mode == ImageFit::AspectFit || mode == ImageFit::AspectFill) {
        const float s = mode == ImageFit::AspectFit ? std::min(f.sx, f.sy) : std::max(f.sx, f.sy);
        f.sx = f.sy = s;
        f.ox = (w - f.sx * float(width)) / 2;
        f.oy = (h - f.sy * float(height)) / 2;
    }
    return f;
}

inline uint32_t load_pixel(const uint8_t* rgba, size_t index)
{
    uint32_t word;
    std::memcpy(&word, rgba + index * 4, 4);
    return word;
}

// A pixel word's four bytes as floats, in memory order.
inline __m128 pixel_floats(uint32_t word)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero), zero));
}

// Four floats as raster::round_non_negative rounds each, at most 255, packed into a word.
inline uint32_t round_bytes(__m128 v)
{
    // Lanes that are not above 0 (NaN included) give 0.
    const __m128 positive = _mm_cmpgt_ps(v, _mm_setzero_ps());
    v = _mm_and_ps(_mm_min_ps(v, _mm_set1_ps(256)), positive);
    __m128i t = _mm_cvttps_epi32(v);
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(t)), _mm_set1_ps(0.5f));
    t = _mm_sub_epi32(t, _mm_castps_si128(up));
    const __m128i words = _mm_packs_epi32(t, t);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Coverage of a pixel centre (ex, ey), relative to the destination's top-left, by the
// rounded corners of a w x h rectangle; 1 away from the corner squares.
inline float corner_coverage(float ex, float ey, float w, float h, float r)
{
    float cx;
    float cy;
    if (ex < r && ey < r) {
        cx = r;
        cy = r;
    } else if (ex < r && ey > h - r) {
        cx = r;
        cy = h - r;
    } else if (ex > w - r && ey < r) {
        cx = w - r;
        cy = r;
    } else if (ex > w - r && ey > h - r) {
        cx = w - r;
        cy = h - r;
    } else {
        return 1;
    }
    const float d = std::sqrt((ex - cx) * (ex - cx) + (ey - cy) * (ey - cy));
    return std::clamp(r + 0.5f - d, 0.0f, 1.0f);
}

inline void write_output(uint32_t& dst, uint32_t rgb, uint32_t a)
{
    if (a == 0) return;
    dst = a == 255 ? (rgb | 0xFF000000u) : blend::over(dst, rgb, a);
}

// Everything one draw_image call works out once, shared read-only by the row bands.
struct ImagePlan {
    const uint8_t* src;
    uint32_t width;
    uint32_t height;
    float dx, dy, w, h, oy, sy, iy, radius;
    bool down;
    int32_t bx, by;
    int32_t c0, c1, r0, r1;
    // Per destination column: mapped or not, the source position and its whole and fractional
    // parts.
    std::vector<uint8_t> mapped;
    std::vector<uint32_t> u_floor;
    std::vector<float> u_frac;
    // Down-scaling: bx source columns per destination column, and the least and greatest of
    // them over the mapped columns.
    std::vector<uint32_t> samples;
    uint32_t sample_lo { 0 };
    uint32_t sample_hi { 0 };
    // The same samples less sample_lo, and the run [mapped_begin, mapped_end) of mapped columns.
    std::vector<uint32_t> sample_offsets;
    // The same offsets in bytes of the weighted column sums (16 bytes a column).
    std::vector<uint32_t> weighted_offsets;
    size_t mapped_begin { 0 };
    size_t mapped_end { 0 };
    // Bilinear drawing whose mapped columns fall exactly on consecutive source columns (and no
    // rounded corners): a row that also falls exactly on a source row is that row's pixels.
    bool whole_columns { false };
    // Square-cornered down-scaling by boxes at most 4 columns wide, where the AVX-512 forms run:
    // the mapped columns in groups of 8 (the last may be short), group g reading a window of
    // kDotWindow source pixels from column dot_base[g] on, and gathering its samples from that
    // window with three byte-permute tables of 64 bytes each. Empty where the form is not used.
    std::vector<uint32_t> dot_base;
    std::vector<uint8_t> dot_index;
};

constexpr uint32_t kDotWindow = 32;
constexpr size_t kDotTable = 3 * 64;

struct Rgba {
    float r, g, b, a;
};

// Sums r·a, g·a, b·a and a over a box of samples, in four 32-bit lanes. The sums stay below
// 2^24, so they equal sums taken in single-precision floats.
inline __m128i box_sums(const ImagePlan& p, const uint32_t* rows, const uint32_t* columns)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb_lanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i alpha_one = _mm_setr_epi16(0, 0, 0, 1, 0, 0, 0, 1);
    __m128i acc = zero;
    for (int32_t n = 0; n < p.by; ++n) {
        const uint8_t* line = p.src + size_t(rows[n]) * p.width * 4;
        int32_t m = 0;
        for (; m + 1 < p.bx; m += 2) {
            // Two loads rather than a branch on neighbouring columns: the gaps between
            // sample columns follow the scale and would mispredict often.
            __m128i px = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(load_pixel(line, columns[m]))),
                _mm_cvtsi32_si128(int(load_pixel(line, columns[m + 1]))));
            px = _mm_unpacklo_epi8(px, zero);
            const __m128i alpha = _mm_shufflehi_epi16(
                _mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            const __m128i weighted
                = _mm_mullo_epi16(px, _mm_or_si128(_mm_and_si128(alpha, rgb_lanes), alpha_one));
            acc = _mm_add_epi32(acc,
                _mm_add_epi32(
                    _mm_unpacklo_epi16(weighted, zero), _mm_unpackhi_epi16(weighted, zero)));
        }
        if (m < p.bx) {
            const __m128i px
                = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load_pixel(line, columns[m]))), zero);
            const __m128i alpha = _mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3));
            const __m128i weighted
                = _mm_mullo_epi16(px, _mm_or_si128(_mm_and_si128(alpha, rgb_lanes), alpha_one));
            acc = _mm_add_epi32(acc, _mm_unpacklo_epi16(weighted, zero));
        }
    }
    return acc;
}

// Plain channel sums of a box whose samples are all opaque, in four 32-bit lanes; false (and
// nothing usable) when a sample is not opaque. With every alpha 255 the weighted quotients
// (255·Σc) / (255·n) are the same real numbers as Σc / n, so they round to the same floats.
inline bool box_sums_opaque(
    const ImagePlan& p, const uint32_t* rows, const uint32_t* columns, __m128i& sums)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero; // two pixels of 16-bit lanes: at most 64 × 255 per lane
    __m128i all = _mm_set1_epi32(-1);
    for (int32_t n = 0; n < p.by; ++n) {
        const uint8_t* line = p.src + size_t(rows[n]) * p.width * 4;
        int32_t m = 0;
        for (; m + 1 < p.bx; m += 2) {
            // Two loads rather than a branch on neighbouring columns: the gaps between
            // sample columns follow the scale and would mispredict often.
            __m128i px = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(load_pixel(line, columns[m]))),
                _mm_cvtsi32_si128(int(load_pixel(line, columns[m + 1]))));
            all = _mm_and_si128(all, px);
            acc = _mm_add_epi16(acc, _mm_unpacklo_epi8(px, zero));
        }
        if (m < p.bx) {
            const __m128i px = _mm_cvtsi32_si128(int(load_pixel(line, columns[m])));
            all = _mm_and_si128(all, _mm_shuffle_epi32(px, _MM_SHUFFLE(0, 0, 0, 0)));
            acc = _mm_add_epi16(acc, _mm_unpacklo_epi8(px, zero));
        }
    }
    const uint64_t alphas = uint64_t(_mm_cvtsi128_si64(all)) & 0xFF000000FF000000ull;
    if (alphas != 0xFF000000FF000000ull) return false;
    sums = _mm_unpacklo_epi16(_mm_add_epi16(acc, _mm_srli_si128(acc, 8)), zero);
    return true;
}

// Four non-negative floats rounded half away from zero and packed as bytes (at most 255).
inline uint32_t round_pack(__m128 v)
{
    __m128i t = _mm_cvttps_epi32(v);
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(t)), _mm_set1_ps(0.5f));
    t = _mm_sub_epi32(t, _mm_castps_si128(up));
    const __m128i words = _mm_packs_epi32(t, t);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// ---- Fast path of the box filter for square-cornered draws ------------------------------------
// The box sums are taken in two separable passes: first the by sample rows are added column by
// column over the columns the row's boxes reach (contiguous memory, 4 pixels per step), then
// each box adds its bx columns of those vertical sums. Both passes add 16-bit lanes (at most
// 64 × 255) packed four to a 64-bit word, which never carry into each other.
//
// A box whose alpha sum is 255·n has only opaque samples. There the general rule (each
// channel's weighted sum over the alpha sum, as a float quotient rounded half away from zero)
// is the exact round(Σc ÷ n): the quotient's fraction is a multiple of 1/n, so the float
// quotient never falls on the other side of one half. Other boxes take the general rule
// sample by sample.

// The by source rows of the boxes of a destination row at source position v.
void box_rows(const ImagePlan& p, float v, uint32_t* rows)
{
    for (int32_t n = 0; n < p.by; ++n) {
        const float s = std::max(0.0f, v + (float(n) + 0.5f) * p.iy / float(p.by));
        rows[n] = std::min(saturate_cast<uint32_t>(s), p.height - 1);
    }
}

// Column sums over the sample rows for columns [lo, hi], one 64-bit word of four 16-bit
// channel sums per column.
template <int kBy>
void vertical_sums(const uint8_t* const* lines, int32_t by, uint32_t lo, uint32_t hi, uint64_t* out)
{
    if constexpr (kBy != 0) by = kBy;
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = lo;
    for (; x + 4 <= hi + 1; x += 4) {
        __m128i low = zero;
        __m128i high = zero;
        for (int32_t n = 0; n < by; ++n) {
            const __m128i px
                = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[n] + size_t(x) * 4));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(px, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(px, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (x - lo)), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (x - lo) + 2), high);
    }
    for (; x <= hi; ++x) {
        __m128i sum = zero;
        for (int32_t n = 0; n < by; ++n)
            sum = _mm_add_epi16(
                sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load_pixel(lines[n], x))), zero));
        out[x - lo] = uint64_t(_mm_cvtsi128_si64(sum));
    }
}

// vertical_sums with 8 pixels a step, for processors with AVX2 (chosen at run time).
template <int kBy>
__attribute__((target("avx2"))) void vertical_sums_avx2(
    const uint8_t* const* lines, int32_t by, uint32_t lo, uint32_t hi, uint64_t* out)
{
    if constexpr (kBy != 0) by = kBy;
    // Local copies: the stores below cannot alias them, so they stay in registers.
    const uint8_t* line[8];
    for (int32_t n = 0; n < by; ++n)
        line[n] = lines[n];
    uint32_t x = lo;
    for (; x + 8 <= hi + 1; x += 8) {
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (int32_t n = 0; n < by; ++n) {
            // Pixels 0-3 and 4-7 widen to 16 bits in the two halves of the register.
            const __m256i px = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[n] + size_t(x) * 4)));
            const __m256i px2 = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[n] + size_t(x) * 4 + 16)));
            low = _mm256_add_epi16(low, px);
            high = _mm256_add_epi16(high, px2);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (x - lo)), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (x - lo) + 4), high);
    }
    if (x <= hi) vertical_sums<kBy>(line, by, x, hi, out + (x - lo));
}

// The weighted rule for one box whose samples are not all opaque; 0 alpha: nothing to draw.
uint32_t weighted_box_word(const ImagePlan& p, const uint32_t* rows, const uint32_t* columns)
{
    const __m128i sums = box_sums(p, rows, columns);
    const int32_t alpha_sum = _mm_cvtsi128_si32(_mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3)));
    if (alpha_sum == 0) return 0;
    const float fa = float(alpha_sum);
    const float count = float(p.bx * p.by);
    return round_pack(_mm_div_ps(_mm_cvtepi32_ps(sums), _mm_setr_ps(fa, fa, fa, count)));
}

// round(S ÷ n), half up, for 0 ≤ S ≤ 255·n and n ≤ 64, as one 16-bit multiply and a shift:
// floor((2S + n)·m ÷ 2^(16 + shift)). The pair for each n is searched once and checked against
// every S, so the fast path gives exactly the general rule's bytes.
struct BoxDivider {
    uint16_t multiplier;
    int shift;
};

const BoxDivider& box_divider(uint32_t n)
{
    static const std::array<BoxDivider, 65> table = [] {
        std::array<BoxDivider, 65> out {};
        for (uint32_t count = 1; count <= 64; ++count) {
            const uint32_t d = 2 * count;
            for (int shift = 15; shift >= 0; --shift) {
                const uint64_t m = ((uint64_t(1) << (16 + shift)) + d - 1) / d;
                if (m >= 65536) continue;
                bool exact = true;
                for (uint32_t sum = 0; sum <= 255 * count && exact; ++sum) {
                    const uint32_t x = 2 * sum + count;
                    exact = ((uint64_t(x) * m) >> (16 + shift)) == x / d;
                }
                if (exact) {
                    out[count] = { uint16_t(m), shift };
                    break;
                }
            }
            ZRV_VERIFY(out[count].multiplier != 0);
        }
        return out;
    }();
    return table[n];
}

// Four boxes' sums (16-bit lanes in 64-bit words) of opaque samples to four opaque pixels.
inline __m128i opaque_words(const uint64_t* box, __m128i count, __m128i multiplier, __m128i shift)
{
    auto divide = [&](__m128i sums) {
        const __m128i x = _mm_add_epi16(_mm_add_epi16(sums, sums), count);
        return _mm_srl_epi16(_mm_mulhi_epu16(x, multiplier), shift);
    };
    const __m128i ab = divide(_mm_set_epi64x(int64_t(box[1]), int64_t(box[0])));
    const __m128i cd = divide(_mm_set_epi64x(int64_t(box[3]), int64_t(box[2])));
    return _mm_or_si128(_mm_packus_epi16(ab, cd), _mm_set1_epi32(int(0xFF000000u)));
}

// The next destination row's source lines, fetched into the second-level cache a few at a time
// while a row's boxes are added, spread evenly over its groups of four boxes, so that the memory
// traffic overlaps with the arithmetic rather than stalling the column sums. The sample rows lie
// several kilobytes apart, and the hardware's own prefetcher starts each of them late.
struct RowFetch {
    const uint8_t* const* ahead;
    int32_t rows;
    size_t first_byte;
    size_t lines;
    size_t step;
    size_t line { 0 };
    int32_t row { 0 };

    [[gnu::always_inline]] void fetch()
    {
        for (size_t k = 0; k < step && line < lines; ++k) {
            _mm_prefetch(
                reinterpret_cast<const char*>(ahead[row] + first_byte + line * 64), _MM_HINT_T1);
            if (++row == rows) {
                row = 0;
                ++line;
            }
        }
    }
};

// Opaque boxes of a row eight at a time from box i on, for processors with AVX2: each box's
// column sums added in 16-bit lanes (as box_row_square adds them), all eight checked for an
// opaque alpha sum at once, and divided as opaque_words divides. Stops at the first group of
// eight with a translucent sample, which the caller takes box by box, or where fewer than eight
// boxes are left; returns where it stopped. `sums` has one word past the columns: each box's
// second and later columns are read as 16 bytes, the upper half unused.
template <int kBx>
__attribute__((target("avx2"))) size_t opaque_groups_avx2(const ImagePlan& p, const uint64_t* sums,
    uint32_t* out, size_t i, size_t end, RowFetch& shared_fetch)
{
    const size_t bx = kBx != 0 ? size_t(kBx) : size_t(p.bx);
    const uint32_t n = uint32_t(p.bx * p.by);
    const BoxDivider& divider = box_divider(n);
    const __m256i count = _mm256_set1_epi16(int16_t(n));
    const __m256i multiplier = _mm256_set1_epi16(int16_t(divider.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divider.shift);
    const __m256i alpha_lanes = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
    const __m256i opaque = _mm256_set1_epi64x(int64_t(uint64_t(255 * n) << 48));
    const __m256i alpha_bytes = _mm256_set1_epi32(int(0xFF000000u));
    const uint32_t* offsets = p.sample_offsets.data();
    // A copy the stores below cannot alias, so its fields stay in registers.
    RowFetch fetch = shared_fetch;
    auto box = [&](size_t k) {
        const uint32_t* columns = offsets + k * bx;
        __m128i sum = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + columns[0]));
        for (size_t m = 1; m < bx; ++m)
            sum = _mm_add_epi16(
                sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + columns[m])));
        return sum;
    };
    for (; i + 8 <= end; i += 8) {
        fetch.fetch();
        fetch.fetch();
        const __m256i low = _mm256_set_m128i(
            _mm_unpacklo_epi64(box(i + 2), box(i + 3)), _mm_unpacklo_epi64(box(i), box(i + 1)));
        const __m256i high = _mm256_set_m128i(
            _mm_unpacklo_epi64(box(i + 6), box(i + 7)), _mm_unpacklo_epi64(box(i + 4), box(i + 5)));
        const __m256i same
            = _mm256_and_si256(_mm256_cmpeq_epi64(_mm256_and_si256(low, alpha_lanes), opaque),
                _mm256_cmpeq_epi64(_mm256_and_si256(high, alpha_lanes), opaque));
        if (_mm256_movemask_epi8(same) != -1) break;
        // Per 128-bit half the bytes of boxes (0, 1, 4, 5) and (2, 3, 6, 7): then in order.
        const __m256i q_low = _mm256_srl_epi16(
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(low, low), count), multiplier),
            shift);
        const __m256i q_high = _mm256_srl_epi16(
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(high, high), count), multiplier),
            shift);
        const __m256i bytes = _mm256_packus_epi16(q_low, q_high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
            _mm256_or_si256(_mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)), alpha_bytes));
    }
    shared_fetch = fetch;
    return i;
}

// Per-row scratch of the square-cornered box filter, reused from row to row of a band.
struct BoxScratch {
    // Column sums of the sample rows: four 16-bit channel sums per column.
    std::vector<uint64_t> column_sums;
    // The same with r·a, g·a, b·a and a in 32-bit lanes, filled only for rows that have a box
    // with a translucent sample.
    std::vector<int32_t> weighted_sums;
    // Whether the next row starts from the weighted sums alone: set after a row with many
    // translucent boxes, cleared after one whose boxes were all opaque. Either way the bytes
    // are the same; a translucent picture just skips the plain sums it would not use.
    bool weighted_rows { false };
    // Weighted rows so far; every kCheckEvery-th looks whether its boxes were all opaque.
    uint32_t weighted_count { 0 };
};

constexpr uint32_t kCheckEvery = 16;

// Column sums of r·a, g·a, b·a and a over the sample rows for columns [lo, hi]. The sums of at
// most 64 samples stay below 2^24, so they equal the sums taken in single-precision floats.
template <int kBy>
void weighted_vertical_sums(
    const uint8_t* const* lines, int32_t by, uint32_t lo, uint32_t hi, __m128i* out)
{
    if constexpr (kBy != 0) by = kBy;
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb_lanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i alpha_one = _mm_setr_epi16(0, 0, 0, 1, 0, 0, 0, 1);
    auto weighted = [&](__m128i px) {
        const __m128i alpha = _mm_shufflehi_epi16(
            _mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_mullo_epi16(px, _mm_or_si128(_mm_and_si128(alpha, rgb_lanes), alpha_one));
    };
    uint32_t x = lo;
    for (; x + 4 <= hi + 1; x += 4) {
        __m128i s0 = zero;
        __m128i s1 = zero;
        __m128i s2 = zero;
        __m128i s3 = zero;
        for (int32_t n = 0; n < by; ++n) {
            const __m128i px
                = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[n] + size_t(x) * 4));
            const __m128i low = weighted(_mm_unpacklo_epi8(px, zero));
            const __m128i high = weighted(_mm_unpackhi_epi8(px, zero));
            s0 = _mm_add_epi32(s0, _mm_unpacklo_epi16(low, zero));
            s1 = _mm_add_epi32(s1, _mm_unpackhi_epi16(low, zero));
            s2 = _mm_add_epi32(s2, _mm_unpacklo_epi16(high, zero));
            s3 = _mm_add_epi32(s3, _mm_unpackhi_epi16(high, zero));
        }
        __m128i* o = out + (x - lo);
        _mm_storeu_si128(o, s0);
        _mm_storeu_si128(o + 1, s1);
        _mm_storeu_si128(o + 2, s2);
        _mm_storeu_si128(o + 3, s3);
    }
    for (; x <= hi; ++x) {
        __m128i sum = zero;
        for (int32_t n = 0; n < by; ++n) {
            const __m128i px
                = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load_pixel(lines[n], x))), zero);
            sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(weighted(px), zero));
        }
        _mm_storeu_si128(out + (x - lo), sum);
    }
}

// weighted_vertical_sums with 8 pixels a step, for processors with AVX2 (chosen at run time).
template <int kBy>
__attribute__((target("avx2"))) void weighted_vertical_sums_avx2(
    const uint8_t* const* lines, int32_t by, uint32_t lo, uint32_t hi, __m128i* out)
{
    if constexpr (kBy != 0) by = kBy;
    const uint8_t* line[8];
    for (int32_t n = 0; n < by; ++n)
        line[n] = lines[n];
    const __m256i zero = _mm256_setzero_si256();
    // Each pixel's alpha into its colour lanes (16 bits each), 1 into its alpha lane: the
    // multipliers that give r·a, g·a, b·a and a.
    const __m256i spread = _mm256_setr_epi8(6, -1, 6, -1, 6, -1, -1, -1, 14, -1, 14, -1, 14, -1, -1,
        -1, 6, -1, 6, -1, 6, -1, -1, -1, 14, -1, 14, -1, 14, -1, -1, -1);
    const __m256i alpha_one = _mm256_setr_epi16(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    uint32_t x = lo;
    for (; x + 8 <= hi + 1; x += 8) {
        // Per 128-bit half: s0 holds pixels 0 and 2, s1 pixels 1 and 3, s2 pixels 4 and 6,
        // s3 pixels 5 and 7 (32-bit lanes).
        __m256i s0 = zero;
        __m256i s1 = zero;
        __m256i s2 = zero;
        __m256i s3 = zero;
        int32_t n = 0;
        // Two rows at a time: their 16-bit channels and multipliers interleaved, so that one
        // multiply-add gives c·a of the one plus c·a of the other in each 32-bit lane.
        for (; n + 2 <= by; n += 2) {
            const uint8_t* at = line[n] + size_t(x) * 4;
            const uint8_t* at2 = line[n + 1] + size_t(x) * 4;
            const __m256i p0
                = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
            const __m256i q0
                = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)));
            const __m256i p1
                = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at2)));
            const __m256i q1
                = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at2 + 16)));
            const __m256i mp0 = _mm256_or_si256(_mm256_shuffle_epi8(p0, spread), alpha_one);
            const __m256i mq0 = _mm256_or_si256(_mm256_shuffle_epi8(q0, spread), alpha_one);
            const __m256i mp1 = _mm256_or_si256(_mm256_shuffle_epi8(p1, spread), alpha_one);
            const __m256i mq1 = _mm256_or_si256(_mm256_shuffle_epi8(q1, spread), alpha_one);
            s0 = _mm256_add_epi32(s0,
                _mm256_madd_epi16(_mm256_unpacklo_epi16(p0, p1), _mm256_unpacklo_epi16(mp0, mp1)));
            s1 = _mm256_add_epi32(s1,
                _mm256_madd_epi16(_mm256_unpackhi_epi16(p0, p1), _mm256_unpackhi_epi16(mp0, mp1)));
            s2 = _mm256_add_epi32(s2,
                _mm256_madd_epi16(_mm256_unpacklo_epi16(q0, q1), _mm256_unpacklo_epi16(mq0, mq1)));
            s3 = _mm256_add_epi32(s3,
                _mm256_madd_epi16(_mm256_unpackhi_epi16(q0, q1), _mm256_unpackhi_epi16(mq0, mq1)));
        }
        if (n < by) {
            const uint8_t* at = line[n] + size_t(x) * 4;
            const __m256i px
                = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
            const __m256i px2
                = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)));
            const __m256i low = _mm256_mullo_epi16(
                px, _mm256_or_si256(_mm256_shuffle_epi8(px, spread), alpha_one));
            const __m256i high = _mm256_mullo_epi16(
                px2, _mm256_or_si256(_mm256_shuffle_epi8(px2, spread), alpha_one));
            s0 = _mm256_add_epi32(s0, _mm256_unpacklo_epi16(low, zero));
            s1 = _mm256_add_epi32(s1, _mm256_unpackhi_epi16(low, zero));
            s2 = _mm256_add_epi32(s2, _mm256_unpacklo_epi16(high, zero));
            s3 = _mm256_add_epi32(s3, _mm256_unpackhi_epi16(high, zero));
        }
        auto* o = reinterpret_cast<__m256i*>(out + (x - lo));
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(s0, s1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(s0, s1, 0x31));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(s2, s3, 0x20));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(s2, s3, 0x31));
    }
    if (x <= hi) weighted_vertical_sums<kBy>(line, by, x, hi, out + (x - lo));
}

void weighted_sums_for_row(const uint8_t* const* lines, int32_t by, uint32_t lo, uint32_t hi,
    BoxScratch& scratch, int32_t fixed_by)
{
    scratch.weighted_sums.resize((size_t(hi - lo) + 1) * 4);
    auto* out = reinterpret_cast<__m128i*>(scratch.weighted_sums.data());
    const bool avx2 = par_rows::avx2_enabled();
    switch (fixed_by) {
    case 2:
        return avx2 ? weighted_vertical_sums_avx2<2>(lines, by, lo, hi, out)
                    : weighted_vertical_sums<2>(lines, by, lo, hi, out);
    case 3:
        return avx2 ? weighted_vertical_sums_avx2<3>(lines, by, lo, hi, out)
                    : weighted_vertical_sums<3>(lines, by, lo, hi, out);
    case 4:
        return avx2 ? weighted_vertical_sums_avx2<4>(lines, by, lo, hi, out)
                    : weighted_vertical_sums<4>(lines, by, lo, hi, out);
    default:
        return avx2 ? weighted_vertical_sums_avx2<0>(lines, by, lo, hi, out)
                    : weighted_vertical_sums<0>(lines, by, lo, hi, out);
    }
}

// Four weighted boxes (r·a, g·a, b·a and a sums in 32-bit lanes) to four straight-alpha words
// by the weighted rule: each colour sum over the alpha sum, the alpha sum over the sample
// count, as float quotients rounded half away from zero. An alpha sum of 0 gives a word of
// alpha 0 (nothing to draw).
[[gnu::always_inline]] inline __m128i weighted_words(const __m128i* box, __m128i count_lane)
{
    const __m128i colour_lanes = _mm_setr_epi32(-1, -1, -1, 0);
    __m128i t[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i alpha = _mm_shuffle_epi32(box[k], _MM_SHUFFLE(3, 3, 3, 3));
        // With an alpha sum of 0 every sum is 0: divide by 1 rather than by 0.
        const __m128i nonzero = _mm_sub_epi32(alpha, _mm_cmpeq_epi32(alpha, _mm_setzero_si128()));
        // The alpha sum in the colour lanes, the sample count in the alpha lane.
        const __m128 divisor
            = _mm_cvtepi32_ps(_mm_or_si128(_mm_and_si128(nonzero, colour_lanes), count_lane));
        const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(box[k]), divisor);
        __m128i r = _mm_cvttps_epi32(q);
        const __m128 up = _mm_cmpge_ps(_mm_sub_ps(q, _mm_cvtepi32_ps(r)), _mm_set1_ps(0.5f));
        t[k] = _mm_sub_epi32(r, _mm_castps_si128(up));
    }
    const __m128i words = _mm_packs_epi32(t[0], t[1]);
    const __m128i words2 = _mm_packs_epi32(t[2], t[3]);
    return _mm_packus_epi16(words, words2);
}

// Four straight-alpha words drawn over four canvas pixels as write_output draws each: alpha 0
// keeps the pixel, 255 replaces it, anything else blends. Over opaque pixels (the usual case)
// the blend is div255(s·a + d·(255 − a)) per channel in 16-bit lanes, which is blend::over's
// rule there and also gives d at alpha 0 and s at alpha 255.
[[gnu::always_inline]] inline void write_four(uint32_t* dst, __m128i words)
{
    const __m128i alpha_mask = _mm_set1_epi32(int(0xFF000000u));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(d, alpha_mask), alpha_mask)) != 0xFFFF) {
        alignas(16) uint32_t w[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(w), words);
        for (int k = 0; k < 4; ++k)
            write_output(dst[k], w[k] & 0x00FFFFFFu, w[k] >> 24);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    auto blend_two = [&](__m128i s, __m128i t) {
        const __m128i a = _mm_shufflehi_epi16(
            _mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i x
            = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(t, _mm_sub_epi16(full, a)));
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(1)), 8);
    };
    const __m128i low = blend_two(_mm_unpacklo_epi8(words, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i high = blend_two(_mm_unpackhi_epi8(words, zero), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_packus_epi16(low, high), alpha_mask));
}

// The box pass of one destination row from its weighted column sums.
template <int kBx> struct WeightedRow {
    const ImagePlan& p;
    const __m128i* weighted;
    uint32_t* out;
    // Alpha lanes that differ from an opaque box's alpha sum, over the whole row.
    __m128i translucent { _mm_setzero_si128() };

    [[gnu::always_inline]] __m128i box_of(size_t i) const
    {
        const size_t bx = kBx != 0 ? size_t(kBx) : size_t(p.bx);
        const uint32_t* bytes = p.weighted_offsets.data() + i * bx;
        const char* base = reinterpret_cast<const char*>(weighted);
        __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + bytes[0]));
        for (size_t m = 1; m < bx; ++m)
            sum = _mm_add_epi32(
                sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + bytes[m])));
        return sum;
    }

    [[gnu::always_inline]] void note(__m128i box, __m128i opaque_alpha)
    {
        translucent = _mm_or_si128(translucent,
            _mm_andnot_si128(_mm_cmpeq_epi32(box, opaque_alpha), _mm_setr_epi32(0, 0, 0, -1)));
    }

    // The boxes past the last whole group, one at a time.
    [[gnu::always_inline]] void tail(size_t i, __m128i count_lane, __m128i opaque_alpha)
    {
        for (; i < p.mapped_end; ++i) {
            const __m128i box[4] = { box_of(i), box_of(i), box_of(i), box_of(i) };
            note(box[0], opaque_alpha);
            const uint32_t word = uint32_t(_mm_cvtsi128_si32(weighted_words(box, count_lane)));
            write_output(out[i], word & 0x00FFFFFFu, word >> 24);
        }
    }
};

template <int kBx> void weighted_pass(WeightedRow<kBx>& shared)
{
    // A copy the stores below cannot alias, so its fields stay in registers.
    WeightedRow<kBx> row = shared;
    const uint32_t n = uint32_t(row.p.bx * row.p.by);
    const __m128i count_lane = _mm_setr_epi32(0, 0, 0, int(n));
    const __m128i opaque_alpha = _mm_set1_epi32(int(255 * n));
    size_t i = row.p.mapped_begin;
    for (; i + 4 <= row.p.mapped_end; i += 4) {
        const __m128i box[4]
            = { row.box_of(i), row.box_of(i + 1), row.box_of(i + 2), row.box_of(i + 3) };
        for (const __m128i& b : box)
            row.note(b, opaque_alpha);
        write_four(row.out + i, weighted_words(box, count_lane));
    }
    row.tail(i, count_lane, opaque_alpha);
    shared.translucent = row.translucent;
}

// Two boxes' weighted sums (one per 128-bit half) to their rounded quotients in 32-bit lanes,
// as weighted_words computes them.
__attribute__((target("avx2"), always_inline)) inline __m256i weighted_quotients_avx2(
    __m256i box, __m256 count)
{
    const __m256 sums = _mm256_cvtepi32_ps(box);
    // The alpha sum in the colour lanes, the sample count in the alpha lane. An alpha sum of 0
    // comes with colour sums of 0: 0 ÷ 0 gives NaN, which truncates to 0x80000000 and packs
    // to a 0 byte, and the alpha lane's 0 ÷ n leaves the pixel alone.
    const __m256 divisor
        = _mm256_blend_ps(_mm256_permute_ps(sums, _MM_SHUFFLE(3, 3, 3, 3)), count, 0x88);
    const __m256 q = _mm256_div_ps(sums, divisor);
    // Truncating q + 0.5 rounds as round_pack does: a quotient S / A of these sums lies at
    // least 1 / (2A) ≥ 1 / 32640 from every k + 0.5 it does not equal, more than the float
    // errors of the quotient and the sum together (at most 2^-17 + 2^-16 below 256), and
    // k + 0.5 itself is exact in both.
    return _mm256_cvttps_epi32(_mm256_add_ps(q, _mm256_set1_ps(0.5f)));
}

// write_four for eight pixels.
__attribute__((target("avx2"), always_inline)) inline void write_eight_avx2(
    uint32_t* dst, __m256i words)
{
    const __m256i alpha_mask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(d, alpha_mask), alpha_mask))
        != -1) {
        write_four(dst, _mm256_castsi256_si128(words));
        write_four(dst + 4, _mm256_extracti128_si256(words, 1));
        return;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i s_low = _mm256_unpacklo_epi8(words, zero);
    const __m256i s_high = _mm256_unpackhi_epi8(words, zero);
    const __m256i a_low = _mm256_shufflehi_epi16(
        _mm256_shufflelo_epi16(s_low, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m256i a_high = _mm256_shufflehi_epi16(
        _mm256_shufflelo_epi16(s_high, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m256i x_low = _mm256_add_epi16(_mm256_mullo_epi16(s_low, a_low),
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, a_low)));
    const __m256i x_high = _mm256_add_epi16(_mm256_mullo_epi16(s_high, a_high),
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, a_high)));
    const __m256i low = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x_low, _mm256_srli_epi16(x_low, 8)), one), 8);
    const __m256i high = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x_high, _mm256_srli_epi16(x_high, 8)), one), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
        _mm256_or_si256(_mm256_packus_epi16(low, high), alpha_mask));
}

template <int kBx, bool kCheck>
__attribute__((target("avx2"))) void weighted_pass_avx2(WeightedRow<kBx>& shared)
{
    // A copy the stores below cannot alias, so its fields stay in registers.
    WeightedRow<kBx> row = shared;
    const uint32_t n = uint32_t(row.p.bx * row.p.by);
    const __m128i count_lane = _mm_setr_epi32(0, 0, 0, int(n));
    const __m256 count = _mm256_set1_ps(float(n));
    const __m128i opaque_alpha = _mm_set1_epi32(int(255 * n));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t i = row.p.mapped_begin;
    for (; i + 8 <= row.p.mapped_end; i += 8) {
        __m128i b[8];
        for (size_t k = 0; k < 8; ++k)
            b[k] = row.box_of(i + k);
        if constexpr (kCheck) {
            const __m128i all
                = _mm_and_si128(_mm_and_si128(_mm_and_si128(b[0], b[1]), _mm_and_si128(b[2], b[3])),
                    _mm_and_si128(_mm_and_si128(b[4], b[5]), _mm_and_si128(b[6], b[7])));
            const __m128i any
                = _mm_or_si128(_mm_or_si128(_mm_or_si128(b[0], b[1]), _mm_or_si128(b[2], b[3])),
                    _mm_or_si128(_mm_or_si128(b[4], b[5]), _mm_or_si128(b[6], b[7])));
            // Every alpha sum is that of an opaque box exactly when their AND and OR both are.
            row.note(all, opaque_alpha);
            row.note(any, opaque_alpha);
        }
        const __m256i q01 = weighted_quotients_avx2(_mm256_set_m128i(b[1], b[0]), count);
        const __m256i q23 = weighted_quotients_avx2(_mm256_set_m128i(b[3], b[2]), count);
        const __m256i q45 = weighted_quotients_avx2(_mm256_set_m128i(b[5], b[4]), count);
        const __m256i q67 = weighted_quotients_avx2(_mm256_set_m128i(b[7], b[6]), count);
        // Halves: boxes (0, 2, 4, 6) and (1, 3, 5, 7) as bytes, then in order.
        const __m256i bytes
            = _mm256_packus_epi16(_mm256_packs_epi32(q01, q23), _mm256_packs_epi32(q45, q67));
        write_eight_avx2(row.out + i, _mm256_permutevar8x32_epi32(bytes, order));
    }
    row.tail(i, count_lane, opaque_alpha);
    shared.translucent = row.translucent;
}

// ---- Box rows by byte dot products (AVX-512) ---------------------------------------------------
// A group of 8 destination columns reads one window of kDotWindow source pixels from each sample
// row, and gathers from it, byte by byte, one 32-bit lane per column and channel that holds the
// channel of the column's bx samples (bx ≤ 4, unused bytes 0). A dot product of 4 unsigned by 4
// signed bytes per lane then adds c·a over those samples: the alphas are the unsigned bytes, and
// the colours, less 128 so that they fit signed bytes, the signed ones; the 128·a taken away comes
// back from the alpha sum at the end. So the row needs no column sums, and the sums are the exact
// integers the weighted rule divides.
//
// A group's three tables: red (lanes 0-7) and green (lanes 8-15); blue (lanes 0-7) and, in lanes
// 8-15, the signed ones that sum the alphas; the alphas of lanes 0-7, twice.

// The tables of every group, or nothing when a group's samples do not fit one window (very large
// boxes) or the AVX-512 forms do not run.
void plan_dot_groups(ImagePlan& p)
{
    if (!p.down || p.radius > 0 || p.bx > 4 || p.width < kDotWindow || !par_rows::avx512_enabled())
        return;
    const size_t bx = size_t(p.bx);
    const size_t groups = (p.mapped_end - p.mapped_begin + 7) / 8;
    std::vector<uint32_t> bases(groups);
    std::vector<uint8_t> index(groups * kDotTable, 0);
    for (size_t g = 0; g < groups; ++g) {
        const size_t first = p.mapped_begin + g * 8;
        const size_t lanes = std::min<size_t>(8, p.mapped_end - first);
        const uint32_t* samples = p.samples.data() + first * bx;
        const auto [lo, hi] = std::minmax_element(samples, samples + lanes * bx);
        const uint32_t base = std::min(*lo, p.width - kDotWindow);
        if (*hi - base >= kDotWindow) return;
        bases[g] = base;
        uint8_t* table = index.data() + g * kDotTable;
        // Lanes past a short last group repeat its last column; they are never written.
        for (size_t i = 0; i < 8; ++i) {
            const uint32_t* column = samples + std::min(i, lanes - 1) * bx;
            for (size_t j = 0; j < bx; ++j) {
                const auto at = uint8_t(4 * (column[j] - base));
                const size_t low = i * 4 + j;
                const size_t high = 32 + i * 4 + j;
                table[low] = at;
                table[high] = uint8_t(at + 1);
                table[64 + low] = uint8_t(at + 2);
                table[64 + high] = 1;
                table[128 + low] = uint8_t(at + 3);
                table[128 + high] = uint8_t(at + 3);
            }
        }
    }
    p.dot_base = std::move(bases);
    p.dot_index = std::move(index);
}

// A group's channel sums: lanes 0-7 and 8-15 of `sums` Σ a(r − 128) and Σ a(g − 128), of `more`
// Σ a(b − 128) and Σ a, over its columns' samples in the by rows.
struct DotSums {
    __m512i sums;
    __m512i more;
};

// What dot_row works out once per row.
struct DotConstants {
    __mmask64 all_lanes; // the sample bytes of every lane
    __mmask64 low_lanes; // those of lanes 0-7
    __m512 count; // n, the samples of a box
    __m512 half_count; // 0.5 ÷ n
};

template <int kBy>
[[gnu::always_inline]] __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,"
                                             "avx512vnni"))) inline DotSums
dot_sums(
    const uint8_t* const* line, int32_t by, size_t at, const uint8_t* table, const DotConstants& c)
{
    if constexpr (kBy != 0) by = kBy;
    const __m512i colours = _mm512_set1_epi32(0x00808080);
    const __m512i red_green = _mm512_loadu_si512(table);
    const __m512i blue_ones = _mm512_loadu_si512(table + 64);
    const __m512i alphas = _mm512_loadu_si512(table + 128);
    DotSums s { _mm512_setzero_si512(), _mm512_setzero_si512() };
    for (int32_t r = 0; r < by; ++r) {
        const __m512i w0 = _mm512_xor_si512(_mm512_loadu_si512(line[r] + at), colours);
        const __m512i w1 = _mm512_xor_si512(_mm512_loadu_si512(line[r] + at + 64), colours);
        const __m512i a = _mm512_permutex2var_epi8(w0, alphas, w1);
        s.sums = _mm512_dpbusd_epi32(
            s.sums, a, _mm512_maskz_permutex2var_epi8(c.all_lanes, w0, red_green, w1));
        s.more = _mm512_dpbusd_epi32(
            s.more, a, _mm512_mask2_permutex2var_epi8(w0, blue_ones, c.low_lanes, w1));
    }
    return s;
}

// A group's 8 straight-alpha words from its sums, by the weighted rule. kReciprocal (boxes of at
// most 16 samples) divides through one reciprocal per box.
template <bool kReciprocal>
[[gnu::always_inline]] __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,"
                                             "avx512vnni"))) inline __m256i
dot_words(const DotSums& s, const DotConstants& c)
{
    // Byte 0 of red, green, blue and alpha lane i to pixel i.
    static constexpr auto kPack = [] {
        std::array<uint8_t, 64> t {};
        for (int i = 0; i < 8; ++i) {
            t[size_t(4 * i)] = uint8_t(4 * i);
            t[size_t(4 * i + 1)] = uint8_t(32 + 4 * i);
            t[size_t(4 * i + 2)] = uint8_t(64 + 4 * i);
            t[size_t(4 * i + 3)] = uint8_t(96 + 4 * i);
        }
        return t;
    }();
    __m512i t1;
    __m512i t2;
    if constexpr (kReciprocal) {
        // Each colour is floor((2S + A) ÷ 2A), S its weighted sum and A the alpha sum, and alpha
        // floor((2A + n) ÷ 2n): the weighted rule's rounding, as exact integers. The numerators
        // stay below 2^24, exact as floats; times the rounded reciprocal of the divisor plus
        // 2^-14 they truncate to the right quotient for every divisor up to 2 · 255 · 16 (the
        // errors stay below 2^-15, the fractions of a quotient that is not whole above
        // 1 ÷ 8160), which was checked at both ends of every quotient. An alpha sum of 0 gives
        // NaN colours (a 0 byte) and alpha 0.
        const __m512 fm = _mm512_cvtepi32_ps(s.more);
        const __m512 fa = _mm512_shuffle_f32x4(fm, fm, _MM_SHUFFLE(3, 2, 3, 2));
        // 2S + A = 2 · Σ a(c − 128) + 257 · A.
        const __m512 base = _mm512_mul_ps(fa, _mm512_set1_ps(257));
        const __m512 two = _mm512_set1_ps(2);
        const __m512 x1 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(s.sums), two, base);
        const __m512 x2 = _mm512_fmadd_ps(fm, two, _mm512_mask_mov_ps(base, 0xFF00, c.count));
        const __m256 r8 = _mm256_div_ps(_mm256_set1_ps(0.5f), _mm512_castps512_ps256(fa));
        const __m512 r = _mm512_shuffle_f32x4(
            _mm512_castps256_ps512(r8), _mm512_castps256_ps512(r8), _MM_SHUFFLE(1, 0, 1, 0));
        const __m512 nudge = _mm512_set1_ps(0x1p-14f);
        t1 = _mm512_cvttps_epi32(_mm512_fmadd_ps(x1, r, nudge));
        t2 = _mm512_cvttps_epi32(
            _mm512_fmadd_ps(x2, _mm512_mask_mov_ps(r, 0xFF00, c.half_count), nudge));
    } else {
        const __m512i alpha_sums = _mm512_shuffle_i64x2(s.more, s.more, _MM_SHUFFLE(3, 2, 3, 2));
        const __m512i back = _mm512_slli_epi32(alpha_sums, 7);
        const __m512 fa = _mm512_cvtepi32_ps(alpha_sums);
        // As in weighted_quotients_avx2: q + 0.5 truncated rounds the quotient half away from
        // zero, and an alpha sum of 0 gives NaN colours (a 0 byte) and alpha 0.
        const __m512 q1 = _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(s.sums, back)), fa);
        const __m512 q2
            = _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_mask_add_epi32(s.more, 0x00FF, s.more, back)),
                _mm512_mask_mov_ps(fa, 0xFF00, c.count));
        const __m512 half = _mm512_set1_ps(0.5f);
        t1 = _mm512_cvttps_epi32(_mm512_add_ps(q1, half));
        t2 = _mm512_cvttps_epi32(_mm512_add_ps(q2, half));
    }
    return _mm512_castsi512_si256(
        _mm512_permutex2var_epi8(t1, _mm512_loadu_si512(kPack.data()), t2));
}

// One destination row by dot products; `ahead` (or null) the next row's sample lines, fetched
// into the cache meanwhile. True when some box had a translucent sample, or when kCheck is off.
template <int kBy, bool kCheck, bool kReciprocal>
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni"))) bool dot_row(
    const ImagePlan& p, const uint8_t* const* lines, const uint8_t* const* ahead, uint32_t* out)
{
    const int32_t by = kBy != 0 ? kBy : p.by;
    const uint8_t* line[8];
    const uint8_t* next[8];
    for (int32_t r = 0; r < by; ++r) {
        line[r] = lines[r];
        next[r] = ahead != nullptr ? ahead[r] : nullptr;
    }
    uint64_t sample_bytes = 0;
    for (int k = 0; k < 16; ++k)
        sample_bytes |= ((uint64_t(1) << p.bx) - 1) << (4 * k);
    const uint32_t n = uint32_t(p.bx * p.by);
    const DotConstants c { sample_bytes, sample_bytes & 0xFFFFFFFFu, _mm512_set1_ps(float(n)),
        _mm512_set1_ps(0.5f / float(n)) };
    const __m512i opaque = _mm512_set1_epi32(int(255 * n));
    // Locals the stores below cannot alias.
    const uint32_t* bases = p.dot_base.data();
    const uint8_t* tables = p.dot_index.data();
    const size_t groups = p.dot_base.size();
    const size_t mapped_begin = p.mapped_begin;
    const size_t mapped_end = p.mapped_end;
    const size_t whole = (mapped_end - mapped_begin) / 8;
    const bool fetch = next[0] != nullptr;
    auto prefetch = [&](size_t at) {
        for (int32_t r = 0; r < by; ++r) {
            _mm_prefetch(reinterpret_cast<const char*>(next[r] + at), _MM_HINT_T1);
            _mm_prefetch(reinterpret_cast<const char*>(next[r] + at + 64), _MM_HINT_T1);
        }
    };
    __mmask16 translucent = 0;
    size_t g = 0;
    // Two groups a step, so that one's sums overlap the other's quotients.
    for (; g + 2 <= whole; g += 2) {
        const size_t at = size_t(bases[g]) * 4;
        const size_t at2 = size_t(bases[g + 1]) * 4;
        const DotSums s = dot_sums<kBy>(line, by, at, tables + g * kDotTable, c);
        const DotSums s2 = dot_sums<kBy>(line, by, at2, tables + (g + 1) * kDotTable, c);
        if (fetch) {
            prefetch(at);
            prefetch(at2);
        }
        const __m256i words = dot_words<kReciprocal>(s, c);
        const __m256i words2 = dot_words<kReciprocal>(s2, c);
        if constexpr (kCheck) {
            translucent |= _mm512_mask_cmpneq_epi32_mask(0xFF00, s.more, opaque);
            translucent |= _mm512_mask_cmpneq_epi32_mask(0xFF00, s2.more, opaque);
        }
        const size_t first = mapped_begin + g * 8;
        write_eight_avx2(out + first, words);
        write_eight_avx2(out + first + 8, words2);
    }
    for (; g < groups; ++g) {
        const size_t at = size_t(bases[g]) * 4;
        const DotSums s = dot_sums<kBy>(line, by, at, tables + g * kDotTable, c);
        if (fetch) prefetch(at);
        const __m256i words = dot_words<kReciprocal>(s, c);
        const size_t first = mapped_begin + g * 8;
        const size_t lanes = std::min<size_t>(8, mapped_end - first);
        if constexpr (kCheck)
            translucent |= _mm512_mask_cmpneq_epi32_mask(
                __mmask16(((1u << lanes) - 1) << 8), s.more, opaque);
        if (lanes == 8) {
            write_eight_avx2(out + first, words);
            continue;
        }
        alignas(32) uint32_t w[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(w), words);
        for (size_t k = 0; k < lanes; ++k)
            write_output(out[first + k], w[k] & 0x00FFFFFFu, w[k] >> 24);
    }
    return !kCheck || translucent != 0;
}

// One destination row from the weighted column sums alone. True when some box had a
// translucent sample. Unlike the opaque rows, these fetch nothing ahead: their arithmetic leaves
// the hardware's prefetcher time enough to bring the next rows, and the fetches themselves cost
// more than they save (a 16 MB source takes as long without them, one that fits the caches
// about a sixth less).
template <int kBx, int kBy>
bool box_row_weighted(
    const ImagePlan& p, const uint8_t* const* lines, uint32_t* dst, BoxScratch& scratch)
{
    weighted_sums_for_row(lines, p.by, p.sample_lo, p.sample_hi, scratch, kBy);
    WeightedRow<kBx> row { p, reinterpret_cast<const __m128i*>(scratch.weighted_sums.data()),
        dst + p.c0 };
    // The opaque check costs a few operations a box, so only some rows make it; the others
    // count as translucent.
    const bool check = scratch.weighted_count++ % kCheckEvery == 0;
    if (!par_rows::avx2_enabled())
        weighted_pass(row);
    else if (check)
        weighted_pass_avx2<kBx, true>(row);
    else
        weighted_pass_avx2<kBx, false>(row);
    return !check || _mm_movemask_epi8(row.translucent) != 0;
}

template <int kBx, int kBy>
void box_row_square(const ImagePlan& p, const uint32_t* rows, const uint32_t* next_rows,
    uint32_t* dst, BoxScratch& scratch)
{
    const size_t bx = kBx != 0 ? size_t(kBx) : size_t(p.bx);
    const uint8_t* lines[8] {};
    const uint8_t* ahead[8] {};
    for (int32_t n = 0; n < p.by; ++n) {
        lines[n] = p.src + size_t(rows[n]) * p.width * 4;
        if (next_rows != nullptr) ahead[n] = p.src + size_t(next_rows[n]) * p.width * 4;
    }
    if (scratch.weighted_rows) {
        if (!p.dot_base.empty()) {
            // The opaque check costs a little, so only some rows make it; the others count as
            // translucent.
            const bool check = scratch.weighted_count++ % kCheckEvery == 0;
            const uint8_t* const* next = next_rows != nullptr ? ahead : nullptr;
            uint32_t* out = dst + p.c0;
            if (p.bx * p.by <= 16)
                scratch.weighted_rows = check ? dot_row<kBy, true, true>(p, lines, next, out)
                                              : dot_row<kBy, false, true>(p, lines, next, out);
            else
                scratch.weighted_rows = check ? dot_row<kBy, true, false>(p, lines, next, out)
                                              : dot_row<kBy, false, false>(p, lines, next, out);
            return;
        }
        scratch.weighted_rows = box_row_weighted<kBx, kBy>(p, lines, dst, scratch);
        return;
    }
    const size_t span = size_t(p.sample_hi - p.sample_lo) + 1;
    // One word past the columns for opaque_groups_avx2's wide reads.
    scratch.column_sums.resize(span + 1);
    if (par_rows::avx2_enabled())
        vertical_sums_avx2<kBy>(lines, p.by, p.sample_lo, p.sample_hi, scratch.column_sums.data());
    else
        vertical_sums<kBy>(lines, p.by, p.sample_lo, p.sample_hi, scratch.column_sums.data());
    const uint64_t* sums = scratch.column_sums.data();

    const uint32_t n = uint32_t(p.bx * p.by);
    const uint64_t opaque_alpha = uint64_t(255 * n) << 48;
    constexpr uint64_t kAlpha = 0xFFFF000000000000ull;
    const BoxDivider& divider = box_divider(n);
    const __m128i count = _mm_set1_epi16(int16_t(n));
    const __m128i multiplier = _mm_set1_epi16(int16_t(divider.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divider.shift);
    // Mapped columns are one run; their samples relative to the first summed column.
    const uint32_t* offsets = p.sample_offsets.data();
    uint32_t* out = dst + p.c0;
    auto box_of = [&](size_t i) {
        const uint32_t* columns = offsets + i * bx;
        uint64_t box = 0;
        for (size_t m = 0; m < bx; ++m)
            box += sums[columns[m]];
        return box;
    };
    bool weighted_ready = false;
    size_t translucent_boxes = 0;
    auto general = [&](size_t i, uint64_t box) {
        if ((box & kAlpha) == opaque_alpha) {
            const uint64_t four[4] = { box, box, box, box };
            out[i] = uint32_t(_mm_cvtsi128_si32(opaque_words(four, count, multiplier, shift)));
            return;
        }
        // A translucent sample: the weighted rule. The first few such boxes of a row sum their
        // own samples; past those, the row's weighted column sums (made once, at a cost of
        // about span ÷ 32 boxes) serve the rest.
        if (!weighted_ready && translucent_boxes < std::max<size_t>(8, span / 32)) {
            ++translucent_boxes;
            const uint32_t word = weighted_box_word(p, rows, p.samples.data() + i * size_t(p.bx));
            write_output(out[i], word & 0x00FFFFFFu, word >> 24);
            return;
        }
        if (!weighted_ready) {
            weighted_sums_for_row(lines, p.by, p.sample_lo, p.sample_hi, scratch, kBy);
            weighted_ready = true;
        }
        const auto* weighted = reinterpret_cast<const __m128i*>(scratch.weighted_sums.data());
        const uint32_t* columns = offsets + i * bx;
        __m128i sum = _mm_loadu_si128(weighted + columns[0]);
        for (size_t m = 1; m < bx; ++m)
            sum = _mm_add_epi32(sum, _mm_loadu_si128(weighted + columns[m]));
        const int32_t alpha_sum
            = _mm_cvtsi128_si32(_mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 3, 3, 3)));
        if (alpha_sum <= 0) return;
        const float fa = float(alpha_sum);
        const uint32_t word
            = round_pack(_mm_div_ps(_mm_cvtepi32_ps(sum), _mm_setr_ps(fa, fa, fa, float(n))));
        write_output(out[i], word & 0x00FFFFFFu, word >> 24);
    };
    const size_t fetch_lines = next_rows != nullptr ? (span * 4 + 63) / 64 : 0;
    const size_t groups = std::max<size_t>(1, (p.mapped_end - p.mapped_begin) / 4);
    // The sample rows go to the second-level cache, which leaves the first level to the column
    // sums and offsets.
    RowFetch fetch { ahead, p.by, size_t(p.sample_lo) * 4, fetch_lines,
        (fetch_lines * size_t(p.by) + groups - 1) / groups };
    size_t i = p.mapped_begin;
    if (par_rows::avx2_enabled()) {
        while (i + 8 <= p.mapped_end) {
            i = opaque_groups_avx2<kBx>(p, sums, out, i, p.mapped_end, fetch);
            if (i + 8 > p.mapped_end) break;
            fetch.fetch();
            fetch.fetch();
            for (size_t k = 0; k < 8; ++k)
                general(i + k, box_of(i + k));
            i += 8;
        }
    }
    for (; i + 4 <= p.mapped_end; i += 4) {
        fetch.fetch();
        const uint64_t box[4] = { box_of(i), box_of(i + 1), box_of(i + 2), box_of(i + 3) };
        if ((box[0] & kAlpha) == opaque_alpha && (box[1] & kAlpha) == opaque_alpha
            && (box[2] & kAlpha) == opaque_alpha && (box[3] & kAlpha) == opaque_alpha) {
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(out + i), opaque_words(box, count, multiplier, shift));
            continue;
        }
        for (size_t k = 0; k < 4; ++k)
            general(i + k, box[k]);
    }
    for (; i < p.mapped_end; ++i)
        general(i, box_of(i));
    // A row that needed the weighted sums: the next one likely does too.
    scratch.weighted_rows = weighted_ready;
}

void box_row_square_any(const ImagePlan& p, const uint32_t* rows, const uint32_t* next_rows,
    uint32_t* dst, BoxScratch& scratch)
{
    if (p.bx == 2 && p.by == 2) return box_row_square<2, 2>(p, rows, next_rows, dst, scratch);
    if (p.bx == 3 && p.by == 3) return box_row_square<3, 3>(p, rows, next_rows, dst, scratch);
    if (p.bx == 4 && p.by == 4) return box_row_square<4, 4>(p, rows, next_rows, dst, scratch);
    box_row_square<0, 0>(p, rows, next_rows, dst, scratch);
}

// Draws rows [row_begin, row_end) of the plan into the canvas pixels.
void draw_image_band(
    const ImagePlan& p, uint32_t* pixels, uint32_t canvas_width, int32_t row_begin, int32_t row_end)
{
    const size_t cols = size_t(p.c1 - p.c0);
    std::vector<Rgba> upper;
    std::vector<Rgba> lower;
    int64_t upper_row = -1;
    std::vector<uint32_t> sample_rows(size_t(p.by));
    std::vector<uint32_t> next_rows(size_t(p.by));
    BoxScratch scratch;
    std::vector<uint32_t> source_words;

    // Each channel a + (b − a)·f in single precision, four channels a step.
    auto interpolate_row = [&](uint32_t sr, std::vector<Rgba>& out) {
        out.resize(cols);
        const uint8_t* line = p.src + size_t(sr) * p.width * 4;
        for (size_t i = 0; i < cols; ++i) {
            if (!p.mapped[i]) continue;
            const uint32_t x0 = p.u_floor[i];
            const uint32_t x1 = std::min(x0 + 1, p.width - 1);
            const __m128 a = pixel_floats(load_pixel(line, x0));
            const __m128 b = pixel_floats(load_pixel(line, x1));
            _mm_storeu_ps(
                &out[i].r, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(p.u_frac[i]))));
        }
    };

    for (int32_t j = row_begin; j < row_end; ++j) {
        const float v = (float(j) - p.dy - p.oy) / p.sy;
        if (!(v >= 0) || !(v < float(p.height))) continue;
        uint32_t* dst = pixels + size_t(j) * canvas_width;
        const float ey = float(j) + 0.5f - p.dy;

        if (p.down) {
            box_rows(p, v, sample_rows.data());
            if (p.radius <= 0) {
                const float v_next = (float(j + 1) - p.dy - p.oy) / p.sy;
                const bool has_next = j + 1 < row_end && v_next >= 0 && v_next < float(p.height);
                if (has_next) box_rows(p, v_next, next_rows.data());
                box_row_square_any(
                    p, sample_rows.data(), has_next ? next_rows.data() : nullptr, dst, scratch);
                continue;
            }
            const float count = float(p.bx * p.by);
            for (size_t i = 0; i < cols; ++i) {
                if (!p.mapped[i]) continue;
                const uint32_t* columns = p.samples.data() + i * size_t(p.bx);
                __m128i sums;
                float fa = count;
                // The first sample tells translucent images apart before the opaque pass.
                const bool maybe_opaque = word_is_opaque(
                    load_pixel(p.src + size_t(sample_rows[0]) * p.width * 4, columns[0]));
                if (!maybe_opaque || !box_sums_opaque(p, sample_rows.data(), columns, sums)) {
                    sums = box_sums(p, sample_rows.data(), columns);
                    const int32_t alpha_sum
                        = _mm_cvtsi128_si32(_mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3)));
                    if (alpha_sum == 0) continue;
                    fa = float(alpha_sum);
                }
                const int32_t col = p.c0 + int32_t(i);
                const float coverage = p.radius > 0
                    ? corner_coverage(float(col) + 0.5f - p.dx, ey, p.w, p.h, p.radius)
                    : 1.0f;
                if (coverage <= 0) continue;
                // (r, g, b) = their sums over the alpha sum, alpha = the alpha sum over the
                // sample count, times the coverage; rounded half away from zero.
                __m128 q = _mm_div_ps(_mm_cvtepi32_ps(sums), _mm_setr_ps(fa, fa, fa, count));
                q = _mm_mul_ps(q, _mm_setr_ps(1, 1, 1, coverage));
                const uint32_t word = round_pack(q);
                write_output(dst[col], word & 0x00FFFFFFu, word >> 24);
            }
            continue;
        }

        // Bilinear: the two source rows, interpolated horizontally, are kept while consecutive
        // destination rows fall between the same source rows.
        const uint32_t top = std::min(saturate_cast<uint32_t>(std::floor(v)), p.height - 1);
        const float fv = v - std::floor(v);
        if (p.whole_columns && fv == 0) {
            // Every sample is a source pixel as it is (a + (b − a)·0 = a, and rounding a byte's
            // float gives the byte): the pixels written as write_output writes each.
            // Through a copy in words: the source bytes need not be aligned for them.
            const size_t count = p.mapped_end - p.mapped_begin;
            source_words.resize(count);
            std::memcpy(source_words.data(),
                p.src + (size_t(top) * p.width + p.u_floor[p.mapped_begin]) * 4, count * 4);
            par_rows::blend_line(dst + p.c0 + p.mapped_begin, source_words.data(), count);
            continue;
        }
        const uint32_t bottom = std::min(top + 1, p.height - 1);
        if (int64_t(top) != upper_row) {
            if (int64_t(top) == upper_row + 1 && upper_row >= 0) {
                std::swap(upper, lower);
            } else {
                interpolate_row(top, upper);
            }
            interpolate_row(bottom, lower);
            upper_row = top;
        }
        const __m128 fv4 = _mm_set1_ps(fv);
        for (size_t i = 0; i < cols; ++i) {
            if (!p.mapped[i]) continue;
            const __m128 a = _mm_loadu_ps(&upper[i].r);
            const __m128 b = _mm_loadu_ps(&lower[i].r);
            // r, g, b and alpha, as a + (b − a)·fv each; the alpha times the coverage.
            __m128 q = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fv4));
            const int32_t col = p.c0 + int32_t(i);
            if (p.radius > 0) {
                const float coverage
                    = corner_coverage(float(col) + 0.5f - p.dx, ey, p.w, p.h, p.radius);
                if (coverage <= 0) continue;
                q = _mm_mul_ps(q, _mm_setr_ps(1, 1, 1, coverage));
            }
            const uint32_t word = round_bytes(q);
            if ((word >> 24) == 0) continue;
            write_output(dst[col], word & 0x00FFFFFFu, word >> 24);
        }
    }
}

std::string float_bits(float v)
{
    return fmt::format("{:08x}", std::bit_cast<uint32_t>(v));
}

bool all_opaque(const ImageView& image)
{
    const size_t n = size_t(image.width) * image.height;
    for (size_t i = 0; i < n; ++i) {
        if (image.rgba[i * 4 + 3] != 255) return false;
    }
    return true;
}

} // namespace

void Canvas::draw_image(const ImageView& image, ImageFit fit, const Rect& dest, float radius)
{
    if (!image.has_all_pixels() || image.width == 0 || image.height == 0) return;
    draw_image_rows(image, fit, dest, radius);
}

void Canvas::draw_image_rows(const ImageView& image, ImageFit fit, const Rect& dest, float radius)
{
    ImagePlan p {};
    p.src = image.rgba.data();
    p.width = image.width;
    p.height = image.height;
    p.dx = dest.x + m_state.translation.x;
    p.dy = dest.y + m_state.translation.y;
    p.w = dest.width;
    p.h = dest.height;
    p.radius = radius;
    const Fit f = fit_image(image.width, image.height, fit, dest.width, dest.height);
    p.oy = f.oy;
    p.sy = f.sy;
    const float ix = std::fabs(1 / f.sx);
    p.iy = std::fabs(1 / f.sy);
    p.down = std::max(ix, p.iy) > 1.2f;
    p.bx = std::clamp(saturate_round<int32_t>(ix), 1, 8);
    p.by = std::clamp(saturate_round<int32_t>(p.iy), 1, 8);

    const DrawBounds b = draw_bounds();
    p.c0 = std::max(raster::trunc_i32(p.dx), b.x0);
    p.c1 = std::min(raster::trunc_i32(p.dx + p.w), b.x1);
    p.r0 = std::max(raster::trunc_i32(p.dy), b.y0);
    p.r1 = std::min(raster::trunc_i32(p.dy + p.h), b.y1);
    if (p.c1 <= p.c0 || p.r1 <= p.r0) return;

    // Column positions once per draw.
    const size_t cols = size_t(p.c1 - p.c0);
    p.mapped.assign(cols, 0);
    p.u_floor.assign(cols, 0);
    p.u_frac.assign(cols, 0);
    if (p.down) p.samples.resize(cols * size_t(p.bx));
    bool any_mapped = false;
    for (size_t i = 0; i < cols; ++i) {
        const float u = (float(p.c0 + int32_t(i)) - p.dx - f.ox) / f.sx;
        const bool mapped = u >= 0 && u < float(p.width);
        if (mapped) {
            const float fu = std::floor(u);
            p.mapped[i] = 1;
            p.u_floor[i] = std::min(saturate_cast<uint32_t>(fu), p.width - 1);
            p.u_frac[i] = u - fu;
            any_mapped = true;
        }
        if (p.down) {
            const float base = mapped ? u : 0.0f;
            for (int32_t n = 0; n < p.bx; ++n) {
                const float s = std::max(0.0f, base + (float(n) + 0.5f) * ix / float(p.bx));
                p.samples[i * size_t(p.bx) + size_t(n)]
                    = std::min(saturate_cast<uint32_t>(s), p.width - 1);
            }
        }
    }
    if (!any_mapped) return;
    // u grows with the column, so the mapped columns form one run.
    p.mapped_begin = size_t(std::find(p.mapped.begin(), p.mapped.end(), 1) - p.mapped.begin());
    p.mapped_end
        = cols - size_t(std::find(p.mapped.rbegin(), p.mapped.rend(), 1) - p.mapped.rbegin());
    if (!p.down && p.radius <= 0) {
        p.whole_columns = true;
        for (size_t i = p.mapped_begin; i < p.mapped_end && p.whole_columns; ++i)
            p.whole_columns = p.u_frac[i] == 0
                && p.u_floor[i] == p.u_floor[p.mapped_begin] + uint32_t(i - p.mapped_begin);
    }
    if (p.down) {
        p.sample_lo = UINT32_MAX;
        for (size_t i = p.mapped_begin; i < p.mapped_end; ++i) {
            ZRV_ASSERT(p.mapped[i]);
            for (int32_t n = 0; n < p.bx; ++n) {
                const uint32_t c = p.samples[i * size_t(p.bx) + size_t(n)];
                p.sample_lo = std::min(p.sample_lo, c);
                p.sample_hi = std::max(p.sample_hi, c);
            }
        }
        p.sample_offsets.resize(p.samples.size());
        for (size_t k = 0; k < p.samples.size(); ++k)
            p.sample_offsets[k] = p.samples[k] >= p.sample_lo ? p.samples[k] - p.sample_lo : 0;
        p.weighted_offsets.resize(p.samples.size());
        for (size_t k = 0; k < p.samples.size(); ++k)
            p.weighted_offsets[k] = p.sample_offsets[k] * uint32_t(sizeof(__m128i));
        plan_dot_groups(p);
    }

    const uint64_t visible = uint64_t(cols) * uint64_t(p.r1 - p.r0);
    const size_t processors = available_processors();
    uint32_t* pixels = this->pixels().data();
    const uint32_t canvas_width = m_width;
    if (visible >= kParallelMinPixels && !images::serial() && processors >= 2) {
        const int32_t bands = (p.r1 - p.r0 + kImageBandRows - 1) / kImageBandRows;
        std::atomic<int32_t> next { 0 };
        blit_pool::run(std::min<size_t>(processors, 4), [&] {
            for (;;) {
                const int32_t band = next.fetch_add(1, std::memory_order_relaxed);
                if (band >= bands) return;
                const int32_t begin = p.r0 + band * kImageBandRows;
                draw_image_band(
                    p, pixels, canvas_width, begin, std::min(begin + kImageBandRows, p.r1));
            }
        });
        return;
    }
    draw_image_band(p, pixels, canvas_width, p.r0, p.r1);
}

bool Canvas::blit_image_exact(const ImageView& image, ImageFit fit, const Rect& dest, float radius)
{
    if (image.width == 0 || image.height == 0 || !image.has_all_pixels()) return false;
    const Fit f = fit_image(image.width, image.height, fit, dest.width, dest.height);
    if (!(std::fabs((f.sx - 1) * float(image.width)) < 1)
        || !(std::fabs((f.sy - 1) * float(image.height)) < 1))
        return false;

    const float dx = dest.x + m_state.translation.x;
    const float dy = dest.y + m_state.translation.y;
    const int64_t ox = saturate_round<int32_t>(
        (dest.width - float(image.width)) / 2 + dest.x + m_state.translation.x);
    const int64_t oy = saturate_round<int32_t>(
        (dest.height - float(image.height)) / 2 + dest.y + m_state.translation.y);
    const DrawBounds b = draw_bounds();
    const int64_t c0 = std::max<int64_t>({ b.x0, raster::trunc_i32(dx), ox });
    const int64_t c1
        = std::min<int64_t>({ b.x1, raster::trunc_i32(dx + dest.width), ox + image.width });
    const int64_t r0 = std::max<int64_t>({ b.y0, raster::trunc_i32(dy), oy });
    const int64_t r1
        = std::min<int64_t>({ b.y1, raster::trunc_i32(dy + dest.height), oy + image.height });
    if (c1 <= c0 || r1 <= r0) return true;

    const size_t span = size_t(c1 - c0);
    for (int64_t y = r0; y < r1; ++y) {
        const uint8_t* src
            = image.rgba.data() + (size_t(y - oy) * image.width + size_t(c0 - ox)) * 4;
        uint32_t* dst = row(uint32_t(y)) + c0;
        const float ey = float(y) + 0.5f - dy;
        const bool corner_row = radius > 0 && (ey < radius || ey > dest.height - radius);
        if (!corner_row) {
            bool opaque = true;
            for (size_t i = 0; i < span; ++i) {
                if (src[i * 4 + 3] != 255) {
                    opaque = false;
                    break;
                }
            }
            if (opaque) {
                std::memcpy(dst, src, span * 4);
                continue;
            }
        }
        for (size_t i = 0; i < span; ++i) {
            const uint32_t word = load_pixel(src, i);
            const float coverage = corner_row ? corner_coverage(float(c0 + int64_t(i)) + 0.5f - dx,
                                       ey, dest.width, dest.height, radius)
                                              : 1.0f;
            write_output(dst[i], word & 0x00FFFFFFu,
                std::min<uint32_t>(raster::round_non_negative(coverage * float(word >> 24)), 255));
        }
    }
    return true;
}

namespace {

// Level rows spanning more source rows than this take mip_pixel_exact: up to here the weighted
// column sums stay below 2^31 (33,025 rows of 255·255).
constexpr uint32_t kMipMaxColumnRows = 16'384;
// Level pixels covering at most this many source pixels take mip_word, larger ones add their
// column sums in 64 bits.
constexpr uint32_t kMipMaxFloatArea = 64;
// Level rows per band when the blit pool shares the work.
constexpr uint32_t kMipBandRows = 32;

// A level pixel from exact integer sums over its source pixels: each colour's alpha-weighted
// sum over the alpha sum, the alpha sum over the area, rounded half away from zero; nothing
// where the alpha sum is 0.
void mip_bytes(uint64_t rs, uint64_t gs, uint64_t bs, uint64_t as, uint64_t n, uint8_t* out)
{
    if (as == 0) return;
    const double fa = double(as);
    auto byte = [](double v) { return uint8_t(std::clamp(std::round(v), 0.0, 255.0)); };
    out[0] = byte(double(rs) / fa);
    out[1] = byte(double(gs) / fa);
    out[2] = byte(double(bs) / fa);
    out[3] = byte(fa / double(std::max<uint64_t>(n, 1)));
}

// mip_bytes for the source rectangle [x0, x1) × [y0, y1), summed pixel by pixel.
void mip_pixel_exact(
    const ImageView& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint8_t* out)
{
    uint64_t rs = 0, gs = 0, bs = 0, as = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* line = image.rgba.data() + size_t(y) * image.width * 4;
        for (uint32_t x = x0; x < x1; ++x) {
            const uint8_t* px = line + size_t(x) * 4;
            rs += uint64_t(px[0]) * px[3];
            gs += uint64_t(px[1]) * px[3];
            bs += uint64_t(px[2]) * px[3];
            as += px[3];
        }
    }
    mip_bytes(rs, gs, bs, as, uint64_t(x1 - x0) * (y1 - y0), out);
}

// mip_pixel_exact's bytes from the sums (r·a, g·a, b·a, a in 32-bit lanes) of an area of at
// most kMipMaxFloatArea pixels, in single precision; a zero word for an alpha sum of 0. The sums
// are below 2^24, so exact as floats. A quotient S ÷ A that is not k + 0.5 lies at least
// 1 ÷ (2A) ≥ 1 ÷ 32640 from it, more than the float quotient's and the added half's rounding
// errors together (2^-17 each below 256), so truncating q + 0.5 rounds as std::round does on
// the exact quotient; k + 0.5 itself is exact in both.
inline uint32_t mip_word(__m128i sums, uint32_t area)
{
    const int32_t alpha_sum = _mm_cvtsi128_si32(_mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3)));
    if (alpha_sum == 0) return 0;
    const float fa = float(alpha_sum);
    const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(sums), _mm_setr_ps(fa, fa, fa, float(area)));
    const __m128i t = _mm_cvttps_epi32(_mm_add_ps(q, _mm_set1_ps(0.5f)));
    const __m128i words = _mm_packs_epi32(t, t);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Weighted column sums (r·a, g·a, b·a, a) over all the given rows for columns [0, width), in
// out; rows beyond the first eight are summed eight at a time into chunk and added.
void weighted_column_sums(const std::vector<const uint8_t*>& lines, uint32_t width, bool avx2,
    std::vector<int32_t>& out, std::vector<int32_t>& chunk)
{
    out.resize(size_t(width) * 4);
    auto sum = [&](size_t first, int32_t count, int32_t* into) {
        auto* records = reinterpret_cast<__m128i*>(into);
        if (avx2)
            weighted_vertical_sums_avx2<0>(lines.data() + first, count, 0, width - 1, records);
        else
            weighted_vertical_sums<0>(lines.data() + first, count, 0, width - 1, records);
    };
    const size_t rows = lines.size();
    sum(0, int32_t(std::min<size_t>(rows, 8)), out.data());
    if (rows <= 8) return;
    chunk.resize(out.size());
    for (size_t first = 8; first < rows; first += 8) {
        sum(first, int32_t(std::min<size_t>(rows - first, 8)), chunk.data());
        for (size_t k = 0; k < out.size(); ++k)
            out[k] += chunk[k];
    }
}

// Level rows [i0, i1) of `level`, whose columns k cover source columns [x_begin[k], x_end[k])
// and whose rows each cover `ry` source rows.
void mip_rows(const ImageView& image, MipLevel& level, const std::vector<uint32_t>& x_begin,
    const std::vector<uint32_t>& x_end, float ry, uint32_t i0, uint32_t i1)
{
    const uint32_t mw = level.width;
    // Per level row: the weighted column sums of its source rows once (vectorised), then each
    // level pixel adds the sums of its columns. The sums are the exact integers mip_pixel_exact
    // adds pixel by pixel, which only level rows over very many source rows still take.
    std::vector<int32_t> column_sums;
    std::vector<int32_t> chunk_sums;
    std::vector<const uint8_t*> lines;
    const bool avx2 = par_rows::avx2_enabled();
    for (uint32_t i = i0; i < i1; ++i) {
        const uint32_t y0 = std::min(saturate_floor<uint32_t>(float(i) * ry), image.height - 1);
        const uint32_t y1
            = std::max(y0 + 1, std::min(image.height, saturate_ceil<uint32_t>(float(i + 1) * ry)));
        uint8_t* out_row = level.rgba.data() + size_t(i) * mw * 4;
        if (y1 - y0 > kMipMaxColumnRows) {
            for (uint32_t k = 0; k < mw; ++k)
                mip_pixel_exact(image, x_begin[k], x_end[k], y0, y1, out_row + size_t(k) * 4);
            continue;
        }
        lines.resize(y1 - y0);
        for (uint32_t y = y0; y < y1; ++y)
            lines[y - y0] = image.rgba.data() + size_t(y) * image.width * 4;
        weighted_column_sums(lines, image.width, avx2, column_sums, chunk_sums);
        const auto* columns = reinterpret_cast<const __m128i*>(column_sums.data());
        for (uint32_t k = 0; k < mw; ++k) {
            const uint64_t area = uint64_t(x_end[k] - x_begin[k]) * (y1 - y0);
            uint8_t* out = out_row + size_t(k) * 4;
            if (area > kMipMaxFloatArea) {
                uint64_t total[4] = {};
                for (uint32_t x = x_begin[k]; x < x_end[k]; ++x)
                    for (size_t c = 0; c < 4; ++c)
                        total[c] += uint64_t(uint32_t(column_sums[size_t(x) * 4 + c]));
                mip_bytes(total[0], total[1], total[2], total[3], area, out);
                continue;
            }
            __m128i sums = _mm_loadu_si128(columns + x_begin[k]);
            for (uint32_t x = x_begin[k] + 1; x < x_end[k]; ++x)
                sums = _mm_add_epi32(sums, _mm_loadu_si128(columns + x));
            const uint32_t word = mip_word(sums, uint32_t(area));
            std::memcpy(out, &word, 4);
        }
    }
}

} // namespace

std::shared_ptr<const MipLevel> Canvas::image_mip(
    std::string_view key, const ImageView& image, ImageFit fit, float w, float h)
{
    if (image.width == 0 || image.height == 0 || !image.has_all_pixels()) return nullptr;
    const Fit f = fit_image(image.width, image.height, fit, w, h);
    if (f.sx >= 0.8f && f.sy >= 0.8f) return nullptr;
    const uint32_t mw
        = std::max<uint32_t>(1, saturate_ceil<uint32_t>(float(image.width) * std::min(f.sx, 1.0f)));
    const uint32_t mh = std::max<uint32_t>(
        1, saturate_ceil<uint32_t>(float(image.height) * std::min(f.sy, 1.0f)));
    const std::string mip_key
        = fmt::format("{}|mip{}x{}", images::cache_key(key, image.generation), mw, mh);

    auto& cache = images::image_mip_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (const auto* hit = cache.lru.get(mip_key)) return *hit;
    }

    const auto start = frame_cost::start_if_on();
    auto level = std::make_shared<MipLevel>();
    level->width = mw;
    level->height = mh;
    level->rgba.resize(size_t(mw) * mh * 4);
    const float ry = float(image.height) / float(mh);
    const float rx = float(image.width) / float(mw);
    std::vector<uint32_t> x_begin(mw), x_end(mw);
    for (uint32_t k = 0; k < mw; ++k) {
        x_begin[k] = std::min(saturate_floor<uint32_t>(float(k) * rx), image.width - 1);
        x_end[k] = std::max(
            x_begin[k] + 1, std::min(image.width, saturate_ceil<uint32_t>(float(k + 1) * rx)));
    }
    // Level rows in bands of kMipBandRows, over the blit pool for a large source.
    const auto rows
        = [&](uint32_t i0, uint32_t i1) { mip_rows(image, *level, x_begin, x_end, ry, i0, i1); };
    const size_t processors = available_processors();
    if (uint64_t(image.width) * image.height >= kParallelMinPixels && !images::serial()
        && processors >= 2 && mh > kMipBandRows) {
        const uint32_t bands = (mh + kMipBandRows - 1) / kMipBandRows;
        std::atomic<uint32_t> next { 0 };
        blit_pool::run(std::min<size_t>(processors, 4), [&] {
            for (;;) {
                const uint32_t band = next.fetch_add(1, std::memory_order_relaxed);
                if (band >= bands) return;
                rows(band * kMipBandRows, std::min(mh, (band + 1) * kMipBandRows));
            }
        });
    } else {
        rows(0, mh);
    }
    std::shared_ptr<const MipLevel> shared = std::move(level);
    {
        std::lock_guard lock(cache.mutex);
        cache.lru.insert(mip_key, shared, size_t(mw) * mh * 4);
    }
    frame_cost::record("降采样", start, [&] {
        return fmt::format(
            "{} {}×{}→{}×{}", frame_cost::shorten(key), image.width, image.height, mw, mh);
    });
    return shared;
}

SharedPixels Canvas::image_scaled(std::string_view key, const ImageView& image, ImageFit fit,
    float fx, float fy, float w, float h, float radius)
{
    const int64_t tw = int64_t(saturate_ceil<int32_t>(w)) + 1;
    const int64_t th = int64_t(saturate_ceil<int32_t>(h)) + 1;
    if (tw < 1 || th < 1 || uint64_t(tw) * uint64_t(th) > Canvas::kMaxPixels) return nullptr;
    const std::string scaled_key = fmt::format("{}|{}x{}|{}x{}|{}|{}|{}|{}",
        images::cache_key(key, image.generation), tw, th, saturate_cast<int32_t>(w * 4),
        saturate_cast<int32_t>(h * 4), image_fit_text(fit), saturate_cast<int32_t>(radius * 4),
        saturate_round<int32_t>(fx * 4), saturate_round<int32_t>(fy * 4));

    auto& cache = images::scaled_image_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (const auto* hit = cache.lru.get(scaled_key)) return *hit;
    }

    const auto start = frame_cost::start_if_on();
    auto target = Canvas::create(uint32_t(tw), uint32_t(th));
    if (target.is_error()) return nullptr;
    target->draw_image(image, fit, { fx, fy, w, h }, radius);
    auto pixels
        = std::make_shared<std::vector<uint32_t>>(target->pixels().begin(), target->pixels().end());
    SharedPixels shared = std::move(pixels);
    {
        std::lock_guard lock(cache.mutex);
        cache.lru.insert(scaled_key, shared, size_t(tw) * size_t(th) * 4);
    }
    frame_cost::record("缩放", start,
        [&] { return fmt::format("{} →{}×{}", frame_cost::shorten(scaled_key), tw, th); });
    return shared;
}

void Canvas::draw_image_cached(
    std::string_view key, const ImageView& image, ImageFit fit, const Rect& dest, float radius)
{
    const float w = dest.width;
    const float h = dest.height;
    if (key.empty() || !(w > 0) || !(h > 0)) {
        draw_image(image, fit, dest, radius);
        return;
    }

    // A mip level stands in for a much larger source from here on.
    ImageView source = image;
    const std::shared_ptr<const MipLevel> mip = image_mip(key, image, fit, w, h);
    if (mip) source = mip->view(image.generation);

    const int64_t tw = int64_t(saturate_ceil<int32_t>(w)) + 1;
    const int64_t th = int64_t(saturate_ceil<int32_t>(h)) + 1;
    if (uint64_t(tw) * uint64_t(th) <= kMaxScaledPixels) {
        // The copy is made at the fractional part of the translated position and placed at its
        // whole part, so it lands exactly where draw_image would have drawn.
        const float x = dest.x + m_state.translation.x;
        const float y = dest.y + m_state.translation.y;
        const float fx0 = std::floor(x);
        const float fy0 = std::floor(y);
        const SharedPixels copy = image_scaled(key, source, fit, x - fx0, y - fy0, w, h, radius);
        if (!copy) {
            draw_image(source, fit, dest, radius);
            return;
        }
        const DrawBounds b = draw_bounds();
        const int32_t left = raster::trunc_i32(fx0);
        const int32_t top = raster::trunc_i32(fy0);
        const std::span<const uint32_t> pixels(*copy);
        for (int64_t k = 0; k < th; ++k) {
            const int64_t cy = int64_t(top) + k;
            if (cy < b.y0 || cy >= b.y1) continue;
            blend_row_opaque_fast(
                left, int32_t(cy), pixels.subspan(size_t(k) * size_t(tw), size_t(tw)), b);
        }
        return;
    }

    const bool untranslated = m_state.translation.x == 0 && m_state.translation.y == 0;
    if (!(dest.x <= 0) || !(dest.y <= 0) || radius > 0 || !untranslated) {
        draw_image(source, fit, dest, radius);
        return;
    }
    int64_t cw = int64_t(saturate_ceil<int32_t>(dest.x + w)) + 1;
    if (cw > int64_t(m_width) + 8) cw = m_width;
    int64_t ch = int64_t(saturate_ceil<int32_t>(dest.y + h)) + 1;
    if (ch > int64_t(m_height) + 8) ch = m_height;
    const uint64_t crop_pixels = cw >= 1 && ch >= 1 ? uint64_t(cw) * uint64_t(ch) : 0;
    if (crop_pixels < kMinCropPixels || crop_pixels > kMaxCropPixels) {
        draw_image(source, fit, dest, radius);
        return;
    }

    const std::string crop_key = fmt::format("{}|crop|{}x{}|{}|{}|{}|{}|{}",
        images::cache_key(key, image.generation), cw, ch, float_bits(dest.x), float_bits(dest.y),
        float_bits(w), float_bits(h), image_fit_text(fit));
    SharedPixels crop;
    {
        auto& cache = image_crop::crop_cache();
        std::lock_guard lock(cache.mutex);
        if (const auto* hit = cache.lru.get(crop_key)) crop = *hit;
    }
    if (crop && crop->size() >= size_t(cw) * size_t(ch)) {
        const DrawBounds b = draw_bounds();
        const std::span<const uint32_t> pixels(*crop);
        for (int64_t k = 0; k < ch; ++k)
            blend_row_opaque_fast(
                0, int32_t(k), pixels.subspan(size_t(k) * size_t(cw), size_t(cw)), b);
        return;
    }
    if (source.has_all_pixels() && all_opaque(source))
        image_crop::spawn_build(crop_key, key, source, fit, dest, uint32_t(cw), uint32_t(ch));
    draw_image(source, fit, dest, radius);
}

} // namespace zrv
