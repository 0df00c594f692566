#pragma once

#include "engine/gfx/color.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zrv::wxml_renderer {

// One sticky element: where it sits in the tree and how it sticks.
struct StickyEntry {
    enum class Overlap : std::uint8_t { NotHeader, No, Yes };
    // Absent for the page; else the path length leading to the scroll-view and its node.
    std::optional<std::pair<std::uint32_t, layout::NodeId>> container;
    std::vector<std::uint32_t> path; // child indexes from the page's top-level list
    bool stuck = false;
    Overlap overlap = Overlap::NotHeader;
    bool push_pinned = true;
    bool listens = false;
};

// One sticky element placed for a scroll position, device px.
struct Placed {
    const components::RenderNode* node = nullptr;
    size_t entry = 0;
    float origin_x = 0, origin_y = 0; // the parent box's absolute position
    float x = 0, y = 0; // laid-out absolute position
    float width = 0, height = 0;
    Color color;
    float offset = 0; // > 0 stuck to the top, < 0 stuck to the bottom

    // The stuck box grown by a halo that covers its shadow.
    [[nodiscard]] PaintRect drawn() const;
};

// The sticky elements of a page per scroll container, rebuilt when the layout generation
// changes. Owned by the page renderer; engine thread.
class StickyIndex {
public:
    // Rebuilds the entries when missing or stale; stuck states survive for unchanged paths.
    void ensure(const layout::LayoutTree& tree, std::span<const components::RenderNode> roots,
        std::uint64_t generation);

    struct Band {
        float base_x = 0, base_y = 0;
        float limit_top = 0, limit_bottom = 0;
        float scroll_top = 0, view_bottom = 0;
    };
    // One Placed per entry of the container (the page when absent), in entry order.
    [[nodiscard]] std::vector<Placed> place(std::optional<layout::NodeId> container,
        const layout::LayoutTree& tree, std::span<const components::RenderNode> nodes,
        Color default_color, const Band& band) const;

    // Follows each entry's path through the tree; entries whose path leaves it are left out.
    void resolve(std::span<const components::RenderNode> roots);
    // The nodes the sticky painting paints, which the page walk skips.
    [[nodiscard]] const std::vector<const components::RenderNode*>& resolved() const
    {
        return m_resolved;
    }

    [[nodiscard]] const std::vector<StickyEntry>& entries() const { return m_entries; }
    [[nodiscard]] std::vector<StickyEntry>& entries() { return m_entries; }
    [[nodiscard]] bool has_page_entry() const;
    [[nodiscard]] bool has_container_entry(layout::NodeId container) const;

    // What the last page-level paint drew, and the current sticky offsets.
    [[nodiscard]] const std::vector<PaintRect>& last_drawn() const { return m_last_drawn; }
    void set_last_drawn(std::vector<PaintRect> rects) { m_last_drawn = std::move(rects); }
    [[nodiscard]] const std::unordered_map<std::uint64_t, float>& stuck_offsets() const
    {
        return m_offsets;
    }
    void set_stuck_offset(std::uint64_t node, float offset);

private:
    bool m_built = false;
    std::uint64_t m_generation = 0;
    std::vector<StickyEntry> m_entries;
    std::vector<const components::RenderNode*> m_resolved;
    std::vector<PaintRect> m_last_drawn;
    std::unordered_map<std::uint64_t, float> m_offsets;
};

namespace sticky {
// The scroll-view's children reach beyond its height.
[[nodiscard]] bool really_scrolls(const layout::LayoutTree& tree, const components::RenderNode& node);
} // namespace sticky

} // namespace zrv::wxml_renderer
