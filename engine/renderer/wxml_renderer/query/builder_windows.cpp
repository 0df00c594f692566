/*
 * For each builder in the cached layout, this works out which items overlap the visible window.
 * The child-index paths to the builders are found once per layout and kept per thread; each call
 * then walks every path from the roots, adding up positions, narrowing the window at each
 * scroll-view and applying its scroll offset. The builder's children are finally tested against
 * that window. All of this arithmetic is in layout units, which are the caller's units times the
 * renderer's scale.
 */
#include "engine/renderer/wxml_renderer/query/builder_windows.h"

#include "engine/interaction/scroll_offsets.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/view_component.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace {

// The paths of the last renderer asked, by its serial number (never reused, unlike an
// address) and layout generation.
struct PathCache {
    // Zero marks a cache that was never filled; builder_windows searches again whenever it sees
    // it.
    std::uint64_t serial = 0;
    std::uint64_t generation = 0;
    std::vector<std::vector<std::uint32_t>> paths;
};
thread_local PathCache t_paths;

bool is_builder(const RenderNode& node)
{
    return node.tag == "list-builder" || node.tag == "grid-builder";
}

} // namespace

namespace builder_window {

// Appends to out and leaves path as it was on entry, so a caller may pass a non-empty prefix,
// which then starts every result.
void find(std::span<const RenderNode> nodes, std::vector<std::uint32_t>& path,
    std::vector<std::vector<std::uint32_t>>& out)
{
    // Iterative depth-first walk in child order.
    struct Frame {
        std::span<const RenderNode> list;
        std::uint32_t next;
    };
    // Between steps, path holds the prefix plus one index for each frame above the first. The
    // first frame has no owning node, so finishing it must not pop anything from path.
    const size_t base = path.size();
    std::vector<Frame> stack { { nodes, 0 } };
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.list.size()) {
            stack.pop_back();
            if (path.size() > base) path.pop_back();
            continue;
        }
        // Advanced before any push: push_back may reallocate the stack and leave top dangling. The
        // node reference stays valid because it points into the tree.
        const std::uint32_t index = top.next++;
        const RenderNode& node = top.list[index];
        path.push_back(index);
        if (is_builder(node)) {
            out.push_back(path);
            path.pop_back();
        } else if (!node.children.empty()) {
            stack.push_back({ node.children, 0 });
        } else {
            path.pop_back();
        }
    }
}

} // namespace builder_window

