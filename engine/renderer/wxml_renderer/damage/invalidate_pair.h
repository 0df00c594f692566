#pragma once

#include "engine/renderer/wxml_renderer/damage/diff_ctx.h"

#include <optional>
#include <span>

namespace zrv::wxml_renderer::damage {

// Whether the pair is inside a position:fixed subtree, which paints in the fixed layer.
enum class InFixed : bool { No, Yes };

// Compares two sibling lists and records what changed in `ctx`.
void diff_children(const Layouts& old_lookup, const Layouts& new_lookup,
    std::span<const RenderNode> old_list, std::span<const RenderNode> new_list, InFixed fixed,
    DiffCtx& ctx, float old_x, float old_y, float new_x, float new_y);
// Compares one node pair and, as needed, its children.
void diff_node(const Layouts& old_lookup, const Layouts& new_lookup, const RenderNode& old_node,
    const RenderNode& new_node, InFixed fixed, DiffCtx& ctx, float old_x, float old_y, float new_x,
    float new_y);
// True when the two subtrees differ in anything the diff looks at: tags, texts, attributes,
// computed styles, child counts and boxes.
[[nodiscard]] bool subtree_differs(const Layouts& old_lookup, const Layouts& new_lookup,
    const RenderNode& old_node, const RenderNode& new_node, const ReusedMap& reused, float old_x,
    float old_y, float new_x, float new_y);
// Widens `running` by everything the subtree paints; false when that cannot be bounded.
[[nodiscard]] bool subtree_paint_bounds(const Layouts& lookup, const RenderNode& node,
    const DiffCtx& ctx, std::optional<PaintRect>& running, float origin_x, float origin_y);

} // namespace zrv::wxml_renderer::damage
