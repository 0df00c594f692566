#pragma once

#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zrv::wxml_renderer {

class Layouts;
class WxmlRenderer;
struct LayoutOutcome;

namespace relayout {

// The tag of the placeholder a reused render node leaves in the old tree: NUL, then
// "reused", so no WXML tag can spell it.
inline constexpr std::string_view kReusedTag { "\0reused", 7 };

// Whether a template node produces a render node: an element, or text that is not blank.
[[nodiscard]] bool produces(const wxml::WxmlNode& node);
// False for the tags that are always rebuilt: media and masonry grids.
[[nodiscard]] bool pure_tag(const wxml::WxmlNode& node);
// No tag of the subtree is one that is always rebuilt.
[[nodiscard]] bool pure_subtree(const wxml::WxmlNode& node);
// The two subtrees are equal as far as building goes, so the old render subtree can stay.
[[nodiscard]] bool reusable(const wxml::WxmlNode& next, const wxml::WxmlNode& old);
// The same, telling when they are not how many leading children of `next` were found equal
// to those of `old` on the way, subtrees and all.
[[nodiscard]] bool reusable(
    const wxml::WxmlNode& next, const wxml::WxmlNode& old, size_t& equal_prefix);

// The element is the same but for its style attribute, whose declarations differ only in
// properties that change what it paints (transform, opacity, background colour, and the
// text colour of an element without children), and its children are equal, subtrees and all.
// `children_safe` says whether children may be kept at all (no rule matches on attributes, which
// could see the style text).
[[nodiscard]] bool restyled_for_paint(
    const wxml::WxmlNode& next, const wxml::WxmlNode& old, bool children_safe);

// The moved render nodes behind the placeholders a reuse left in the old tree, by layout
// node. Made for every incremental relayout with an entry per kept subtree, a thousand on a
// long list, and asked for each placeholder damage planning meets: one open-addressed table
// in one allocation, no node per entry. Engine thread.
class ReusedNodes {
public:
    ReusedNodes() = default;
    // Entries for these layout nodes, none holding its moved node yet.
    explicit ReusedNodes(std::span<const layout::NodeId> kept);

    [[nodiscard]] bool empty() const { return m_count == 0; }
    // Records where a kept node moved to, answering whether it is one; an entry keeps the
    // first node recorded.
    bool place(layout::NodeId id, const components::RenderNode& moved);
    // The moved node, or null where none is recorded.
    [[nodiscard]] const components::RenderNode* find(layout::NodeId id) const;

private:
    struct Slot {
        std::uint64_t key;
        const components::RenderNode* node;
    };
    static constexpr size_t kNowhere = ~size_t { 0 };
    [[nodiscard]] size_t position(layout::NodeId id) const;

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// What damage planning compares after a relayout.
struct DiffInput {
    std::span<const components::RenderNode> old_roots; // holding placeholders of reused nodes
    const Layouts* old_boxes = nullptr;
    // The moved nodes behind the placeholders; none after a rebuild.
    const ReusedNodes* reused = nullptr;
    float old_content_height = 0;
    std::span<const components::RenderNode> new_roots;
    const layout::LayoutTree* tree = nullptr;
    float new_content_height = 0;
    // After an incremental relayout: a change mark of `tree` taken when its old boxes began
    // to be recorded. A reused subtree unchanged since then, at the same origin and holding
    // no node of `overlaid`, has every box it had and is not compared node by node.
    std::optional<std::uint64_t> unchanged_since;
    // Packed layout nodes whose old boxes do not come from the tree, with their ancestors.
    const std::unordered_set<std::uint64_t>* overlaid = nullptr;
};

// Damage planning over the old and new render trees.
[[nodiscard]] LayoutOutcome plan_from_diff(WxmlRenderer& renderer, const DiffInput& input);

// Tests: run relayouts incrementally or not regardless of ZORV_NO_INCREMENTAL_LAYOUT.
void set_incremental_for_testing(std::optional<bool> on);

} // namespace relayout

} // namespace zrv::wxml_renderer
