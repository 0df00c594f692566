/*
 * Collects what a comparison of two render trees finds changed, and supplies the node helpers such
 * a comparison needs. Changes gather as rectangles with a running bound, as a cut height, and as
 * the lowest point reached. A non-finite value in any of them gives up on partial damage and marks
 * the whole frame, with a label saying why. The helpers resolve placeholders to the nodes they
 * stand for, compute boxes from parent origins and tell which nodes may paint away from their
 * layout box.
 */
#include "engine/renderer/wxml_renderer/damage/diff_ctx.h"

#include "engine/renderer/wxml_renderer/animation.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/relayout/relayout.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>

namespace zrv::wxml_renderer::damage {

DiffCtx::DiffCtx(
    const ReusedMap& reused_, const wxss::StyleSheet& sheet, float viewport_width_, float scale_)
    : positional(sheet.positional_subjects())
    , reused(reused_)
    , style_sheet(sheet)
    , viewport_width(viewport_width_)
    , scale(scale_)
{
}

bool DiffCtx::kept_as_was(
    const RenderNode& a, const RenderNode& b, float ox, float oy, float nx, float ny) const
{
    // Sharing one node object is not enough: the origins must match exactly, the layout subtree
    // must be unchanged since the recorded point, and the node must not be overlaid. Without a
    // tree or a recorded point the answer is false.
    if (&a != &b || !unchanged_since || !tree || ox != nx || oy != ny) return false;
    if (!tree->contains(b.layout) || tree->subtree_changed_since(b.layout, *unchanged_since))
        return false;
    return !overlaid || !overlaid->contains(node_key(b.layout));
}

void DiffCtx::add(const PaintRect& rect)
{
    if (!finite_rect(rect)) {
        give_up(kNonFiniteLabel);
        return;
    }
    if (!(rect.width > 0) || !(rect.height > 0)) return;
    // The list stops growing at kMaxParts but the bounds still widen, so bounds covers every
    // accepted rectangle while parts may not.
    if (parts.size() < kMaxParts) parts.push_back(rect);
    widen(bounds, rect);
}

void DiffCtx::cut_at(const RenderNode& node, float y)
{
    // Once the frame is given up its label is the reason; a cut must not overwrite it.
    if (whole_frame) return;
    if (!std::isfinite(y)) {
        give_up(kNonFiniteLabel);
        return;
    }
    // The smallest y wins, and the label names the node that set it.
    if (!cut || y < *cut) {
        cut = y;
        label = "<" + node.tag + class_text(node) + ">";
    }
}

void DiffCtx::reach_down(float y)
{
    if (!std::isfinite(y)) {
        give_up(kNonFiniteLabel);
        return;
    }
    // Keeps the largest y, the opposite of the cut.
    reach_bottom = reach_bottom ? std::max(*reach_bottom, y) : y;
}

void DiffCtx::give_up(std::string reason)
{
    whole_frame = true;
    // Replaces any earlier label, including one left by a cut.
    label = std::move(reason);
}

bool finite_rect(const PaintRect& r)
{
    // The far edges are checked as well, because two finite floats can add up to infinity.
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width)
        && std::isfinite(r.height) && std::isfinite(r.x + r.width) && std::isfinite(r.y + r.height);
}

PaintRect unite(const PaintRect& a, const PaintRect& b)
{
    const float x = std::min(a.x, b.x);
    const float y = std::min(a.y, b.y);
    const float right = std::max(a.x + a.width, b.x + b.width);
    const float bottom = std::max(a.y + a.height, b.y + b.height);
    // For x 10 with width 20 and x 50 with width 10, the result is x 10 with width 50, including
    // the gap between them.
    return { x, y, right - x, bottom - y };
}

void widen(std::optional<PaintRect>& running, const PaintRect& r)
{
    running = running ? unite(*running, r) : r;
}

bool is_placeholder(const RenderNode& node)
{
    return node.tag == relayout::kReusedTag;
}

const RenderNode& resolve(const RenderNode& node, const ReusedMap& reused)
{
    if (reused.empty() || !is_placeholder(node)) return node;
    const RenderNode* moved = reused.find(node.layout);
    // A placeholder with no entry in the map is returned itself, so callers may still receive a
    // placeholder.
    return moved ? *moved : node;
}

namespace {

std::string_view first_word(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\n\r\f");
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_first_of(" \t\n\r\f", start);
    // Leading whitespace is skipped: "  card big" gives "card", and text of only whitespace gives
    // an empty view.
    return text.substr(start, end == std::string_view::npos ? end : end - start);
}

} // namespace

std::string descriptor(const RenderNode& node)
{
    auto it = node.attrs.find("class");
    if (it == node.attrs.end()) return "<" + node.tag + ">";
    return "<" + node.tag + "." + std::string(first_word(it->second)) + ">";
}

std::string class_text(const RenderNode& node)
{
    auto it = node.attrs.find("class");
    return it == node.attrs.end() ? std::string() : " class=" + it->second;
}

bool has_outer_shadow(const components::NodeStyle& style)
{
    return style.box_shadow && !style.box_shadow->inset;
}

bool clips(const RenderNode& node)
{
    // Swipers follow the scroll-view rule on their attributes.
    return scroll_views::clips(node.attrs);
}

bool is_scroller(const RenderNode& node)
{
    return node.tag == "swiper" || node.tag == "scroll-view";
}

// True when the node or its content may be painted somewhere other than the layout box says,
// through scrolling, a transform or an animation.
bool paint_displaced(const RenderNode& node)
{
    return is_scroller(node) || node.style.transform || node.style.animation
        || has_script_animation(node);
}

std::optional<Box> box_of(
    const Layouts& lookup, const RenderNode& node, float origin_x, float origin_y)
{
    const std::optional<layout::Layout> l = lookup.layout(node.layout);
    if (!l) return std::nullopt;
    return Box { origin_x + l->location.x, origin_y + l->location.y, l->size.width,
        l->size.height };
}

bool children_overflow(const Layouts& lookup, const RenderNode& node)
{
    const std::optional<layout::Layout> own = lookup.layout(node.layout);
    if (!own) return false;
    for (const RenderNode& child : node.children) {
        const std::optional<layout::Layout> l = lookup.layout(child.layout);
        if (!l) continue;
        // Child locations are relative to this node, so they compare directly with its size. The
        // half pixel absorbs rounding: in a parent 100 wide, a child at 60 with width 40.4 fits
        // and one with width 40.6 overflows. Only direct children and the right and bottom edges
        // are looked at.
        if (l->location.x + l->size.width > own->size.width + 0.5f
            || l->location.y + l->size.height > own->size.height + 0.5f)
            return true;
    }
    return false;
}

} // namespace zrv::wxml_renderer::damage
