#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zrv::components::canvas {

// The runs of non-transparent pixels of each row of a straight RGBA image, each run all opaque
// or all translucent. Read-only once built, so every draw of the image may share it.
struct RowSpans {
    struct Span {
        int32_t start { 0 };
        uint32_t length { 0 };
        bool opaque { false };
    };
    // height + 1 entries: row r owns spans[row_start[r]] up to spans[row_start[r + 1]].
    std::vector<uint32_t> row_start;
    std::vector<Span> spans;

    // A short buffer (fewer than width × height × 4 bytes) gives rows without spans.
    [[nodiscard]] static RowSpans build(
        std::span<const uint8_t> pixels, uint32_t width, uint32_t height);
    [[nodiscard]] std::span<const Span> row(uint32_t r) const
    {
        if (size_t(r) + 1 >= row_start.size()) return {};
        return std::span(spans).subspan(row_start[r], row_start[r + 1] - row_start[r]);
    }
};

} // namespace zrv::components::canvas
