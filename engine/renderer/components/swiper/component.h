#pragma once

#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <utility>

namespace zrv {
class Canvas;
}

// The swiper tag: its configuration read from the attributes, the layout parameters of its
// track, the edge snap shift and the entry of its indicator dots. Pure functions of a node.
namespace zrv::components::swiper {

struct SwiperLayoutParams {
    std::uint64_t display_multiple_items = 1;
    float previous_margin = 0; // CSS px
    bool vertical = false;
    float next_margin = 0; // CSS px
};

// `rpx_base` is the CSS width that 750 rpx equal.
[[nodiscard]] SwiperLayoutParams swiper_layout_params(const AttrMap& attrs, float rpx_base);

namespace SwiperComponent {
[[nodiscard]] SwiperConfig config(const RenderNode& node);
[[nodiscard]] std::pair<float, float> margins(const RenderNode& node, float rpx_base);
[[nodiscard]] bool is_vertical(const RenderNode& node);
[[nodiscard]] bool clips(const RenderNode& node);
// The extra track shift that brings the first and last items to the edges with
// "snap-to-edge", in the unit of the margins passed.
[[nodiscard]] float edge_snap_shift(const RenderNode& node, const SwiperConfig& config,
    float offset, float previous_margin, float next_margin);
void draw_indicators(const RenderNode& node, Canvas& canvas, std::uint64_t current,
    std::uint64_t positions, float x, float y, float w, float h, float scale, float offset);
} // namespace SwiperComponent

} // namespace zrv::components::swiper
