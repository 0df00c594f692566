#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zrv::layout {
class LayoutTree;
}

// The container components with no content of their own: views and unknown tags, sticky
// containers, grid views and list builders, with the layout their attributes ask for.
// Engine thread (they write into the page's layout tree).
namespace zrv::components {

struct ViewComponent {
    [[nodiscard]] static RenderNode build(const wxml::WxmlNode& node, ComponentContext& ctx);
    // The same into a node the caller holds, which saves moving a whole render node.
    static void build_into(RenderNode& out, const wxml::WxmlNode& node, ComponentContext& ctx);
};

// The element's event bindings in the render tree's form.
[[nodiscard]] std::vector<EventBind> events_of(const wxml::WxmlNode& node);
// A copy of the element's attributes.
[[nodiscard]] AttrMap attrs_of(const wxml::WxmlNode& node);

namespace sticky {
[[nodiscard]] std::optional<RenderNode> build(const wxml::WxmlNode& node, ComponentContext& ctx);
}

namespace grid_view {

[[nodiscard]] std::optional<RenderNode> build(const wxml::WxmlNode& node, ComponentContext& ctx);
[[nodiscard]] bool is_masonry(const AttrMap& attrs);
// (top, right, bottom, left) px; zeros without a readable "padding".
[[nodiscard]] std::array<float, 4> padding_of(const AttrMap& attrs);
// Whether "padding" holds at least one number.
[[nodiscard]] bool has_padding(const AttrMap& attrs);
// The attribute as a number: trimmed, "{{" and "}}" taken off, trimmed again.
[[nodiscard]] std::optional<float> num(const AttrMap& attrs, std::string_view name);
// Column count of a grid over a content width in CSS px: from "max-cross-axis-extent" when
// positive, else "cross-axis-count", else 2; clamped to 1..64.
[[nodiscard]] std::uint32_t column_count(const AttrMap& attrs, float content_width_px);
// Grid display with equal columns, gaps and padding. `width` is the content width the
// columns are counted on, in CSS px (padding excluded).
void apply_layout(const AttrMap& attrs, layout::LayoutStyle& style, float scale, float width);
// Places the items of every masonry grid below `nodes` in shortest-column order; true when
// some layout style changed.
bool masonry_pass(layout::LayoutTree& tree, std::span<const RenderNode> nodes, float scale);
bool place(layout::LayoutTree& tree, const RenderNode& grid, float scale);

} // namespace grid_view

namespace builder {
// Column model and fixed item heights of a list container. `items` are its render children.
void apply_list_layout(std::string_view tag, const AttrMap& attrs, layout::LayoutStyle& style,
    std::span<const RenderNode> items, layout::LayoutTree& tree, float scale);
// How many consecutive render children form one builder item (at least 1).
[[nodiscard]] std::uint32_t per_item(const AttrMap& attrs);
} // namespace builder

} // namespace zrv::components
