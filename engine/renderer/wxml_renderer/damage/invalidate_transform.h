#pragma once

#include "engine/renderer/wxml_renderer/damage/diff_ctx.h"

#include <optional>

namespace zrv::wxml_renderer::damage {

// Rasters of transformed subtrees are at most this many px on a side; larger ones paint
// untransformed.
inline constexpr float kMaxRasterSide = 4096;

// The pair may be diffed as one transformed subtree.
[[nodiscard]] bool transform_diffable(const RenderNode& a, const RenderNode& b);
// Adds the areas the old and the new subtree paint when anything in them differs.
void diff_transform_subtree(const Layouts& old_lookup, const Layouts& new_lookup,
    const RenderNode& a, const RenderNode& b, DiffCtx& ctx, float old_x, float old_y, float new_x,
    float new_y);
// The area a node's subtree paints through its transform; nothing when some node inside
// cannot be bounded.
[[nodiscard]] std::optional<PaintRect> transform_painted(const Layouts& lookup,
    const RenderNode& node, const ReusedMap& reused, float origin_x, float origin_y);
// The area a subtree without transforms or animations paints.
[[nodiscard]] std::optional<PaintRect> plain_extent(const Layouts& lookup, const RenderNode& node,
    const ReusedMap& reused, float origin_x, float origin_y);

} // namespace zrv::wxml_renderer::damage
