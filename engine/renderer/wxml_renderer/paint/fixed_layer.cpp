#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"

#include "engine/base/log.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <limits>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace fixed_layer {

bool resolves(const layout::LayoutTree& tree, const RenderNode& node)
{
    if (tree.contains(node.layout)) return true;
    log::write_once("page", "unresolved-layout-node",
        fmt::format("<{}> 的布局节点不在布局树里，绘制时跳过它", node.tag));
    return false;
}

const RenderNode* find_node(std::span<const RenderNode> nodes, layout::NodeId id)
{
    for (const RenderNode& n : nodes) {
        if (n.layout == id) return &n;
        if (const RenderNode* found = find_node(n.children, id)) return found;
    }
    return nullptr;
}

bool is_display_none(const layout::LayoutTree& tree, const RenderNode& node)
{
    return tree.contains(node.layout) && tree.style(node.layout).display == layout::Display::None;
}

namespace {

bool skipped(const layout::LayoutTree* tree, const RenderNode& n)
{
    return tree && (!resolves(*tree, n) || is_display_none(*tree, n));
}

} // namespace

std::pair<bool, std::int32_t> max_flow_z(
    const layout::LayoutTree* tree, std::span<const RenderNode> siblings)
{
    bool found = false;
    std::int32_t ceiling = std::numeric_limits<std::int32_t>::min();
    for (const RenderNode& s : siblings) {
        if (s.style.fixed || skipped(tree, s)) continue;
        found = true;
        ceiling = std::max(ceiling, s.style.z_index);
    }
    return { found, ceiling };
}

void collect_fixed_nodes(const layout::LayoutTree& tree, const RenderNode& node, bool below,
    bool inside_fixed, std::vector<std::pair<const RenderNode*, bool>>& out)
{
    const auto [has_flow, ceiling]
        = inside_fixed ? std::pair { false, 0 } : max_flow_z(&tree, node.children);
    for (const RenderNode& child : node.children) {
        if (skipped(&tree, child)) continue;
        const std::int32_t z = child.style.z_index;
        if (below) {
            if (child.style.fixed)
                out.emplace_back(&child, true);
            else
                collect_fixed_nodes(tree, child, true, inside_fixed, out);
        } else if (has_flow) {
            if (child.style.fixed)
                out.emplace_back(&child, z < ceiling || z < 0);
            else
                collect_fixed_nodes(tree, child, z < ceiling, false, out);
        } else if (inside_fixed) {
            if (child.style.fixed)
                out.emplace_back(&child, false);
            else
                collect_fixed_nodes(tree, child, false, true, out);
        } else {
            if (child.style.fixed)
                out.emplace_back(&child, z < 0);
            else
                collect_fixed_nodes(tree, child, false, false, out);
        }
    }
}

std::vector<FixedRoot> classified_fixed_roots(
    const layout::LayoutTree& tree, std::span<const RenderNode> roots, Layer layer)
{
    const auto [has_flow, ceiling] = max_flow_z(&tree, roots);
    struct Found {
        const RenderNode* node;
        std::optional<layout::NodeId> container;
        bool below;
    };
    std::vector<Found> found;
    std::vector<std::pair<const RenderNode*, bool>> inner;
    for (const RenderNode& node : roots) {
        if (skipped(&tree, node)) continue;
        bool below = has_flow && node.style.z_index < ceiling;
        std::optional<layout::NodeId> container;
        if (node.style.fixed) {
            below = below || node.style.z_index < 0;
            found.push_back({ &node, std::nullopt, below });
            container = node.layout;
        }
        inner.clear();
        collect_fixed_nodes(tree, node, below, node.style.fixed, inner);
        for (const auto& [n, b] : inner)
            found.push_back({ n, container, b });
    }
    std::vector<FixedRoot> out;
    for (const Found& f : found)
        if (f.below == (layer == Layer::Below))
            out.push_back({ f.node, f.node->style, f.node->layout, f.container });
    std::stable_sort(out.begin(), out.end(), [](const FixedRoot& a, const FixedRoot& b) {
        return a.style.z_index < b.style.z_index;
    });
    return out;
}

bool any_underlay(const layout::LayoutTree* tree, std::span<const RenderNode> nodes, bool below)
{
    const auto [has_flow, ceiling] = max_flow_z(tree, nodes);
    for (const RenderNode& n : nodes) {
        if (skipped(tree, n)) continue;
        const std::int32_t z = n.style.z_index;
        if (n.style.fixed) {
            if (below || (has_flow && (z < ceiling || z < 0)) || (!has_flow && z < 0))
                return true;
            continue;
        }
        if (any_underlay(tree, n.children, below || (has_flow && z < ceiling))) return true;
    }
    return false;
}

std::pair<float, float> page_position(const layout::LayoutTree& tree, layout::NodeId node)
{
    float x = 0, y = 0;
    std::optional<layout::NodeId> at = node;
    while (at && tree.contains(*at)) {
        const layout::Layout& l = tree.layout(*at);
        x += l.location.x;
        y += l.location.y;
        at = tree.parent(*at);
    }
    return { x, y };
}

} // namespace fixed_layer

std::optional<fixed_layer::FixedPlace> WxmlRenderer::place_fixed_root(
    layout::LayoutTree& tree, layout::NodeId node, const components::NodeStyle& paint, float vh)
{
    if (!tree.contains(node)) {
        log::write_once("page", "unresolved-layout-node", "固定定位的根节点不在布局树里，跳过它");
        return std::nullopt;
    }
    const float vw = m_viewport_width * m_scale;
    const layout::Layout before = tree.layout(node);
    // Where the root lies on the page without insets; a parent-relative location would put
    // a root nested in in-flow content at the wrong place.
    const auto [page_x, page_y] = fixed_layer::page_position(tree, node);

    fixed_layer::FixedPlace place;
    place.target_width = paint.inset_left && paint.inset_right
        ? std::max(vw - *paint.inset_left - *paint.inset_right, 0.0f)
        : before.size.width;
    place.target_height = paint.inset_top && paint.inset_bottom
        ? std::max(vh - *paint.inset_top - *paint.inset_bottom, 0.0f)
        : before.size.height;

    layout::LayoutStyle style = tree.style(node);
    style.position = layout::Position::Relative;
    style.inset = {};
    style.size = { layout::Dimension::length(place.target_width),
        layout::Dimension::length(place.target_height) };
    style.box_sizing = layout::BoxSizing::BorderBox;
    if (!(style == tree.style(node))) {
        set_style_tracked(tree, node, std::move(style), 0, 0);
        tree.compute_layout(node,
            { layout::AvailableSpace::definite(place.target_width),
                layout::AvailableSpace::definite(place.target_height) },
            measure_fn());
        if (tree.rounding()) tree.snap_layout(node);
    }

    const layout::Layout& after = tree.layout(node);
    place.width = after.size.width;
    place.height = after.size.height;
    const float qx = after.location.x, qy = after.location.y;
    if (paint.inset_left)
        place.x = *paint.inset_left;
    else if (paint.inset_right)
        place.x = vw - *paint.inset_right - place.width;
    else
        place.x = page_x;
    if (paint.inset_bottom)
        place.y = vh - *paint.inset_bottom - place.height;
    else if (paint.inset_top)
        place.y = *paint.inset_top;
    else
        place.y = page_y;
    place.dx = place.x - qx;
    place.dy = place.y - qy;
    return place;
}

} // namespace zrv::wxml_renderer