std::vector<BuilderWindow> builder_windows(const WxmlRenderer& renderer,
    const interaction::ScrollOffsets* offsets, float scroll, float viewport_height)
{
    std::vector<BuilderWindow> windows;
    const auto& cached = renderer.cached_layout();
    if (!cached) return windows;
    // Scrolling alone changes neither number, so repeated calls during a scroll reuse the paths
    // and redo only the position arithmetic.
    if (t_paths.serial != renderer.serial() || t_paths.generation != renderer.layout_generation()
        || t_paths.serial == 0) {
        t_paths.paths.clear();
        std::vector<std::uint32_t> path;
        builder_window::find(cached->roots, path, t_paths.paths);
        t_paths.serial = renderer.serial();
        t_paths.generation = renderer.layout_generation();
    }
    // A copy, so the loop does not depend on t_paths staying unchanged while it runs.
    const std::vector<std::vector<std::uint32_t>> paths = t_paths.paths;
    const layout::LayoutTree& tree = *cached->tree;
    const float scale = renderer.scale();

    for (const std::vector<std::uint32_t>& path : paths) {
        // With scale 2, scroll 100 and a viewport of 600, the window runs from 200 to 1400. It
        // starts afresh for each builder, since the scroll-views around each one differ.
        float top = scroll * scale, bottom = (scroll + viewport_height) * scale;
        float x = 0, y = 0;
        std::span<const RenderNode> level = cached->roots;
        const RenderNode* builder = nullptr;
        for (size_t depth = 0; depth < path.size(); ++depth) {
            // A path from an older tree may no longer resolve; stop at the first bad step.
            if (path[depth] >= level.size()) {
                builder = nullptr;
                break;
            }
            const RenderNode& node = level[path[depth]];
            const layout::Layout& box = tree.layout(node.layout);
            y += box.location.y;
            const bool last = depth + 1 == path.size();
            // The builder's own y is already added here, but its x is not: only the vertical
            // position matters from now on.
            if (last) {
                builder = &node;
                break;
            }
            x += box.location.x;
            if (node.tag == "scroll-view") {
                float extent = 0;
                // A missing, unparsable or negative cache-extent counts as 0, which clips to the
                // scroll-view's own box.
                if (auto it = node.attrs.find("cache-extent"); it != node.attrs.end())
                    extent = std::max(
                        components::css_text::number(components::css_text::trim(it->second))
                            .value_or(0),
                        0.0f);
                // With an extent that is not finite, this scroll-view leaves the window as it is.
                if (std::isfinite(extent)) {
                    // Clips to the box before y is shifted by the scroll, as the box itself does
                    // not move with its content. At scale 2, a box at 300 with height 800 and
                    // extent 50 allows 200 to 1200, so a window of 200 to 1400 becomes 200 to
                    // 1200.
                    top = std::max(top, y - extent * scale);
                    bottom = std::min(bottom, y + box.size.height + extent * scale);
                }
                if (offsets) {
                    // The id is looked up by position in unscaled units, so x and y must already
                    // include the scroll of the outer scroll-views but not yet this one's.
                    const std::string id = offsets->component_id_at(x / scale, y / scale);
                    if (auto offset = offsets->scroll_offset(id)) {
                        const scroll_views::Axes axes = scroll_views::scroll_axes(node.attrs);
                        if (axes.horizontal) {
                            // The single stored offset belongs to the main axis. A vertical
                            // scroll-view may also move sideways, and that distance is kept
                            // separately and read by scroll_x_of.
                            x -= *offset * scale;
                        } else {
                            y -= *offset * scale;
                            auto sx = node.attrs.find("scroll-x");
                            if (sx != node.attrs.end()
                                && components::event_attr::attr_is_true(sx->second))
                                x -= offsets->scroll_x_of(id) * scale;
                        }
                    }
                }
            }
            level = node.children;
        }
        if (!builder) continue;

        BuilderWindow window;
        if (auto id = builder->attrs.find("id");
            id != builder->attrs.end() && !id->second.empty()) {
            window.id = id->second;
            window.key = "#" + id->second;
        } else {
            // Without an id the key is the tag and path, such as list-builder@[0, 2], so it
            // changes when an earlier sibling is added or removed.
            window.key = fmt::format("{}@[{}]", builder->tag, fmt::join(path, ", "));
        }
        for (const auto& e : builder->events)
            if (e.event == "itembuild" || e.event == "itemdispose") window.events.push_back(e);

        const float base = y;
        // Number of consecutive children that make up one item. It is used as a divisor below, so
        // it must not be 0.
        const std::uint32_t per = components::builder::per_item(builder->attrs);
        const auto& children = builder->children;
        // An empty window, for example when a scroll-view lies wholly off screen, leaves range
        // unset, yet the builder is still reported.
        if (top < bottom && !children.empty()) {
            auto child_top
                = [&](size_t i) { return base + tree.layout(children[i].layout).location.y; };
            auto child_bottom = [&](size_t i) {
                return child_top(i) + tree.layout(children[i].layout).size.height;
            };
            // In a masonry grid a later child can sit higher than an earlier one, so every child
            // is tested and the range spans the first to the last hit.
            if (components::grid_view::is_masonry(builder->attrs)) {
                std::optional<size_t> first, last;
                for (size_t i = 0; i < children.size(); ++i) {
                    if (top < child_bottom(i) && child_top(i) < bottom) {
                        if (!first) first = i;
                        last = i;
                    }
                }
                if (first)
                    window.range = std::pair { static_cast<std::uint32_t>(*first / per),
                        static_cast<std::uint32_t>(*last / per + 1) };
            } else {
                // Both searches rely on child tops and bottoms never decreasing with the index.
                // With children 100 high at 0, 100 and 200 and a window of 100 to 200, first is 1
                // and last is 2: touching an edge does not count as overlap.
                size_t lo = 0, hi = children.size();
                while (lo < hi) { // leading children entirely above the window
                    const size_t mid = (lo + hi) / 2;
                    if (child_bottom(mid) <= top)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                const size_t first = lo;
                lo = 0;
                hi = children.size();
                while (lo < hi) { // leading children starting above the window's bottom
                    const size_t mid = (lo + hi) / 2;
                    if (child_top(mid) < bottom)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                const size_t last = lo;
                // Child indexes become item indexes, rounded outwards to whole items. With first
                // 1, last 2 and two children per item, the range is [0, 1).
                if (last > first)
                    window.range = std::pair { static_cast<std::uint32_t>(first / per),
                        static_cast<std::uint32_t>((last - 1) / per + 1) };
            }
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

} // namespace zrv::wxml_renderer
