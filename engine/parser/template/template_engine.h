#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/template/component.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::tmpl {

// Only the content nodes whose slot name (evaluated in `data`) equals `name` render.
struct SlotFilter {
    const expr::Scope* data { nullptr };
    std::string_view name;
};

// Turns expanded WXML nodes and page data into the rendered node tree: wx:if chains,
// wx:for lists, templates, includes, custom components with slots, interpolation and
// the bookkeeping attributes of the layers after it. Stateless: every entry point makes
// its own render context. Any thread; one render runs on one thread.
class TemplateEngine {
public:
    // Entry points.
    [[nodiscard]] static NodeVec render_root(
        const NodeVec& nodes, const JsonValue& data, const ComponentTable& components);
    // The same, with the memo of the page's last render: items of lists whose inputs are as
    // they were are taken from the tree the memo is offered (see ExpansionMemo), and what this
    // render makes is recorded for the next.
    [[nodiscard]] static NodeVec render_root(const NodeVec& nodes, const JsonValue& data,
        const ComponentTable& components, ExpansionMemo* memo);
    [[nodiscard]] static NodeVec render_with_components(
        const NodeVec& nodes, const JsonValue& data, const ComponentTable& components)
    {
        return render_root(nodes, data, components);
    }
    [[nodiscard]] static NodeVec render(const NodeVec& nodes, const JsonValue& data);
    [[nodiscard]] static NodeVec render_with_virtual_list(
        const NodeVec& nodes, const JsonValue& data)
    {
        return render(nodes, data);
    }
    [[nodiscard]] static std::vector<Occurrence> collect_components(
        const NodeVec& nodes, const JsonValue& data, const ComponentTable& components);

    // The list walk of one node list in one scope.
    [[nodiscard]] static NodeVec render_nodes_where(NodeList nodes, const expr::Scope& data, Cx& cx,
        const Frame& frame, const SlotFilter* filter);
    static void render_nodes_into(NodeList nodes, const expr::Scope& data, Cx& cx,
        const Frame& frame, const SlotFilter* filter, NodeVec& out, bool index_steps = true);
    static void stamp_owner(wxml::WxmlNode& node, std::string_view owner);

    // One element whose wx:if / wx:for is decided.
    static void emit_element(const wxml::WxmlNode& node, const expr::Scope& data, Cx& cx,
        const Frame& frame, NodeVec& out);

    // Lists.
    static void render_for(const wxml::WxmlNode& element, const expr::Scope& data, Cx& cx,
        const Frame& frame, const SlotFilter* filter, NodeVec& out);

    // Slots.
    [[nodiscard]] static std::string slot_name_of(
        const wxml::WxmlNode& node, const expr::Scope& scope);
    static void emit_slot(const wxml::WxmlNode& slot, const expr::Scope& data, Cx& cx,
        const Frame& frame, NodeVec& out);
    static void emit_dynamic_slot(const wxml::WxmlNode& slot, const expr::Scope& data, Cx& cx,
        const Frame& frame, NodeVec& out);

    // Interpolation.
    [[nodiscard]] static std::string interpolate(std::string_view text, const expr::Scope& scope);
    [[nodiscard]] static std::string interpolate_attr(
        std::string_view name, std::string_view value, const expr::Scope& scope);
    [[nodiscard]] static JsonValue eval_value(std::string_view value, const expr::Scope& scope);
    [[nodiscard]] static bool is_directive(std::string_view name);
    [[nodiscard]] static JsonValue template_data(std::string_view value, const expr::Scope& scope);

    // Builders and rich text.
    static void render_builder(const wxml::WxmlNode& element, const expr::Scope& data, Cx& cx,
        const Frame& frame, wxml::WxmlNode& output);
    static void expand_rich_text(const wxml::WxmlNode& element, const expr::Scope& data,
        const Frame& frame, wxml::WxmlNode& output);

    [[nodiscard]] static std::string merge_host(
        const std::string* host, const std::string* child, char sep);

private:
    static void emit_component(const wxml::WxmlNode& node, const std::string& tag,
        const NodeVec& templ, const expr::Scope& data, Cx& cx, const Frame& frame, NodeVec& out);
    static void emit_plain(const wxml::WxmlNode& node, const expr::Scope& data, Cx& cx,
        const Frame& frame, NodeVec& out);
    static void emit_template(const wxml::WxmlNode& node, const expr::Scope& data, Cx& cx,
        const Frame& frame, NodeVec& out);
};

// The element list that the rich-text parser makes of rich-text content. The text
// component layer installs it once at start-up; until then rich text expands to no
// blocks and a rich-text element keeps its WXML children. Any thread.
using RichTextExpandFn = NodeVec (*)(const JsonValue& content, std::optional<char32_t> space);
void set_rich_text_expander(RichTextExpandFn fn);

namespace gesture_merge {
// A virtual host's top element carrying "__mergechild": its gesture bindings move onto
// its first element child; the result is its children without blank texts.
[[nodiscard]] NodeVec merge_into_child(wxml::WxmlNode element);
} // namespace gesture_merge

namespace expand_rich_text {
void stamp(wxml::WxmlNode& node, std::string_view owner);
} // namespace expand_rich_text

} // namespace zrv::tmpl
