#pragma once

#include "engine/renderer/wxml_renderer/damage/diff_ctx.h"

#include <optional>
#include <vector>

namespace zrv::wxml_renderer::damage {

// How far a node's painting can spill outside its box: its outer shadow's reach plus a
// 4 px safety band.
[[nodiscard]] float overhang(const components::NodeStyle& style);
// The rect grown by the node's outer shadow (no safety band).
[[nodiscard]] PaintRect inflate(const PaintRect& rect, const components::NodeStyle& style);
// How far the glyphs of a node's own text may reach outside its box, device px at `scale`:
// a line box lower than the font's content area lets ascent and descent out above and
// below (as in browsers), and ink overhangs advances by a pixel. 0 for a node without text.
[[nodiscard]] float text_ink_reach(const RenderNode& node, float scale);
// The rect grown by the shadow and by the reach of the node's text.
[[nodiscard]] PaintRect inflate_node(const PaintRect& rect, const RenderNode& node, float scale);

// The running box (min and max corners) of an unmoved subtree.
struct Corners {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    [[nodiscard]] float width() const { return max_x - min_x; }
    [[nodiscard]] float height() const { return max_y - min_y; }
};
// Grows `box` to cover the subtree; false when some node paints away from its layout box
// (transform, animation, swiper, scroll-view) or has no layout.
[[nodiscard]] bool subtree_box(const Layouts& lookup, const RenderNode& node, const DiffCtx& ctx,
    float origin_x, float origin_y, Corners& box);

// How far a node's transform or CSS animation can carry its pixels, for a subtree box of
// `width` x `height`; nothing when it cannot be told.
[[nodiscard]] std::optional<float> tail_reach(
    const RenderNode& node, const DiffCtx& ctx, float width, float height);
// Everything an animated or transformed subtree can paint over.
[[nodiscard]] std::optional<PaintRect> anim_extent(const Layouts& lookup, const RenderNode& node,
    const DiffCtx& ctx, float origin_x, float origin_y);
// A cut line covering an animated node before and after a move, and how far down it paints.
struct AnimCut {
    float top = 0;
    float bottom = 0;
};
[[nodiscard]] std::optional<AnimCut> moving_anim_cut(const Layouts& old_lookup,
    const RenderNode& old_node, const Layouts& new_lookup, const RenderNode& new_node,
    const DiffCtx& ctx, float old_x, float old_y, float new_x, float new_y);
// The cut line of a node whose box changed while the content grew.
[[nodiscard]] float grow_cut(
    const RenderNode& node, const Box& old_box, const Box& new_box, bool own_changed);
// Records a cut line (or a fallback) for a subtree whose page position changes with growth.
void tail_cut(const Layouts& lookup, const RenderNode& node, bool force, DiffCtx& ctx,
    float origin_x, float origin_y);

// The damage of a grown frame: the parts above the cut line and one full-width band below.
struct GrowInput {
    std::optional<float> cut;
    std::optional<float> reach_bottom;
    std::string label;
    float old_content_height = 0; // logical px
    float new_content_height = 0;
    float viewport_width = 0;
    float scale = 1;
};
[[nodiscard]] std::vector<PaintRect> grow_plan(
    const std::vector<PaintRect>& parts, const GrowInput& input);

} // namespace zrv::wxml_renderer::damage
