#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::layout {
class LayoutTree;
}

// The track geometry of swipers: which slots show for a fractional position and where each
// item lands, pixel-snapped; and the layout rewrite that makes a swiper a one-line track.
namespace zrv::wxml_renderer::swiper_draw {

struct VisibleItem {
    std::uint64_t index = 0;
    std::int64_t slot = 0;
    bool operator==(const VisibleItem&) const = default;
};

// The items whose slots overlap the span by more than half a pixel, in slot order. `lead`
// is where position 0's first item starts in the span, `extent` one item's length.
[[nodiscard]] std::vector<VisibleItem> visible_items(
    std::uint64_t count, bool circular, float position, float lead, float extent, float span);

// What to add to item `index`'s layout place, along the axis, when it shows in `slot` at
// `position`: whole items exactly, the fraction rounded to a pixel, then the edge shift.
[[nodiscard]] float item_offset(
    const VisibleItem& item, float position, float extent, float edge_shift);

// Before layout: margins as padding along the axis, a one-line flex track, 100% / 150 px
// defaults and items of 1/n of the box that never shrink. `viewport_width` converts rpx.
void apply_swiper_container_layout(const components::AttrMap& attrs, layout::LayoutStyle& style,
    std::span<const components::RenderNode> items, layout::LayoutTree& tree, float viewport_width,
    float scale);

// What names a swiper's item in the slide cache: the swiper's key and the item's index, which
// stay as they were when a relayout builds the item's nodes anew.
[[nodiscard]] std::uint64_t slide_identity(std::string_view swiper, std::uint64_t index);
// The swiper painted under a page point (logical px) in the flow or the fixed layer: the
// smallest region holding it, the first painted on a tie, so nested swipers give the inner one.
[[nodiscard]] std::optional<Registration> swiper_at(
    const PaintState& paint, bool fixed, float x, float y);

} // namespace zrv::wxml_renderer::swiper_draw
