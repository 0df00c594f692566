#pragma once

#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/types.h"

#include <map>
#include <optional>
#include <span>

namespace zrv::wxml_renderer {

class WxmlRenderer;
struct Touched;

// Whether a page holds absolute boxes and grids at all: the corrections of those are skipped
// on pages without any.
struct PageKinds {
    bool absolute = false;
    bool grid = false;
};

// The page corrections run between layout computations: they compare computed boxes with
// styles and override layout styles where mini-program pages expect another box. Each
// reports whether it changed a style; the layout pass recomputes after those that did.
// Made per pass over one layout tree; engine thread.
class Corrections {
public:
    // `saved` holds the styles earlier corrections replaced in this tree, when the tree is
    // the renderer's retained one; absolute insets are recomputed from them. With
    // `unchanged_since`, a change mark the tree gave when the last pass over it ended, each
    // correction looks only at nodes whose boxes, styles or surroundings it reads changed
    // after the mark: the rest were corrected then and would answer the same.
    // `kinds_at_mark`, what the page held when that mark was taken, lets the corrections
    // know the whole page's kinds from the changed parts alone.
    Corrections(WxmlRenderer& renderer, layout::LayoutTree& tree,
        const std::map<std::uint64_t, Touched>* saved,
        std::optional<std::uint64_t> unchanged_since = std::nullopt,
        std::optional<PageKinds> kinds_at_mark = std::nullopt);

    // Before the first computation: scroll containers with a zero basis in automatic-height
    // columns size by their content instead. Over a whole tree (no change mark) it also
    // notes whether the page holds absolute boxes and grids at all, so that the corrections
    // of those are skipped on pages without any.
    void scroll_basis_in_auto_column(std::span<const components::RenderNode> roots);
    // What the page holds, once scroll_basis_in_auto_column has seen every node or every
    // change since a mark whose kinds were given; unknown otherwise.
    [[nodiscard]] std::optional<PageKinds> page_kinds() const;
    // Items of a flex row that overflows, each holding only a bare text sized on one line:
    // they may shrink to the text's widest word, as text elements do, so that the text wraps
    // in the room its siblings leave (the overflow correction then sizes its lines).
    bool shrink_text_items(std::span<const components::RenderNode> roots);
    // Text taller or wider than its box, scroll-views taller than their parent.
    bool correct_overflow(std::span<const components::RenderNode> roots);
    // Absolute boxes sized by percentages or by both vertical insets against the nearest
    // positioned ancestor.
    bool correct_absolute_heights(
        std::span<const components::RenderNode> roots, float containing_height);
    // Inline-level children of blocks narrowed to their content (web-view profile).
    bool shrink_inline(std::span<const components::RenderNode> roots);
    // Absolute boxes whose positioned ancestor is not their parent, re-expressed against it.
    bool absolute_containing_blocks(std::span<const components::RenderNode> roots);
    // Grids whose column count depends on their width, counted on the laid-out width.
    bool grid_columns(std::span<const components::RenderNode> roots);
    // Masonry grids place their items by the laid-out heights.
    bool place_masonry(std::span<const components::RenderNode> roots);

private:
    void correct_overflow_of(const components::RenderNode& node, bool parent_known,
        float parent_width, float parent_height, std::optional<float> parent_cut_left,
        bool& changed);
    bool fix_text_box(
        const components::RenderNode& node, bool parent_known, float parent_content_width);
    bool let_text_item_shrink(const components::RenderNode& item, bool flex_item);
    bool fit_text_item_across(
        const components::RenderNode& item, float room, bool absolute = false);
    [[nodiscard]] float least_width(const components::RenderNode& node, bool& wrapping_text) const;
    [[nodiscard]] float natural_width(const components::RenderNode& node) const;
    enum class Extent : uint8_t { Least, Natural };
    [[nodiscard]] float extent_width(
        const components::RenderNode& node, Extent extent, bool& wrapping_text) const;
    bool fit_ellipsis_line(
        const components::RenderNode& node, float width, float parent_content_width);
    void override_style(layout::NodeId node, layout::LayoutStyle style, std::uint32_t kind,
        float basis, float width = 0);
    [[nodiscard]] const layout::LayoutStyle& original_style(layout::NodeId node) const;
    // Whether the node's own box or style, or anything in its subtree, may differ from the
    // last pass.
    [[nodiscard]] bool own_changed(const components::RenderNode& node) const;
    [[nodiscard]] bool subtree_changed(const components::RenderNode& node) const;

    WxmlRenderer& m_renderer;
    layout::LayoutTree& m_tree;
    const std::map<std::uint64_t, Touched>* m_saved;
    std::optional<std::uint64_t> m_since;
    std::optional<PageKinds> m_kinds_at_mark;
    // What the walk of scroll_basis_in_auto_column saw over the whole tree, or over the
    // changes since a mark added to the kinds known then; without either, every correction
    // runs.
    bool m_scanned = false;
    bool m_any_absolute = false;
    bool m_any_grid = false;
};

// The lowest painted edge below a list of sibling nodes, device px, counting overflow that
// is not clipped.
[[nodiscard]] float overflow_bottom(
    const layout::LayoutTree& tree, std::span<const components::RenderNode> nodes, float top);

} // namespace zrv::wxml_renderer
