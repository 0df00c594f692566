#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/components/picker_view_style.h"
#include "engine/renderer/components/swiper/component.h"
#include "engine/renderer/wxml_renderer/host_regions.h"
#include "engine/renderer/wxml_renderer/swiper_draw.h"

#include "engine/base/log.h"
#include "engine/base/numeric.h"
#include "engine/base/siphash.h"
#include "engine/canvas/canvas.h"
#include "engine/compositor/draw_profile.h"
#include "engine/compositor/frame/transform_blit.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/components/live_player.h"
#include "engine/renderer/components/native_placeholder.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/damage/style_digest.h"
#include "engine/renderer/wxml_renderer/draw_interactive.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/scroll_cached.h"
#include "engine/renderer/wxml_renderer/scroll_tiles.h"
#include "engine/renderer/wxml_renderer/transform_cache.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace zrv::wxml_renderer {

using components::RenderNode;
namespace registry = components::registry;

std::string InteractionLookup::component_id(const RenderNode& node, float x, float y) const
{
    return interactive::component_id(node, x, y);
}

float InteractionLookup::scroll_offset(const std::string& id) const
{
    const interaction::ScrollController* c = manager ? manager->scroll_controller(id) : nullptr;
    return c && std::isfinite(c->offset) ? c->offset : 0.0f;
}

float InteractionLookup::scroll_x_offset(const std::string& id) const
{
    const float x = manager ? manager->scroll_x_of(id) : 0.0f;
    return std::isfinite(x) ? x : 0.0f;
}

std::optional<ComponentState> InteractionLookup::component_state(const std::string& id) const
{
    if (!manager) return std::nullopt;
    const std::optional<interaction::ComponentState> state = manager->get_state(id);
    if (!state) return std::nullopt;
    return ComponentState { state->value, state->checked };
}

bool InteractionLookup::effective_checked(const std::string& id, bool attribute) const
{
    return manager ? manager->effective_checked(id, attribute) : attribute;
}

std::optional<float> InteractionLookup::slider_value(const std::string& id, double attribute) const
{
    if (!manager) return std::nullopt;
    const std::optional<double> v = manager->slider_value(id, attribute);
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
}

