#pragma once

#include "engine/layout/compute/box_model.h"
#include "engine/layout/style/layout_style.h"
#include "engine/layout/tree/layout_io.h"
#include "engine/layout/tree/layout_types.h"

#include "engine/base/assert.h"

#include <array>
#include <bit>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zrv::layout {

namespace detail {
class LayoutPass;
struct Scratch;
}

// A CSS block, flex and grid layout tree. Nodes live in flat slots addressed by generational
// ids; results are cached per node and cleared up the ancestor chain when a node changes, so
// a recompute after a local change only redoes what it must. Owned by whoever builds a page;
// engine thread only.
class LayoutTree {
public:
    LayoutTree();
    ~LayoutTree();
    LayoutTree(const LayoutTree&) = delete;
    LayoutTree& operator=(const LayoutTree&) = delete;

    // A node's style is large: it is built into the node's slot from the caller's, copied
    // or moved, and never passes through a temporary on the way.
    NodeId new_leaf(const LayoutStyle& style);
    NodeId new_leaf(LayoutStyle&& style);
    NodeId new_leaf_with_context(LayoutStyle&& style, std::unique_ptr<NodeContext> context);
    NodeId new_leaf_with_context(const LayoutStyle& style, std::unique_ptr<NodeContext> context);
    NodeId new_with_children(LayoutStyle&& style, std::span<const NodeId> children);
    NodeId new_with_children(const LayoutStyle& style, std::span<const NodeId> children);

    // The node leaves the tree: it is detached from its parent and its children lose their
    // parent. Callers remove owned subtrees themselves.
    void remove(NodeId node);

    void set_style(NodeId node, LayoutStyle style);
    // A child that already has a parent is moved.
    void set_children(NodeId node, std::span<const NodeId> children);
    void add_child(NodeId node, NodeId child);
    void set_context(NodeId node, std::unique_ptr<NodeContext> context);
    void mark_dirty(NodeId node);

    // Inline, as the page walks ask these of every node in a row.
    [[nodiscard]] bool contains(NodeId node) const
    {
        if (node.index >= m_nodes.size()) return false;
        const Node& n = m_nodes[node.index];
        return n.alive && n.generation == node.generation;
    }
    [[nodiscard]] const LayoutStyle& style(NodeId node) const { return this->node(node).style; }
    [[nodiscard]] std::span<const NodeId> children(NodeId node) const;
    [[nodiscard]] std::optional<NodeId> parent(NodeId node) const;
    [[nodiscard]] NodeContext* context(NodeId node) const;
    [[nodiscard]] bool is_dirty(NodeId node) const;
    [[nodiscard]] size_t node_count() const { return m_live; }

    // The rounded box when the tree snaps to pixels, else the unrounded one.
    [[nodiscard]] const Layout& layout(NodeId node) const
    {
        const Node& n = this->node(node);
        return m_rounding ? n.rounded : n.unrounded;
    }
    [[nodiscard]] const Layout& unrounded_layout(NodeId node) const
    {
        return this->node(node).unrounded;
    }

    void set_rounding(bool on) { m_rounding = on; }
    [[nodiscard]] bool rounding() const { return m_rounding; }

    // Lays out the subtree of `root` in the given space; the root is placed at (0, 0) with its
    // margins ignored. Snaps the results afterwards when rounding is on. A root that has a
    // parent is laid out on its own; its parent's results are then cleared, so the next
    // computation of the whole tree puts it back in place.
    void compute_layout(NodeId root, Size<AvailableSpace> available, const MeasureFn& measure = {});
    // The border-box size `node` would have on its own in the given space, without writing
    // any box (the retained layout stays as it is).
    [[nodiscard]] Size<float> measure_size(
        NodeId node, Size<AvailableSpace> available, const MeasureFn& measure = {});
    // Snaps the subtree's results to whole pixels: edges are rounded in absolute coordinates,
    // so adjacent boxes keep touching and sizes never drift by more than one pixel.
    void snap_layout(NodeId root);

    // How many nodes the last compute_layout actually laid out or measured (cache misses);
    // for tests of the caching and for the benchmark.
    [[nodiscard]] size_t last_compute_work() const { return m_work; }

    // Change marks: a node counts as changed after a mark when its style, context or children
    // were set, or its rounded or unrounded box took another value, after the mark was taken;
    // its subtree counts as changed when it or any node below it did. Walks over a retained
    // tree use them to skip the parts that are as they were.
    [[nodiscard]] std::uint64_t take_change_mark() { return m_change_clock++; }
    [[nodiscard]] bool changed_since(NodeId node, std::uint64_t mark) const;
    [[nodiscard]] bool subtree_changed_since(NodeId node, std::uint64_t mark) const;

    // Old boxes: while recording, the box `layout` gave each node before its first change,
    // or its removal, is kept, so the tree as it was when recording began can be read back
    // without copying every box up front. `old_box` answers none for a node made since.
    void record_old_boxes();
    void stop_recording_old_boxes();
    [[nodiscard]] std::optional<Layout> old_box(NodeId node) const;

private:
    friend class detail::LayoutPass;

