#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrv::box_blur {

// Three box-blur passes of one radius over a plane of floats (zero outside it), each pass a
// horizontal then a vertical running sum: every output is its window's accumulator times
// 1 / (2·radius + 1), the accumulator taking each value as it enters the window and giving it
// back as it leaves, in that order. Approximates a Gaussian of the shadow's kind. The AVX2 form
// makes the same additions in the same order, so it gives the same floats as the scalar one.
// A value owned by one thread at a time; its buffers are kept for the next plane.
class Blur3 {
public:
    // A zeroed width x height plane, rows `stride()` floats apart.
    void reset(uint32_t width, uint32_t height);
    [[nodiscard]] uint32_t width() const { return m_width; }
    [[nodiscard]] uint32_t height() const { return m_height; }
    [[nodiscard]] size_t stride() const { return m_stride; }
    [[nodiscard]] float* row(uint32_t y) { return m_plane.data() + size_t(y) * m_stride; }
    [[nodiscard]] const float* row(uint32_t y) const
    {
        return m_plane.data() + size_t(y) * m_stride;
    }
    // Sets n values of row y from column x on to the bytes.
    void load_bytes(uint32_t y, uint32_t x, const uint8_t* bytes, size_t n);
    // Blurs the plane in place; a radius below 1 leaves it as it is.
    void run(int radius);
    // Writes n values of row y from column x on as bytes: rounded half away from zero and
    // clamped to 0 ... 255, NaN giving 0.
    void store_bytes(uint32_t y, uint32_t x, uint8_t* bytes, size_t n) const;
    // Gives the buffers back when they have grown beyond `bytes`.
    void trim(size_t bytes);

private:
    std::vector<float> m_plane;
    std::vector<float> m_other;
    std::vector<float> m_strip;
    uint32_t m_width { 0 };
    uint32_t m_height { 0 };
    size_t m_stride { 0 };
};

// The pixel-at-a-time reference: the same passes over `w` x `h` values, rows w apart.
void blur3_scalar(float* plane, uint32_t w, uint32_t h, int radius);

// Three box passes of the same radius along one line of n values (zero beyond it), in place,
// in double precision: a line of few flat runs as its steps spread by the passes' combined
// kernel, any other from running totals. A coverage that is a product of
// a column and a row profile (an axis-aligned rectangle's) blurs to the product of its two
// profiles blurred this way.
void blur3_line(float* line, size_t n, int radius);

// Writes to_byte(from[i] * scale) for n values rounded up to a multiple of eight: `from` and
// `to` reach that far.
void scaled_bytes_blocks(const float* from, float scale, uint8_t* to, size_t n);

// One value as store_bytes writes it.
[[nodiscard]] inline uint8_t to_byte(float v)
{
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    const int whole = int(v);
    return uint8_t(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

} // namespace zrv::box_blur
