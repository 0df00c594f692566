#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wxfs/resolve.h"

// The image services behind wx.getImageInfo and wx.compressImage. Sources resolve like any
// file path (package or "wxfile://"), never against the working folder. Each answers a
// compact JSON text: a result object or {"err": text}. Any thread.
namespace zrv::wxfs::image {

// The most pixels per side and bytes (RGBA) a compression decodes or produces.
inline constexpr uint32_t kMaxSide = 16384;
inline constexpr uint64_t kMaxBytes = 536'870'912;

// {"height", "type", "width"}, read from the header only.
[[nodiscard]] std::string info(std::string_view source, const Roots& roots);

// Decodes, scales to the asked size (0 = not given; one side given keeps the aspect ratio)
// with a triangle filter and writes a JPEG in the temporary area: {"tempFilePath"}.
[[nodiscard]] std::string compress(
    std::string_view source, uint8_t quality, uint32_t width, uint32_t height, const Roots& roots);

struct Rgba {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> pixels;
};
// Resamples straight RGBA to exactly width x height with a triangle (bilinear) filter that
// widens its support when shrinking.
[[nodiscard]] Rgba resize(const Rgba& source, uint32_t width, uint32_t height);

} // namespace zrv::wxfs::image
