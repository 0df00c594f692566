#pragma once

#include "engine/gfx/geometry.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zrv {
class Path;
}

// The pieces of a 2D context's clip region: the box a clip path may cover, the tight box of a
// coverage mask and the per-pixel rule that puts back what a draw painted outside the clip.
// Pure functions; any thread.
namespace zrv::components::canvas::clipdash {

// The path's points (control points included) grown by 2 pixels on each side and one more on
// the right and bottom, within a w x h canvas; empty without points, the whole canvas when a
// bound is not finite.
[[nodiscard]] IRect path_box(const Path& path, uint32_t w, uint32_t h);
// The tight box of the mask's non-zero bytes inside `box`; none when there are none or the mask
// is not w x h.
[[nodiscard]] std::optional<IRect> coverage_box(
    std::span<const uint8_t> mask, uint32_t w, uint32_t h, const IRect& box);
// The pixel as it was before a draw where m = 0, as drawn where m = 255, else each channel
// (saved · (255 − m) + drawn · m + 127) / 255.
[[nodiscard]] uint32_t restore_pixel(uint32_t saved, uint32_t drawn, uint8_t m);

} // namespace zrv::components::canvas::clipdash
