#include "engine/layout/compute/layout_pass.h"

#include "engine/layout/compute/scratch_set.h"

#include <vector>

namespace zrv::layout::detail {

namespace {

bool cache_matches(const LayoutInput& key, const LayoutInput& in)
{
    if (key.sizing != in.sizing || key.collapse_top != in.collapse_top || key.collapse_bottom != in.collapse_bottom
        || !(key.known == in.known) || !(key.parent_size == in.parent_size))
        return false;
    if (in.want_baseline && !key.want_baseline && key.mode != RunMode::PerformLayout)
        return false;
    // Once a size is known the space offered on that axis no longer matters.
    if (!in.known.width && !(key.available.width == in.available.width))
        return false;
    if (!in.known.height && !(key.available.height == in.available.height))
        return false;
    return true;
}

} // namespace

LayoutPass::LayoutPass(LayoutTree& tree, const MeasureFn& measure) : m_tree(tree), m_measure(measure) { }

LayoutOutput LayoutPass::compute(std::uint32_t node, const LayoutInput& in)
{
    auto& cache = m_tree.m_nodes[node].cache;
    if (cache.final_layout.valid && cache_matches(cache.final_layout.input, in))
        return cache.final_layout.output;
    if (in.mode == RunMode::ComputeSize) {
        for (const auto& e : cache.measure) {
            if (e.valid && cache_matches(e.input, in))
                return e.output;
        }
    }

    if (m_depth >= kMaxDepth) {
        hide_subtree(node);
        return {};
    }
    ++m_depth;
    ++m_tree.m_work;
    m_tree.m_nodes[node].needs_snap = true;
    const LayoutOutput out = dispatch(node, in);
    --m_depth;

    auto& c = m_tree.m_nodes[node].cache;
    if (in.mode == RunMode::PerformLayout) {
        c.final_layout = { in, out, true };
    } else {
        c.measure[c.next_slot] = { in, out, true };
        c.next_slot = static_cast<std::uint8_t>((c.next_slot + 1) % LayoutTree::kMeasureSlots);
    }
    return out;
}

LayoutOutput LayoutPass::dispatch(std::uint32_t node, const LayoutInput& in)
{
    const auto& n = m_tree.m_nodes[node];
    switch (n.style.display) {
    case Display::None:
        return {};
    case Display::Block:
        if (n.children.empty())
            return compute_leaf(node, in);
        return compute_block(*this, node, in);
    case Display::Flex:
        if (n.children.empty())
            return compute_leaf(node, in);
        return compute_flex(*this, node, in);
    case Display::Grid:
        if (n.children.empty() && n.style.grid_template_columns.empty() && n.style.grid_template_rows.empty())
            return compute_leaf(node, in);
        return compute_grid(*this, node, in);
    }
    return {};
}

LayoutOutput LayoutPass::compute_leaf(std::uint32_t node, const LayoutInput& in)
{
    auto& n = m_tree.m_nodes[node];
    const LayoutStyle& style = n.style;
    const ResolvedBox box = resolve_box(style, in.parent_size);
    const Rect<float> pb = box.padding_border();
    const float pbw = horizontal(pb);
    const float pbh = vertical(pb);

    OptSize size = in.sizing == SizingMode::Inherent ? or_size(in.known, box.size) : in.known;
    size = apply_aspect_ratio(style, box, size);
    size = clamp_size(size, box);

    LayoutOutput out;
    Size<float> content {};
    if ((!size.width || !size.height) && n.context && m_measure) {
        const Rect<float> m = box.margin_or_zero();
        auto avail_axis = [&](AvailableSpace a, std::optional<float> known, float margins, std::optional<float> min,
                              std::optional<float> max, float inset) {
            if (known)
                return AvailableSpace::definite(*known - inset);
            if (!a.is_definite())
                return a;
            return AvailableSpace::definite(clamp_opt(a.value - margins, min, max) - inset);
        };
        const Size<AvailableSpace> avail { avail_axis(in.available.width, size.width, horizontal(m), box.min_size.width,
                                               box.max_size.width, pbw),
            avail_axis(in.available.height, size.height, vertical(m), box.min_size.height, box.max_size.height, pbh) };
        const OptSize known { maybe_sub(size.width, pbw), maybe_sub(size.height, pbh) };
        content = m_measure(known, avail, NodeId { node, n.generation }, n.context.get(), style);
        if (!size.width)
            size.width = clamp_opt(content.width + pbw, box.min_size.width, box.max_size.width);
        if (!size.height) {
            size.height = clamp_opt(content.height + pbh, box.min_size.height, box.max_size.height);
        }
    }
    out.size = { std::max(size.width.value_or(clamp_opt(pbw, box.min_size.width, box.max_size.width)), pbw),
        std::max(size.height.value_or(clamp_opt(pbh, box.min_size.height, box.max_size.height)), pbh) };
    out.content_size = { content.width + pbw, content.height + pbh };
    // A box with no inner content may let its margins collapse through it in block flow.
    // Only a block box does; flex and grid containers keep their margins apart.
    out.collapses_through = style.display == Display::Block && out.size.height == 0 && pbh == 0;
    return out;
}

void LayoutPass::place(std::uint32_t node, Point<float> location, Size<float> size, Size<float> content_size,
    const ResolvedBox& box)
{
    auto& n = m_tree.m_nodes[node];
    Layout l;
    l.location = location;
    l.size = size;
    l.content_size = content_size;
    l.border = box.border;
    l.padding = box.padding;
    l.margin = box.margin_or_zero();
    if (l == n.unrounded)
        return;
    n.needs_snap = true;
    n.unrounded = l;
}

void LayoutPass::hide_subtree(std::uint32_t node)
{
    // Iterative: a hidden subtree may be the part of the tree that is too deep to recurse.
    auto& nodes = m_tree.m_nodes;
    std::vector<std::uint32_t> stack { node };
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        nodes[i].unrounded = {};
        nodes[i].rounded = {};
        nodes[i].cache.clear();
        nodes[i].needs_snap = true;
        for (NodeId c : nodes[i].children)
            stack.push_back(c.index);
    }
}

} // namespace zrv::layout::detail
