#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zrv::toolkit {

enum class PixelFormat { Rgba8888, Bgra8888 };

// A rectangle of buffer pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// One frame's pixels: rows of `stride` bytes, top row first, 4 bytes per pixel.
struct PixelBuffer {
    static constexpr std::size_t kChangeDepth = 4;

    int width = 0;
    int height = 0;
    int stride = 0;
    PixelFormat format = PixelFormat::Rgba8888;
    std::vector<std::uint8_t> bytes;
    // Set by a producer that numbers its frames (0: not numbered): the number of the frame the
    // bytes hold, and changed_since[i], the part that differs from frame `serial - 1 - i`; none
    // where that is unknown, and then the whole frame counts as changed.
    std::uint64_t serial = 0;
    std::array<std::optional<PixelRect>, kChangeDepth> changed_since;
};

// Recycles pixel buffers of one size and format, so a producer that hands a frame per tick
// does not allocate per frame. acquire() gives a buffer that returns to the pool when its
// last reference goes. Thread-safe; the pool must outlive its buffers' users only as long as
// they want recycling (a buffer outliving the pool is simply freed).
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> create(
        int width, int height, PixelFormat, std::size_t max_free = 3);

    [[nodiscard]] std::shared_ptr<PixelBuffer> acquire();
    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] std::size_t free_count() const;

private:
    PixelBufferPool(int width, int height, PixelFormat, std::size_t max_free);
    void give_back(std::unique_ptr<PixelBuffer>);

    int m_width;
    int m_height;
    PixelFormat m_format;
    std::size_t m_max_free;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<PixelBuffer>> m_free;
};

} // namespace zrv::toolkit
