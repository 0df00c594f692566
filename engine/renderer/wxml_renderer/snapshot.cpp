/*
 * Renders one node's subtree, found by component id, into a canvas of its own and returns the RGBA
 * pixels. The cached layout is taken from the renderer for the search and the drawing, then handed
 * back. Drawing goes through the normal paint path, so painter state changed for it is restored
 * afterwards.
 */
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <cmath>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace {

// Bounds memory too: a full 8192 by 8192 picture at four bytes a pixel takes 256 MiB.
constexpr std::uint32_t kMaxSnapshotSide = 8192;

} // namespace

const RenderNode* WxmlPainter::find_snapshot(const RenderNode& node, const layout::LayoutTree& tree,
    std::string_view id, float origin_x, float origin_y) const
{
    // The floor keeps the divisions by s below finite when the scale is zero.
    const float s = std::max(m_renderer.scale(), 0.001f);
    struct Frame {
        const RenderNode* node;
        float x, y;
    };
    std::vector<Frame> stack { { &node, origin_x, origin_y } };
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        // A node that does not resolve is skipped with its whole subtree, before its layout is
        // read.
        if (!fixed_layer::resolves(tree, *f.node)) continue;
        const layout::Layout& l = tree.layout(f.node->layout);
        // Layout positions are relative to the parent, so they are summed on the way down.
        const float x = f.x + l.location.x, y = f.y + l.location.y;
        if (lookup().component_id(*f.node, x / s, y / s) == id) return f.node;
        // Pushed last to first, so nodes are tested in document order and the first match wins.
        for (size_t i = f.node->children.size(); i-- > 0;)
            stack.push_back({ &f.node->children[i], x, y });
    }
    return nullptr;
}

Result<WxmlPainter::Snapshot> WxmlPainter::draw_snapshot(
    const layout::LayoutTree& tree, const RenderNode& node)
{
    if (!tree.contains(node.layout)) return Error::make(ErrorKind::InvalidArgument, "节点没有尺寸");
    const layout::Layout& l = tree.layout(node.layout);
    // Sizes from layout may be huge or not finite; they saturate (NaN to 0).
    const auto width = saturate_ceil<std::uint32_t>(l.size.width);
    const auto height = saturate_ceil<std::uint32_t>(l.size.height);
    if (width == 0 || height == 0) return Error::make(ErrorKind::InvalidArgument, "节点没有尺寸");
    if (width > kMaxSnapshotSide || height > kMaxSnapshotSide)
        return Error::make(
            ErrorKind::InvalidArgument, fmt::format("截图太大（{}×{}）", width, height));
    auto canvas = Canvas::create(width, height);
    if (!canvas) return canvas.error();

    PaintState& state = m_renderer.paint_state();
    const size_t bindings = state.reg.event_bindings.size();
    const bool was_no_cull = std::exchange(m_no_cull, true);
    const auto was_bound = std::exchange(m_paint_bound, std::nullopt);
    // Starting at minus the node's own location cancels it, so a node at (30, 40) lands at the
    // canvas origin.
    draw_with_color(*canvas, tree, node, kDefaultTextColor, -l.location.x, -l.location.y);
    m_no_cull = was_no_cull;
    m_paint_bound = was_bound;
    // Drops bindings the snapshot draw appended. The min keeps resize from growing the list if it
    // became shorter.
    state.reg.event_bindings.resize(std::min(bindings, state.reg.event_bindings.size()));
    return Snapshot { width, height, canvas->to_rgba() };
}

Result<WxmlPainter::Snapshot> WxmlPainter::snapshot_subtree(std::string_view id)
{
    std::optional<CachedLayout> layout = m_renderer.take_cached_layout();
    if (!layout) return Error::make(ErrorKind::NotFound, "页面还没布局");
    Result<Snapshot> out = Error::make(ErrorKind::NotFound, fmt::format("找不到节点 {}", id));
    for (const RenderNode& root : layout->roots)
        if (const RenderNode* found = find_snapshot(root, *layout->tree, id, 0, 0)) {
            // A failed draw replaces the not-found error, so the caller sees the real reason.
            out = draw_snapshot(*layout->tree, *found);
            break;
        }
    // The found node lives inside this layout, so hand it back only after drawing, and on every
    // path that took it.
    m_renderer.put_cached_layout(std::move(layout));
    return out;
}

} // namespace zrv::wxml_renderer
