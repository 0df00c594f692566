#pragma once

#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zrv::wxml_renderer {

class WxmlRenderer;

// Which nodes are position:fixed roots, whether each sits above or below the in-flow page,
// and where it lands in the viewport. Engine thread.
namespace fixed_layer {

// One classified fixed root, in paint order.
struct FixedRoot {
    const components::RenderNode* node = nullptr;
    components::NodeStyle style;
    layout::NodeId layout;
    std::optional<layout::NodeId> container; // the top-level fixed root it was found in
};

// One placed fixed root, device px: the target size, the laid-out size, where its box lands
// in the viewport and the offset its subtree is painted at (landing minus layout location).
struct FixedPlace {
    float target_width = 0, target_height = 0;
    float width = 0, height = 0;
    float x = 0, y = 0;
    float dx = 0, dy = 0;
};

// Below or above the in-flow content.
enum class Layer : bool { Above, Below };

// Whether the node's layout node is in the tree. One that is not is a fault of the tree's
// keeper: it is reported once per process and the node is skipped.
[[nodiscard]] bool resolves(const layout::LayoutTree& tree, const components::RenderNode& node);

// The first node, in pre-order over the list and its descendants, with that layout node.
[[nodiscard]] const components::RenderNode* find_node(
    std::span<const components::RenderNode> nodes, layout::NodeId id);
[[nodiscard]] bool is_display_none(
    const layout::LayoutTree& tree, const components::RenderNode& node);

// How deep the classification descends: a page's templates nest at most this deep, and the
// recursion stays within any thread's stack. Deeper fixed elements are not layered (one
// message says so).
inline constexpr size_t kMaxNesting = 1024;
[[nodiscard]] bool below_depth_cap(size_t depth);

// Appends the fixed roots under `node` with their below-the-flow flags.
void collect_fixed_nodes(const layout::LayoutTree& tree, const components::RenderNode& node,
    bool below, bool inside_fixed, std::vector<std::pair<const components::RenderNode*, bool>>& out,
    size_t depth = 0);
// The fixed roots of the page on the asked layer, sorted by z-index (stable).
[[nodiscard]] std::vector<FixedRoot> classified_fixed_roots(
    const layout::LayoutTree& tree, std::span<const components::RenderNode> roots, Layer layer);
// The fixed roots of one laid-out page on both layers, classified once per layout instead of
// on every frame. Owned by the page renderer; engine thread.
class FixedIndex {
public:
    // The roots on the layer, classified again when the tree, the list or the layout
    // generation differ from the last call's.
    [[nodiscard]] const std::vector<FixedRoot>& roots(const layout::LayoutTree& tree,
        std::span<const components::RenderNode> roots, Layer layer, std::uint64_t generation);
    // `any_underlay` of the page, walked again only when the tree, the list or the layout
    // generation differ from the last call's: the frame pipeline asks it several times a
    // frame, and the walk visits every node of the page.
    [[nodiscard]] bool any_underlay(const layout::LayoutTree* tree,
        std::span<const components::RenderNode> roots, std::uint64_t generation) const;

private:
    struct Key {
        const layout::LayoutTree* tree = nullptr;
        const components::RenderNode* roots = nullptr;
        size_t count = 0;
        std::uint64_t generation = 0;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> m_key;
    std::vector<FixedRoot> m_above, m_below;
    mutable std::optional<Key> m_underlay_key;
    mutable bool m_underlay = false;
};
// Whether some fixed node lies under in-flow content. Without a tree no display check is made.
[[nodiscard]] bool any_underlay(const layout::LayoutTree* tree,
    std::span<const components::RenderNode> nodes, bool below = false, size_t depth = 0);
// ZORV_FIXED_LOG is present (any value, the empty one too).
[[nodiscard]] bool fixed_log();

// The node's position on the page: its layout location plus every ancestor's.
[[nodiscard]] std::pair<float, float> page_position(
    const layout::LayoutTree& tree, layout::NodeId node);

} // namespace fixed_layer

} // namespace zrv::wxml_renderer
