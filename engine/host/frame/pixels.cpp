/*
 * Converts finished frames of 0x00RRGGBB words into opaque RGBA or BGRA bytes. Both frame
 * functions ask the row order where each output row lies in the frame and pass that row to
 * write_row, which clamps to the destination it is given. write_frame refuses bad sizes before the
 * first byte is written, while to_rgba converts as many whole rows as fit.
 */
#include "engine/host/frame/pixels.h"

#include <algorithm>
#include <cstring>

namespace zrv::host::frame::pixels {

namespace {

inline void put(uint8_t* d, uint32_t w, bool bgra)
{
    const uint8_t r = uint8_t(w >> 16);
    const uint8_t g = uint8_t(w >> 8);
    const uint8_t b = uint8_t(w);
    if (bgra) {
        // The output word in memory is already B, G, R, 0: only alpha changes.
        const uint32_t v = w | 0xFF000000u;
        std::memcpy(d, &v, 4);
        return;
    }
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = 0xFF;
}

} // namespace

void write_row(uint8_t* dst, size_t dst_len, const uint32_t* src, size_t count, bool bgra)
{
    // A trailing part of a pixel is never written: with dst_len 10 and count 5, n is 2.
    const size_t n = std::min(count, dst_len / 4);
    if (bgra) {
        for (size_t x = 0; x < n; ++x) {
            const uint32_t v = src[x] | 0xFF000000u;
            std::memcpy(dst + 4 * x, &v, 4);
        }
        return;
    }
    for (size_t x = 0; x < n; ++x)
        put(dst + 4 * x, src[x], false);
}

size_t write_frame(uint8_t* dst, size_t dst_len, uint64_t stride, std::span<const uint32_t> frame,
    uint32_t width, uint32_t height, bool bgra, const compositor::RowOrder& order)
{
    if (width == 0 || height == 0 || !dst) return 0;
    const uint64_t row_bytes = 4 * uint64_t(width);
    if (stride < row_bytes) return 0;
    if (frame.size() != uint64_t(width) * height) return 0;
    // 4 × W + stride × (H − 1) in 64 bits; a stride near the top of the range would wrap.
    const uint64_t rows_before = uint64_t(height) - 1;
    // Dividing tests the limit without forming the product that could wrap; a single-row frame
    // skips the test, which would divide by zero.
    if (rows_before != 0 && stride > (UINT64_MAX - row_bytes) / rows_before) return 0;
    // The last row needs no padding after it: width 100, height 3 and stride 512 span 400 + 512 ×
    // 2 = 1424 bytes.
    const uint64_t span = row_bytes + stride * rows_before;
    if (span > SIZE_MAX || dst_len < span) return 0;
    for (uint64_t r = 0; r < height; ++r)
        write_row(dst + r * stride, size_t(row_bytes), order.row(frame.data(), width, uint32_t(r)),
            width, bgra);
    return size_t(span);
}

void to_rgba(std::vector<uint8_t>& out, std::span<const uint32_t> frame, uint32_t width,
    const compositor::RowOrder& order)
{
    // A zero width counts as 1 to keep the divisions below defined. The output is not resized, so
    // the caller sizes it beforehand and bytes past the last whole row keep their old values.
    const uint64_t w = std::max<uint32_t>(width, 1);
    const uint64_t rows = std::min<uint64_t>(frame.size() / w, out.size() / (4 * w));
    for (uint64_t r = 0; r < rows; ++r)
        write_row(out.data() + r * 4 * w, size_t(4 * w),
            order.row(frame.data(), uint32_t(w), uint32_t(r)), size_t(w), false);
}

} // namespace zrv::host::frame::pixels
