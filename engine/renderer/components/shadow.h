#pragma once

#include "engine/gfx/color.h"
#include "engine/renderer/components/gradient.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrv {
class Canvas;
}

// Outer CSS box shadows: the box grown by the spread, moved by the offset and blurred by three
// box blurs (close to a Gaussian of deviation blur / 2), in one colour. The blurred alpha mask
// depends only on the whole-pixel size, the four corner radii and the blur, so masks are shared
// process-wide in a cache bounded by bytes. A mask is kept as a nine-slice (its corners and
// edges, with one column and one row standing for the uniform middle), so its size follows the
// radii and the blur, not the box. Any thread; the cache has its own lock.
namespace zrv::components::shadow {

// Bytes the mask cache may hold.
inline constexpr size_t kCacheBytes = 8u << 20;
// Masks up to this many bytes are cached whole rather than as nine-slices.
inline constexpr size_t kWholeMaskBytes = 1u << 20;
// Blurs beyond this look alike on screen; larger ones are painted as this one.
inline constexpr float kMaxBlur = 1064.0f;
// A mask that would take more bytes even when cut to the drawing clip is not painted.
inline constexpr size_t kMaxBuildBytes = 64u << 20;

// Paints the shadow of the box (x, y, w, h) with corner radii `radii` (top-left, top-right,
// bottom-right, bottom-left, canvas pixels). The canvas translation moves it like every fill.
void draw_outer_shadow(Canvas& canvas, float offset_x, float offset_y, float blur, float spread,
    Color color, float x, float y, float w, float h, const gradient::Radii& radii);

// The whole-pixel geometry a mask is built from.
struct MaskShape {
    int32_t width = 1, height = 1;
    std::array<int32_t, 4> radii {}; // top-left, top-right, bottom-right, bottom-left
    int32_t blur = 0;

    // "WxHr{tl},{tr},{br},{bl}b{B}", the cache key.
    [[nodiscard]] std::string key() const;
};

// Box-blur radius and the transparent margin around the shape for a whole-pixel blur.
struct BlurSpan {
    int32_t radius = 0;
    int32_t margin = 2;
};
[[nodiscard]] BlurSpan blur_span(int32_t blur);

// Tests: the whole mask, (width + 2 margin) x (height + 2 margin), built either directly or
// from its nine-slice and expanded.
[[nodiscard]] std::vector<uint8_t> full_mask(const MaskShape& shape, bool nine_slice);

// Tests: entries and bytes held by the mask cache, and emptying it.
[[nodiscard]] size_t cache_entries();
[[nodiscard]] size_t cache_bytes();
void clear_cache();

} // namespace zrv::components::shadow
