#pragma once

#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zrv::wxml_renderer {

// A source of old boxes for damage planning: the old layout tree itself, or a snapshot
// taken before an incremental relayout changed the tree in place.
class Layouts {
public:
    virtual ~Layouts() = default;
    [[nodiscard]] virtual std::optional<layout::Layout> layout(layout::NodeId node) const = 0;
};

// The boxes of every render node of a tree, keyed by layout node. Engine thread.
class LayoutSnapshot final : public Layouts {
public:
    [[nodiscard]] static LayoutSnapshot take(
        const layout::LayoutTree& tree, std::span<const components::RenderNode> roots);
    [[nodiscard]] std::optional<layout::Layout> layout(layout::NodeId node) const override;
    [[nodiscard]] size_t size() const { return m_count; }

private:
    // By the layout node's slot index, which the tree keeps dense: a snapshot of a page is
    // one array, filled and read without hashing.
    struct Slot {
        std::uint32_t generation = 0;
        bool taken = false;
        layout::Layout box;
    };
    std::vector<Slot> m_boxes;
    size_t m_count = 0;
};

class TreeLayouts final : public Layouts {
public:
    explicit TreeLayouts(const layout::LayoutTree& tree)
        : m_tree(tree)
    {
    }
    [[nodiscard]] std::optional<layout::Layout> layout(layout::NodeId node) const override;

private:
    const layout::LayoutTree& m_tree;
};

// The boxes a layout tree had when it began recording old boxes: what an incremental
// relayout changes in place, read back for damage planning.
class RecordedLayouts final : public Layouts {
public:
    explicit RecordedLayouts(const layout::LayoutTree& tree)
        : m_tree(tree)
    {
    }
    [[nodiscard]] std::optional<layout::Layout> layout(layout::NodeId node) const override
    {
        return m_tree.old_box(node);
    }

private:
    const layout::LayoutTree& m_tree;
};

// Boxes of `base`, except those listed in `over`: the boxes fixed roots had before they were
// placed in the viewport, which is what the next layout gives them again.
class OverlaidLayouts final : public Layouts {
public:
    OverlaidLayouts(
        const Layouts& base, const std::unordered_map<std::uint64_t, layout::Layout>& over)
        : m_base(base)
        , m_over(over)
    {
    }
    [[nodiscard]] std::optional<layout::Layout> layout(layout::NodeId node) const override;

private:
    const Layouts& m_base;
    const std::unordered_map<std::uint64_t, layout::Layout>& m_over;
};

namespace layout_verify {

// Whether ZORV_LAYOUT_VERIFY is set; read once per process.
[[nodiscard]] bool enabled();
// Tests: switch verification on or off regardless of the environment.
void set_enabled_for_testing(std::optional<bool> on);

// Exact comparison of two nodes' boxes; on a difference `path` says where.
[[nodiscard]] bool same_layout(const layout::LayoutTree& a, layout::NodeId na,
    const layout::LayoutTree& b, layout::NodeId nb, std::string_view label, std::string& path);
// The two render lists have the same shape, tags, texts, attributes and boxes.
[[nodiscard]] bool same_list(const layout::LayoutTree& a,
    std::span<const components::RenderNode> la, const layout::LayoutTree& b,
    std::span<const components::RenderNode> lb, std::string& path);

void count_failure();

} // namespace layout_verify

} // namespace zrv::wxml_renderer
