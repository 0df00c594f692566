#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Frames that hosts decode on their own threads (video, native views) and the engine shows:
// each feed is a table from component id to the newest frame, behind its own lock, so decoder
// threads store while the engine thread takes. The checks on the host's buffers happen here.
namespace zrv::ffi::frame_feeds {

// A tightly packed RGBA frame.
struct RgbaFrame {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;
};

// A 4:2:0 frame in three tightly packed planes; chroma is ceil(width/2) x ceil(height/2).
struct YuvFrame {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
};

enum class RgbaFeed { Video, NativeView };

// The host's RGBA rows as given to the C interface. False (nothing stored) for a zero size, a
// stride below width x 4, a readable length that overflows 64 bits, or a frame beyond the
// raster limit.
bool store_rgba(RgbaFeed feed, std::string_view id, uint32_t width, uint32_t height,
    uint32_t stride, const uint8_t* rgba);

// Same for a 4:2:0 frame; `uv_pixel_stride` below 2 counts as 1 (planar chroma).
bool store_yuv(std::string_view video_id, uint32_t width, uint32_t height, const uint8_t* y,
    uint32_t y_stride, const uint8_t* u, const uint8_t* v, uint32_t uv_row_stride,
    uint32_t uv_pixel_stride);

// The newest frame stored for `id`, taken out of the table; none when nothing new arrived.
[[nodiscard]] std::optional<RgbaFrame> take_rgba(RgbaFeed feed, std::string_view id);
[[nodiscard]] std::optional<YuvFrame> take_yuv(std::string_view video_id);

// Readable byte counts of the host's buffers; none when the computation overflows 64 bits.
[[nodiscard]] std::optional<uint64_t> rgba_readable(
    uint32_t width, uint32_t height, uint32_t stride);
[[nodiscard]] std::optional<uint64_t> luma_readable(
    uint32_t width, uint32_t height, uint32_t stride);
[[nodiscard]] std::optional<uint64_t> chroma_readable(
    uint32_t width, uint32_t height, uint32_t row_stride, uint32_t pixel_stride);

} // namespace zrv::ffi::frame_feeds
