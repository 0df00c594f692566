#pragma once

#include "engine/layout/compute/box_model.h"
#include "engine/layout/tree/layout_tree.h"

#include <span>

namespace zrv::layout::detail {

struct Scratch;

// One compute_layout call: dispatches nodes to their formatting algorithm through the
// per-node caches, and owns the recursion depth limit. Made per pass, engine thread only.
class LayoutPass {
public:
    // Deeper subtrees are laid out as empty boxes rather than risking the stack.
    static constexpr int kMaxDepth = 200;

    LayoutPass(LayoutTree& tree, const MeasureFn& measure);

    LayoutOutput compute(std::uint32_t node, const LayoutInput& in);
    // How deep the next compute() starts below the root of the computation (relayout of a
    // subtree in place), so the depth limit cuts where a full layout would.
    void set_depth(int depth) { m_depth = depth; }

    Size<float> measure(std::uint32_t node, const OptSize& known, const OptSize& parent_size,
        Size<AvailableSpace> available, SizingMode sizing = SizingMode::Inherent)
    {
        return compute(node, size_ask(known, parent_size, available, sizing)).size;
    }
    LayoutOutput perform(std::uint32_t node, const OptSize& known, const OptSize& parent_size,
        Size<AvailableSpace> available)
    {
        LayoutInput in;
        in.known = known;
        in.parent_size = parent_size;
        in.available = available;
        return compute(node, in);
    }

    // Shrink-to-fit width: the max-content width, but no wider than the available width
    // unless the min-content width needs it. Only widths are asked.
    float fit_content_width(std::uint32_t node, OptFloat known_height, const OptSize& parent_size,
        AvailableSpace available_width, AvailableSpace available_height)
    {
        const OptSize known { std::nullopt, known_height };
        const float max_content = measure_width(
            node, known, parent_size, { AvailableSpace::max_content(), available_height });
        if (!available_width.is_definite())
            return available_width.kind == AvailableSpace::Kind::MaxContent
                ? max_content
                : measure_width(node, known, parent_size, { available_width, available_height });
        if (max_content <= available_width.value) return max_content;
        const float min_content = measure_width(
            node, known, parent_size, { AvailableSpace::min_content(), available_height });
        return std::max(min_content, available_width.value);
    }

    // The node's box resolved against `containing`. Styles hold still during a pass, so a
    // box that does not depend on its containing block is resolved once per pass, one that
    // does once per containing block in a row.
    // The reference holds until the next call for the same node.
    [[nodiscard]] const ResolvedBox& resolved_box(std::uint32_t node, const OptSize& containing);

    // Whether the node answers the same for any available height it is offered, so that one
    // cache entry serves them all: a leaf whose measuring does not read it, or a flex
    // container that does not wrap and whose children all ignore it (the container hands its
    // own available height only to them). Worked out once per pass.
    [[nodiscard]] bool ignores_available_height(std::uint32_t node);

    // The width of the node for a size-only ask, with no height worked out where that would
    // take measuring the width does not need.
    float measure_width(std::uint32_t node, const OptSize& known, const OptSize& parent_size,
        Size<AvailableSpace> available, SizingMode sizing = SizingMode::Inherent)
    {
        LayoutInput in = size_ask(known, parent_size, available, sizing);
        in.width_only = true;
        return compute(node, in).size.width;
    }
    // Called by an algorithm answering a width-only ask with a stand-in height, so that its
    // answer is kept for width-only asks alone.
    void note_stand_in_height() { m_stand_in_height = true; }
    // Whether the node is a leaf whose measured width depends on no height (a text without
    // an aspect ratio), so that a width-only ask of it measures no height.
    [[nodiscard]] bool width_ignores_height(std::uint32_t node) const;

    // Writes a child's unrounded box.
    void place(std::uint32_t node, Point<float> location, Size<float> size,
        Size<float> content_size, const ResolvedBox& box);
    // Zeroes the boxes of a subtree that is not laid out (display none, too deep).
    void hide_subtree(std::uint32_t node);

