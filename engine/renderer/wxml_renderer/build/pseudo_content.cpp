/*
 * Builds WXML nodes for ::before and ::after from the cascade. synthesize finds the winning
 * content value, has content_text decode its strings, and writes the remaining declarations into
 * an inline style attribute. text_with_generated runs it for both pseudo-elements of a text
 * element and puts the results into a copy, leaving the source node unchanged.
 */
#include "engine/renderer/wxml_renderer/build/pseudo_content.h"

#include "engine/base/utf8.h"
#include "engine/json/number_text.h"
#include "engine/parser/wxss/text_util.h"
#include "engine/renderer/components/event_attr.h"

#include <fmt/format.h>

#include <vector>

namespace zrv::wxml_renderer::pseudo_content {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form.
bool is_scalar_value(std::uint32_t cp)
{
    return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Turns a parsed value back into CSS text for the style attribute. Alpha goes from 0-255 to 0-1,
// so 255 is written as 1.
std::string serialize(const wxss::StyleValue& v)
{
    switch (v.kind()) {
    case wxss::StyleValue::Kind::Length:
        return json::ecma_number_text_f32(v.number_value())
            + std::string(wxss::unit_suffix(v.unit()));
    case wxss::StyleValue::Kind::Number:
        return json::ecma_number_text_f32(v.number_value());
    case wxss::StyleValue::Kind::Color: {
        const Color c = v.color_value();
        return fmt::format("rgba({},{},{},{})", c.r, c.g, c.b,
            json::ecma_number_text_f32(static_cast<float>(c.a) / 255.0f));
    }
    case wxss::StyleValue::Kind::Auto:
        return "auto";
    case wxss::StyleValue::Kind::None:
        return "none";
    case wxss::StyleValue::Kind::Text:
        break;
    }
    return v.text_value();
}

} // namespace

// Adjacent strings are joined, so "a" 'b' gives ab. An empty string still counts as a string and
// returns empty text, while a blank value returns nothing.
std::optional<std::string> content_text(std::string_view value)
{
    const std::string_view t = wxss::text::trim(value);
    std::string out;
    bool any_string = false;
    size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (is_space(c)) {
            ++i;
            continue;
        }
        if (c != '"' && c != '\'') return std::nullopt; // attr(), counter(), url(), keywords
        any_string = true;
        const char quote = c;
        ++i;
        while (i < t.size() && t[i] != quote) {
            if (t[i] != '\\') {
                out += t[i++];
                continue;
            }
            ++i; // the backslash
            if (i >= t.size()) break;
            if (hex_digit(t[i]) >= 0) {
                std::uint32_t cp = 0;
                int digits = 0;
                // At most six digits are read, which cannot overflow 32 bits. In \41 B the digits
                // give 4 * 16 + 1 = 65, the letter A; the one space after them is swallowed, and
                // without it the B would be read as a third digit.
                while (i < t.size() && digits < 6 && hex_digit(t[i]) >= 0) {
                    cp = cp * 16 + static_cast<std::uint32_t>(hex_digit(t[i]));
                    ++i;
                    ++digits;
                }
                if (i < t.size() && is_space(t[i])) ++i;
                // An escape that names no valid character adds nothing to the text.
                if (is_scalar_value(cp)) utf8::append(out, static_cast<char32_t>(cp));
                continue;
            }
            // A backslash before a line break continues the string, and neither character is kept.
            if (t[i] == '\n') {
                ++i;
                continue;
            }
            // An escaped quote is consumed here, so the loop condition never sees it as the
            // closing one.
            out += t[i++];
        }
        if (i < t.size()) ++i; // the closing quote
    }
    if (!any_string) return std::nullopt;
    return out;
}

std::optional<wxml::WxmlNode> synthesize(const wxss::StyleSheet& sheet,
    std::span<const wxss::ElementDesc> chain, std::string_view pseudo)
{
    const wxss::CascadeResult cascade = sheet.cascade_split(chain, pseudo);
    struct Entry {
        std::string_view name;
        const wxss::StyleValue* value;
        bool important;
    };
    std::vector<Entry> list;
    list.reserve(cascade.normal.size() + cascade.important.size());
    for (const auto& d : cascade.normal)
        list.push_back({ d.name, d.value, false });
    for (const auto& d : cascade.important)
        list.push_back({ d.name, d.value, true });

    // The last match wins, and important entries were appended after the normal ones, so an
    // important content beats any normal one.
    const Entry* content = nullptr;
    for (const Entry& e : list)
        if (e.name == "content") content = &e;
    if (!content || content->value->kind() != wxss::StyleValue::Kind::Text) return std::nullopt;
    std::optional<std::string> text = content_text(content->value->text_value());
    if (!text) return std::nullopt;

    // Comes first so that a display declared by the rule overrides it.
    std::string style = "display:inline;";
    for (const Entry& e : list) {
        if (e.name == "content") continue;
        style += e.name;
        style += ':';
        style += serialize(*e.value);
        style += e.important ? " !important;" : ";";
    }
    // Blank content still makes a node, but as a view without a text child, so its box can carry
    // the declared styles. This is tested before the text is moved out.
    const bool has_text = !wxss::text::trim(*text).empty();
    wxml::WxmlNode node = wxml::WxmlNode::new_element(has_text ? "text" : "view");
    node.set_attr("style", std::move(style));
    node.set_attr(std::string(kGeneratedAttr), std::string(pseudo));
    if (has_text) node.children.push_back(wxml::WxmlNode::new_text(std::move(*text)));
    return node;
}

std::optional<wxml::WxmlNode> text_with_generated(const wxss::StyleSheet& sheet,
    const wxml::WxmlNode& text_element, std::span<const wxss::ElementDesc> ancestors, size_t index,
    size_t sibling_count)
{
    if (!sheet.has_generated_content()) return std::nullopt;
    // The chain is copied because the text element must be its last entry, the one the
    // pseudo-element belongs to, and the caller's ancestors stay untouched.
    std::vector<wxss::ElementDesc> chain(ancestors.begin(), ancestors.end());
    wxss::ElementDesc self;
    self.tag = text_element.tag;
    if (const std::string* id = text_element.get_attr("id")) self.id = *id;
    self.classes = components::event_attr::get_classes(text_element);
    for (const auto& [k, v] : text_element.attrs)
        self.attrs.emplace(k, v);
    self.index = index;
    self.sibling_count = std::max<size_t>(sibling_count, 1);
    chain.push_back(std::move(self));

    auto before = synthesize(sheet, chain, "before");
    auto after = synthesize(sheet, chain, "after");
    // A blank result comes back as a view, and only text nodes are inserted into a text element.
    if (before && before->tag != "text") before.reset();
    if (after && after->tag != "text") after.reset();
    if (!before && !after) return std::nullopt;
    // The element is copied only once there is something to insert.
    wxml::WxmlNode copy = text_element;
    if (before) copy.children.insert(copy.children.begin(), std::move(*before));
    if (after) copy.children.push_back(std::move(*after));
    return copy;
}

} // namespace zrv::wxml_renderer::pseudo_content
