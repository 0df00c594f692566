#pragma once

#include "engine/parser/wxss/style_sheet.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/page_painter.h"
#include "engine/renderer/wxml_renderer/relayout/relayout.h"
#include "engine/renderer/wxml_renderer/relayout/snapshot.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zrv::wxml_renderer::damage {

using components::RenderNode;

// The moved render nodes behind the placeholders of an old tree, by layout node.
using ReusedMap = relayout::ReusedNodes;

// A node's box on the page: absolute position and size, device px.
struct Box {
    float x = 0, y = 0, width = 0, height = 0;
    [[nodiscard]] PaintRect rect() const { return { x, y, width, height }; }
};

// At most this many damage rects are kept per plan; `bounds` still covers the rest.
inline constexpr size_t kMaxParts = 64;

// The damage collector of one plan: the rects to repaint, their union, the cut line of a
// growing page, the fixed-layer and whole-frame flags and the reason text. Made per plan and
// passed by reference through the diff. Engine thread.
struct DiffCtx {
    DiffCtx(
        const ReusedMap& reused, const wxss::StyleSheet& sheet, float viewport_width, float scale);

    std::vector<PaintRect> parts;
    std::string label;
    std::optional<float> cut;
    // How far down the pixels of what moved with the growth reach; the band below the cut
    // goes at least this far, also past the content's end.
    std::optional<float> reach_bottom;
    wxss::PositionalSubjects positional;
    const ReusedMap& reused;
    const wxss::StyleSheet& style_sheet;
    float viewport_width = 0;
    float scale = 1;
    std::optional<PaintRect> bounds;
    bool fixed_changed = false;
    bool whole_frame = false;
    bool grew = false;
    // Set for a plan after an incremental relayout; see `kept_as_was`.
    const layout::LayoutTree* tree = nullptr;
    std::optional<std::uint64_t> unchanged_since;
    const std::unordered_set<std::uint64_t>* overlaid = nullptr;

    // The pair is one reused render node (the old side resolved to the new one) at the same
    // origin on both sides whose layout subtree has not changed since the relayout began: its
    // old and new boxes are the same, and comparing its subtree would find nothing.
    [[nodiscard]] bool kept_as_was(
        const RenderNode& a, const RenderNode& b, float ox, float oy, float nx, float ny) const;

    // Records a damage rect: empty ones are ignored, at most kMaxParts are kept, `bounds`
    // always widens. A rect that is not finite (a huge length overflowed in layout) cannot be
    // repainted in part, so it gives up on the frame instead.
    void add(const PaintRect& rect);
    // Moves the cut line up to `y` when it lies higher; the label then names the node.
    void cut_at(const RenderNode& node, float y);
    void reach_down(float y);
    // Gives up on a partial repaint with a reason.
    void give_up(std::string reason);
};

// The reason of a plan that met a number it cannot repaint by.
inline constexpr const char* kNonFiniteLabel = "失效范围算出了非有限数";

[[nodiscard]] bool finite_rect(const PaintRect& r);
[[nodiscard]] PaintRect unite(const PaintRect& a, const PaintRect& b);
void widen(std::optional<PaintRect>& running, const PaintRect& r);

// The placeholder a reused subtree leaves in the old tree.
[[nodiscard]] bool is_placeholder(const RenderNode& node);
// The moved node behind a placeholder, or the node itself.
[[nodiscard]] const RenderNode& resolve(const RenderNode& node, const ReusedMap& reused);

// "<tag.first-class>" or "<tag>".
[[nodiscard]] std::string descriptor(const RenderNode& node);
// " class=<the whole value>" or empty.
[[nodiscard]] std::string class_text(const RenderNode& node);

[[nodiscard]] bool has_outer_shadow(const components::NodeStyle& style);
// Whether a scroll-view or swiper clips its content: no "clip" attribute, or a true one.
[[nodiscard]] bool clips(const RenderNode& node);
[[nodiscard]] bool is_scroller(const RenderNode& node); // swiper or scroll-view
// Its pixels are not where its layout box says: swiper, scroll-view, transform, animation.
[[nodiscard]] bool paint_displaced(const RenderNode& node);
// The node's box through a lookup, with the parent's absolute position.
[[nodiscard]] std::optional<Box> box_of(
    const Layouts& lookup, const RenderNode& node, float origin_x, float origin_y);
// Some child's box reaches beyond the node's own size by more than 0.5 px.
[[nodiscard]] bool children_overflow(const Layouts& lookup, const RenderNode& node);

} // namespace zrv::wxml_renderer::damage