    [[nodiscard]] const LayoutStyle& style(std::uint32_t node) const
    {
        return m_tree.m_nodes[node].style;
    }
    // Whether the node's box depends on its containing block (percentages, expressions); if
    // not, one resolve_box serves every containing block.
    [[nodiscard]] bool uses_parent_size(std::uint32_t node) const
    {
        return m_tree.m_nodes[node].uses_parent_size;
    }
    [[nodiscard]] std::span<const NodeId> children(std::uint32_t node) const
    {
        return m_tree.m_nodes[node].children;
    }
    // How many children ahead of the one being read a container asks for their nodes.
    static constexpr size_t kPrefetchAhead = 4;
    // Starts fetching what the pass reads first of a node it is about to visit.
    [[gnu::always_inline]] void prefetch(std::uint32_t node) const { m_tree.prefetch(node); }
    // Starts fetching the first children of a node fetched a while ago (see prefetch): asked
    // one item ahead, after the node itself was asked two ahead.
    [[gnu::always_inline]] void prefetch_children(std::uint32_t node) const
    {
        m_tree.prefetch_children(node);
    }
    [[nodiscard]] Scratch& scratch() { return *m_tree.m_scratch; }
    [[nodiscard]] std::uint32_t generation(std::uint32_t node) const
    {
        return m_tree.m_nodes[node].generation;
    }
    [[nodiscard]] bool contains(NodeId id) const { return m_tree.contains(id); }
    [[nodiscard]] NodeId parent(std::uint32_t node) const { return m_tree.m_nodes[node].parent; }
    // The stamp of the latest change to the tree.
    [[nodiscard]] std::uint64_t change_stamp() const { return m_tree.m_change_stamp; }
    // Calls `visit(node)` for each change after `stamp`, oldest first, while it returns true;
    // false when a visit did, or when those changes are no longer all known.
    template <typename Visit> bool changes_since(std::uint64_t stamp, Visit&& visit) const
    {
        if (m_tree.m_change_stamp - stamp > LayoutTree::kChangeLog) return false;
        for (std::uint64_t s = stamp + 1; s <= m_tree.m_change_stamp; ++s) {
            if (!visit(m_tree.m_change_log[s % LayoutTree::kChangeLog].second)) return false;
        }
        return true;
    }

private:
    static LayoutInput size_ask(const OptSize& known, const OptSize& parent_size,
        Size<AvailableSpace> available, SizingMode sizing)
    {
        LayoutInput in;
        in.mode = RunMode::ComputeSize;
        in.sizing = sizing;
        in.known = known;
        in.parent_size = parent_size;
        in.available = available;
        return in;
    }
    LayoutOutput dispatch(std::uint32_t node, const LayoutInput& in);
    LayoutOutput compute_leaf(std::uint32_t node, const LayoutInput& in);

    LayoutTree& m_tree;
    const MeasureFn& m_measure;
    int m_depth = 0;
    std::uint64_t m_serial = 0;
    bool m_stand_in_height = false;
};

// The formatting algorithms; each lays out the children of `node` (PerformLayout) or only
// sizes it (ComputeSize).
LayoutOutput compute_block(LayoutPass& pass, std::uint32_t node, const LayoutInput& in);
LayoutOutput compute_flex(LayoutPass& pass, std::uint32_t node, const LayoutInput& in);
LayoutOutput compute_grid(LayoutPass& pass, std::uint32_t node, const LayoutInput& in);

// Where an absolutely positioned box without insets on an axis sits: at `origin` plus
// `align` (0 start, 0.5 centre, 1 end) of the room left beside it in `room`.
struct StaticPosition {
    Point<float> origin;
    Size<float> room;
    Point<float> align;
};

// Lays out one absolutely positioned child against the padding box of its parent (the
// page tree repairs containing blocks further up itself). `area` is the containing area
// inside the parent's border box (the padding box, or a grid area).
void layout_absolute_child(
    LayoutPass& pass, std::uint32_t child, Rect<float> area, const StaticPosition& static_position);

} // namespace zrv::layout::detail
