#pragma once

#include "engine/compositor/frame/footprint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zrv::compositor {
struct PageShot;
}

// The pixel work of page transitions and the edge swipe back: the moving page slides right,
// the page beneath shows from its shot, moved a third of the way left and darkened, with a
// soft shadow along the moving edge. Output words are 0x00RRGGBB.
namespace zrv::compositor::edge_back {

constexpr size_t kMaxShadow = 14;

// v * f cut toward zero, for f clamped to 0..1.
[[nodiscard]] DimTable dim_lut(float f);
[[nodiscard]] float shadow_factor(size_t k, size_t n);
[[nodiscard]] std::vector<DimTable> shadow_luts(size_t n);
// Brightness of the uncovered page: 0.78 at progress 0, 1 at 1.
[[nodiscard]] float dim_for(float progress);
// Parallax of the uncovered page in pixels: a third of the width at progress 0.
[[nodiscard]] uint32_t shift_for(float progress, uint32_t width);

// The frame holds the moving page; it slides right by `offset` and the shot shows beneath.
void compose(std::span<uint32_t> frame, uint32_t width, uint32_t height, uint32_t offset,
    const PageShot* shot, uint32_t first_row, uint32_t end_row, float progress);
// The frame holds the uncovered page; the shot is the moving page and slides over it.
void compose_shot_over(std::span<uint32_t> frame, uint32_t width, uint32_t height, uint32_t offset,
    const PageShot* shot, uint32_t first_row, uint32_t end_row, float progress);

struct GpuParams {
    uint32_t edge_x { 0 };
    uint32_t parallax { 0 };
    float dim { 1 };
    uint32_t shadow_width { 0 };
    std::array<float, 16> shadow_factors {};
};
[[nodiscard]] GpuParams gpu_params(uint32_t width, uint32_t offset, float progress);

} // namespace zrv::compositor::edge_back
