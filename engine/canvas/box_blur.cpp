#include "engine/canvas/box_blur.h"

#include "engine/canvas/par_rows.h"

#include <algorithm>

// GCC 12's AVX-512 headers start some results from a deliberately undefined value, which its
// uninitialised-use check reports wherever they are inlined (in a unity batch, in the files
// after this one too: the header is read once).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace zrv::box_blur {

namespace {

size_t round_up8(size_t n)
{
    return (n + 7) & ~size_t(7);
}

// The reference passes over a plane whose rows lie `stride` floats apart, `tmp` holding at
// least stride x h floats.
void blur3_strided(float* plane, float* tmp, uint32_t w, uint32_t h, size_t stride, int radius)
{
    if (radius < 1 || w == 0 || h == 0) return;
    const int64_t sw = w, sh = h;
    const float norm = 1.0f / float(2 * radius + 1);
    std::vector<float> acc(size_t(sw), 0.0f);
    for (int pass = 0; pass < 3; ++pass) {
        for (int64_t y = 0; y < sh; ++y) {
            float sum = 0;
            const float* src = plane + size_t(y) * stride;
            float* dst = tmp + size_t(y) * stride;
            for (int64_t x = -radius; x < sw; ++x) {
                if (x + radius < sw) sum += src[x + radius];
                if (x - radius - 1 >= 0) sum -= src[x - radius - 1];
                if (x >= 0) dst[x] = sum * norm;
            }
        }
        // One running sum per column, swept a row at a time.
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int64_t y = -radius; y < sh; ++y) {
            if (y + radius < sh) {
                const float* add = tmp + size_t(y + radius) * stride;
                for (int64_t x = 0; x < sw; ++x)
                    acc[size_t(x)] += add[x];
            }
            if (y - radius - 1 >= 0) {
                const float* sub = tmp + size_t(y - radius - 1) * stride;
                for (int64_t x = 0; x < sw; ++x)
                    acc[size_t(x)] -= sub[x];
            }
            if (y >= 0) {
                float* dst = plane + size_t(y) * stride;
                for (int64_t x = 0; x < sw; ++x)
                    dst[x] = acc[size_t(x)] * norm;
            }
        }
    }
}

__attribute__((target("avx2"))) inline void transpose8(__m256 (&r)[8])
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// The running sums of K strips of eight rows, whose values `strip` holds column by column
// (column t of strip j at (t·K + j)·8), written to output row t at places y0 ... y0 + 8K: the
// K accumulators are independent, so their additions overlap in time. Each step takes the
// entering value, then gives back the leaving one, then stores, as the scalar passes do.
template <int K>
__attribute__((target("avx2"), always_inline)) inline void sum_strips(const float* strip, int64_t n,
    int radius, float* out, size_t out_stride, size_t y0, __m256 norm)
{
    __m256 acc[K];
    for (int j = 0; j < K; ++j)
        acc[j] = _mm256_setzero_ps();
    auto add = [&](int64_t t) __attribute__((always_inline, target("avx2")))
    {
        for (int j = 0; j < K; ++j)
            acc[j] = _mm256_add_ps(acc[j], _mm256_loadu_ps(strip + (size_t(t) * K + j) * 8));
    };
    auto sub = [&](int64_t t) __attribute__((always_inline, target("avx2")))
    {
        for (int j = 0; j < K; ++j)
            acc[j] = _mm256_sub_ps(acc[j], _mm256_loadu_ps(strip + (size_t(t) * K + j) * 8));
    };
    auto put = [&](int64_t t) __attribute__((always_inline, target("avx2")))
    {
        float* row = out + size_t(t) * out_stride + y0;
        for (int j = 0; j < K; ++j)
            _mm256_storeu_ps(row + 8 * j, _mm256_mul_ps(acc[j], norm));
    };
    // Before the first output values only enter; from output t on, a value enters while
    // t + radius < n and one leaves once t > radius.
    for (int64_t t = -radius; t < std::min<int64_t>(0, n - radius); ++t)
        add(t + radius);
    const int64_t leaves = std::clamp<int64_t>(int64_t(radius) + 1, 0, n);
    const int64_t enters = std::clamp<int64_t>(n - radius, 0, n);
    int64_t t = 0;
    if (leaves <= enters) {
        for (; t < leaves; ++t)
            add(t + radius), put(t);
        for (; t < enters; ++t)
            add(t + radius), sub(t - radius - 1), put(t);
    } else {
        for (; t < enters; ++t)
            add(t + radius), put(t);
        for (; t < leaves; ++t)
            put(t);
    }
    for (; t < n; ++t)
        sub(t - radius - 1), put(t);
}

