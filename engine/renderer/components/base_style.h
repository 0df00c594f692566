#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/renderer/components/types.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::components {

// The layout style and node style of one element.
struct BaseStyle {
    layout::LayoutStyle layout;
    NodeStyle style;
};

// A declaration to apply: property name and value (borrowed from the sheet).
struct Declaration {
    std::string_view name;
    const wxss::StyleValue* value = nullptr;
};

namespace order {
// 0 for shorthands, 1 for mid-level shorthands, 2 for every other name.
[[nodiscard]] int declaration_order(std::string_view name);
// Sorted by (rank, name), keeping only the last of each name in cascade order.
[[nodiscard]] std::vector<Declaration> sorted_cascade(std::vector<Declaration> declarations);
} // namespace order

namespace base_style {
// The element's base style through the per-thread memo.
[[nodiscard]] BaseStyle build_base_style(const wxml::WxmlNode& node, ComponentContext& ctx);
// Without the memo. `ctx.ancestors` is as it was on return.
[[nodiscard]] BaseStyle build_base_style_uncached(
    const wxml::WxmlNode& node, ComponentContext& ctx);
// The sheet's declarations for an element, each list sorted for applying (shorthands
// first) and in ascending precedence.
struct Cascaded {
    std::vector<Declaration> normal;
    std::vector<Declaration> important;
};
// The cascade step of the builder, in two halves: the sheet's winning declarations, then
// their order for applying (which depends on nothing else). `ctx.ancestors` is as it was on
// return.
[[nodiscard]] wxss::CascadeResult matched_declarations(
    const wxml::WxmlNode& node, ComponentContext& ctx, const wxss::StyleSheet& sheet);
[[nodiscard]] Cascaded sorted_for_applying(const wxss::CascadeResult& cascade);
[[nodiscard]] Cascaded cascade_of(
    const wxml::WxmlNode& node, ComponentContext& ctx, const wxss::StyleSheet& sheet);
// The rest of the builder: everything the element's style takes besides the cascade (its
// tag, inline style, inherited text, place, the context's viewport), and, where
// builds_pressed_style holds, the pressed style, which runs the cascade again.
[[nodiscard]] BaseStyle build_from_cascade(const wxml::WxmlNode& node, ComponentContext& ctx,
    const wxss::StyleSheet& sheet, const Cascaded& cascaded);
// Whether an element has a pressed style to build: a hover class (its "hover-class"
// attribute, null when it has none, or its tag's own), or `:active` rules in the sheet.
[[nodiscard]] bool builds_pressed_style(
    const std::string* hover_class_attr, std::string_view tag, const wxss::StyleSheet& sheet);
struct SheetFacts {
    bool attr_selectors = false; // some selector text holds "["
    bool active_rules = false; // some selector text holds ":active"
};
[[nodiscard]] SheetFacts sheet_facts(const wxss::StyleSheet& sheet);
// The selector-matching descriptor of an element at the context's position.
[[nodiscard]] wxss::ElementDesc describe(
    const wxml::WxmlNode& node, const ComponentContext& ctx, const wxss::StyleSheet& sheet);
[[nodiscard]] bool isolated_owner(const wxml::WxmlNode& node, const wxss::StyleSheet& sheet);
// The same for a node whose owner (its "__comp" attribute, null when it has none) is known.
[[nodiscard]] bool isolated_owner(const std::string* owner, const wxss::StyleSheet& sheet);
} // namespace base_style

namespace memo {
[[nodiscard]] BaseStyle cached(const wxml::WxmlNode& node, ComponentContext& ctx);
// The same, read where the calling thread's memo keeps it: valid until the thread's next call
// into the memo, so a caller copies what it needs before building anything else.
[[nodiscard]] const BaseStyle& cached_ref(const wxml::WxmlNode& node, ComponentContext& ctx);
void write_key(std::string& buffer, const wxml::WxmlNode& node, const ComponentContext& ctx);
// Whether ZORV_NO_STYLE_MEMO is set (to any value, empty included); read once per process
// by disabled().
[[nodiscard]] bool switched_off_by_environment();
[[nodiscard]] bool disabled();
// Tests: how many results the calling thread's memo holds.
[[nodiscard]] size_t size_for_testing();
void clear_for_testing();
} // namespace memo

} // namespace zrv::components