    struct CacheEntry {
        detail::LayoutInput input;
        detail::LayoutOutput output;
    };
    // Slot 0 holds the last full layout, the inline slots recent size-only runs, and nodes
    // asked for more distinct sizes (deep nestings of flex and grid containers ask each node
    // for a dozen or so) spill into a vector that keeps its capacity between passes. Without
    // room for all of them, recomputation would grow exponentially with nesting depth.
    static constexpr size_t kInlineSlots = 4;
    static constexpr size_t kMaxMeasureEntries = 48;
    struct Cache {
        bool has_final = false;
        std::uint8_t inline_count = 0;
        std::uint8_t next_victim = 0;
        // Entries were made while the node ignored the available height: each answers for
        // every height, not only the one in its input.
        bool shares_available_height = false;
        std::array<std::uint32_t, kInlineSlots + 1> keys {};
        std::array<CacheEntry, kInlineSlots + 1> entries;
        std::vector<std::pair<std::uint32_t, CacheEntry>> overflow;

        void clear()
        {
            has_final = false;
            shares_available_height = false;
            inline_count = 0;
            next_victim = 0;
            overflow.clear();
        }
        [[nodiscard]] bool empty() const { return !has_final && inline_count == 0; }
    };
    // The node's box resolved in a pass, against the containing block it was last resolved
    // against; it holds for the pass whose serial it carries.
    struct BoxMemo {
        std::uint64_t pass = 0;
        OptSize containing;
        detail::ResolvedBox box;
    };
    // A pass reads the front of every node it visits, so what it reads lies together there:
    // links, flags, the pass's memos, the boxes and the first cache entries; then the style,
    // of which a pass reads the first lines (the grid fields at its end only for grids).
    // At tens of thousands of nodes the tree no longer fits the caches, and each further line
    // a node spreads its hot fields over is one more miss per node and pass.
    struct Node {
        Node() = default;
        template <typename Style>
        explicit Node(Style&& s)
            : style(std::forward<Style>(s))
        {
        }

        std::uint32_t generation = 0;
        bool alive = false;
        // Set when the node's unrounded box or anything below it may have changed since the
        // last snap, so snapping can skip untouched subtrees.
        bool needs_snap = true;
        // Whether the style resolves anything against the containing block; when not, results
        // do not depend on the parent's size and the cache may ignore it.
        bool uses_parent_size = false;
        // Whether the node's answers hold for any available height it is offered; worked out
        // in the pass whose serial `height_pass` is.
        bool ignores_available_height = false;
        NodeId parent;
        std::uint64_t height_pass = 0;
        // The change clock when the node itself, and when anything in its subtree, last
        // changed.
        std::uint64_t changed_at = 0;
        std::uint64_t subtree_changed_at = 0;
        // Fractional part of the node's absolute origin at the last snap: children's snapped
        // boxes depend on it only, so a move by whole pixels leaves them as they are.
        Point<float> snapped_fraction { -1, -1 };
        std::vector<NodeId> children;
        std::unique_ptr<NodeContext> context;
        BoxMemo box_memo;
        Layout unrounded;
        Layout rounded;
        Cache cache;
        LayoutStyle style;
    };

    // Slots in chunks of 16, 32, 64, ... nodes: growing never moves a node, so building a
    // large tree costs no copies, while a small tree stays small. A chunk is raw storage and
    // each slot is constructed when it is first handed out, so a node is written once, while
    // its build is about to fill it, and the unused rest of the last chunk is never touched.
    class NodeSlots {
    public:
        static constexpr size_t kFirst = 16;

        NodeSlots() = default;
        NodeSlots(const NodeSlots&) = delete;
        NodeSlots& operator=(const NodeSlots&) = delete;
        ~NodeSlots()
        {
            for (size_t i = 0; i < m_size; ++i)
                (*this)[i].~Node();
        }

        Node& operator[](size_t i)
        {
            const auto [c, offset] = locate(i);
            return m_chunks[c].get()[offset];
        }
        const Node& operator[](size_t i) const
        {
            const auto [c, offset] = locate(i);
            return m_chunks[c].get()[offset];
        }
        [[nodiscard]] size_t size() const { return m_size; }
        template <typename... Args> void emplace_back(Args&&... args)
        {
            const auto [c, offset] = locate(m_size);
            if (c == m_chunks.size())
                m_chunks.emplace_back(
                    std::allocator<Node>().allocate(kFirst << c), ChunkDeleter { kFirst << c });
            ::new (static_cast<void*>(m_chunks[c].get() + offset))
                Node(std::forward<Args>(args)...);
            ++m_size;
        }

    private:
        struct ChunkDeleter {
            size_t count = 0;
            void operator()(Node* chunk) const { std::allocator<Node>().deallocate(chunk, count); }
        };

        static std::pair<size_t, size_t> locate(size_t i)
        {
            const size_t c = static_cast<size_t>(std::bit_width(i / kFirst + 1)) - 1;
            return { c, i - kFirst * ((size_t { 1 } << c) - 1) };
        }

