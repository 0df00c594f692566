#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Frames that hosts decode on their own threads and push through the C interface: the checks
// on the host's buffers happen here, before the bytes are read; the video feed then converts
// and stores them (renderer/components/video/host_feed). Any thread.
namespace zrv::ffi::frame_feeds {

// The host's RGBA rows. False (nothing stored) for a null pointer, a zero size, a stride
// below width x 4, a readable length that overflows 64 bits, or a frame beyond the raster
// limit.
bool store_rgba(std::string_view video_id, uint32_t width, uint32_t height, uint32_t stride,
    const uint8_t* rgba);

// Same for a 4:2:0 frame; `uv_pixel_stride` below 2 counts as 1 (planar chroma).
bool store_yuv(std::string_view video_id, uint32_t width, uint32_t height, const uint8_t* y,
    uint32_t y_stride, const uint8_t* u, const uint8_t* v, uint32_t uv_row_stride,
    uint32_t uv_pixel_stride);

// Readable byte counts of the host's buffers; none when the computation overflows 64 bits.
[[nodiscard]] std::optional<uint64_t> rgba_readable(
    uint32_t width, uint32_t height, uint32_t stride);
[[nodiscard]] std::optional<uint64_t> luma_readable(
    uint32_t width, uint32_t height, uint32_t stride);
[[nodiscard]] std::optional<uint64_t> chroma_readable(
    uint32_t width, uint32_t height, uint32_t row_stride, uint32_t pixel_stride);

} // namespace zrv::ffi::frame_feeds