namespace {

// Transformed nodes nested deeper than this inside one another paint untransformed.
constexpr std::uint32_t kMaxTransformDepth = 32;
// Nodes with at least this many children find the ones in the band through an index.
constexpr size_t kIndexedChildren = 32;

// Rows that draw nothing of their own box.
bool draws_box(const registry::TagSpec& spec)
{
    return spec.draw != registry::DrawKind::Nothing;
}

float clean(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Whether the scroll-view moves along x only, and whether it scrolls both ways.
struct ScrollKind {
    bool horizontal = false;
    bool two_axis = false;
};

ScrollKind scroll_kind(const RenderNode& node)
{
    const scroll_views::Axes axes = scroll_views::scroll_axes(node.attrs);
    auto truthy = [&](std::string_view name) {
        auto it = node.attrs.find(name);
        return it != node.attrs.end() && components::event_attr::attr_is_true(it->second);
    };
    return { axes.horizontal, truthy("scroll-x") && truthy("scroll-y") };
}

bool attr_on(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    return it != node.attrs.end() && components::event_attr::attr_is_true(it->second);
}

// The pixels under one rounded corner of a box that clips its children, kept from before the
// children painted: the clip is a rectangle, so whatever the children paint outside the curve
// is put back from here when the box is left.
struct SavedCorner {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // canvas pixels
    float cx = 0, cy = 0, r = 0; // the corner's circle, canvas pixels
    int sx = 0, sy = 0; // the side of the centre the corner lies on: -1 or 1
    std::vector<uint32_t> pixels;
};

std::vector<SavedCorner> save_round_corners(
    const Canvas& canvas, const components::NodeStyle& style, const Box& box)
{
    std::vector<SavedCorner> out;
    if (!(box.w > 0) || !(box.h > 0)) return out;
    const auto radii = components::box_paint::corner_radii(style, box.w, box.h);
    const Point t = canvas.translation();
    const float left = box.x + t.x, top = box.y + t.y;
    const float right = left + box.w, bottom = top + box.h;
    const DrawBounds bounds = canvas.draw_bounds();
    // Top left, top right, bottom right, bottom left, as the radii are listed.
    const int sides[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    for (size_t i = 0; i < 4; ++i) {
        const float r = radii[i];
        if (!(r > 0)) continue;
        SavedCorner c;
        c.sx = sides[i][0];
        c.sy = sides[i][1];
        c.r = r;
        c.cx = c.sx < 0 ? left + r : right - r;
        c.cy = c.sy < 0 ? top + r : bottom - r;
        const float ax = c.sx < 0 ? left : right - r, ay = c.sy < 0 ? top : bottom - r;
        c.x0 = std::max(saturate_cast<int32_t>(std::floor(ax)), bounds.x0);
        c.y0 = std::max(saturate_cast<int32_t>(std::floor(ay)), bounds.y0);
        c.x1 = std::min(saturate_cast<int32_t>(std::ceil(ax + r)), bounds.x1);
        c.y1 = std::min(saturate_cast<int32_t>(std::ceil(ay + r)), bounds.y1);
        if (c.x1 <= c.x0 || c.y1 <= c.y0) continue;
        c.pixels.reserve(size_t(c.x1 - c.x0) * size_t(c.y1 - c.y0));
        for (int32_t y = c.y0; y < c.y1; ++y) {
            const uint32_t* row = canvas.row(uint32_t(y));
            c.pixels.insert(c.pixels.end(), row + c.x0, row + c.x1);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Puts back what the children painted outside each corner's curve, in proportion to the
// part of the pixel outside it (4 x 4 samples).
void restore_round_corners(Canvas& canvas, const std::vector<SavedCorner>& corners)
{
    constexpr int kSamples = 4;
    for (const SavedCorner& c : corners) {
        const float r2 = c.r * c.r;
        size_t k = 0;
        for (int32_t y = c.y0; y < c.y1; ++y) {
            uint32_t* row = canvas.row(uint32_t(y));
            for (int32_t x = c.x0; x < c.x1; ++x, ++k) {
                const uint32_t before = c.pixels[k];
                if (row[x] == before) continue;
                int outside = 0;
                for (int j = 0; j < kSamples; ++j) {
                    const float dy = (float(y) + (float(j) + 0.5f) / kSamples - c.cy) * float(c.sy);
                    for (int i = 0; i < kSamples; ++i) {
                        const float dx
                            = (float(x) + (float(i) + 0.5f) / kSamples - c.cx) * float(c.sx);
                        if (dx > 0 && dy > 0 && dx * dx + dy * dy > r2) ++outside;
                    }
                }
                if (outside == 0) continue;
                const uint32_t now = row[x];
                const uint32_t keep = uint32_t(kSamples * kSamples - outside);
                uint32_t mixed = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const uint32_t a = (before >> shift) & 0xFF, b = (now >> shift) & 0xFF;
                    const uint32_t v = (a * uint32_t(outside) + b * keep + kSamples * kSamples / 2)
                        / (kSamples * kSamples);
                    mixed |= v << shift;
                }
                row[x] = mixed;
            }
        }
    }
}

} // namespace

// One traversal of a subtree, with an explicit stack so that deep trees never deepen the
// C++ stack. The plain walk and the interactive pass share it; `interactive` picks the
// steps. Nested traversals start only for opacity groups, swiper slides and picker items.
struct WxmlPainter::Walk {
    WxmlPainter& p;
    Canvas& canvas;
    const layout::LayoutTree& tree;
    InteractionManager* interaction;
    bool interactive;
    float scroll_y; // logical px
    float viewport; // device px
    float scale;

    struct Frame {
        const RenderNode* node = nullptr;
        std::unique_ptr<RenderNode> copy;
        PaintRect hit;
        bool bindings = false;
        Color colour; // handed to the children
        float cx = 0, cy = 0; // the children's origin
        bool clipped = false;
        std::vector<SavedCorner> corners; // a rounded box that clips its children
        // The scroll-view child window along its axis, device px in content coordinates.
        bool window = false;
        bool horizontal = false;
        float lo = 0, hi = 0;
        bool scroll_stickies = false;
        std::string scroll_bar; // the key of a scroll-view whose bar paints on leaving
        std::optional<bool> nested_before; // a live scroll-view's children: the flag to restore
        Box box;
        size_t next = 0;
        size_t end = SIZE_MAX; // children from here on lie below the band
        bool children = false;
        // Device px of the node's place that come from scroll, swiper and sticky offsets,
        // and the logical position its identity is taken at (without them).
        float sx = 0, sy = 0;
        float child_sx = 0, child_sy = 0;
        std::pair<float, float> identity_at;
        // The node's text colour animates: its text leaves, which carry the colour they
        // were built with, take the animated one.
        bool animated_colour = false;
        // Where the node's handlers can be reached (logical page px): the clip of the nearest
        // clipping ancestor, and the one its children inherit. None: nothing clips.
        std::optional<PaintRect> clip, child_clip;
    };
    std::vector<Frame> stack;
    // Copies of text leaves painted at an animated colour, alive as long as the walk.
    std::vector<std::unique_ptr<RenderNode>> leaves;

    // The offsets in the origin of the node entered next.
    std::pair<float, float> shift { 0, 0 };
    // The hit clip of the node entered next.
    std::optional<PaintRect> hit_clip;

    static std::optional<PaintRect> meet(std::optional<PaintRect> a, const PaintRect& b)
    {
        if (!a) return b;
        const float x0 = std::max(a->x, b.x), y0 = std::max(a->y, b.y);
        const float x1 = std::min(a->x + a->width, b.x + b.width);
        const float y1 = std::min(a->y + a->height, b.y + b.height);
        return PaintRect { x0, y0, x1 - x0, y1 - y0 };
    }

    void run(const RenderNode& root, std::optional<Color> inherited, float ox, float oy)
    {
        shift = p.m_shift;
        hit_clip.reset();
        enter(root, inherited, ox, oy, true);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.children && top.next < std::min(top.end, top.node->children.size())) {
                const RenderNode& child = top.node->children[top.next++];
                if (!interactive && child.style.fixed) continue;
                if (top.window && !in_window(top, child)) continue;
                const Color colour = top.colour;
                const float cx = top.cx, cy = top.cy;
                shift = { top.child_sx, top.child_sy };
                hit_clip = top.child_clip;
                if (top.animated_colour && child.tag == "#text") {
                    // Painted at the animated colour through a copy; the leaf has no children.
                    auto& leaf = leaves.emplace_back(
                        std::make_unique<RenderNode>(shallow_for_draw(child)));
                    leaf->style.color = colour;
                    enter(*leaf, colour, cx, cy, false);
                    continue;
                }
                enter(child, colour, cx, cy, false);
                continue;
            }
            leave(top);
            stack.pop_back();
        }
    }

    bool in_window(const Frame& f, const RenderNode& child) const
    {
        if (!fixed_layer::resolves(tree, child)) return false;
        const layout::Layout& l = tree.layout(child.layout);
        const float start = f.horizontal ? l.location.x : l.location.y;
        const float size = f.horizontal ? l.size.width : l.size.height;
        return start + size >= f.lo && start <= f.hi;
    }

    Box box_of(const RenderNode& node, float ox, float oy) const
    {
        const layout::Layout& l = tree.layout(node.layout);
        return { ox + l.location.x, oy + l.location.y, l.size.width, l.size.height };
    }

    void enter(
        const RenderNode& node, std::optional<Color> inherited, float ox, float oy, bool root)
    {
        if (!fixed_layer::resolves(tree, node)) return;
        // A node laid out as display: none (the hidden attribute too) shows nothing of its
        // subtree; its text leaves have no box and would otherwise land on its origin.
        if (fixed_layer::is_display_none(tree, node)) return;
        // Walks started from here (groups, slides, picker items) continue this one's offsets.
        const auto outer = std::exchange(p.m_shift, shift);
        if (interactive)
            enter_interactive(node, inherited, ox, oy, root);
        else
            enter_plain(node, inherited, ox, oy, root);
        p.m_shift = outer;
    }

    // The plain walk's steps for one node.
    void enter_plain(
        const RenderNode& node, std::optional<Color> inherited, float ox, float oy, bool root)
    {
        const Box box = box_of(node, ox, oy);
        const components::NodeStyle* resolved = resolved_style(node);
        if (!resolved && animates(node) && draw_transformed(node, inherited, ox, oy, root, box))
            return;
        const components::NodeStyle& style = resolved ? *resolved : node.style;
        Frame f = frame_for(node, box);
        f.colour = style.color.value_or(inherited.value_or(kDefaultTextColor));
        f.animated_colour = resolved && resolved->color != node.style.color;
        const RenderNode* target = &node;
        if ((inherited && !style.color) || resolved) {
            f.copy = std::make_unique<RenderNode>(shallow_for_draw(node));
            f.copy->style = style;
            f.copy->style.color = f.colour;
            target = f.copy.get();
        }
        p.draw_component(canvas, *target, box, scale);
        if (node.tag == "picker-view") {
            p.draw_picker_view_with(canvas, tree, node, box, f.colour);
        } else if (node.tag == "swiper") {
            p.draw_swiper_plain(canvas, tree, node, box, f.colour);
        } else {
            f.children = true;
            open_children(f, node, box, false);
        }
        stack.push_back(std::move(f));
    }

    Frame frame_for(const RenderNode& node, const Box& box) const
    {
        Frame f;
        f.node = &node;
        f.box = box;
        f.hit = p.hit_rect(box);
        f.bindings = !node.style.visibility_hidden;
        // A fixed element is placed against the viewport: its ancestors' clips do not hold it.
        if (!node.style.fixed) f.clip = f.child_clip = hit_clip;
        f.sx = f.child_sx = shift.first;
        f.sy = f.child_sy = shift.second;
        const float s = std::max(scale, 0.001f);
        f.identity_at = { f.hit.x - f.sx / s, f.hit.y - f.sy / s };
        return f;
    }

    // Where the children go: the box corner, moved by a scroll-view's offset, within the
    // node's clip. A node whose overflow is hidden and a clipping scroll-view clip their
    // children in every walk, so full renders and snapshots show what the screen shows.
    void open_children(Frame& f, const RenderNode& node, const Box& box, bool tiled_declined)
    {
        f.cx = box.x;
        f.cy = box.y;
        const bool scroll = node.tag == "scroll-view";
        if ((scroll && scroll_views::clips(node.attrs)) || node.style.overflow == 1) {
            canvas.save();
            canvas.clip_rect(Rect { box.x, box.y, std::max(box.w, 0.0f), std::max(box.h, 0.0f) });
            f.clipped = true;
            // Children scrolled or overflowing out of sight cannot be tapped there either.
            f.child_clip = meet(f.clip, f.hit);
            if (node.style.overflow == 1) f.corners = save_round_corners(canvas, node.style, box);
        }
        if (!scroll) return;
        const ScrollKind kind = scroll_kind(node);
        const std::string key
            = p.lookup().component_id(node, f.identity_at.first, f.identity_at.second);
        const float offset = p.lookup().scroll_offset(key);
        const float along = offset * scale;
        if (interactive) {
            f.scroll_bar = key;
            if (!kind.horizontal && offset < 0)
                p.draw_refresher_gap(canvas, node, key, box.x, box.y, box.w, -along);
        }
        if (kind.horizontal) {
            f.cx = box.x - along;
        } else {
            // The ordinary controller of a two-axis view drives y, its second one x.
            if (kind.two_axis) f.cx = box.x - p.lookup().scroll_x_offset(key) * scale;
            f.cy = box.y
                - (tiled_declined ? static_cast<float>(saturate_round<std::int64_t>(along))
                                  : along);
            f.scroll_stickies = interactive;
        }
        f.child_sx = f.sx + (f.cx - box.x);
        f.child_sy = f.sy + (f.cy - box.y);
        if (!interactive) return;
        if (kind.two_axis) return;
        const float extent = kind.horizontal ? box.w : box.h;
        const float margin = scroll_views::clips(node.attrs) ? 0 : extent;
        f.window = true;
        f.horizontal = kind.horizontal;
        f.lo = along - margin;
        f.hi = along + extent + margin;
    }

    // The interactive pass's steps for one node.
    void enter_interactive(
        const RenderNode& node, std::optional<Color> inherited, float ox, float oy, bool root)
    {
        if (node.style.fixed && !(root && &node == p.m_fixed_root)) return;
        if (node.style.sticky && !(root && &node == p.m_sticky_root)
            && std::find(p.m_sticky_skip.begin(), p.m_sticky_skip.end(), &node)
                != p.m_sticky_skip.end())
            return;
        const Box box = box_of(node, ox, oy);
        p.tile_watch(canvas, tree, node, box);
        const components::NodeStyle* resolved = resolved_style(node);
        // An animated node is where the backdrop watch saves or restores what lies behind it;
        // transformed and animated nodes then paint through their resolved copy.
        if (!resolved) {
            if (node.style.animation) p.note_animated_node(canvas, node, box);
            if (animates(node) && draw_transformed(node, inherited, ox, oy, root, box)) return;
        }
        if (p.cull_outside_viewport(node, box, scroll_y, viewport)) return;
        const components::NodeStyle& style = resolved ? *resolved : node.style;
        const Color colour = style.color.value_or(inherited.value_or(kDefaultTextColor));
        if (node.tag == "swiper") {
            p.draw_swiper_container(canvas, tree, node, interaction,
                root ? std::nullopt : std::optional<Color>(colour), box, scroll_y, viewport);
            return;
        }
        if (node.tag == "picker-view") {
            // Its own painter comes later; until then it shows its configured place.
            if (root)
                p.draw(canvas, tree, node, ox, oy);
            else
                p.draw_with_color(canvas, tree, node, colour, ox, oy);
            return;
        }

        Frame f = frame_for(node, box);
        f.colour = colour;
        f.animated_colour = resolved && resolved->color != node.style.color;
        const InteractionLookup& lookup = p.lookup();
        const std::string id = lookup.component_id(node, f.identity_at.first, f.identity_at.second);
        const registry::TagSpec& spec = registry::spec_for(node.tag);
        const bool text_field = node.tag == "input" || node.tag == "textarea";
        const bool needs_copy = root || !node.style.color || node.style.hover.has_value()
            || (spec.stateful && lookup.component_state(id)) || text_field || resolved;
        if (needs_copy) {
            f.copy = std::make_unique<RenderNode>(shallow_for_draw(node));
            if (resolved) f.copy->style = *resolved;
            // A pressed element blends in its hover-class style (eased by its transition),
            // under the control's own state.
            const Point at = canvas.translation();
            const std::optional<PaintRect> on_page = p.m_no_cull || p.m_group
                ? std::nullopt
                : std::optional(PaintRect { box.x + at.x, box.y + at.y, box.w, box.h });
            if (node.style.hover && lookup.manager) {
                if (!f.copy->style.hover) f.copy->style.hover = node.style.hover;
                p.m_renderer.apply_pressed_style(*f.copy, *lookup.manager, id, on_page);
            }
            if (!root && !f.copy->style.color) f.copy->style.color = colour;
            std::optional<float> toggle;
            if (node.tag == "switch" && lookup.manager) {
                const bool checked = lookup.effective_checked(id, attr_on(node, "checked"));
                toggle = p.m_renderer.toggle_progress(*lookup.manager, id, checked, on_page);
            }
            apply_interaction_state(node, *f.copy, lookup, id, toggle);
        }

        if (p.m_opaque_once) {
            p.m_opaque_once = false;
            if (!f.copy) f.copy = std::make_unique<RenderNode>(shallow_for_draw(node));
            f.copy->style.opacity = 1;
        } else if ((!p.m_no_cull || p.m_group_depth > 0) && !p.m_group
            && (f.copy ? f.copy->style.opacity : node.style.opacity) < 0.999f) {
            // Groups nest: a translucent box inside a group gets a group of its own in the
            // outer one's raster, so every level's opacity reaches its descendants.
            const RenderNode& styled = f.copy ? *f.copy : node;
            p.paint_opacity_group(
                canvas, styled.style.box_shadow, box, styled.style.opacity,
                [&](Canvas& target, float nx, float ny) {
                    if (root)
                        p.draw_with_interaction(
                            target, tree, node, interaction, nx, ny, scroll_y, viewport);
                    else
                        p.draw_child_with_interaction(
                            target, tree, node, colour, interaction, nx, ny, scroll_y, viewport);
                },
                ox, oy);
            return;
        }

        p.register_element(tree, node, f.hit, f.identity_at, interaction, viewport);
        if (!p.m_registration_only && !p.outside_paint_bound(box)) {
            const RenderNode& target = f.copy ? *f.copy : node;
            if (node.tag == "textarea" || node.tag == "progress" || node.tag == "button"
                || node.tag == "input")
                p.draw_interactive_component(canvas, node, target, id, box, scale, interaction);
            else if (!p.paints_nothing(canvas, node))
                p.draw_component(canvas, target, box, scale);
        }

        if (draws_children(node)) {
            // A page-level scroll-view is painted live or from the raster of its content; a
            // vertical one inside the page may come from its tiles. One whose raster or
            // tiles decline paints in place at whole pixels, as they would have shown it.
            const bool view = node.tag == "scroll-view";
            const bool live = root && view
                && scroll_cached::root_strategy(node, p.content_static(node))
                    == scroll_cached::RootPaint::Live;
            const bool cached = root && view && !live
                && p.draw_scroll_view_cached(canvas, tree, node, box, colour, f.hit, { f.sx, f.sy },
                    interaction, scroll_y, viewport);
            const bool tiled = !root && view && !scroll_kind(node).horizontal
                && !scroll_kind(node).two_axis && !p.m_registration_only && p.tile_eligible(node)
                && p.draw_scroll_view_tiled(canvas, tree, node, box, colour, f.hit, { f.sx, f.sy },
                    interaction, scroll_y, viewport);
            if (!tiled && !cached) {
                f.children = true;
                open_children(f, node, box, !live);
                if (live)
                    f.nested_before
                        = p.set_nested_scroll(p.nested_scroll() || scroll_cached::nested(node));
                narrow_to_band(f);
            }
        }
        stack.push_back(std::move(f));
    }

    const components::NodeStyle* resolved_style(const RenderNode& node) const
    {
        return p.m_resolved.node == &node ? p.m_resolved.style : nullptr;
    }

    static bool animates(const RenderNode& node)
    {
        return node.style.transform || node.style.animation || has_script_animation(node);
    }

    // Paints the node (with its subtree) again through this walk's entry point, at a new
    // origin on a canvas, painting it with the resolved style and no transform handling.
    void repaint_resolved(Canvas& target, const RenderNode& node,
        const components::NodeStyle& style, std::optional<Color> inherited, bool root, float nx,
        float ny)
    {
        const auto was = std::exchange(p.m_resolved, ResolvedPaint { &node, &style });
        if (interactive) {
            if (root || !inherited)
                p.draw_with_interaction(
                    target, tree, node, interaction, nx, ny, scroll_y, viewport);
            else
                p.draw_child_with_interaction(
                    target, tree, node, *inherited, interaction, nx, ny, scroll_y, viewport);
        } else {
            if (inherited)
                p.draw_with_color(target, tree, node, *inherited, nx, ny);
            else
                p.draw(target, tree, node, nx, ny);
        }
        p.m_resolved = was;
    }

    // A transformed, CSS-animated or script-animated node, resolved for this instant: moved
    // in place when it only translates, else painted untransformed into a raster that is
    // pasted back through the transform about its origin. Its hits stay at the untransformed
    // box. False when nothing transforms or animates it now.
    bool draw_transformed(const RenderNode& node, std::optional<Color> inherited, float ox,
        float oy, bool root, const Box& box)
    {
        PaintState& state = p.m_renderer.paint_state();
        const std::uint64_t running_before = state.animating_count;
        const float s = std::max(scale, 0.001f);
        const PaintRect hit = p.hit_rect(box);
        const std::string identity
            = p.lookup().component_id(node, hit.x - shift.first / s, hit.y - shift.second / s);
        if (p.m_transform_depth >= kMaxTransformDepth) {
            log::write_once("page", "transform-depth",
                fmt::format("变换元素嵌套超过 {} 层，更深处的按原位绘制", kMaxTransformDepth));
            return false;
        }
        const bool wanted_before = state.wants_frame;
        std::optional<ResolvedNode> resolved
            = p.m_animation.resolve(node, identity, p.m_renderer.style_sheet(),
                p.m_renderer.viewport_width(), scale, state, p.held_time(node));
        if (!resolved) return false;
        ++p.m_transform_depth;
        struct Leave {
            std::uint32_t& depth;
            ~Leave() { --depth; }
        } leave { p.m_transform_depth };
        components::Transform t = resolved->transform;
        const float w = clean(box.w), h = clean(box.h);
        if (t.translate_x_pct != 0 || t.translate_y_pct != 0) {
            t.translate_x += t.translate_x_pct * w;
            t.translate_y += t.translate_y_pct * h;
            t.translate_x_pct = t.translate_y_pct = 0;
        }
        const bool moving = state.animating_count != running_before && !p.m_no_cull;
        const float ink = ink_reach(resolved->style);
        std::optional<PaintRect> bound;
        if (moving && !state.painting_fixed_layer) {
            // The shadows paint beyond the moved, turned or scaled box, and grow with it.
            const float reach
                = resolved->reach(w, h) + std::ceil(ink * resolved->largest_scale(w, h));
            const Point at = canvas.translation();
            bound = PaintRect { box.x + at.x - reach, box.y + at.y - reach, w + 2 * reach,
                h + 2 * reach };
            p.xform_watch_hit(*bound);
        }
        // Left out of the page canvas and blitted by the compositor while it turns or scales
        // (a node that only moves is painted in place).
        const auto near = [](float v, float to) { return std::abs(v - to) <= 0.001f; };
        const bool unscaled = near(t.scale_x, 1) && near(t.scale_y, 1);
        const bool unturned = near(t.rotate, 0) && near(t.skew_x, 0) && near(t.skew_y, 0);
        if (!(unscaled && unturned)
            && lift(node, *resolved, identity, t, box, wanted_before, inherited, root, ox, oy)) {
            p.drop_hold(node_key(node.layout)); // the layer's tick drives it
            return true;
        }
        if (unscaled && unturned) p.xform_drop(node_key(node.layout));
        if (bound) {
            state.page_animated_bounds.push_back(*bound);
            const auto [px, py] = origin_of(node.style, w, h);
            const Point at = canvas.translation();
            p.record_hold(canvas, node, *resolved, box, *bound,
                Point { box.x + px + at.x, box.y + py + at.y }, ink);
        }

        if ((unscaled && unturned) || p.m_registration_only) {
            // Moved in place: what the nested walk registers moves along, while identities
            // stay where the layout put the node.
            const float tx = p.m_registration_only ? 0 : t.translate_x;
            const float ty = p.m_registration_only ? 0 : t.translate_y;
            const auto was_shift
                = std::exchange(p.m_shift, std::pair { shift.first + tx, shift.second + ty });
            repaint_resolved(canvas, node, resolved->style, inherited, root, ox + tx, oy + ty);
            p.m_shift = was_shift;
            return true;
        }

        const float margin = std::max(
            float(compose::transform_padding(w, h, to_compose(t))), std::ceil(ink) + 2.0f);
        const double rw = std::ceil(double(w) + 2.0 * margin);
        const double rh = std::ceil(double(h) + 2.0 * margin);
        const compose::Transform ct = to_compose(t);
        if (!(w > 0) || !(h > 0) || !(rw <= 4096) || !(rh <= 4096) || !ct.is_finite()
            || !std::isfinite(box.x) || !std::isfinite(box.y)) {
            repaint_resolved(canvas, node, resolved->style, inherited, root, ox, oy);
            return true;
        }
        const Point at = canvas.translation();
        const Point src_pos { box.x - margin + at.x, box.y - margin + at.y };
        const auto [pivot_x, pivot_y] = origin_of(node.style, w, h);
        const Point pivot { box.x + pivot_x + at.x, box.y + pivot_y + at.y };
        // Nothing of the paste reaches the painted band (the rows beyond it are not kept):
        // only what the subtree registers is made.
        if (!p.m_no_cull) {
            const compose::Bounds reach = compose::transformed_bounds(float(rw), float(rh),
                { box.x - margin, box.y - margin }, { box.x + pivot_x, box.y + pivot_y }, ct);
            if (p.cull_painted_outside_viewport(
                    Box { reach.min_x, reach.min_y, reach.max_x - reach.min_x,
                        reach.max_y - reach.min_y },
                    scroll_y, viewport)) {
                float alpha = 1;
                const components::NodeStyle style = raster_style(resolved->style, alpha);
                const bool was = std::exchange(p.m_registration_only, true);
                repaint_resolved(canvas, node, style, inherited, root, ox, oy);
                p.m_registration_only = was;
                return true;
            }
        }
        if (transform_cacheable(node, resolved->style)) {
            const Color colour
                = resolved->style.color.value_or(inherited.value_or(kDefaultTextColor));
            float alpha = 1;
            components::NodeStyle style = raster_style(resolved->style, alpha);
            const TransformCache::Key key { std::uint32_t(rw), std::uint32_t(rh),
                content_hash(node, style, w, h, colour) };
            TransformCache& cache = p.m_renderer.offscreen().transform_cache;
            const std::uint64_t id = node_key(node.layout);
            const TransformCache::Entry* entry = nullptr;
            if (cache.touch(id, key)) {
                count_transform_cache_hit();
                entry = cache.entry(id);
                // The raster is as painted before; what the subtree registers is made anew
                // at the untransformed place.
                const bool was = std::exchange(p.m_registration_only, true);
                repaint_resolved(canvas, node, style, inherited, root, ox, oy);
                p.m_registration_only = was;
            } else {
                auto fresh = Canvas::create(std::uint32_t(rw), std::uint32_t(rh));
                if (!fresh) {
                    repaint_resolved(canvas, node, resolved->style, inherited, root, ox, oy);
                    return true;
                }
                paint_into(*fresh, node, style, inherited, root, ox, oy, box, margin);
                entry = &cache.put(id, key, fresh.release_value());
            }
            if (entry->content) {
                compose::BlitOptions options;
                options.content_known = true;
                options.content = entry->content;
                options.flat = entry->flat ? &*entry->flat : nullptr;
                options.mono = entry->mono ? &*entry->mono : nullptr;
                compose::blit_transformed_n(
                    canvas, entry->raster, src_pos, pivot, ct, alpha, options);
            }
            return true;
        }
        auto raster = compose::offscreen_for(
            canvas, std::uint32_t(rw), std::uint32_t(rh), src_pos, pivot, ct);
        if (!raster) {
            log::write_once("page", "transform-raster",
                fmt::format("变换元素的离屏画布（{}×{}）分配失败，改为不变换绘制：{}", rw, rh,
                    raster.error().message));
            repaint_resolved(canvas, node, resolved->style, inherited, root, ox, oy);
            return true;
        }
        float alpha = 1;
        const components::NodeStyle style = raster_style(resolved->style, alpha);
        paint_into(*raster, node, style, inherited, root, ox, oy, box, margin);
        compose::blit_transformed_n(canvas, *raster, src_pos, pivot, ct, alpha, {});
        return true;
    }

    // Takes an animated node into a transform layer: its raster stays in the transform cache
    // (painted now when missing) and the compositor blits it every frame with the transform
    // of the layer's own tick. False (the node was returned to page painting if it was
    // lifted) when it does not qualify.
    bool lift(const RenderNode& node, const ResolvedNode& resolved, const std::string& identity,
        const components::Transform& t, const Box& box, bool wanted_before,
        std::optional<Color> inherited, bool root, float ox, float oy)
    {
        PaintState& state = p.m_renderer.paint_state();
        XformLayerState& x = p.m_xform;
        if (!x.pass || x.pass->canvas != &canvas || p.m_no_cull || p.m_registration_only
            || state.painting_fixed_layer || !interactive)
            return false;
        const std::uint64_t id = node_key(node.layout);
        const float w = clean(box.w), h = clean(box.h);
        const Point at = canvas.translation();
        LiftedLayer l;
        l.id = id;
        l.x = box.x + at.x;
        l.y = box.y + at.y;
        l.w = w;
        l.h = h;
        l.scale = scale;
        l.identity = identity;
        l.transform = to_compose(t);
        float alpha = 1;
        const components::NodeStyle style = raster_style(resolved.style, alpha);
        l.alpha = alpha;
        const auto qualifies = [&]() {
            if (x.refused.contains(id) || has_script_animation(node) || node.style.transform_origin
                || !resolved.timeline || !resolved.running)
                return false;
            if (!transform_cacheable(node, resolved.style)) return false;
            const anim::Timeline::Extrema ex
                = resolved.timeline->transform_extrema(resolved.own, w, h);
            if (ex.skewed || !std::isfinite(ex.translation) || !std::isfinite(ex.scale))
                return false;
            if (!(w > 0) || !(h > 0) || !l.transform.is_finite() || !std::isfinite(l.x)
                || !std::isfinite(l.y))
                return false;
            const float ink = ink_reach(resolved.style);
            l.margin = std::max({ xform_layers::needed_margin(l.transform, w, h),
                std::ceil(resolved.timeline->max_padding(resolved.own, w, h)),
                std::ceil(ink) + 2.0f });
            const double rw = std::ceil(double(w) + 2.0 * l.margin);
            const double rh = std::ceil(double(h) + 2.0 * l.margin);
            if (!(rw <= 4096) || !(rh <= 4096)) return false;
            l.raster_w = std::uint32_t(rw);
            l.raster_h = std::uint32_t(rh);
            l.ink = std::sqrt(w * w + h * h) * 0.5f + ink;
            const float k = ex.scale > 1 ? std::max(ex.scale * 1.04f, 1.0f) : 1.0f;
            const float r = std::ceil(ex.translation * 1.04f) + std::ceil(l.ink * k) + 2;
            l.reach = ReachSquare { l.x + w / 2 - r, l.y + h / 2 - r, 2 * r };
            const DrawBounds sb = canvas.structural_bounds();
            if (!(l.reach.left >= float(sb.x0) && l.reach.top >= float(sb.y0)
                    && l.reach.left + l.reach.side <= float(sb.x1)
                    && l.reach.top + l.reach.side <= float(sb.y1)))
                return false;
            return xform_layers::inside(
                xform_layers::frame_reach(l.x, l.y, w, h, l.transform, l.ink), l.reach);
        };
        bool ok = qualifies();
        TransformCache& cache = p.m_renderer.offscreen().transform_cache;
        const Color colour = resolved.style.color.value_or(inherited.value_or(kDefaultTextColor));
        const TransformCache::Key key { l.raster_w, l.raster_h,
            content_hash(node, style, w, h, colour) };
        bool painted = false;
        if (ok && !cache.touch(id, key)) {
            auto fresh = Canvas::create(l.raster_w, l.raster_h);
            if (fresh) {
                paint_into(*fresh, node, style, inherited, root, ox, oy, box, l.margin);
                (void)cache.put(id, key, fresh.release_value());
                painted = true;
            } else {
                ok = false;
            }
        } else if (ok) {
            count_transform_cache_hit();
        }
        l.node = shallow_for_draw(node);
        if (!p.xform_consider(canvas, std::move(l), ok)) return false;
        if (!painted) {
            // The raster is as painted before; what the subtree registers is made anew at the
            // untransformed place.
            const bool was = std::exchange(p.m_registration_only, true);
            repaint_resolved(canvas, node, style, inherited, root, ox, oy);
            p.m_registration_only = was;
        }
        // The layer's tick drives its frames from here.
        state.wants_frame = wanted_before;
        return true;
    }

    // The style a node paints with inside its raster: below 0.999 its opacity goes to the
    // paste instead (`alpha`).
    static components::NodeStyle raster_style(const components::NodeStyle& resolved, float& alpha)
    {
        components::NodeStyle style = resolved;
        alpha = 1;
        if (style.opacity < 0.999f) {
            alpha = std::clamp(style.opacity, 0.0f, 1.0f);
            style.opacity = 1;
        }
        return style;
    }

    // Paints the node untransformed into a raster whose pixel (u, v) is the page's
    // (box.x - margin + u, box.y - margin + v): registrations shift by the raster's corner so
    // that they land on the untransformed place, and nothing inside is culled against the
    // page's band.
    void paint_into(Canvas& raster, const RenderNode& node, const components::NodeStyle& style,
        std::optional<Color> inherited, bool root, float ox, float oy, const Box& box, float margin)
    {
        const float s = std::max(scale, 0.001f);
        const Point at = canvas.translation();
        const float gx = box.x - margin, gy = box.y - margin;
        const bool was_no_cull = std::exchange(p.m_no_cull, true);
        const auto was_bound = std::exchange(p.m_paint_bound, std::nullopt);
        const auto was_offset = p.hit_offset();
        p.set_hit_offset(was_offset.first + gx / s, was_offset.second + gy / s);
        const auto was_origin = p.m_group_origin;
        p.m_group_origin = { was_origin.first + at.x + gx, was_origin.second + at.y + gy };
        repaint_resolved(raster, node, style, inherited, root, ox - gx, oy - gy);
        p.m_group_origin = was_origin;
        p.set_hit_offset(was_offset.first, was_offset.second);
        p.m_paint_bound = was_bound;
        p.m_no_cull = was_no_cull;
    }

    // Whether the node's untransformed raster may be kept between paints: nothing of it
    // changes by itself, it shows no pressed look, and no animated colour replaced its own.
    bool transform_cacheable(const RenderNode& node, const components::NodeStyle& resolved) const
    {
        if (std::getenv("ZORV_NO_TRANSFORM_CACHE")) return false;
        if (!interactive) return false;
        const InteractionManager* manager = p.lookup().manager;
        if (manager && !manager->pressed_visual().empty() && subtree_pressable(node)) return false;
        if (resolved.background_color != node.style.background_color
            || resolved.color != node.style.color)
            return false;
        if ((node.style.linear_gradient || node.style.radial_gradient) && !resolved.linear_gradient
            && !resolved.radial_gradient)
            return false;
        RenderNode own = shallow_for_draw(node);
        own.style = resolved;
        if (!scroll_tiles::static_node_with(own, true)) return false;
        for (const RenderNode& child : node.children)
            if (!scroll_tiles::static_node_with(child, true)) return false;
        return true;
    }

    // The node or a descendant has a hover-class style. Iterative.
    static bool subtree_pressable(const RenderNode& node)
    {
        std::vector<const RenderNode*> pending { &node };
        while (!pending.empty()) {
            const RenderNode* n = pending.back();
            pending.pop_back();
            if (n->style.hover) return true;
            for (const RenderNode& child : n->children)
                pending.push_back(&child);
        }
        return false;
    }

    // What the cached raster shows: the node (its id, attributes and computed style), its box
    // and its children's subtree.
    // What the node's untransformed raster is painted from: the style it paints with inside
    // the raster (`painted`, whose transform and pasted opacity are not in the pixels), its
    // box, text, attributes and subtree. The style attribute's text is left out, as all it
    // says is in that style: a script turning a card every frame keeps its raster.
    std::uint64_t content_hash(const RenderNode& node, const components::NodeStyle& painted,
        float w, float h, Color colour) const
    {
        SipHasher13 hasher;
        const auto add_text = [&](std::string_view text) {
            hasher.write_u64(text.size());
            hasher.write(text);
        };
        hasher.write_u64(node_key(node.layout));
        hasher.write_u32(std::bit_cast<std::uint32_t>(w));
        hasher.write_u32(std::bit_cast<std::uint32_t>(h));
        hasher.write_u64(scroll_tiles::subtree_sig(tree, node.children, colour));
        hasher.write_u64(tree.contains(node.layout)
                ? damage::style_digest(painted, tree.style(node.layout))
                : node.style_digest);
        hasher.write_u32(colour.word());
        add_text(node.text);
        for (const auto& [name, value] : node.attrs) {
            if (name == "style") continue;
            add_text(name);
            add_text(value);
        }
        return hasher.finish();
    }

    static compose::Transform to_compose(const components::Transform& t)
    {
        return { t.scale_x, t.scale_y, t.rotate, t.skew_x, t.skew_y, t.translate_x, t.translate_y };
    }

    // How far the node's shadows paint beyond its box, device px.
    static float ink_reach(const components::NodeStyle& style)
    {
        float reach = 0;
        const auto widen = [&](const components::BoxShadow& sh) {
            if (sh.inset) return;
            const float r = std::max(std::abs(sh.offset_x), std::abs(sh.offset_y)) + sh.blur
                + std::max(sh.spread, 0.0f);
            if (std::isfinite(r)) reach = std::max(reach, r);
        };
        if (style.box_shadow) widen(*style.box_shadow);
        for (const components::BoxShadow& sh : style.more_box_shadows)
            widen(sh);
        return std::min(reach, 4096.0f);
    }

    // The transform origin inside the box, device px; the centre when none is set.
    static std::pair<float, float> origin_of(const components::NodeStyle& style, float w, float h)
    {
        if (!style.transform_origin) return { w / 2, h / 2 };
        const auto& [ox, oy] = *style.transform_origin;
        const float x = ox.kind == 0 ? ox.value * w : ox.value;
        const float y = oy.kind == 0 ? oy.value * h : oy.value;
        return { clean(x), clean(y) };
    }

    // Starts and ends the children at those that can meet the painted band, found through
    // the node's child index; every child in between still takes its own cull test. Only
    // in-flow nodes of the page's own layout are indexed: placement lays fixed subtrees out
    // again within a layout.
    void narrow_to_band(Frame& f)
    {
        const PaintState& state = p.m_renderer.paint_state();
        if (p.m_no_cull || !(viewport > 0) || f.node->children.size() < kIndexedChildren
            || !state.page_layout || state.painting_fixed_layer || p.m_fixed_root)
            return;
        const ChildBand& band = p.child_band(tree, *f.node);
        // Widened by what rounding may move a sum of layout positions, so that the index
        // never drops a child the cull test would keep.
        const float top0 = scroll_y * scale - kCullMargin;
        const float bottom0 = scroll_y * scale + viewport + kCullMargin;
        const float top = top0 - 1 - std::abs(top0) * 1e-5f;
        const float bottom = bottom0 + 1 + std::abs(bottom0) * 1e-5f;
        const float cy = f.cy;
        // The first index in [lo, hi) where `holds` turns true; it stays true after.
        const auto first = [](size_t lo, size_t hi, auto holds) {
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (holds(mid))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            return lo;
        };
        // The first child that, or one before it, reaches the band; all before are above it.
        f.next = first(0, band.count,
            [&](size_t i) { return std::max(cy + band.reach[i], band.reach_page[i]) >= top; });
        // The first child from which every top lies below the band.
        f.end
            = first(f.next, band.count, [&](size_t i) { return cy + band.first_top[i] > bottom; });
    }

    void leave(Frame& f)
    {
        if (!f.corners.empty()) restore_round_corners(canvas, f.corners);
        if (f.clipped) canvas.restore();
        if (f.nested_before) p.set_nested_scroll(*f.nested_before);
        if (f.scroll_stickies)
            p.draw_scroll_stickies(
                canvas, tree, *f.node, f.box, f.cx, f.cy, interaction, scroll_y, viewport);
        if (!f.scroll_bar.empty()) p.draw_scrollbar(canvas, f.scroll_bar, f.box, interaction);
        if (f.bindings && !f.node->events.empty()) {
            const PaintRect reach = f.clip ? *meet(f.clip, f.hit) : f.hit;
            if (reach.width >= 0 && reach.height >= 0)
                p.push_event_bindings(*f.node, reach, f.identity_at, interaction);
        }
    }
};

WxmlPainter::WxmlPainter(WxmlRenderer& renderer)
    : m_renderer(renderer)
{
}

void WxmlPainter::note_animated_node(Canvas& canvas, const RenderNode& node, const Box& box)
{
    const PaintRect region { box.x, box.y, box.w, box.h };
    bool overlap = false;
    if (m_backdrop.active)
        for (const PaintRect& earlier : m_animated_regions)
            overlap = overlap || backdrop::meets_f(m_backdrop.watched, earlier);
    backdrop_at_animated_node(canvas, node.layout, region, overlap);
    m_animated_regions.push_back(region);
}

const InteractionLookup& WxmlPainter::lookup() const
{
    return m_lookup ? *m_lookup : m_plain_lookup;
}

RenderNode WxmlPainter::shallow_for_draw(const RenderNode& node)
{
    RenderNode copy;
    copy.tag = node.tag;
    copy.text = node.text;
    copy.style = node.style;
    copy.attrs = node.attrs;
    copy.layout = node.layout;
    copy.style_digest = node.style_digest;
    return copy;
}

PaintRect WxmlPainter::hit_rect(const Box& box) const
{
    const float s = std::max(m_renderer.scale(), 0.001f);
    const Registrations& reg = m_renderer.paint_state().reg;
    return { box.x / s + reg.offset_x, box.y / s + reg.offset_y, box.w / s, box.h / s };
}

bool WxmlPainter::outside_paint_bound(const Box& box) const
{
    if (m_no_cull || !m_paint_bound) return false;
    const PaintRect& b = *m_paint_bound;
    return box.x + box.w < b.x - 400 || box.x > b.x + b.width + 400 || box.y + box.h < b.y - 400
        || box.y > b.y + b.height + 400;
}

bool WxmlPainter::paints_nothing(const Canvas& canvas, const RenderNode& node) const
{
    // Under a clipping swiper or scroll-view beside the painted rectangle the descendants
    // are still walked for what they register, but nothing they paint can land. The clip
    // itself is asked, not its whole pixels: no part of any pixel lies inside it.
    const std::optional<Rect>& clip = canvas.clip();
    if (!clip) return false;
    const bool empty = !(clip->width > 0) || !(clip->height > 0) || !(clip->right() > 0)
        || !(clip->bottom() > 0) || !(clip->x < float(canvas.width()))
        || !(clip->y < float(canvas.height()));
    if (!empty) return false;
    if (registry::spec_for(node.tag).draw == registry::DrawKind::Image) return false;
    return !components::host_view::is_same_layer(node.tag) && node.tag != "live-player"
        && !components::native_placeholder::label_of(node.tag);
}

const WxmlPainter::ChildBand& WxmlPainter::child_band(
    const layout::LayoutTree& tree, const RenderNode& node)
{
    const ChildBandKey key { &tree, m_renderer.layout_generation(), m_overflow_bottoms.size() };
    if (m_child_band_key != key) {
        m_child_bands.clear();
        m_child_band_key = key;
    }
    ChildBand& band = m_child_bands[&node];
    if (band.count == node.children.size() && !band.reach.empty()) return band;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const size_t n = node.children.size();
    band.count = n;
    band.reach.assign(n, -kInf);
    band.reach_page.assign(n, -kInf);
    band.first_top.assign(n, kInf);
    float reach = -kInf, reach_page = -kInf;
    for (size_t i = 0; i < n; ++i) {
        const RenderNode& child = node.children[i];
        if (tree.contains(child.layout)) {
            const layout::Layout& l = tree.layout(child.layout);
            const bool always = child.style.transform || child.style.animation;
            const float bottom = l.location.y + l.size.height;
            reach = std::max(reach, always || std::isnan(bottom) ? kInf : bottom);
            band.first_top[i] = always || std::isnan(l.location.y) ? -kInf : l.location.y;
            if (auto it = m_overflow_bottoms.find(node_key(child.layout));
                it != m_overflow_bottoms.end())
                reach_page = std::max(reach_page, std::isnan(it->second) ? kInf : it->second);
        }
        band.reach[i] = reach;
        band.reach_page[i] = reach_page;
    }
    for (size_t i = n; i-- > 1;)
        band.first_top[i - 1] = std::min(band.first_top[i - 1], band.first_top[i]);
    return band;
}

bool WxmlPainter::cull_painted_outside_viewport(
    const Box& painted, float scroll_y, float viewport_height) const
{
    if (m_no_cull || !std::isfinite(painted.x) || !std::isfinite(painted.y)
        || !std::isfinite(painted.w) || !std::isfinite(painted.h))
        return false;
    const float scale = m_renderer.scale();
    if (painted.x + painted.w < -kCullMargin
        || painted.x > m_renderer.viewport_width() * scale + kCullMargin)
        return true;
    if (!(viewport_height > 0)) return false;
    const float top = scroll_y * scale - kCullMargin;
    const float bottom = scroll_y * scale + viewport_height + kCullMargin;
    return painted.y + painted.h < top || painted.y > bottom;
}

bool WxmlPainter::cull_outside_viewport(
    const RenderNode& node, const Box& box, float scroll_y, float viewport_height) const
{
    if (m_no_cull || node.style.transform || node.style.animation) return false;
    const float scale = m_renderer.scale();
    if (box.x + box.w < -kCullMargin || box.x > m_renderer.viewport_width() * scale + kCullMargin)
        return true;
    if (!(viewport_height > 0)) return false;
    const float top = scroll_y * scale - kCullMargin;
    const float bottom = scroll_y * scale + viewport_height + kCullMargin;
    float lower = box.y + box.h;
    const auto& bottoms = m_overflow_bottoms;
    if (auto it = bottoms.find(node_key(node.layout)); it != bottoms.end())
        lower = std::max(lower, it->second);
    return lower < top || box.y > bottom;
}

void WxmlPainter::draw_component(
    Canvas& canvas, const RenderNode& node, const Box& box, float scale) const
{
    if (node.style.visibility_hidden) return;
    const registry::TagSpec& spec = registry::spec_for(node.tag);
    // The whole node's painting, host overlay included, counts under its tag's category; the
    // categories are whole literals, so their text ends where the label needs it to.
    std::optional<draw_profile::Timer> timed;
    if (draw_profile::enabled()) timed.emplace(spec.category.data());
    const registry::DrawCtx ctx { &node, &canvas, m_renderer.text_renderer(), box.x, box.y, box.w,
        box.h, scale };
    // The row's category is a literal, as the profile keeps the pointer.
    const draw_profile::Timer timer(spec.category.data());
    const bool image = spec.draw == registry::DrawKind::Image
        && (m_marking || m_renderer.paint_state().marking_fixed);
    std::optional<components::ImagePhase> before;
    if (image) before = components::image_phase::poll(node);
    if (spec.paint)
        spec.paint(ctx);
    else if (draws_box(spec))
        components::box_paint::draw_background(canvas, node.style, box.x, box.y, box.w, box.h);
    if (image) note_image_mark(canvas, node, box, std::move(before));
    // At most one host overlay: the host's frame of a same-layer view, else the placeholder
    // of a tag only the host shows, unless the host draws that tag natively over the page.
    if (components::host_view::is_same_layer(node.tag)) {
        components::host_view::draw(node, canvas, box.x, box.y, box.w, box.h);
    } else if (node.tag == "live-player" && components::video::host_feed::host_feeds_live()) {
        components::live_player::draw(node, canvas, box.x, box.y, box.w, box.h);
    } else if (components::native_placeholder::label_of(node.tag)) {
        const auto& native = m_renderer.paint_state().host_native_tags;
        if (std::find(native.begin(), native.end(), node.tag) == native.end())
            components::native_placeholder::draw(
                node, canvas, m_renderer.text_renderer(), box.x, box.y, box.w, box.h, scale);
    }
}

interactive::RegisterContext WxmlPainter::register_context(
    const layout::LayoutTree& tree, InteractionManager* interaction, float viewport_height) const
{
    const float s = std::max(m_renderer.scale(), 0.001f);
    return { tree, m_renderer.paint_state(), interaction, m_renderer.scale(),
        m_renderer.viewport_width(), viewport_height / s, m_renderer.layout_generation() };
}

void WxmlPainter::push_event_bindings(const RenderNode& node, const PaintRect& hit,
    std::pair<float, float> identity_at, InteractionManager* interaction)
{
    // The tree is not read for bindings; any tree serves the context.
    static const layout::LayoutTree none;
    interactive::RegisterContext ctx = register_context(none, interaction, 0);
    interactive::push_event_bindings(
        ctx, node, { hit.x, hit.y, hit.width, hit.height }, identity_at);
}

void WxmlPainter::register_element(const layout::LayoutTree& tree, const RenderNode& node,
    const PaintRect& hit, std::pair<float, float> identity_at, InteractionManager* interaction,
    float viewport_height)
{
    interactive::RegisterContext ctx = register_context(tree, interaction, viewport_height);
    interactive::register_interactive_element(
        ctx, node, { hit.x, hit.y, hit.width, hit.height }, identity_at);
}

void WxmlPainter::set_hit_offset(float x, float y)
{
    m_renderer.paint_state().reg.offset_x = x;
    m_renderer.paint_state().reg.offset_y = y;
}

std::pair<float, float> WxmlPainter::hit_offset() const
{
    const Registrations& reg = m_renderer.paint_state().reg;
    return { reg.offset_x, reg.offset_y };
}

void WxmlPainter::draw(
    Canvas& canvas, const layout::LayoutTree& tree, const RenderNode& node, float ox, float oy)
{
    Walk walk { *this, canvas, tree, nullptr, false, 0, 0, m_renderer.scale(), {} };
    walk.run(node, std::nullopt, ox, oy);
}

void WxmlPainter::draw_with_color(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& node, Color inherited, float ox, float oy)
{
    Walk walk { *this, canvas, tree, nullptr, false, 0, 0, m_renderer.scale(), {} };
    walk.run(node, inherited, ox, oy);
}

void WxmlPainter::draw_with_interaction(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& node, InteractionManager* interaction, float ox, float oy, float scroll_y,
    float viewport_height)
{
    Walk walk { *this, canvas, tree, interaction, true, scroll_y, viewport_height,
        m_renderer.scale(), {} };
    walk.run(node, std::nullopt, ox, oy);
}

void WxmlPainter::draw_child_with_interaction(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& node, Color inherited, InteractionManager* interaction, float ox, float oy,
    float scroll_y, float viewport_height)
{
    Walk walk { *this, canvas, tree, interaction, true, scroll_y, viewport_height,
        m_renderer.scale(), {} };
    walk.run(node, inherited, ox, oy);
}

void WxmlPainter::paint_opacity_group(Canvas& canvas,
    const std::optional<components::BoxShadow>& shadow, const Box& box, float opacity,
    const std::function<void(Canvas&, float, float)>& repaint, float origin_x, float origin_y)
{
    float pad = 2;
    if (shadow)
        pad = std::max(std::max(std::abs(shadow->offset_x), std::abs(shadow->offset_y))
                + shadow->blur + shadow->spread + 2,
            2.0f);
    // Sizes from layout can be huge or not finite: they saturate, and such a group paints
    // directly.
    const std::uint32_t gw = saturate_ceil<std::uint32_t>(box.w + 2 * pad);
    const std::uint32_t gh = saturate_ceil<std::uint32_t>(box.h + 2 * pad);
    // Without a raster the subtree paints straight onto the canvas, each box at its own
    // opacity, and still registers its elements.
    auto paint_directly = [&] {
        const bool was_group = std::exchange(m_group, true);
        ++m_group_depth;
        repaint(canvas, origin_x, origin_y);
        --m_group_depth;
        m_group = was_group;
    };
    if (gw == 0 || gh == 0 || gw > 4096 || gh > 4096 || m_registration_only || !std::isfinite(box.x)
        || !std::isfinite(box.y)) {
        paint_directly();
        return;
    }

    // The raster's corner on whole pixels below the padded box, so that groups at negative
    // or fractional places land exactly where their box is.
    const std::int32_t ox = saturate_floor<std::int32_t>(box.x - pad);
    const std::int32_t oy = saturate_floor<std::int32_t>(box.y - pad);
    const DrawBounds clip = canvas.draw_bounds();
    const std::int64_t w = gw, h = gh;
    const std::int64_t sx = std::clamp<std::int64_t>(std::int64_t(clip.x0) - ox, 0, w);
    const std::int64_t sy = std::clamp<std::int64_t>(std::int64_t(clip.y0) - oy, 0, h);
    const std::int64_t ex = std::clamp<std::int64_t>(std::int64_t(clip.x1) - ox, 0, w);
    const std::int64_t ey = std::clamp<std::int64_t>(std::int64_t(clip.y1) - oy, 0, h);
    const auto cw = static_cast<std::uint32_t>(std::max<std::int64_t>(ex - sx, 1));
    const auto ch = static_cast<std::uint32_t>(std::max<std::int64_t>(ey - sy, 1));
    auto offscreen = Canvas::create(cw, ch);
    if (!offscreen) {
        log::write_once("page", "opacity-group-raster",
            fmt::format("半透明分组的离屏画布（{}×{}）分配失败，改为直接绘制：{}", cw, ch,
                offscreen.error().message));
        paint_directly();
        return;
    }

    const bool was_no_cull = std::exchange(m_no_cull, true);
    const bool was_opaque = std::exchange(m_opaque_once, true);
    const auto was_offset = hit_offset();
    const float s = std::max(m_renderer.scale(), 0.001f);
    const float gx = static_cast<float>(ox + sx), gy = static_cast<float>(oy + sy);
    set_hit_offset(was_offset.first + gx / s, was_offset.second + gy / s);
    const auto was_origin = m_group_origin;
    const Point at = canvas.translation();
    m_group_origin = { was_origin.first + at.x + gx, was_origin.second + at.y + gy };
    ++m_group_depth;
    repaint(*offscreen, origin_x - gx, origin_y - gy);
    --m_group_depth;
    m_group_origin = was_origin;
    m_no_cull = was_no_cull;
    m_opaque_once = was_opaque;
    set_hit_offset(was_offset.first, was_offset.second);
    canvas.blend_pixels_opacity(static_cast<std::int32_t>(ox + sx),
        static_cast<std::int32_t>(oy + sy), offscreen->pixels(), offscreen->width(), opacity);
}

void WxmlPainter::draw_swiper_plain(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& node, const Box& box, Color colour)
{
    namespace sw = components::swiper;
    if (!(box.w > 0) || !(box.h > 0) || node.children.empty()) return;
    const sw::SwiperConfig config = sw::SwiperComponent::config(node);
    const bool vertical = config.vertical;
    const std::uint64_t positions = sw::swiper_pages(config);
    // Where the live state has the track (read, never synced), else the configured item.
    const float s = std::max(m_renderer.scale(), 0.001f);
    const PaintRect hit = hit_rect(box);
    const std::string key
        = lookup().component_id(node, hit.x - m_shift.first / s, hit.y - m_shift.second / s);
    const std::uint64_t highest = config.circular || config.display_multiple_items < 2
        ? (config.count > 0 ? config.count - 1 : 0)
        : (config.count > config.display_multiple_items
                ? config.count - config.display_multiple_items
                : 0);
    const std::uint64_t configured = config.has_current ? std::min(highest, config.current) : 0;
    const auto live = sw::with_manager([&](sw::SwiperStateManager& m) {
        const sw::SwiperState* st = m.get(key);
        return st ? std::optional(std::pair { st->offset, st->current }) : std::nullopt;
    });
    const float position
        = live && std::isfinite(live->first) ? live->first : static_cast<float>(configured);
    const std::uint64_t current = live ? live->second : configured;
    const RenderNode& first = node.children.front();
    if (!fixed_layer::resolves(tree, first)) return;
    const layout::Layout& fl = tree.layout(first.layout);
    const float item = clean(vertical ? fl.size.height : fl.size.width);
    const float start = clean(vertical ? fl.location.y : fl.location.x);
    const float extent = vertical ? box.h : box.w;
    const bool clip = sw::SwiperComponent::clips(node);
    const float lead = clip ? 0 : extent;
    float edge = 0;
    if (node.attrs.find("snap-to-edge") != node.attrs.end()) {
        const auto [prev, next] = sw::SwiperComponent::margins(node, m_renderer.viewport_width());
        const float scale = m_renderer.scale();
        edge = sw::SwiperComponent::edge_snap_shift(
            node, config, position, prev * scale, next * scale);
    }

    canvas.save();
    if (clip) canvas.clip_rect(Rect { box.x, box.y, box.w, box.h });
    for (const auto& v : swiper_draw::visible_items(
             config.count, config.circular, position, start + lead, item, extent + 2 * lead)) {
        if (v.index >= node.children.size()) continue;
        const RenderNode& child = node.children[v.index];
        const float offset = swiper_draw::item_offset(v, position, item, edge);
        const auto outer = m_shift;
        if (vertical) {
            m_shift.second += offset;
            draw_with_color(canvas, tree, child, colour, box.x, box.y + offset);
        } else {
            m_shift.first += offset;
            draw_with_color(canvas, tree, child, colour, box.x + offset, box.y);
        }
        m_shift = outer;
    }
    canvas.restore();
    sw::SwiperComponent::draw_indicators(
        node, canvas, current, positions, box.x, box.y, box.w, box.h, m_renderer.scale(), position);
}

void WxmlPainter::draw_picker_view_with(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& node, const Box& box, Color colour)
{
    namespace pv = components::picker_view;
    components::box_paint::draw_background(canvas, node.style, box.x, box.y, box.w, box.h);
    if (!(box.w > 0) || !(box.h > 0)) return;
    const float scale = m_renderer.scale();
    const float s = std::max(scale, 0.001f);
    PaintState& paint = m_renderer.paint_state();
    struct Column {
        const RenderNode* node;
        layout::Layout layout;
        float item = 0; // row height, device px
    };
    std::vector<Column> columns;
    for (const RenderNode& c : node.children) {
        if (c.tag != "picker-view-column" || !fixed_layer::resolves(tree, c)) continue;
        Column col { &c, tree.layout(c.layout), 0 };
        if (!c.children.empty() && fixed_layer::resolves(tree, c.children.front()))
            col.item = tree.layout(c.children.front().layout).size.height;
        columns.push_back(col);
    }
    // A column without rows of its own height takes the first column's, else the default.
    const float fallback
        = !columns.empty() && columns.front().item > 0.5f ? columns.front().item : 34 * scale;
    for (Column& col : columns)
        if (!(col.item > 0.5f)) col.item = fallback;
    const components::PickerDecor decor = components::PickerDecor::from_attrs(node.attrs);
    const float indicator = decor.indicator_height && *decor.indicator_height > 0
            && std::isfinite(*decor.indicator_height * scale)
        ? *decor.indicator_height * scale
        : columns.empty() ? 34 * scale
                          : columns.front().item;

    // The wheels' live positions, in rows.
    const PaintRect hit = hit_rect(box);
    const std::string key
        = lookup().component_id(node, hit.x - m_shift.first / s, hit.y - m_shift.second / s);
    std::vector<pv::ColumnSpec> specs;
    for (const Column& col : columns)
        specs.push_back({ static_cast<std::uint32_t>(col.node->children.size()), col.item / s });
    const auto value = node.attrs.find("value");
    const auto immediate = node.attrs.find("immediate-change");
    const std::vector<float> offsets = pv::sync(key,
        value == node.attrs.end() ? std::string_view() : std::string_view(value->second),
        immediate != node.attrs.end() && components::event_attr::attr_is_true(immediate->second),
        specs);

    const float band_top = box.y + (box.h - indicator) * 0.5f;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& col = columns[i];
        const float position = i < offsets.size() && std::isfinite(offsets[i]) ? offsets[i] : 0;
        const float cx = box.x + col.layout.location.x, cy = box.y + col.layout.location.y;
        canvas.save();
        canvas.clip_rect(Rect { cx, cy, col.layout.size.width, col.layout.size.height });
        components::box_paint::draw_background(
            canvas, col.node->style, cx, cy, col.layout.size.width, col.layout.size.height);
        float first_y = 0;
        if (!col.node->children.empty() && fixed_layer::resolves(tree, col.node->children.front()))
            first_y = tree.layout(col.node->children.front().layout).location.y;
        const float oy = band_top + 0.5f * (indicator - col.item) - first_y - col.item * position;
        for (const RenderNode& item : col.node->children) {
            if (!fixed_layer::resolves(tree, item)) continue;
            const layout::Layout& l = tree.layout(item.layout);
            const float top = oy + l.location.y;
            if (top > box.y + box.h || top + l.size.height < box.y) continue;
            const auto outer = m_shift;
            m_shift.second += oy - cy;
            draw_with_color(canvas, tree, item, colour, cx, oy);
            m_shift = outer;
        }
        canvas.restore();
        // A vertical drag over the column turns its wheel.
        const Box column_box { cx, cy, col.layout.size.width, col.layout.size.height };
        Registration region { hit_rect(column_box), pv::column_key(key, i),
            paint.painting_fixed_layer, true };
        if (std::none_of(paint.swiper_regions.begin(), paint.swiper_regions.end(),
                [&](const Registration& r) { return r.id == region.id; }))
            paint.swiper_regions.push_back(std::move(region));
    }
    // A turning wheel repaints the picker's box only.
    if (pv::needs_frame()) {
        paint.wants_frame = true;
        ++paint.animating_count;
        if (!m_no_cull)
            paint.page_animated_bounds.push_back({ box.x - 2, box.y - 2, box.w + 4, box.h + 4 });
    }
    draw_picker_mask(canvas, box, decor, band_top, indicator, scale);
}

void WxmlPainter::draw_picker_mask(Canvas& canvas, const Box& box,
    const components::PickerDecor& decor, float band_top, float indicator, float scale)
{
    // Everything is clipped to the picker's box, as its columns are: an indicator style may
    // ask for a band or lines of any size.
    auto fill = [&](float x, float y, float w, float h, Color c) {
        const float left = std::max(x, box.x), top = std::max(y, box.y);
        const float right = std::min(x + w, box.x + box.w), bottom = std::min(y + h, box.y + box.h);
        x = left;
        y = top;
        w = right - left;
        h = bottom - top;
        if (!(w > 0) || !(h > 0)) return;
        Paint paint;
        paint.color = c;
        paint.anti_alias = false;
        canvas.draw_rect(Rect { x, y, w, h }, paint);
    };
    if (decor.background) fill(box.x, band_top, box.w, indicator, *decor.background);
    const float top = std::max(band_top - box.y, 0.0f);
    const float bottom = std::max(box.y + box.h - (band_top + indicator), 0.0f);
    const float below = band_top + indicator;
    using Mask = components::PickerDecor::Mask;
    if (decor.mask == Mask::Solid) {
        fill(box.x, box.y, box.w, top, decor.mask_color);
        fill(box.x, below, box.w, bottom, decor.mask_color);
    } else if (decor.mask == Mask::Default) {
        // White rows one pixel high, densest (0.95) at the picker's edges and lightest (0.6)
        // next to the band.
        const auto rows_of = [](float h) { return saturate_cast<std::uint32_t>(std::ceil(h)); };
        const auto white = [](float a) {
            return Color::rgba(255, 255, 255, saturate_round<std::uint8_t>(255 * a));
        };
        const std::uint32_t n = rows_of(top);
        for (std::uint32_t k = 0; k < n; ++k) {
            const float a = n == 1 ? 0.95f : 0.95f - 0.35f * float(k) / float(n - 1);
            fill(box.x, box.y + float(k), box.w, std::min(top - float(k), 1.0f), white(a));
        }
        const std::uint32_t m = rows_of(bottom);
        for (std::uint32_t k = 0; k < m; ++k) {
            const float a = m == 1 ? 0.6f : 0.6f + 0.35f * float(k) / float(m - 1);
            fill(box.x, below + float(k), box.w, std::min(bottom - float(k), 1.0f), white(a));
        }
    }
    // The indicator's lines lie inside the band, at its top and bottom.
    float line = std::max(scale, 1.0f);
    Color colour = Color::rgba(0xE5, 0xE5, 0xE5, 255);
    if (decor.border) {
        line = decor.border->width * scale;
        colour = decor.border->color;
    }
    if (!(line > 0) || !std::isfinite(line)) return;
    fill(box.x, band_top, box.w, line, colour);
    fill(box.x, band_top + indicator - line, box.w, line, colour);
}

void WxmlPainter::update_overflow_bottoms(
    const layout::LayoutTree& tree, std::span<const RenderNode> roots)
{
    if (m_bottoms_generation != m_renderer.layout_generation()) {
        m_bottoms_generation = m_renderer.layout_generation();
        m_overflow_bottoms.clear();
        m_bottoms_roots.clear();
    }
    struct Frame {
        const RenderNode* node;
        float y; // the node's top on the page
        float own; // its bottom
        float reach; // the lowest bottom in its subtree so far
        size_t next;
    };
    std::vector<Frame> stack;
    auto push = [&](const RenderNode& n, float parent_y) {
        if (!fixed_layer::resolves(tree, n)) return;
        const layout::Layout& l = tree.layout(n.layout);
        const float y = parent_y + l.location.y;
        stack.push_back({ &n, y, y + l.size.height, y + l.size.height, 0 });
    };
    for (const RenderNode& root : roots) {
        if (!m_bottoms_roots.insert(node_key(root.layout)).second) continue;
        push(root, 0);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.node->children.size()) {
                const RenderNode& child = top.node->children[top.next++];
                if (!child.style.fixed) push(child, top.y);
                continue;
            }
            const Frame done = top;
            stack.pop_back();
            if (done.reach > done.own) m_overflow_bottoms[node_key(done.node->layout)] = done.reach;
            if (!stack.empty()) stack.back().reach = std::max(stack.back().reach, done.reach);
        }
    }
}

