/*
 * Checks the buffers of decoded frames and passes them to the video feed as bounded spans. The
 * store functions first compute how many bytes the given size and strides make readable, then
 * refuse what does not fit in size_t or exceeds the raster limit. The feed is called only after
 * every check has passed, and its answer becomes the result.
 */
#include "engine/ffi/frame_feeds.h"

#include "engine/canvas/canvas.h"
#include "engine/renderer/components/video/host_feed.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace zrv::ffi::frame_feeds {

namespace {

// Computes a * b + c, or nothing when either step overflows 64 bits.
std::optional<uint64_t> mul_add(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t product = 0;
    uint64_t sum = 0;
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
        return std::nullopt;
    return sum;
}

bool within_raster_limit(uint32_t width, uint32_t height)
{
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    return uint64_t(width) * height <= Canvas::kMaxPixels;
}

} // namespace

std::optional<uint64_t> rgba_readable(uint32_t width, uint32_t height, uint32_t stride)
{
    // height - 1 is unsigned and would wrap around for 0.
    if (height == 0) return std::nullopt;
    // The last row counts only its pixels, not its padding: 4 x 3 with stride 20 gives 20 * 2 + 16
    // = 56 bytes, not 60.
    return mul_add(stride, height - 1, uint64_t(width) * 4);
}

std::optional<uint64_t> luma_readable(uint32_t width, uint32_t height, uint32_t stride)
{
    if (height == 0) return std::nullopt;
    return mul_add(stride, height - 1, width);
}

std::optional<uint64_t> chroma_readable(
    uint32_t width, uint32_t height, uint32_t row_stride, uint32_t pixel_stride)
{
    if (width == 0 || height == 0) return std::nullopt;
    // Chroma has half the size in both directions, rounded up so that an odd last column or row
    // keeps its sample.
    const uint64_t cw = (uint64_t(width) + 1) / 2;
    const uint64_t ch = (uint64_t(height) + 1) / 2;
    // The row ends at its last sample: width 5, height 3, pixel stride 2 and row stride 8 give 3 x
    // 2 samples, 2 * 2 + 1 = 5 bytes across and 8 + 5 = 13 in all. Interleaved planes start a byte
    // apart, so counting a full last step could run past the buffer.
    auto across = mul_add(std::max<uint32_t>(pixel_stride, 1), cw - 1, 1);
    if (!across) return std::nullopt;
    return mul_add(row_stride, ch - 1, *across);
}

bool store_rgba(std::string_view video_id, uint32_t width, uint32_t height, uint32_t stride,
    const uint8_t* rgba)
{
    if (!rgba || width == 0 || height == 0) return false;
    const auto readable = rgba_readable(width, height, stride);
    // The second test matters where size_t is narrower than 64 bits; the cast below would cut the
    // length.
    if (!readable || *readable > SIZE_MAX) return false;
    if (uint64_t(stride) < uint64_t(width) * 4) return false;
    if (!within_raster_limit(width, height)) return false;
    return components::video::host_feed::push_rgba(
        video_id, width, height, stride, std::span<const uint8_t>(rgba, size_t(*readable)));
}

bool store_yuv(std::string_view video_id, uint32_t width, uint32_t height, const uint8_t* y,
    uint32_t y_stride, const uint8_t* u, const uint8_t* v, uint32_t uv_row_stride,
    uint32_t uv_pixel_stride)
{
    if (!y || !u || !v || width == 0 || height == 0) return false;
    const uint32_t step = uv_pixel_stride < 2 ? 1 : uv_pixel_stride;
    const auto luma = luma_readable(width, height, y_stride);
    const auto chroma = chroma_readable(width, height, uv_row_stride, step);
    if (!luma || !chroma || *luma > SIZE_MAX || *chroma > SIZE_MAX) return false;
    if (!within_raster_limit(width, height)) return false;
    components::video::host_feed::YuvPlanes planes;
    planes.y = std::span<const uint8_t>(y, size_t(*luma));
    planes.u = std::span<const uint8_t>(u, size_t(*chroma));
    planes.v = std::span<const uint8_t>(v, size_t(*chroma));
    planes.y_stride = y_stride;
    planes.uv_stride = uv_row_stride;
    // The same step the chroma length was computed with, so that the spans and the stride agree.
    planes.uv_pixel_stride = step;
    planes.width = width;
    planes.height = height;
    return components::video::host_feed::push_yuv(video_id, planes);
}

} // namespace zrv::ffi::frame_feeds
