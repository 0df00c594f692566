/*
 * Walks the render tree in document order to find whether a later node lies over a point of a
 * given native view. The walk first looks for the view by its component id, and from then on tests
 * each visited node's rectangle against the point. It uses an explicit stack whose items carry the
 * painted origin, an unscrolled origin for ids, the fixed flag and the clip inherited from
 * ancestors. The probe holds the search state, so one probe must be passed through the roots in
 * order.
 */
#include "engine/renderer/wxml_renderer/cover_hit.h"

#include "engine/base/log.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/interaction/scroll_offsets.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <vector>

namespace zrv::wxml_renderer::cover_hit {

namespace {

struct Clip {
    float left, top, right, bottom;
    [[nodiscard]] bool contains(float x, float y) const
    {
        return left <= x && x <= right && top <= y && y <= bottom;
    }
};

// Intersects the node's rectangle with the inherited clip. A clip spanning 0 to 100 and a node at
// x 80 with width 50 leave 80 to 100. If the two do not meet, left ends up greater than right and
// contains() is false for every point.
Clip narrowed(const std::optional<Clip>& clip, const HitRect& rect)
{
    Clip own { rect.x, rect.y, rect.x + rect.width, rect.y + rect.height };
    if (!clip) return own;
    return { std::max(own.left, clip->left), std::max(own.top, clip->top),
        std::min(own.right, clip->right), std::min(own.bottom, clip->bottom) };
}

} // namespace

void walk_cover(const CoverScene& scene, const components::RenderNode& root, CoverProbe& probe)
{
    // Each node carries its painted origin and the origin it would have without scroll-view
    // and swiper offsets, from which identities are taken (they must not change as content
    // scrolls).
    struct Item {
        const components::RenderNode* node;
        float x, y; // parent origin as painted, device px
        float ux, uy; // the same without scroll and swiper offsets
        bool fixed;
        // In logical px like the probe point, unlike the origins above, which are divided by the
        // scale before they are compared.
        std::optional<Clip> clip;
    };
    // The floor keeps the divisions below from dividing by zero.
    const float s = std::max(scene.scale, 0.001f);
    // Recorded fixed positions are used only if they belong to this layout generation; otherwise a
    // fixed node keeps the origin inherited from its parent.
    const bool positions_current
        = scene.paint.fixed_positions_generation == scene.layout_generation;
    std::vector<Item> stack { { &root, 0, 0, 0, 0, false, std::nullopt } };
    while (!stack.empty() && !probe.covered) {
        Item item = stack.back();
        stack.pop_back();
        const components::RenderNode& node = *item.node;
        if (!scene.tree.contains(node.layout)) {
            log::write_once(
                "page", "unresolved-layout-node", "遮挡判断遇到不在布局树里的节点，跳过它");
            continue;
        }
        const layout::Layout& box = scene.tree.layout(node.layout);
        // A fixed node met in the page is placed where the fixed-layer painter put it.
        if (node.style.fixed && !item.fixed) {
            item.fixed = true;
            // A fixed node escapes the clips of its ancestors. Its descendants inherit the fixed
            // flag, so this block runs only for the outermost fixed node.
            item.clip.reset();
            if (positions_current)
                if (auto it = scene.paint.fixed_root_positions.find(node_key(node.layout));
                    it != scene.paint.fixed_root_positions.end()) {
                    item.x = item.ux = it->second.first;
                    item.y = item.uy = it->second.second;
                }
        }
        const float x = item.x + box.location.x;
        const float y = item.y + box.location.y;
        const float ux = item.ux + box.location.x;
        const float uy = item.uy + box.location.y;
        const HitRect rect { x / s, y / s, box.size.width / s, box.size.height / s };

        // The view itself only changes the state. As the cover test is the else branch, the view
        // cannot cover itself, but its descendants, which are popped next, can.
        if (probe.state == ProbeState::NotFound) {
            if (interactive::component_id(node, ux / s, uy / s) == probe.key)
                probe.state = item.fixed ? ProbeState::FoundFixed : ProbeState::FoundPage;
        } else if (item.fixed == (probe.state == ProbeState::FoundFixed)
            && rect.contains(probe.x, probe.y)
            && (!item.clip || item.clip->contains(probe.x, probe.y))) {
            probe.covered = true;
            return;
        }

        // Children: clipped by scroll containers and overflow, moved by scroll and slides.
        std::optional<Clip> clip = item.clip;
        const bool scroll_view = node.tag == "scroll-view";
        const bool swiper = node.tag == "swiper";
        if (scroll_view || swiper || node.style.overflow != 0) clip = narrowed(clip, rect);
        float cx = x;
        float cy = y;
        // The id comes from the unscrolled origin, so it stays the same key for the offset lookups
        // however far the content has moved.
        const std::string cid = (scroll_view || swiper)
            ? interactive::component_id(node, ux / s, uy / s)
            : std::string();
        if (scroll_view && scene.manager) {
            if (const interaction::ScrollController* c = scene.manager->scroll_controller(cid)) {
                if (scroll_views::scroll_axes(node.attrs).horizontal)
                    cx -= c->offset * scene.scale;
                else
                    cy -= c->offset * scene.scale;
            }
            if (scroll_views::scroll_both(node.attrs))
                cx -= scene.manager->scroll_x_of(cid) * scene.scale;
        }
        // Pushed last to first so that the first child is popped first. This keeps the walk in
        // document order, on which "visited after the view" depends.
        for (size_t i = node.children.size(); i-- > 0;) {
            float sx = 0;
            float sy = 0;
            if (swiper && scene.swipers)
                std::tie(sx, sy) = scene.swipers->swiper_item_offset(cid, i);
            // Offsets move only the painted origin; ux and uy go down without them.
            stack.push_back({ &node.children[i], cx + sx, cy + sy, ux, uy, item.fixed, clip });
        }
    }
}

bool covered_at(const CoverScene& scene, std::string_view key, float x, float y)
{
    if (scene.roots.empty()) return false;
    CoverProbe probe { std::string(key), x, y, ProbeState::NotFound, false };
    for (const components::RenderNode& root : scene.roots) {
        // The state carries over, so a view found in one root can be covered by a node of a later
        // root.
        walk_cover(scene, root, probe);
        if (probe.covered) return true;
    }
    return false;
}

} // namespace zrv::wxml_renderer::cover_hit
