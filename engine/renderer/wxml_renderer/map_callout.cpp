/*
 * Renders the children of a map's callout slots into pictures paired with marker ids. place_slot
 * works on the layout tree: it takes the slots and their marked views out of the flow, far off to
 * the left, so they keep a layout without showing on the map. map_custom_callouts later borrows
 * the renderer's cached layout, finds the map by host key, snapshots its callout views and hands
 * the layout back.
 */
#include "engine/renderer/wxml_renderer/map_callout.h"

#include "engine/base/log.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <charconv>
#include <cmath>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace map_callout {

namespace {

std::string_view trimmed(std::string_view v)
{
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())))
        v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
        v.remove_suffix(1);
    return v;
}

// Right and bottom go back to auto, so a declared pair of opposite insets cannot stretch the box.
// A node the tree lacks is left alone.
void place(layout::LayoutTree& tree, layout::NodeId node, float left)
{
    if (!tree.contains(node)) return;
    layout::LayoutStyle style = tree.style(node);
    style.position = layout::Position::Absolute;
    style.inset.left = layout::Dimension::length(left);
    style.inset.top = layout::Dimension::length(0);
    style.inset.right = layout::Dimension::automatic();
    style.inset.bottom = layout::Dimension::automatic();
    tree.set_style(node, std::move(style));
    tree.mark_dirty(node);
}

} // namespace

std::string host_key(const RenderNode& node)
{
    return components::host_view::key(node.tag, node.attrs);
}

bool is_slot(const RenderNode& node)
{
    auto it = node.attrs.find("slot");
    return it != node.attrs.end() && trimmed(it->second) == "callout";
}

std::optional<double> marker_id(const RenderNode& node)
{
    auto it = node.attrs.find("marker-id");
    if (it == node.attrs.end()) return std::nullopt;
    const std::string_view text = trimmed(it->second);
    double v = 0;
    // The whole text must be consumed: "7" gives 7, while "7px" leaves a tail and an empty value
    // sets an error, so both give none.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A value that reads as infinite or NaN names no marker.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void place_slot(std::span<const RenderNode> children, layout::LayoutTree& tree)
{
    for (const RenderNode& slot : children) {
        if (!is_slot(slot)) continue;
        place(tree, slot.layout, -100000);
        // The test is for the attribute alone: a view whose id does not parse still leaves the
        // flow, and map_custom_callouts skips it later.
        for (const RenderNode& view : slot.children)
            if (view.attrs.contains("marker-id")) place(tree, view.layout, 0);
    }
}

const RenderNode* find_map(
    std::span<const RenderNode> nodes, std::string_view key, const HostKeyFn& key_of)
{
    // Children are pushed in reverse so that the first one is popped first: for roots A(B, C) and
    // D the visit runs A, B, C, D.
    std::vector<const RenderNode*> pending;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        pending.push_back(&*it);
    while (!pending.empty()) {
        const RenderNode* n = pending.back();
        pending.pop_back();
        if (n->tag == "map" && key_of(*n) == key) return n;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            pending.push_back(&*it);
    }
    return nullptr;
}

} // namespace map_callout

std::vector<map_callout::Picture> WxmlPainter::map_custom_callouts(
    std::string_view key, const map_callout::HostKeyFn& key_of)
{
    std::vector<map_callout::Picture> out;
    // Taking the layout out moves its ownership here, so each path past the null check has to
    // reach put_cached_layout.
    std::optional<CachedLayout> layout = m_renderer.take_cached_layout();
    if (!layout) return out;
    if (const RenderNode* map = map_callout::find_map(layout->roots, key, key_of))
        for (const RenderNode& slot : map->children) {
            if (!map_callout::is_slot(slot)) continue;
            for (const RenderNode& view : slot.children) {
                const std::optional<double> id = map_callout::marker_id(view);
                if (!id || !fixed_layer::resolves(*layout->tree, view)) continue;
                auto shot = draw_snapshot(*layout->tree, view);
                // A view that fails to draw is dropped alone; the pictures of the others are still
                // returned.
                if (shot.is_error()) continue;
                Snapshot s = shot.release_value();
                out.push_back({ *id, std::move(s.pixels), s.width, s.height });
            }
        }
    m_renderer.put_cached_layout(std::move(layout));
    return out;
}

} // namespace zrv::wxml_renderer