// K strips of eight rows from row y0: transposed into `strip`, then summed.
template <int K>
__attribute__((target("avx2"))) void pass_strips(const float* in, size_t in_stride, uint32_t cols,
    float* out, size_t out_stride, int radius, float* strip, size_t y0, __m256 norm)
{
    for (int j = 0; j < K; ++j) {
        const float* base = in + (y0 + size_t(j) * 8) * in_stride;
        for (size_t x = 0; x < cols; x += 8) {
            __m256 r[8];
            for (size_t k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_ps(base + k * in_stride + x);
            transpose8(r);
            for (size_t k = 0; k < 8; ++k)
                _mm256_storeu_ps(strip + ((x + k) * K + size_t(j)) * 8, r[k]);
        }
    }
    sum_strips<K>(strip, cols, radius, out, out_stride, y0, norm);
}

// One pass along the rows of `in` (rows × cols values, rows `in_stride` apart; the rows up to
// the next multiple of eight and the columns up to in_stride readable), written transposed:
// output row x holds column x's results, row y's at place y. Eight rows go as the eight lanes
// of one accumulator, four such strips at a time; `strip` holds 32 × cols rounded up to eight.
__attribute__((target("avx2"))) void pass_transposed(const float* in, size_t in_stride,
    uint32_t rows, uint32_t cols, float* out, size_t out_stride, int radius, float* strip)
{
    const __m256 norm = _mm256_set1_ps(1.0f / float(2 * radius + 1));
    const size_t strips = (size_t(rows) + 7) / 8;
    size_t s = 0;
    for (; s + 4 <= strips; s += 4)
        pass_strips<4>(in, in_stride, cols, out, out_stride, radius, strip, s * 8, norm);
    switch (strips - s) {
    case 3:
        pass_strips<3>(in, in_stride, cols, out, out_stride, radius, strip, s * 8, norm);
        break;
    case 2:
        pass_strips<2>(in, in_stride, cols, out, out_stride, radius, strip, s * 8, norm);
        break;
    case 1:
        pass_strips<1>(in, in_stride, cols, out, out_stride, radius, strip, s * 8, norm);
        break;
    default:
        break;
    }
}

__attribute__((target("avx2"))) size_t load_bytes_avx2(const uint8_t* bytes, float* to, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(to + i,
            _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i)))));
    return i;
}

// to_byte of eight values at a time, each times `scale`: v − trunc(v) is exact, so the halfway
// test is too.
template <bool Scaled>
__attribute__((target("avx2"), always_inline)) inline size_t bytes_avx2(
    const float* from, float scale, uint8_t* to, size_t n)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256 by = _mm256_set1_ps(scale);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 v = _mm256_loadu_ps(from + i);
        if constexpr (Scaled) v = _mm256_mul_ps(v, by);
        const __m256i whole = _mm256_cvttps_epi32(_mm256_min_ps(v, top));
        const __m256 up
            = _mm256_cmp_ps(_mm256_sub_ps(v, _mm256_cvtepi32_ps(whole)), half, _CMP_GE_OQ);
        __m256i b = _mm256_sub_epi32(whole, _mm256_castps_si256(up));
        b = _mm256_blendv_epi8(
            b, _mm256_set1_epi32(255), _mm256_castps_si256(_mm256_cmp_ps(v, top, _CMP_GE_OQ)));
        b = _mm256_and_si256(b, _mm256_castps_si256(_mm256_cmp_ps(v, zero, _CMP_GT_OQ)));
        const __m128i w
            = _mm_packus_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(w, w));
    }
    return i;
}