// The page renderer's drivers.

void WxmlPainter::draw_with_interaction(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& root, float scroll, float viewport, InteractionManager* interaction,
    PaintState&)
{
    const float s = std::max(m_renderer.scale(), 0.001f);
    update_overflow_bottoms(tree, std::span(&root, 1));
    m_interaction = interaction;
    use_interaction(interaction);
    draw_with_interaction(canvas, tree, root, interaction, 0, 0, scroll / s, viewport);
}

void WxmlPainter::draw_plain(Canvas& canvas, const layout::LayoutTree& tree, const RenderNode& root)
{
    draw(canvas, tree, root, 0, 0);
}

void WxmlPainter::register_child_interactions(const layout::LayoutTree& tree,
    const RenderNode& node, float dx, float dy, InteractionManager* interaction, PaintState&)
{
    interactive::RegisterContext ctx = register_context(tree, interaction, 0);
    interactive::register_child_interactions(ctx, node, { dx, dy }, interactive::whole_band());
}

void WxmlPainter::draw_fixed_layer(Canvas& canvas, const layout::LayoutTree& tree,
    std::span<const RenderNode> roots, float viewport)
{
    PaintState& state = m_renderer.paint_state();
    const bool was = std::exchange(state.painting_fixed_layer, true);
    host_regions::clear_fixed_native_regions(state);
    draw_fixed_layer_inner(canvas, tree, roots, nullptr, viewport);
    state.painting_fixed_layer = was;
}

