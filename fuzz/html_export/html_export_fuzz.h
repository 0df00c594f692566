#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/ascii.h"
#include "engine/compiler/html/css.h"
#include "engine/compiler/html/emit.h"
#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_parser.h"

namespace zrv::fuzz {

// One fuzz input for the style sheet rewrite of the HTML export: it never crashes, and its
// output is already rewritten (a second pass changes nothing), so no rpx length, tag selector
// or dropped at-rule survives it. Shared by the libFuzzer target and the corpus replay test.
inline bool wxss_to_css_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view wxss(reinterpret_cast<const char*>(data), size);
    const std::string once = compiler::html::css::wxss_to_css(wxss);
    return compiler::html::css::wxss_to_css(once) == once;
}

namespace detail {

// Elements no exported page may hold: each runs code, loads a document or styles the page.
// (Icons are the exporter's own fixed SVG pictures.)
inline bool exported_tag(std::string_view name)
{
    if (name.empty()) return false;
    for (std::string_view denied :
        { "script", "style", "iframe", "frame", "frameset", "object", "embed", "noscript",
            "template", "title", "link", "meta", "base", "form", "html", "head", "body" }) {
        if (name == denied) return false;
    }
    return true;
}

// Whether `html`, written by the exporter, holds no element that runs code or loads a
// document, no event handler attribute and only quoted attribute values: nothing the page's
// author wrote becomes markup of its own.
inline bool markup_is_ours(std::string_view html)
{
    size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        ++i;
        if (i < html.size() && html[i] == '/') ++i;
        size_t name_end = i;
        while (name_end < html.size()
            && ((html[name_end] >= 'a' && html[name_end] <= 'z')
                || (html[name_end] >= '0' && html[name_end] <= '9')))
            ++name_end;
        if (!exported_tag(html.substr(i, name_end - i))) return false;
        i = name_end;
        // Attributes up to the closing ">": name="value" pairs with escaped values.
        for (;;) {
            while (i < html.size() && html[i] == ' ')
                ++i;
            if (i >= html.size()) return false;
            if (html[i] == '>') break;
            if (html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>') break;
            const size_t attr_start = i;
            while (i < html.size() && html[i] != '=' && html[i] != ' ' && html[i] != '>')
                ++i;
            const std::string_view name = html.substr(attr_start, i - attr_start);
            if (name.size() >= 2 && ascii::lower(name[0]) == 'o' && ascii::lower(name[1]) == 'n')
                return false;
            if (i < html.size() && html[i] == '=') {
                if (i + 1 >= html.size() || html[i + 1] != '"') return false;
                const size_t close = html.find('"', i + 2);
                if (close == std::string_view::npos) return false;
                const std::string_view value = html.substr(i + 2, close - i - 2);
                if (value.find('<') != std::string_view::npos) return false;
                i = close + 1;
            }
        }
    }
    return true;
}

} // namespace detail

// One fuzz input for the markup side of the HTML export: a WXML text that parses is written
// as HTML without scripts, frames or event handlers, and its JSON form for the browser runtime
// never closes the <script> element it sits in. Never crashes on any input.
inline bool wxml_to_html_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    auto nodes = wxml::parse(source);
    if (!nodes.is_ok()) return true;
    const JsonValue page_data = JsonValue::object();
    if (!detail::markup_is_ours(compiler::html::emit::wxml_to_html(nodes.value(), page_data)))
        return false;
    if (!detail::markup_is_ours(
            compiler::html::emit::wxml_to_html_pretty(nodes.value(), page_data)))
        return false;
    const std::string script = compiler::html::nodes_to_script_json(nodes.value());
    return script.find("</") == std::string::npos;
}

} // namespace zrv::fuzz
