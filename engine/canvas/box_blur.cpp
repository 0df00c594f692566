#include "engine/canvas/box_blur.h"

#include "engine/canvas/par_rows.h"

#include <immintrin.h>

#include <algorithm>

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

// One pass along the rows of `in` (rows × cols values, rows `in_stride` apart; the rows up to
// the next multiple of eight and the columns up to in_stride readable), written transposed:
// output row x holds column x's results, row y's at place y. Eight rows go at once, as eight
// lanes of one accumulator, after a transposition of their strip into `strip`.
__attribute__((target("avx2"))) void pass_transposed(const float* in, size_t in_stride,
    uint32_t rows, uint32_t cols, float* out, size_t out_stride, int radius, float* strip)
{
    const int64_t n = cols;
    const __m256 norm = _mm256_set1_ps(1.0f / float(2 * radius + 1));
    for (uint32_t y0 = 0; y0 < rows; y0 += 8) {
        const float* base = in + size_t(y0) * in_stride;
        for (size_t x = 0; x < cols; x += 8) {
            __m256 r[8];
            for (size_t k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_ps(base + k * in_stride + x);
            transpose8(r);
            for (size_t k = 0; k < 8; ++k)
                _mm256_storeu_ps(strip + (x + k) * 8, r[k]);
        }
        __m256 acc = _mm256_setzero_ps();
        // Before the first output values only enter the window.
        int64_t t = -radius;
        for (; t < std::min<int64_t>(0, n - radius); ++t)
            acc = _mm256_add_ps(acc, _mm256_loadu_ps(strip + (t + radius) * 8));
        for (; t < n; ++t) {
            if (t + radius < n) acc = _mm256_add_ps(acc, _mm256_loadu_ps(strip + (t + radius) * 8));
            if (t - radius - 1 >= 0)
                acc = _mm256_sub_ps(acc, _mm256_loadu_ps(strip + (t - radius - 1) * 8));
            if (t >= 0)
                _mm256_storeu_ps(out + size_t(t) * out_stride + y0, _mm256_mul_ps(acc, norm));
        }
    }
}

} // namespace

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
    m_other.assign(size, 0.0f);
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
    m_strip.resize(round_up8(std::max(m_width, m_height)) * 8);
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
