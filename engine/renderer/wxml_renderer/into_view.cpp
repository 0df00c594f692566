/*
 * Moves a scroll-view's controllers to where its attributes ask, then keeps the visible content in
 * place when the layout around it changes. `apply` compares the attributes with the values kept in
 * the view's retained state, so a request acts when it changes and not on every layout. A changed
 * "scroll-into-view" goes through `find_anchor` and `anchor_target` and takes precedence over a
 * changed scroll position; `move` then sets or eases the controller. `anchor_content` runs last,
 * because it needs the resulting offset and whether a target was applied. Layout boxes are in
 * device px and controller offsets in logical px, hence the divisions by scale.
 */
#include "engine/renderer/wxml_renderer/into_view.h"

#include "engine/base/ascii.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"

#include <cmath>
#include <vector>

namespace zrv::wxml_renderer::into_view {

using components::RenderNode;

namespace {

const std::string* find_attr(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(std::string(name));
    return it == node.attrs.end() ? nullptr : &it->second;
}

// The trimmed value of an attribute; none when absent or blank.
std::optional<std::string> trimmed_attr(const RenderNode& node, std::string_view name)
{
    const std::string* v = find_attr(node, name);
    if (!v) return std::nullopt;
    const std::string_view t = ascii::trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

bool attr_flag(const RenderNode& node, std::string_view name, bool fallback)
{
    const std::string* v = find_attr(node, name);
    return v ? components::event_attr::attr_is_true(*v) : fallback;
}

struct Anchor {
    float x = 0, y = 0, width = 0, height = 0; // device px, against the content origin
};

// The descendant with the id, placed against the scroll-view's content origin.
std::optional<Anchor> find_anchor(
    const layout::LayoutTree& tree, const RenderNode& view, std::string_view id)
{
    struct Item {
        const RenderNode* node;
        float x, y;
    };
    // An explicit stack filled in reverse, so nodes pop in document order and the first match wins
    // when an id is duplicated.
    std::vector<Item> stack;
    for (auto it = view.children.rbegin(); it != view.children.rend(); ++it)
        stack.push_back({ &*it, 0, 0 });
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        // A node without a layout is skipped with its whole subtree, since its descendants could
        // not be placed.
        if (!tree.contains(item.node->layout)) continue;
        const layout::Layout& box = tree.layout(item.node->layout);
        const float x = item.x + box.location.x;
        const float y = item.y + box.location.y;
        if (const std::string* own = find_attr(*item.node, "id"); own && *own == id)
            return Anchor { x, y, box.size.width, box.size.height };
        for (auto it = item.node->children.rbegin(); it != item.node->children.rend(); ++it)
            stack.push_back({ &*it, x, y });
    }
    return std::nullopt;
}

// With "scroll-with-animation" on a view laid out before, the controller eases to the target
// over 0.3 s (the frame step advances it); otherwise it lands there at once.
void move(interaction::ScrollController& c, float target, bool eased)
{
    if (eased)
        c.animate_to(target, 0.3f);
    else
        c.set_position(target);
}

// Identity for anchoring has no positional fallback, because it must survive the node moving. A
// child with neither attribute cannot serve as an anchor.
std::optional<std::string> identity(const RenderNode& node)
{
    if (const std::string* id = find_attr(node, "id"); id && !id->empty()) return *id;
    if (const std::string* key = find_attr(node, "__key")) return *key;
    return std::nullopt;
}

void anchor_content(const layout::LayoutTree& tree, const RenderNode& node,
    interaction::ScrollController& c, interaction::ScrollViewState& st, bool applied, bool reverse,
    float scale)
{
    const float offset = c.offset;
    const float max = c.max_offset;
    // A reverse view kept at its end stays there as content grows.
    if (reverse && !applied && !c.dragging && max > st.last_max_offset + 0.5f
        && st.last_max_offset > 0 && offset >= st.last_max_offset - 1) {
        // For example, with a last maximum of 500 and an offset of 499.5, growth to 620 moves the
        // view to 620. The 1 px tolerance absorbs rounding.
        c.set_position(max);
        st.last_max_offset = max;
        return;
    }
    st.last_max_offset = max;

    // The first child whose bottom lies below the top edge of what is shown.
    const auto& kids = node.children;
    // Binary search, which relies on the children's bottoms being in ascending order. With bottoms
    // 100, 200, 300 and the line at 150 it ends on index 1. A bottom exactly on the line counts as
    // above, and so does a child without a layout.
    size_t lo = 0, hi = kids.size();
    const float line = offset * scale;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const RenderNode& k = kids[mid];
        bool above = true;
        if (tree.contains(k.layout)) {
            const layout::Layout& b = tree.layout(k.layout);
            above = b.location.y + b.size.height <= line;
        }
        if (above)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::optional<std::string> candidate;
    float candidate_y = 0;
    if (lo < kids.size() && tree.contains(kids[lo].layout)) {
        candidate = identity(kids[lo]);
        candidate_y = tree.layout(kids[lo].layout).location.y;
    }
    // No correction at offset 0, so content inserted at the top becomes visible there, nor during
    // a drag or right after an applied target, which would be shifted away from where it was just
    // sent.
    if (st.anchor_key && !c.dragging && !applied && offset > 0) {
        // An anchor still first and unmoved spares the linear scan below.
        const bool same = candidate && *candidate == *st.anchor_key
            && std::fabs(candidate_y - st.anchor_y) <= 0.01f;
        if (!same)
            for (const RenderNode& k : kids) {
                if (!tree.contains(k.layout) || identity(k) != st.anchor_key) continue;
                const float y = tree.layout(k.layout).location.y;
                // With scale 2, an anchor that went from 400 to 460 device px gives 30, so an
                // offset of 150 becomes 180.
                const float d = (y - st.anchor_y) / scale;
                if (std::fabs(d) > 0.01f) {
                    c.set_position(offset + d);
                    // Stored so that the next pass does not apply the same shift again.
                    st.anchor_y = y;
                    return;
                }
                break;
            }
    }
    // No usable child clears the anchor, which disables correction until one is recorded again.
    st.anchor_key = candidate;
    st.anchor_y = candidate ? candidate_y : 0.0f;
}

} // namespace

// Item start `p`, item size `s`, viewport size `v` and current offset `c` share one unit. For p
// 500, s 100, v 300: "end" gives 300, "center" 400, and the default 500. "nearest" gives none if
// the item is already fully shown; otherwise 300 from offset 0 and 500 from offset 550. The result
// is not clamped here.
std::optional<float> anchor_target(float p, float s, float v, float c, std::string_view alignment)
{
    if (alignment == "end") return p + s - v;
    if (alignment == "center") return p + s / 2 - v / 2;
    if (alignment == "nearest") {
        if (p >= c && c + v >= p + s) return std::nullopt;
        return p >= c ? p + s - v : p;
    }
    return p;
}

void apply(const layout::LayoutTree& tree, const RenderNode& node,
    interaction::InteractionManager& manager, const ViewBox& box)
{
    const float scale = box.scale > 0 ? box.scale : 1.0f;
    const std::optional<std::string> siv = trimmed_attr(node, "scroll-into-view");
    const std::string alignment = trimmed_attr(node, "scroll-into-view-alignment").value_or("");
    const bool animated = attr_flag(node, "scroll-with-animation", false);
    interaction::ScrollViewState& st = manager.ensure_scroll_view_state(box.key);
    // A blank or absent attribute is remembered as none, so clearing it and setting the same id
    // again counts as a change.
    const bool siv_changed = siv && siv != st.last_into_view;
    std::optional<Anchor> anchor;
    if (siv_changed) anchor = find_anchor(tree, node, *siv);

    // The horizontal axis of a view that scrolls both ways.
    if (box.both) {
        const std::optional<std::string> left = trimmed_attr(node, "scroll-left");
        const bool left_changed = left && left != st.last_scroll_left;
        std::optional<float> target;
        // A changed id that finds no node leaves the target empty; the position attribute is not
        // consulted instead.
        if (siv_changed) {
            if (anchor)
                target = anchor_target(anchor->x / scale, anchor->width / scale, box.width,
                    manager.scroll_x_of(box.key), alignment);
        } else if (left_changed) {
            target = scroll_views::parse_len(*left, box.viewport_width);
        }
        st.last_scroll_left = left;
        if (interaction::ScrollController* cx
            = manager.get_scroll_controller_mut(interaction::scroll_x_key(box.key));
            cx && target && !cx->dragging)
            move(*cx, *target, animated && st.laid_out);
    }

    // The main axis.
    const char* position_name = box.horizontal ? "scroll-left" : "scroll-top";
    const std::optional<std::string> position = trimmed_attr(node, position_name);
    std::optional<std::string>& last_position
        = box.horizontal ? st.last_scroll_left : st.last_scroll_top;
    st.has_refresher = box.has_refresher;
    if (const std::string* type = find_attr(node, "type")) st.nested = *type == "nested";
    // The horizontal step above must read the flag before this sets it. The first layout therefore
    // jumps even when animation is requested.
    const bool was_laid_out = std::exchange(st.laid_out, true);
    const bool position_changed = position && position != last_position;
    // Recorded even if the node was not found or a drag blocks the move, so the request is not
    // retried until the value changes.
    st.last_into_view = siv;
    last_position = position;

    interaction::ScrollController* c = manager.get_scroll_controller_mut(box.key);
    std::optional<float> target;
    if (siv_changed) {
        if (anchor) {
            const float p = (box.horizontal ? anchor->x : anchor->y) / scale;
            const float s = (box.horizontal ? anchor->width : anchor->height) / scale;
            const float v = box.horizontal ? box.width : box.height;
            target = anchor_target(p, s, v, c ? c->offset : 0.0f, alignment);
            // "nearest" on a visible item yields no target, and then the extra offset is ignored
            // too.
            if (target)
                if (const std::string* o = find_attr(node, "scroll-into-view-offset"))
                    *target += scroll_views::parse_len(*o, box.viewport_width).value_or(0.0f);
        }
    } else if (position_changed) {
        target = scroll_views::parse_len(*position, box.viewport_width);
    }
    const bool reverse = attr_flag(node, "reverse", false);
    // A reverse view opens at its end unless an attribute already chose a target.
    if (reverse && !was_laid_out && !target && c) target = c->max_offset;
    bool applied = false;
    if (c && target && !c->dragging) {
        move(*c, *target, animated && was_laid_out);
        applied = true;
    }

    // Anchoring is on by default for vertical views; "reverse" turns it on regardless of the axis
    // or the attribute.
    if (c && ((!box.horizontal && attr_flag(node, "scroll-anchoring", true)) || reverse))
        anchor_content(tree, node, *c, st, applied, reverse, scale);
}

} // namespace zrv::wxml_renderer::into_view
