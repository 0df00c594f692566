#include <atomic>
#include <charconv>
#include <cmath>

#include "engine/base/numeric.h"
#include "engine/parser/expr/js_value.h"
#include "engine/parser/template/for_loop.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/template/text_util.h"

namespace zrv::tmpl {

namespace {

std::atomic<RichTextExpandFn> s_rich_text { nullptr };

struct ItemTemplate {
    const wxml::WxmlNode* node;
    std::string item_name;
    std::string index_name;
};

std::string variable_name(
    const wxml::WxmlNode& node, std::string_view attr, std::string_view fallback)
{
    const std::string* v = node.get_attr(attr);
    if (!v) return std::string(fallback);
    const std::string_view t = text::trim(*v);
    // A bare attribute reads "true": it selects the default name too.
    if (t.empty() || t == "true") return std::string(fallback);
    return std::string(t);
}

std::optional<double> count_of(const JsonValue& v)
{
    if (v.is_number()) return expr::js_value::to_number(v);
    if (v.is_string()) {
        const std::string_view t = text::trim(v.get_ref<const std::string&>());
        double d = 0;
        auto [ptr, ec]
            = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
        if (!t.empty() && ec == std::errc() && ptr == t.data() + t.size()) return d;
    }
    return std::nullopt;
}

} // namespace

void set_rich_text_expander(RichTextExpandFn fn)
{
    s_rich_text.store(fn, std::memory_order_release);
}

void TemplateEngine::render_builder(const wxml::WxmlNode& element, const expr::Scope& data, Cx& cx,
    const Frame& frame, wxml::WxmlNode& output)
{
    JsonValue list = JsonValue::array();
    if (const std::string* l = element.get_attr("list")) {
        JsonValue v = eval_value(*l, data);
        if (v.is_array()) list = std::move(v);
    }
    std::size_t count = list.size();
    if (const std::string* c = element.get_attr("child-count")) {
        if (auto x = count_of(eval_value(*c, data))) {
            // Capped like numeric wx:for: a bound count of 1e9 must not hang the render.
            const double whole = std::isnan(*x) || *x < 0 ? 0.0 : std::trunc(*x);
            count
                = saturate_cast<std::uint32_t>(std::min(whole, double(for_loop::kMaxNumberItems)));
        }
    }

    std::vector<ItemTemplate> templates;
    bool any_marked = false;
    for (const auto& child : element.children) {
        if (child.is_text) continue;
        for (const auto& [name, value] : child.attrs) {
            if (name.starts_with("slot:")) {
                any_marked = true;
                break;
            }
        }
    }
    for (const auto& child : element.children) {
        if (child.is_text) continue;
        if (any_marked) {
            bool marked = false;
            for (const auto& [name, value] : child.attrs)
                marked = marked || name.starts_with("slot:");
            if (!marked) continue;
        }
        templates.push_back({ &child, variable_name(child, "slot:item", "item"),
            variable_name(child, "slot:index", "index") });
    }

    // Each template renders an item in a scope of its own layered over the data, so one
    // template's names never leak into the next and neither the data nor the item is copied.
    const JsonValue missing;
    NodeVec children;
    for (std::size_t i = 0; i < count; ++i) {
        auto item_guard = cx.enter(Seg::list_index(static_cast<std::uint32_t>(i)));
        const JsonValue& item = i < list.size() ? list[i] : missing;
        const JsonValue index(static_cast<std::uint64_t>(i));
        for (std::size_t j = 0; j < templates.size(); ++j) {
            const ItemTemplate& t = templates[j];
            const expr::Scope scope(data, t.item_name, item, t.index_name, index);
            auto guard = cx.enter(Seg::at(static_cast<std::uint32_t>(j)));
            render_nodes_into(NodeList(t.node, 1), scope, cx, frame, nullptr, children);
        }
    }
    output.children = std::move(children);
    if (templates.size() >= 2 && !cx.collecting())
        output.set_attr("__per_item", std::to_string(templates.size()));
}

namespace expand_rich_text {

void stamp(wxml::WxmlNode& node, std::string_view owner)
{
    if (node.is_text) return;
    TemplateEngine::stamp_owner(node, owner);
    for (auto& c : node.children)
        stamp(c, owner);
}

} // namespace expand_rich_text

void TemplateEngine::expand_rich_text(const wxml::WxmlNode& element, const expr::Scope& data,
    const Frame& frame, wxml::WxmlNode& output)
{
    const std::string* nodes = element.get_attr("nodes");
    if (!nodes) return;
    const auto single = text::single_binding(*nodes);
    const JsonValue content
        = single.ok ? eval_expr(single.inner, data) : JsonValue(interpolate(*nodes, data));
    std::optional<char32_t> space;
    if (const std::string* s = output.get_attr("space")) {
        const std::string_view t = text::trim(*s);
        if (t == "ensp")
            space = U'\u2002';
        else if (t == "emsp")
            space = U'\u2003';
        else if (t == "nbsp")
            space = U'\u00A0';
    }
    const RichTextExpandFn expand = s_rich_text.load(std::memory_order_acquire);
    if (!expand) return;
    NodeVec blocks = expand(content, space);
    if (blocks.empty()) return;
    for (auto& b : blocks)
        expand_rich_text::stamp(b, frame.owner);
    output.children = std::move(blocks);
}

} // namespace zrv::tmpl
