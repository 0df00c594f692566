#include "engine/ffi/frame_feeds.h"

#include "engine/canvas/canvas.h"

#include <cstring>
#include <map>
#include <mutex>

namespace zrv::ffi::frame_feeds {

namespace {

template <typename Frame> struct Table {
    std::mutex lock;
    std::map<std::string, Frame, std::less<>> frames;

    void put(std::string_view id, Frame frame)
    {
        std::lock_guard hold(lock);
        frames.insert_or_assign(std::string(id), std::move(frame));
    }
    std::optional<Frame> take(std::string_view id)
    {
        std::lock_guard hold(lock);
        auto it = frames.find(id);
        if (it == frames.end()) return std::nullopt;
        Frame out = std::move(it->second);
        frames.erase(it);
        return out;
    }
};

Table<RgbaFrame>& rgba_table(RgbaFeed feed)
{
    static Table<RgbaFrame> video;
    static Table<RgbaFrame> views;
    return feed == RgbaFeed::Video ? video : views;
}

Table<YuvFrame>& yuv_table()
{
    static Table<YuvFrame> table;
    return table;
}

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
    return uint64_t(width) * height <= Canvas::kMaxPixels;
}

// Copies `rows` rows of `row_bytes` each, `stride` apart, into a packed buffer, reading one
// sample every `step` bytes.
std::vector<uint8_t> pack(
    const uint8_t* src, uint32_t samples, uint32_t rows, uint64_t stride, uint32_t step = 1)
{
    std::vector<uint8_t> out(size_t(samples) * rows);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = src + stride * r;
        uint8_t* dst = out.data() + size_t(samples) * r;
        if (step == 1) {
            std::memcpy(dst, row, samples);
        } else {
            for (uint32_t i = 0; i < samples; ++i)
                dst[i] = row[uint64_t(i) * step];
        }
    }
    return out;
}

} // namespace

std::optional<uint64_t> rgba_readable(uint32_t width, uint32_t height, uint32_t stride)
{
    if (height == 0) return std::nullopt;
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
    const uint64_t cw = (uint64_t(width) + 1) / 2;
    const uint64_t ch = (uint64_t(height) + 1) / 2;
    auto across = mul_add(std::max<uint32_t>(pixel_stride, 1), cw - 1, 1);
    if (!across) return std::nullopt;
    return mul_add(row_stride, ch - 1, *across);
}

bool store_rgba(RgbaFeed feed, std::string_view id, uint32_t width, uint32_t height,
    uint32_t stride, const uint8_t* rgba)
{
    if (!rgba || width == 0 || height == 0) return false;
    if (!rgba_readable(width, height, stride)) return false;
    if (uint64_t(stride) < uint64_t(width) * 4) return false;
    if (!within_raster_limit(width, height)) return false;
    RgbaFrame frame { width, height, pack(rgba, width * 4, height, stride) };
    rgba_table(feed).put(id, std::move(frame));
    return true;
}

bool store_yuv(std::string_view video_id, uint32_t width, uint32_t height, const uint8_t* y,
    uint32_t y_stride, const uint8_t* u, const uint8_t* v, uint32_t uv_row_stride,
    uint32_t uv_pixel_stride)
{
    if (!y || !u || !v || width == 0 || height == 0) return false;
    const uint32_t step = uv_pixel_stride < 2 ? 1 : uv_pixel_stride;
    if (!luma_readable(width, height, y_stride)
        || !chroma_readable(width, height, uv_row_stride, step))
        return false;
    if (!within_raster_limit(width, height)) return false;
    const uint32_t cw = uint32_t((uint64_t(width) + 1) / 2);
    const uint32_t ch = uint32_t((uint64_t(height) + 1) / 2);
    YuvFrame frame { width, height, pack(y, width, height, y_stride),
        pack(u, cw, ch, uv_row_stride, step), pack(v, cw, ch, uv_row_stride, step) };
    yuv_table().put(video_id, std::move(frame));
    return true;
}

std::optional<RgbaFrame> take_rgba(RgbaFeed feed, std::string_view id)
{
    return rgba_table(feed).take(id);
}

std::optional<YuvFrame> take_yuv(std::string_view video_id)
{
    return yuv_table().take(video_id);
}

} // namespace zrv::ffi::frame_feeds
