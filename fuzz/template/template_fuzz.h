#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/json/json.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxml/serialize.h"
#include "engine/parser/wxml/wxml_parser.h"

namespace zrv::fuzz {

// The two parts of one input: WXML, then after the first NUL byte the page data as JSON
// (an object; anything else renders with empty data).
struct TemplateInput {
    std::string_view wxml;
    std::string_view data;
};

inline TemplateInput split_template_input(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(bytes), size);
    const std::size_t nul = all.find('\0');
    if (nul == std::string_view::npos) return { all, {} };
    return { all.substr(0, nul), all.substr(nul + 1) };
}

// One fuzz input for the template engine: a template that parses renders with its data,
// with and without a component table, and is collected for components, without crashing or
// running away; rendering twice gives the same tree (loops that borrow and restore an outer
// scope must leave nothing behind). The tree is written out as WXML, which need not parse
// again: rendered text may hold "<", which WXML cannot escape. Shared by the libFuzzer target
// and the corpus replay test.
inline bool template_render_holds(const std::uint8_t* bytes, std::size_t size)
{
    const TemplateInput input = split_template_input(bytes, size);
    auto nodes = wxml::parse(input.wxml);
    if (nodes.is_error()) return true;
    JsonValue data = JsonValue::object();
    if (auto parsed = json::parse(input.data); parsed.is_ok() && parsed->is_object())
        data = parsed.release_value();

    static const tmpl::ComponentTable components = [] {
        tmpl::ComponentTable table;
        table.emplace("card",
            wxml::parse(
                R"(<view class="card {{cls}}" wx:for="{{items}}" wx:key="*this"><slot/><slot name="extra"/>{{title}}</view>)")
                .release_value());
        table.emplace("self",
            wxml::parse(R"(<self wx:if="{{depth < 40}}" depth="{{depth + 1}}"><slot/></self>)")
                .release_value());
        return table;
    }();

    for (const tmpl::ComponentTable* table :
        { &components, static_cast<const tmpl::ComponentTable*>(nullptr) }) {
        auto render = [&] {
            return table ? tmpl::TemplateEngine::render_root(*nodes, data, *table)
                         : tmpl::TemplateEngine::render(*nodes, data);
        };
        const tmpl::NodeVec out = render();
        if (render() != out) return false;
        (void)wxml::serialize::to_source(out);
    }
    (void)tmpl::TemplateEngine::collect_components(*nodes, data, components);
    return true;
}

} // namespace zrv::fuzz
