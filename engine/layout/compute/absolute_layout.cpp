#include "engine/layout/compute/layout_pass.h"

#include <tuple>

namespace zrv::layout::detail {

void layout_absolute_child(
    LayoutPass& pass, std::uint32_t child, Rect<float> area, const StaticPosition& static_position)
{
    const LayoutStyle& cs = pass.style(child);
    if (cs.display == Display::None) {
        pass.hide_subtree(child);
        return;
    }
    const float area_w = std::max(0.0f, area.right - area.left);
    const float area_h = std::max(0.0f, area.bottom - area.top);
    const OptSize cb { area_w, area_h };
    const ResolvedBox box = resolve_box(cs, cb);
    const Rect<float> pb = box.padding_border();

    const auto left = cs.inset.left.resolve(area_w);
    const auto right = cs.inset.right.resolve(area_w);
    const auto top = cs.inset.top.resolve(area_h);
    const auto bottom = cs.inset.bottom.resolve(area_h);
    const Rect<float> m0 = box.margin_or_zero();

    // Sizes: from the style, else stretched between two insets.
    OptSize size = box.size;
    if (!size.width && left && right)
        size.width
            = ratio_fill_width(cs, box, std::max(0.0f, area_w - *left - *right - horizontal(m0)));
    const bool stretched_height = !size.height && top && bottom && !(cs.aspect_ratio && size.width);
    if (stretched_height) size.height = std::max(0.0f, area_h - *top - *bottom - vertical(m0));
    size = clamp_size(apply_aspect_ratio(cs, box, size), box);
    // A width the ratio gives from the stretched height, once held by min- or max-width, gives
    // the height back through the ratio.
    if (stretched_height && cs.aspect_ratio && !box.size.width && size.width)
        size = clamp_size(apply_aspect_ratio(cs, box, { size.width, std::nullopt }), box);

    // A block's width that only its aspect ratio gives is left to the block, which holds it at
    // least as wide as its content.
    const bool ratio_width = cs.display == Display::Block && cs.aspect_ratio
        && cs.size.width.is_auto() && !(left && right) && size.width && cs.min_size.width.is_auto()
        && !cs.is_scroll_container();
    // Width shrinks to fit the space left of the inset that is set.
    if (!size.width) {
        const float avail = area_w - left.value_or(0) - right.value_or(0) - horizontal(m0);
        const float measured = pass.fit_content_width(child, size.height, cb,
            AvailableSpace::definite(std::max(0.0f, avail)), AvailableSpace::definite(area_h));
        size.width = ratio_fill_width(cs, box, measured);
        size = clamp_size(apply_aspect_ratio(cs, box, size), box);
    }
    size.width = std::max(*size.width, horizontal(pb));
    // A block's height that only its aspect ratio gives is left to the block, which holds it
    // as a floor under taller content.
    const bool ratio_floor = cs.display == Display::Block && cs.aspect_ratio
        && cs.size.height.is_auto() && !(top && bottom) && cs.min_size.height.is_auto()
        && !cs.is_scroll_container();
    const LayoutOutput out = pass.perform(child,
        { ratio_width ? std::nullopt : size.width, ratio_floor ? std::nullopt : size.height }, cb,
        { AvailableSpace::definite(area_w), AvailableSpace::definite(area_h) });
    const Size<float> s = out.size;

    // Auto margins centre a box whose insets and size are all fixed; otherwise they are 0. A box
    // wider than its room keeps its start margin at 0 and overflows at the end; a taller one
    // stays centred and overflows both edges.
    auto resolve_margins = [](OptFloat a, OptFloat b, OptFloat start, OptFloat end, float extent,
                               float area_extent, bool inline_axis) -> std::pair<float, float> {
        float ma = a.value_or(0);
        float mb = b.value_or(0);
        if (start && end && (!a || !b)) {
            const float free = area_extent - *start - *end - extent - ma - mb;
            if (!a && !b) {
                ma = free / 2;
                mb = free / 2;
                if (ma < 0 && inline_axis) {
                    ma = 0;
                    mb = free;
                }
            } else if (!a) {
                ma = free;
            } else {
                mb = free;
            }
        }
        return { ma, mb };
    };
    // Right-to-left, the right inset and margin are the start ones: they hold when the box is
    // over-constrained.
    const NodeId parent = pass.parent(child);
    const bool rtl = !parent.is_null() && pass.style(parent.index).direction == Direction::Rtl;
    float ml, mr;
    if (rtl)
        std::tie(mr, ml) = resolve_margins(
            box.margin.right, box.margin.left, right, left, s.width, area_w, true);
    else
        std::tie(ml, mr) = resolve_margins(
            box.margin.left, box.margin.right, left, right, s.width, area_w, true);
    const auto [mt, mb]
        = resolve_margins(box.margin.top, box.margin.bottom, top, bottom, s.height, area_h, false);

    float x;
    if (left && !(rtl && right))
        x = area.left + *left + ml;
    else if (right)
        x = area.right - *right - mr - s.width;
    else
        x = static_position.origin.x
            + static_position.align.x * (static_position.room.width - s.width - ml - mr) + ml;
    float y;
    if (top)
        y = area.top + *top + mt;
    else if (bottom)
        y = area.bottom - *bottom - mb - s.height;
    else
        y = static_position.origin.y
            + static_position.align.y * (static_position.room.height - s.height - mt - mb) + mt;

    ResolvedBox placed = box;
    placed.margin = { ml, mr, mt, mb };
    pass.place(child, { x, y }, s, out.content_size, placed);
}

} // namespace zrv::layout::detail
