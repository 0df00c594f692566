#pragma once

#include "engine/renderer/wxml_renderer/damage/diff_ctx.h"

#include <vector>

namespace zrv::wxml_renderer {

struct LayoutOutcome;
class WxmlRenderer;

namespace relayout {
struct DiffInput;
}

namespace damage {

// A plan may repaint at most this share of the viewport before it becomes a whole frame.
inline constexpr float kMaxViewportShare = 0.34f;
// Damage this far beyond the visible band (device px) still counts towards that share.
inline constexpr float kCountedBand = 400;

// Compares the old and the new page after a relayout and answers what to repaint: damage
// rects (kept in the renderer for `take_damage_parts`) or a whole frame with a reason.
[[nodiscard]] LayoutOutcome plan_from_diff(WxmlRenderer& renderer, const relayout::DiffInput& in);

// Merges rects into at most three, none touching another, covering at least the same area.
[[nodiscard]] std::vector<PaintRect> merge_parts(std::vector<PaintRect> parts);

// The stored rects when their union is `bound` within 0.01 px, else `bound` alone; the store
// is emptied either way.
[[nodiscard]] std::vector<PaintRect> take_damage_parts(
    std::vector<PaintRect>& stored, const PaintRect& bound);

} // namespace damage

} // namespace zrv::wxml_renderer
