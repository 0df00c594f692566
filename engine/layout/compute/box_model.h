#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/layout/tree/layout_io.h"
#include "engine/layout/tree/layout_types.h"

#include <utility>

namespace zrv::layout::detail {

// A style's box resolved against its containing block: edges in px, sizes as border-box
// sizes (box-sizing applied), auto margins absent.
struct ResolvedBox {
    Rect<float> padding;
    Rect<float> border;
    Rect<OptFloat> margin;
    OptSize size;
    OptSize min_size;
    OptSize max_size;

    [[nodiscard]] Rect<float> padding_border() const { return padding + border; }
    [[nodiscard]] Rect<float> margin_or_zero() const
    {
        return { margin.left.value_or(0), margin.right.value_or(0), margin.top.value_or(0),
            margin.bottom.value_or(0) };
    }
};

// Percentages of padding and margins refer to the containing block's width on every side;
// sizes refer to the matching axis.
ResolvedBox resolve_box(const LayoutStyle& style, const OptSize& containing);

// Fills the missing axis of `size` from the other through the aspect ratio, carrying the known
// side as its min and max sizes clamp it.
OptSize apply_aspect_ratio(const LayoutStyle& style, const ResolvedBox& box, OptSize size);

// The minimum width a box of unknown width and height takes over from its minimum height
// through its aspect ratio; absent without a ratio or a minimum height.
[[nodiscard]] OptFloat ratio_min_width(const LayoutStyle& style, const ResolvedBox& box);

// The min and max widths of a box: for one of unknown width and height, joined by the ones its
// min and max heights give through its aspect ratio (its own min and max widths win), as a
// ratio box capped by max-height narrows to keep its ratio.
[[nodiscard]] std::pair<OptFloat, OptFloat> ratio_width_limits(
    const LayoutStyle& style, const ResolvedBox& box);

// `fill` clamped by the limits above: the width such a box takes when it fills the room in
// block flow, or in a grid area by normal alignment, or shrinks to fit its content.
[[nodiscard]] float ratio_fill_width(const LayoutStyle& style, const ResolvedBox& box, float fill);

// How far a relatively positioned box is drawn from where its formatting context put it
// (zero for other boxes). Top wins over bottom, and the start side over the end side: left in
// a containing block of left-to-right `direction`, right in one of right-to-left; percentages
// refer to the containing block, and one of an indefinite size counts as 0.
[[nodiscard]] Point<float> relative_offset(
    const LayoutStyle& style, const OptSize& containing, Direction direction);

// Whether any of the style's lengths is a percentage or expression of the containing block.
[[nodiscard]] bool uses_parent_size(const LayoutStyle& style);

[[nodiscard]] inline OptSize clamp_size(const OptSize& s, const ResolvedBox& box)
{
    return { maybe_clamp(s.width, box.min_size.width, box.max_size.width),
        maybe_clamp(s.height, box.min_size.height, box.max_size.height) };
}

// A flex or grid container's own size before its items are placed: the known size (or the
// style's under inherent sizing) with the aspect ratio and min/max applied; a container with
// no width fills a definite available width as a block-level box does; never smaller than its
// padding and border.
struct ContainerSize {
    ResolvedBox box;
    Rect<float> padding_border;
    OptSize size;
    OptSize inner;
};
[[nodiscard]] ContainerSize resolve_container_size(const LayoutStyle& style, const LayoutInput& in);
// The same from the style's box already resolved against `in.parent_size`.
[[nodiscard]] ContainerSize resolve_container_size(
    const LayoutStyle& style, const LayoutInput& in, const ResolvedBox& box);

} // namespace zrv::layout::detail
