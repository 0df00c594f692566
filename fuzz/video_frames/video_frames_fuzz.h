#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/renderer/components/video/host_feed.h"

namespace zrv::fuzz {

// One host-pushed 4:2:0 frame: the first six bytes choose the size, strides, chroma step and
// decimation, the rest are split into the three planes. The conversion answers a picture
// exactly when each plane holds its rows at the stride given, the last row whole (worked out
// here apart from the feed's own check; rows may overlap), of the decimated size with every pixel
// opaque, and never reads outside the planes (the fuzzing build checks every access). Shared by the
// libFuzzer target and the corpus replay test.
inline bool video_frames_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size < 6) return true;
    const std::uint32_t width = 1 + data[0] % 80, height = 1 + data[1] % 80;
    const std::uint32_t step = 1 + data[4] % 2, decimation = data[5] % 4;
    const std::uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    // Strides from a little short of a row to a few bytes over.
    const std::uint32_t y_stride
        = width - std::min<std::uint32_t>(width - 1, data[2] % 4) + data[2] / 64;
    const std::uint32_t uv_row = cw * step;
    const std::uint32_t uv_stride
        = uv_row - std::min<std::uint32_t>(uv_row - 1, data[3] % 4) + data[3] / 64;
    const std::span<const std::uint8_t> rest(data + 6, size - 6);
    // The planes: luma first, then the two chroma planes (one byte apart when interleaved).
    const std::size_t y_len = std::min(rest.size(), std::size_t(y_stride) * height);
    const auto y = rest.first(y_len);
    const auto tail = rest.subspan(y_len);
    std::span<const std::uint8_t> u = tail, v = tail.empty() ? tail : tail.subspan(1);
    if (step == 1) {
        u = tail.first(tail.size() / 2);
        v = tail.subspan(tail.size() / 2);
    }
    const components::video::host_feed::YuvPlanes planes { y, u, v, y_stride, uv_stride, step,
        width, height };
    const auto out = components::video::host_feed::yuv_to_rgba(planes, decimation);

    auto need = [](std::uint64_t rows, std::uint64_t stride, std::uint64_t samples,
                    std::uint64_t s) { return (rows - 1) * stride + (samples - 1) * s + 1; };
    const bool fits = y.size() >= need(height, y_stride, width, 1)
        && u.size() >= need(ch, uv_stride, cw, step) && v.size() >= need(ch, uv_stride, cw, step);
    if (out.has_value() != fits) return false;
    if (!out) return true;
    const std::uint32_t d = std::max(decimation, 1u);
    const std::uint32_t ow = (width + d - 1) / d, oh = (height + d - 1) / d;
    if (out->width != ow || out->height != oh || out->pixels.size() != std::size_t(ow) * oh * 4)
        return false;
    for (std::size_t i = 3; i < out->pixels.size(); i += 4)
        if (out->pixels[i] != 255) return false;
    return true;
}

} // namespace zrv::fuzz
