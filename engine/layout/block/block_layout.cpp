#include "engine/layout/compute/layout_pass.h"

#include "engine/layout/compute/scratch_set.h"

namespace zrv::layout::detail {

namespace {

bool establishes_independent_flow(const LayoutStyle& s)
{
    return s.is_scroll_container() || s.overflow_x == Overflow::Clip
        || s.overflow_y == Overflow::Clip || s.position == Position::Absolute;
}

// The widest margin-box contribution of the in-flow children under min- or max-content.
float intrinsic_content_width(LayoutPass& pass, std::uint32_t node, AvailableSpace mode)
{
    float widest = 0;
    for (NodeId c : pass.children(node)) {
        const LayoutStyle& cs = pass.style(c.index);
        if (cs.display == Display::None || cs.position == Position::Absolute) continue;
        const ResolvedBox cbox = pass.resolved_box(c.index, {});
        float w;
        if (cbox.size.width) {
            w = clamp_opt(*cbox.size.width, cbox.min_size.width, cbox.max_size.width);
        } else {
            w = pass.measure(c.index, {}, {}, { mode, AvailableSpace::max_content() }).width;
            // In flow, a ratio box keeps within the widths its min- and max-height give.
            if (cs.aspect_ratio) w = ratio_fill_width(cs, cbox, w);
        }
        const Rect<float> m = cbox.margin_or_zero();
        widest = std::max(widest, w + horizontal(m));
    }
    return widest;
}

} // namespace

LayoutOutput compute_block(LayoutPass& pass, std::uint32_t node, const LayoutInput& in)
{
    const LayoutStyle& style = pass.style(node);
    const ResolvedBox box = pass.resolved_box(node, in.parent_size);
    const Rect<float> pb = box.padding_border();
    const float pbw = horizontal(pb);
    const float pbh = vertical(pb);

    OptSize size = in.sizing == SizingMode::Inherent ? or_size(in.known, box.size) : in.known;
    const bool height_given = in.known.height
        || (in.sizing == SizingMode::Inherent && style.size.height.resolve(in.parent_size.height));
    size = clamp_size(apply_aspect_ratio(style, box, size), box);
    // A width that only the aspect ratio gives is at least the content's min-content width
    // while min-width is auto and the box does not scroll.
    if (style.aspect_ratio && size.width && size.height && !in.known.width
        && !style.size.width.resolve(in.parent_size.width) && style.min_size.width.is_auto()
        && !style.is_scroll_container()) {
        const float floor
            = intrinsic_content_width(pass, node, AvailableSpace::min_content()) + pbw;
        size.width = std::max(*size.width, clamp_opt(floor, std::nullopt, box.max_size.width));
    }
    // A height that only the aspect ratio gives is a floor, not a limit, while min-height is
    // auto and the box does not scroll: taller content makes the box taller, as a cover box
    // holding more text than its ratio leaves room for grows to fit it.
    const bool ratio_grows = !height_given && size.height && style.min_size.height.is_auto()
        && !style.is_scroll_container();

    const bool independent = establishes_independent_flow(style);
    const bool collapse_start = in.collapse_top && !independent && pb.top == 0;

    if (in.mode == RunMode::ComputeSize && size.width && size.height && !collapse_start
        && !in.want_baseline && !ratio_grows) {
        LayoutOutput out;
        out.size = { std::max(*size.width, pbw), std::max(*size.height, pbh) };
        return out;
    }

    // Width: known, or filling the available width, or shrink-wrapped to the content when
    // sized under min- or max-content.
    float width;
    if (size.width) {
        width = *size.width;
    } else if (in.available.width.is_definite()) {
        width = clamp_opt(in.available.width.value - horizontal(box.margin_or_zero()),
            box.min_size.width, box.max_size.width);
    } else {
        width = clamp_opt(intrinsic_content_width(pass, node, in.available.width) + pbw,
            box.min_size.width, box.max_size.width);
    }
    width = std::max(width, pbw);
    const float content_w = std::max(0.0f, width - pbw);
    const OptFloat content_h = maybe_sub(size.height, pbh);
    const bool collapse_end = in.collapse_bottom && !independent && pb.bottom == 0 && !size.height;
    // A height the parent worked out from flexing in an indefinite column is this box's height
    // but no basis for its children's percentages, which then act as auto.
    const OptFloat basis_h = in.indefinite_height && !box.size.height ? std::nullopt : content_h;

    const RunMode child_mode = in.mode;
    const OptSize child_parent { content_w, basis_h };
    const AvailableSpace child_avail_h
        = content_h ? AvailableSpace::definite(*content_h) : in.available.height.minus(pbh);

    float y = pb.top;
    MarginSet pending;
    MarginSet first_top;
    bool seen_flow = false;
    LayoutOutput out;
    float content_right = 0;
    float content_bottom = 0;

    auto abs_lease = pass.scratch().indices.acquire();
    auto static_lease = pass.scratch().points.acquire();
    auto& abs_static = *static_lease;

    const std::span<const NodeId> children = pass.children(node);
    for (size_t k = 0; k < children.size(); ++k) {
        // The node two children on, and the children of the next one, asked for ahead.
        if (k + 2 < children.size()) pass.prefetch(children[k + 2].index);
        if (k + 1 < children.size()) pass.prefetch_children(children[k + 1].index);
        const NodeId c = children[k];
        const LayoutStyle& cs = pass.style(c.index);
        if (cs.display == Display::None) {
            pass.hide_subtree(c.index);
            continue;
        }
        if (cs.position == Position::Absolute) {
            abs_lease->push_back(c.index);
            abs_static.push_back({ pb.left, seen_flow ? y + pending.resolve() : y });
            continue;
        }
        const ResolvedBox cbox = pass.resolved_box(c.index, child_parent);
        OptFloat child_w = cbox.size.width;
        if (!child_w) {
            const Rect<float> m = cbox.margin_or_zero();
            child_w = std::max(0.0f, content_w - horizontal(m));
        }
        child_w = cbox.size.width ? clamp_opt(*child_w, cbox.min_size.width, cbox.max_size.width)
                                  : ratio_fill_width(cs, cbox, *child_w);
        child_w = std::max(*child_w, horizontal(cbox.padding_border()));

        LayoutInput ci;
        ci.mode = child_mode;
        ci.known = { child_w, std::nullopt };
        // A width that only the aspect ratio gives is left to the child, which holds it at least
        // as wide as its content.
        if (cs.aspect_ratio && cs.size.width.is_auto() && cbox.size.width
            && cs.min_size.width.is_auto() && !cs.is_scroll_container())
            ci.known.width = std::nullopt;
        ci.parent_size = child_parent;
        ci.available = { AvailableSpace::definite(content_w), child_avail_h };
        ci.collapse_top = true;
        ci.collapse_bottom = true;
        ci.want_baseline = in.want_baseline && !out.baseline;
        const LayoutOutput co = pass.compute(c.index, ci);

        const MarginSet child_top
            = MarginSet::of(cbox.margin.top.value_or(0)).collapse(co.top_margin);
        const MarginSet child_bottom
            = MarginSet::of(cbox.margin.bottom.value_or(0)).collapse(co.bottom_margin);

        // Horizontal auto margins share the free space; an over-constrained box keeps its
        // start margin, the right one in right-to-left writing.
        const float free = content_w - co.size.width - cbox.margin.left.value_or(0)
            - cbox.margin.right.value_or(0);
        float x = cbox.margin.left.value_or(0);
        if (!cbox.margin.left && !cbox.margin.right)
            x = std::max(0.0f, free) / 2;
        else if (!cbox.margin.left)
            x = std::max(0.0f, free);
        else if (cbox.margin.right && style.direction == Direction::Rtl)
            x = content_w - co.size.width - *cbox.margin.right;

        float child_y;
        if (co.collapses_through) {
            // Its margins join the ones around it; it sits where its top border edge would.
            child_y
                = (seen_flow || !collapse_start) ? y + pending.collapse(child_top).resolve() : y;
            pending = pending.collapse(child_top).collapse(child_bottom);
        } else {
            if (!seen_flow && collapse_start) {
                first_top = pending.collapse(child_top);
            } else {
                y += pending.collapse(child_top).resolve();
            }
            seen_flow = true;
            child_y = y;
            if (!out.baseline && co.baseline) out.baseline = child_y + *co.baseline;
            y += co.size.height;
            pending = child_bottom;
        }
        if (in.mode == RunMode::PerformLayout) {
            const Point<float> shift = relative_offset(cs, child_parent, style.direction);
            pass.place(c.index, { pb.left + x + shift.x, child_y + shift.y }, co.size,
                co.content_size, cbox);
        }
        content_right
            = std::max(content_right, pb.left + x + std::max(co.size.width, co.content_size.width));
        content_bottom
            = std::max(content_bottom, child_y + std::max(co.size.height, co.content_size.height));
    }

    if (!seen_flow && collapse_start) {
        first_top = pending;
        pending = {};
    }
    float inner_end = y;
    if (collapse_end && seen_flow)
        out.bottom_margin = pending;
    else if (seen_flow || !collapse_start)
        inner_end += pending.resolve();
    out.top_margin = first_top;

    float height;
    if (ratio_grows) {
        // The content's height, held under max-height, can only add to the ratio's; the last
        // child's bottom margin counts only inside a bottom padding or border.
        const float content_end = (pb.bottom == 0 && !independent ? y : inner_end) + pb.bottom;
        height = std::max(*size.height, clamp_opt(content_end, std::nullopt, box.max_size.height));
    } else if (size.height) {
        height = *size.height;
    } else {
        const float natural = inner_end + pb.bottom;
        height = clamp_opt(natural, box.min_size.height, box.max_size.height);
        // A height that min- or max-height changed separates the last child's bottom margin
        // from this box's own: it stays inside and adds nothing to the height.
        if (height != natural) out.bottom_margin = {};
    }
    height = std::max(height, pbh);
    out.size = { width, height };
    out.content_size = { std::max(width, content_right + pb.right),
        std::max(height, content_bottom + pb.bottom) };
    out.collapses_through = !seen_flow && !independent && pbh == 0 && height == 0;
    if (out.collapses_through) {
        out.top_margin = first_top.collapse(pending);
        out.bottom_margin = {};
    }

    if (in.mode == RunMode::PerformLayout) {
        const Rect<float> area { box.border.left, width - box.border.right, box.border.top,
            height - box.border.bottom };
        for (size_t i = 0; i < abs_lease->size(); ++i)
            // Right-to-left, a box without insets starts at the right of the content box.
            layout_absolute_child(pass, (*abs_lease)[i], area,
                { abs_static[i], { content_w, 0 },
                    { style.direction == Direction::Rtl ? 1.0f : 0.0f, 0 } });
    }
    return out;
}

} // namespace zrv::layout::detail
