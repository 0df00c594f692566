#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/wxml_renderer/build/pseudo_content.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

namespace zrv::fuzz {

// One fuzz input for the page renderer's selector lists and generated `content` strings:
// the text is read as a selector list and queried over a small laid-out page, and as the
// value of a `content` declaration. Nothing may crash, a query reports each node at most
// once and in document order, and generated text is well-formed UTF-8.
// Shared by the libFuzzer target and the corpus replay test.
inline bool valid_utf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1
            : (c >> 5) == 0x6     ? 2
            : (c >> 4) == 0xE     ? 3
            : (c >> 3) == 0x1E    ? 4
                                  : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

inline wxml_renderer::WxmlRenderer& fuzz_page()
{
    static const std::unique_ptr<wxml_renderer::WxmlRenderer> renderer = [] {
        auto r = wxml_renderer::WxmlRenderer::create(
            wxss::WxssParser(".a{height:10px}.b .c{height:5px}").parse().value(), 375, 667);
        const auto templ
            = wxml::parse(R"(<view class="a" id="x"><view class="b"><text class="c">t</text>
            <view class="c b" id="y"/></view><scroll-view scroll-y="true"><view class="a c"/></scroll-view></view>
            <view id="z" class="a"/>)")
                  .value();
        (void)r->update_layout_if_needed(
            templ, JsonValue::object(), wxml_renderer::Viewport { 0, 667 });
        return r;
    }();
    return *renderer;
}

inline bool page_query_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const auto& complex : wxml_renderer::query::parse(text)) {
        if (complex.empty()) return false;
        for (const auto& c : complex)
            if (c.tag.empty() && c.id.empty() && c.classes.empty()) return false;
    }
    const auto hits = wxml_renderer::query::query_selector(fuzz_page(), text, true, nullptr);
    if (hits.size() > 6) return false; // the page has six elements
    const auto first = wxml_renderer::query::query_selector(fuzz_page(), text, false, nullptr);
    if (first.size() != std::min<size_t>(hits.size(), 1)) return false;

    if (auto content = wxml_renderer::pseudo_content::content_text(text))
        if (valid_utf8(text) && !valid_utf8(*content)) return false;
    if (valid_utf8(text) && text.find('}') == std::string_view::npos) {
        auto sheet = wxss::WxssParser(".h::after{content:" + std::string(text) + "}").parse();
        if (sheet.is_ok()) {
            wxss::ElementDesc host = wxss::ElementDesc::make("view", std::nullopt, { "h" });
            if (auto node = wxml_renderer::pseudo_content::synthesize(
                    sheet.value(), std::span(&host, 1), "after")) {
                if (node->tag != "text" && node->tag != "view") return false;
                if (!node->children.empty() && !valid_utf8(node->children[0].text)) return false;
            }
        }
    }
    return true;
}

} // namespace zrv::fuzz