__attribute__((target("avx2"))) size_t store_bytes_avx2(const float* from, uint8_t* to, size_t n)
{
    return bytes_avx2<false>(from, 1.0f, to, n);
}

__attribute__((target("avx2"))) size_t scaled_bytes_avx2(
    const float* from, float scale, uint8_t* to, size_t n)
{
    return bytes_avx2<true>(from, scale, to, n);
}

} // namespace

void Blur3::load_bytes(uint32_t y, uint32_t x, const uint8_t* bytes, size_t n)
{
    float* to = row(y) + x;
    size_t i = par_rows::avx2_enabled() ? load_bytes_avx2(bytes, to, n) : 0;
    for (; i < n; ++i)
        to[i] = bytes[i];
}

void Blur3::store_bytes(uint32_t y, uint32_t x, uint8_t* bytes, size_t n) const
{
    const float* from = row(y) + x;
    size_t i = par_rows::avx2_enabled() ? store_bytes_avx2(from, bytes, n) : 0;
    for (; i < n; ++i)
        bytes[i] = to_byte(from[i]);
}

void scaled_bytes_blocks(const float* from, float scale, uint8_t* to, size_t n)
{
    const size_t whole = (n + 7) & ~size_t(7);
    size_t i = par_rows::avx2_enabled() ? scaled_bytes_avx2(from, scale, to, whole) : 0;
    for (; i < whole; ++i)
        to[i] = to_byte(from[i] * scale);
}

namespace {

// The three passes' kernel summed up to each offset: entry m + 3·radius is the share of a unit
// value that lands at offset m or below, in whole counts of the (2·radius + 1)^3 ways, then
// scaled. Kept per thread for the last radius.
const std::vector<double>& cumulative_kernel(int radius)
{
    thread_local int t_radius = 0;
    thread_local std::vector<double> t_table;
    if (t_radius == radius) return t_table;
    const size_t width = size_t(2 * radius + 1), span = 3 * (width - 1) + 1;
    // The box convolved with itself twice, by running sums over exact whole counts.
    std::vector<double> k(span, 0.0), next(span, 0.0);
    for (size_t i = 0; i < width; ++i)
        k[i] = 1;
    for (int round = 0; round < 2; ++round) {
        double sum = 0;
        for (size_t i = 0; i < span; ++i) {
            sum += k[i];
            if (i >= width) sum -= k[i - width];
            next[i] = sum;
        }
        k.swap(next);
    }
    const double scale = 1.0 / (double(width) * double(width) * double(width));
    t_table.assign(span, 0.0);
    double sum = 0;
    for (size_t i = 0; i < span; ++i) {
        sum += k[i];
        t_table[i] = sum * scale;
    }
    t_table.back() = 1.0;
    t_radius = radius;
    return t_table;
}

} // namespace

