#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxss/selector.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string_view>
#include <vector>

// Inline content (a span, a text element nesting text elements) flowed into word boxes: each
// word, CJK character or forced break becomes a small fixed-size leaf and the container a
// wrapping flex row, so layout breaks the lines. Engine thread (writes the layout tree).
namespace zrv::components::inline_flow {

// Carried through one flow: true at its start and after a forced break.
struct FlowState {
    std::vector<RenderNode> boxes;
    bool line_start = true;
};

[[nodiscard]] std::optional<RenderNode> build_span(
    const wxml::WxmlNode& node, ComponentContext& ctx);

// Whether the node can take part in a flow: text, images, text elements and the inline
// rich-text elements whose children all can.
[[nodiscard]] bool flowable(const wxml::WxmlNode& node);

// Appends the word boxes of every child of `parent`, styled from `parent_style`.
void collect(const wxml::WxmlNode& parent, const NodeStyle& parent_style,
    std::vector<wxss::ElementDesc>& ancestors, const ComponentContext& ctx, FlowState& flow);

// Appends the word boxes of one text; `boxed_allowed` keeps a padded or filled text whole.
// Returns how many boxes it added.
size_t push_text(std::string_view text, const NodeStyle& style, bool boxed_allowed,
    layout::LayoutTree& tree, FlowState& flow, float scale);

[[nodiscard]] wxss::ElementDesc desc_of(const wxml::WxmlNode& node, const wxss::StyleSheet& sheet);

// The nested flow of a text element whose element children are all text elements: the
// container node, or none when no word box came out.
[[nodiscard]] std::optional<RenderNode> nested_text(
    const wxml::WxmlNode& node, ComponentContext& ctx, const BaseStyle& base);

} // namespace zrv::components::inline_flow
