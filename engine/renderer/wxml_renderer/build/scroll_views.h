#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace zrv::layout {
class LayoutTree;
}

// Attribute readers and layout steps of scroll-views used while the render tree is built.
// Engine thread (the steps write into the page's layout tree).
namespace zrv::wxml_renderer::scroll_views {

using components::AttrMap;

struct Axes {
    bool horizontal = false; // scrolls across only
    bool scrollable = false; // scrolls on some axis
};
[[nodiscard]] Axes scroll_axes(const AttrMap& attrs);
// "scroll-x" and "scroll-y" both true.
[[nodiscard]] bool scroll_both(const AttrMap& attrs);
// The attribute's truthiness; absent is false.
[[nodiscard]] bool bool_attr(const AttrMap& attrs, std::string_view name);
// A length attribute in logical px: "rpx" scaled by the viewport width over 750, "px" or a
// bare number as is; none when it does not read as a finite number.
[[nodiscard]] std::optional<float> parse_len(std::string_view text, float viewport_width);
// Whether the scroll-view clips its content ("clip", true when absent).
[[nodiscard]] bool clips(const AttrMap& attrs);

// Keeps the children from shrinking along the scroll axis.
void pin_scroll_axis(const AttrMap& attrs, const layout::LayoutStyle& style,
    std::span<const components::RenderNode> children, layout::LayoutTree& tree);
// The "padding" attribute as a JSON array [top, right, bottom, left] of logical px.
void apply_padding_attr(const AttrMap& attrs, layout::LayoutStyle& style, float scale);
// Children in the "refresher" slot sit above the content, out of the flow.
void place_refresher_slot(const AttrMap& attrs, std::span<const components::RenderNode> children,
    layout::LayoutTree& tree);

} // namespace zrv::wxml_renderer::scroll_views