void WxmlPainter::keep_fixed_interactive_elements(InteractionManager* interaction)
{
    // A page-layer repaint registers the page's elements anew; the fixed layer's stay.
    if (interaction) interaction->retain_only_fixed_elements();
}

void WxmlPainter::note_image_mark(const Canvas& canvas, const RenderNode& node, const Box& box,
    std::optional<components::ImagePhase> before) const
{
    PaintState& state = m_renderer.paint_state();
    auto& marks
        = state.painting_fixed_layer ? state.fixed_animated_images : state.frame_animated_images;
    if (state.painting_fixed_layer ? !state.marking_fixed : !m_marking) return;
    auto phase
        = components::image_phase::painted(std::move(before), components::image_phase::poll(node));
    if (!phase) return;
    const Point at = canvas.translation();
    const PaintRect rect { box.x + at.x + m_group_origin.first,
        box.y + at.y + m_group_origin.second, box.w, box.h };
    marks.push_back({ rect, std::move(*phase) });
}

bool WxmlPainter::keep_animated_image(const AnimatedImageMark& mark, std::pair<float, float> band)
{
    // A mark stays true only where the last pass did not paint: a whole pass marks every
    // image it painted anew, a clipped one those inside its clip.
    if (!m_mark_bound || !*m_mark_bound) return false;
    const PaintRect& clip = **m_mark_bound;
    const PaintRect& r = mark.rect;
    const bool repainted = r.x < clip.x + clip.width && clip.x < r.x + r.width
        && r.y < clip.y + clip.height && clip.y < r.y + r.height;
    return !repainted && r.y + r.height >= band.first && r.y <= band.second && mark.current();
}

void WxmlPainter::draw_underlay(Canvas& canvas, const layout::LayoutTree& tree,
    std::span<const RenderNode> roots, float scroll, float viewport,
    InteractionManager* interaction)
{
    draw_fixed_roots(canvas, tree, roots, fixed_layer::Layer::Below, interaction, viewport, scroll);
}

// Underlay layers (a raster of their own for the roots under the flow) come later; until
// then the page pass paints those roots straight into the page (`has_underlay_layers`).
void WxmlPainter::prepare_underlay(
    Canvas&, const layout::LayoutTree&, std::span<const RenderNode>, float, float)
{
}

void WxmlPainter::composite_underlay(Canvas&, float, float)
{
}

void WxmlPainter::drop_underlay()
{
}

} // namespace zrv::wxml_renderer