void blur3_line(float* line, size_t n, int radius)
{
    if (radius < 1 || n == 0) return;
    // Where the line steps from one value to the next (zero before it and after it).
    struct Step {
        int64_t at;
        double by;
    };
    thread_local std::vector<Step> t_steps;
    std::vector<Step>& steps = t_steps;
    steps.clear();
    float before = 0;
    constexpr size_t kFewSteps = 16;
    for (size_t i = 0; i <= n && steps.size() <= kFewSteps; ++i) {
        const float v = i < n ? line[i] : 0.0f;
        if (v != before) steps.push_back({ int64_t(i), double(v) - double(before) });
        before = v;
    }
    if (steps.size() <= kFewSteps) {
        // A line of few flat runs (a rectangle's side): each step spreads as the passes'
        // cumulative kernel, so each value is a short sum over the steps.
        // A step adds its kernel's ramp over the 6·radius values around it and its whole size
        // beyond: the ramps go straight in, the sizes as a running total.
        const std::vector<double>& ck = cumulative_kernel(radius);
        const int64_t reach = 3 * int64_t(radius), sn = int64_t(n);
        thread_local std::vector<double> t_sum, t_beyond;
        std::vector<double>& sum = t_sum;
        std::vector<double>& beyond = t_beyond;
        sum.assign(n, 0.0);
        beyond.assign(n + 1, 0.0);
        for (const Step& s : steps) {
            const int64_t from = std::max<int64_t>(0, s.at - reach);
            const int64_t to = std::min<int64_t>(sn, s.at + reach);
            for (int64_t x = from; x < to; ++x)
                sum[size_t(x)] += s.by * ck[size_t(x - s.at + reach)];
            beyond[size_t(std::clamp<int64_t>(s.at + reach, 0, sn))] += s.by;
        }
        double whole = 0;
        for (size_t x = 0; x < n; ++x) {
            whole += beyond[x];
            line[x] = float(sum[x] + whole);
        }
        if (sum.capacity() > (size_t(1) << 17)) sum = {}, beyond = {};
        return;
    }
    thread_local std::vector<double> t_totals;
    std::vector<double>& totals = t_totals;
    totals.resize(n + 1);
    const size_t r = size_t(radius);
    const double norm = 1.0 / double(2 * radius + 1);
    for (int pass = 0; pass < 3; ++pass) {
        // totals[i] sums the first i values; the window of x is [x − r, x + r] cut to the line.
        totals[0] = 0;
        for (size_t i = 0; i < n; ++i)
            totals[i + 1] = totals[i] + double(line[i]);
        for (size_t x = 0; x < n; ++x)
            line[x] = float((totals[std::min(x + r + 1, n)] - totals[x > r ? x - r : 0]) * norm);
    }
    if (totals.capacity() > (size_t(1) << 17)) totals = {};
}

void blur3_scalar(float* plane, uint32_t w, uint32_t h, int radius)
{
    std::vector<float> tmp(size_t(w) * h);
    blur3_strided(plane, tmp.data(), w, h, w, radius);
}

void Blur3::reset(uint32_t width, uint32_t height)
{
    m_width = width;
    m_height = height;
    m_stride = round_up8(width);
    const size_t size = m_stride * round_up8(height);
    m_plane.assign(size, 0.0f);
    // Every value the passes read back from the other plane is written first, apart from the
    // rows past the width, which only ever feed lanes whose results land past the width and
    // are never read: it keeps what it held.
    m_other.resize(size);
}

void Blur3::run(int radius)
{
    if (radius < 1 || m_width == 0 || m_height == 0) return;
    if (!par_rows::avx2_enabled()) {
        blur3_strided(m_plane.data(), m_other.data(), m_width, m_height, m_stride, radius);
        return;
    }
    // Each pass runs along the rows and writes its result transposed, so the horizontal pass
    // leaves the columns as rows for the vertical one, which turns them back.
    const size_t tall = round_up8(m_height);
    m_strip.resize(round_up8(std::max(m_width, m_height)) * 32);
    for (int pass = 0; pass < 3; ++pass) {
        pass_transposed(m_plane.data(), m_stride, m_height, m_width, m_other.data(), tall, radius,
            m_strip.data());
        pass_transposed(m_other.data(), tall, m_width, m_height, m_plane.data(), m_stride, radius,
            m_strip.data());
    }
}

void Blur3::trim(size_t bytes)
{
    if ((m_plane.capacity() + m_other.capacity() + m_strip.capacity()) * sizeof(float) <= bytes)
        return;
    m_plane = {};
    m_other = {};
    m_strip = {};
    m_width = m_height = 0;
    m_stride = 0;
}

} // namespace zrv::box_blur