        std::vector<std::unique_ptr<Node, ChunkDeleter>> m_chunks;
        size_t m_size = 0;
    };

    // A slot for a new node with the given style: a fresh slot is constructed with it, a
    // reused one takes it by assignment.
    template <typename Style> NodeId allocate(Style&& style);
    void settle_changes(detail::LayoutPass& pass, NodeId root);
    [[nodiscard]] bool lies_under(std::uint32_t node, std::uint32_t ancestor) const;
    void snap_settled(NodeId root);
    [[nodiscard]] bool settles(detail::LayoutPass& pass, std::uint32_t node, const Cache& old);
    Node& node(NodeId id)
    {
        ZRV_VERIFY(contains(id));
        return m_nodes[id.index];
    }
    const Node& node(NodeId id) const
    {
        ZRV_VERIFY(contains(id));
        return m_nodes[id.index];
    }
    // Asks for the lines of a node that a pass or a snap reads first, ahead of its visit:
    // siblings lie a node or more apart, a stride the processor's own prefetching does not
    // follow from one page to the next, and in a tree larger than the caches each first
    // read of a node would otherwise wait for memory. Always inlined: as a call of its own,
    // GCC takes it for a function without effects and drops it.
    [[gnu::always_inline]] void prefetch(std::uint32_t index, bool snapping = false) const
    {
        const Node& n = m_nodes[index];
        __builtin_prefetch(&n);
        __builtin_prefetch(&n.unrounded);
        __builtin_prefetch(&n.style);
        if (snapping) {
            // Snapping reads the boxes and the display only; in a relayout it passes by
            // most nodes, and more lines would only be traffic.
            __builtin_prefetch(&n.rounded);
            return;
        }
        __builtin_prefetch(&n.cache);
        __builtin_prefetch(&n.style.flex_direction);
    }
    // The same for the first children of a node whose own front was asked for a while ago:
    // a container's children are visited first when it is, and lie apart from it. Only where
    // they will be visited: below a node without a kept final result (laid out afresh), or,
    // when snapping, below one that needs it; a relayout passes by the rest.
    [[gnu::always_inline]] void prefetch_children(std::uint32_t index, bool snapping = false) const
    {
        const Node& n = m_nodes[index];
        if (snapping ? !n.needs_snap : n.cache.has_final) return;
        const size_t count = std::min<size_t>(n.children.size(), 4);
        for (size_t i = 0; i < count; ++i)
            prefetch(n.children[i].index, snapping);
    }
    void detach_from_parent(NodeId child);
    // Stamps the node and its ancestors with the change clock.
    void note_change(std::uint32_t index);
    [[nodiscard]] bool is_ancestor_or_self(NodeId candidate, NodeId node) const;
    void snap_node(std::uint32_t index, float parent_fraction_x, float parent_fraction_y,
        bool moved, int depth);

    NodeSlots m_nodes;
    std::unique_ptr<detail::Scratch> m_scratch;
    std::vector<std::uint32_t> m_free;
    // Changed nodes since the last computation, and the caches their ancestors had: a change
    // that does not alter what some ancestor answers its parent leaves the caches above that
    // ancestor valid, and the next computation puts them back (a relayout boundary). Past
    // kMaxSettled changes (a tree being built) everything is simply recomputed.
    static constexpr size_t kMaxSettled = 64;
    std::vector<NodeId> m_changed;
    bool m_changes_overflowed = false;
    std::unordered_map<std::uint32_t, Cache> m_stale;
    std::vector<std::uint32_t> m_settled; // nodes laid out again in place, to snap from
    // The last changes, each with the stamp it got (one per change, counting up): work kept
    // from an earlier pass learns from them what changed since, while they reach back that far.
    static constexpr size_t kChangeLog = 64;
    std::array<std::pair<std::uint64_t, NodeId>, kChangeLog> m_change_log {};
    std::uint64_t m_change_stamp = 0;
    // Starts above every stamp a node can have before its first change, so a mark taken
    // before a node is made still counts the node as changed.
    std::uint64_t m_change_clock = 1;
    size_t m_live = 0;
    size_t m_work = 0;
    bool m_recording = false;
    std::uint64_t m_recording_since = 0; // a change mark taken when recording began
    std::unordered_map<std::uint64_t, std::optional<Layout>> m_old_boxes; // by generation, index
    // Keeps the node's box as it was, when recording and not kept yet.
    void keep_old_box(std::uint32_t index)
    {
        if (m_recording) keep_old_box_slow(index);
    }
    void keep_old_box_slow(std::uint32_t index);
    bool m_rounding = true;
};

// Column mirroring for right-to-left grids when the cell-occupancy matrix is set up: with
// fewer than two explicit columns every column mirrors across the whole grid; otherwise only
// the explicit columns mirror among themselves and implicit ones keep their place. `before`,
// `explicit_count` and `after` are the column counts before, inside and after the explicit
// grid.
[[nodiscard]] size_t rtl_column_occupancy_index_for_initialization(
    size_t index, std::uint16_t before, std::uint16_t explicit_count, std::uint16_t after);

} // namespace zrv::layout
