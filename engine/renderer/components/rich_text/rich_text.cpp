#include "engine/renderer/components/rich_text/rich_text.h"

#include "engine/base/ascii.h"
#include "engine/canvas/canvas.h"
#include "engine/json/json.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/rich_text/tree.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/code_points.h"
#include "engine/text/ios_box.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::components {

namespace rich_text {

namespace {

// Node arrays come from servers; nesting deeper than this adds no runs.
constexpr std::uint32_t kMaxWalkDepth = 128;

bool joins_previous(char32_t c)
{
    return c == 0x200D || c == 0x20E3 || c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF)
        || (c >= 0xE0020 && c <= 0xE007F);
}

bool is_regional(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool is_single_regional(std::string_view s)
{
    if (s.empty()) return false;
    const auto d = text::decode_utf8(s, 0);
    return d.length == s.size() && is_regional(d.ch);
}

bool ends_with_joiner(std::string_view s)
{
    return s.ends_with("\u200D");
}

void walk(const JsonValue& value, std::optional<Color> color, bool bold, float size,
    std::vector<Run>& runs, std::uint32_t depth)
{
    if (depth > kMaxWalkDepth) return;
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (!s.empty()) runs.push_back({ s, size, color, bold });
        return;
    }
    if (value.is_array()) {
        for (const JsonValue& item : value)
            walk(item, color, bold, size, runs, depth + 1);
        return;
    }
    if (!value.is_object()) return;
    if (const auto text = value.find("text"); text != value.end() && text->is_string()) {
        const std::string& s = text->get_ref<const std::string&>();
        if (!s.empty()) runs.push_back({ s, size, color, bold });
    }
    if (const auto name = value.find("name"); name != value.end() && name->is_string()) {
        const std::string& n = name->get_ref<const std::string&>();
        if (n == "strong" || n == "b") bold = true;
    }
    if (const auto attrs = value.find("attrs"); attrs != value.end() && attrs->is_object()) {
        if (const auto style = attrs->find("style"); style != attrs->end() && style->is_string()) {
            const std::string_view text = style->get_ref<const std::string&>();
            size_t start = 0;
            while (start <= text.size()) {
                const size_t end = std::min(text.find(';', start), text.size());
                const std::string_view decl = text.substr(start, end - start);
                start = end + 1;
                const size_t colon = decl.find(':');
                if (colon == std::string_view::npos) continue;
                const std::string property = ascii::lower(css_text::trim(decl.substr(0, colon)));
                const std::string_view v = css_text::trim(decl.substr(colon + 1));
                if (property == "font-size") {
                    size_t digits = 0;
                    while (digits < v.size()
                        && ((v[digits] >= '0' && v[digits] <= '9') || v[digits] == '.'))
                        ++digits;
                    if (const auto n = css_text::number(v.substr(0, digits)); n && *n > 0)
                        size = *n;
                } else if (property == "color") {
                    if (const auto c = color_parse::parse_color_str(v)) color = c;
                } else if (property == "font-weight") {
                    if (v == "700" || v == "600" || v == "bold") bold = true;
                }
            }
        }
    }
    if (const auto children = value.find("children"); children != value.end())
        walk(*children, color, bold, size, runs, depth + 1);
}

float fragment_line_height(const text::TextRenderer* fonts, std::string_view piece, float size)
{
    float h = (text::text_has_cjk(piece) ? 1.375f : 1.1777f) * size;
    if (!fonts) return h;
    if (const auto d = text::ios_box::ios_dpr())
        h = *d * std::ceil(size / *d * 1950.0f / 2048.0f)
            + *d * std::ceil(size / *d * 494.0f / 2048.0f);
    return std::max(h, size);
}

float fragment_width(const text::TextRenderer* fonts, std::string_view piece, float size)
{
    if (!fonts) {
        float w = 0;
        for (size_t i = 0; i < piece.size();) {
            const auto d = text::decode_utf8(piece, i);
            i += d.length;
            w += d.ch < 128 ? 0.6f * size : size;
        }
        return w;
    }
    return piece.size() >= 5 ? fonts->measure_text_weighted(piece, size, false, 0)
                             : fonts->measure_text_weighted_uncached(piece, size, false, 0);
}

// Node arrays are often written with single quotes. Valid JSON is taken as it is, so a text
// holding an apostrophe survives; only text that fails is read again with the quotes swapped.
std::optional<JsonValue> parse_nodes(std::string_view text)
{
    if (auto parsed = json::parse(text)) return std::move(parsed).value();
    std::string swapped(text);
    std::replace(swapped.begin(), swapped.end(), '\'', '"');
    if (auto parsed = json::parse(swapped)) return std::move(parsed).value();
    return std::nullopt;
}

wxml::NodeVec expand_for_templates(const JsonValue& content, std::optional<char32_t> space)
{
    return tree::expand(content, space);
}

} // namespace

void walk_rich(const JsonValue& value, std::optional<Color> color, bool bold, float font_size,
    std::vector<Run>& runs)
{
    walk(value, color, bold, font_size, runs, 0);
}

std::vector<std::string> split_wrappable(std::string_view text)
{
    std::vector<std::string> out;
    std::string word;
    const auto finish = [&] {
        if (!word.empty()) out.push_back(std::move(word));
        word.clear();
    };
    for (size_t i = 0; i < text.size();) {
        const auto d = text::decode_utf8(text, i);
        const std::string_view bytes = text.substr(i, d.length);
        i += d.length;
        const char32_t c = d.ch;
        if (c == '\n') {
            finish();
            out.emplace_back("\n");
        } else if (c == ' ') {
            word.push_back(' ');
            finish();
        } else if (c < 128 && c != '\t' && c != '\v' && c != '\f' && c != '\r') {
            word.append(bytes);
        } else if (joins_previous(c)) {
            if (!word.empty())
                word.append(bytes);
            else if (!out.empty())
                out.back().append(bytes);
        } else if (word.empty() && !out.empty() && ends_with_joiner(out.back())) {
            out.back().append(bytes);
        } else if (word.empty() && is_regional(c) && !out.empty()
            && is_single_regional(out.back())) {
            out.back().append(bytes);
        } else {
            finish();
            out.emplace_back(bytes);
        }
    }
    finish();
    return out;
}

std::string strip_html_tags(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') {
            out.push_back(text[i]);
            continue;
        }
        const size_t close = text.find('>', i);
        if (close == std::string_view::npos) break;
        i = close;
    }
    static constexpr std::pair<std::string_view, std::string_view> kReplacements[]
        = { { "&nbsp;", " " }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" },
              { "&quot;", "\"" }, { "&#39;", "'" } };
    for (const auto& [from, to] : kReplacements) {
        std::string replaced;
        replaced.reserve(out.size());
        size_t start = 0;
        for (size_t at; (at = out.find(from, start)) != std::string::npos;
             start = at + from.size()) {
            replaced.append(out, start, at - start);
            replaced.append(to);
        }
        replaced.append(out, start);
        out = std::move(replaced);
    }
    return std::string(ascii::trim(out));
}

wxml::NodeVec expand_nodes(const JsonValue& nodes, std::optional<std::string_view> space)
{
    std::optional<char32_t> ch;
    if (space) {
        const std::string_view v = css_text::trim(*space);
        if (v == "ensp") ch = 0x2002;
        if (v == "emsp") ch = 0x2003;
        if (v == "nbsp") ch = 0xA0;
    }
    return tree::expand(nodes, ch);
}

void install_expander()
{
    tmpl::set_rich_text_expander(&expand_for_templates);
}

} // namespace rich_text

std::optional<RenderNode> RichTextComponent::build(
    const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = memo::cached(node, ctx);
    RenderNode out;
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    if (!node.children.empty()) {
        out.tag = node.tag;
        out.layout = ctx.tree->new_leaf(std::move(base.layout));
        out.style = std::move(base.style);
        return out;
    }

    out.tag = "rich-text";
    const std::string* nodes_attr = node.get_attr("nodes");
    const std::string_view raw = nodes_attr ? std::string_view(*nodes_attr) : std::string_view();
    const std::string_view trimmed = css_text::trim(raw);
    const NodeStyle& style = base.style;
    std::vector<rich_text::Run> runs;
    const auto plain_run = [&] {
        std::string stripped = rich_text::strip_html_tags(raw);
        if (!stripped.empty())
            runs.push_back({ std::move(stripped), style.font_size, style.color, false });
    };
    if (trimmed.starts_with('[') || trimmed.starts_with('{')) {
        if (const auto value = rich_text::parse_nodes(trimmed))
            rich_text::walk_rich(*value, style.color, layout::is_bold_weight(style.font_weight),
                style.font_size, runs);
        else
            plain_run();
    } else {
        plain_run();
    }

    if (runs.empty()) {
        out.text = rich_text::strip_html_tags(raw);
        out.layout = ctx.tree->new_leaf(std::move(base.layout));
        out.style = std::move(base.style);
        return out;
    }

    // Fragment mode: every word becomes a fixed-size text child.
    const std::shared_ptr<text::TextRenderer> fonts = text::shared_fonts();
    std::vector<layout::NodeId> ids;
    for (const rich_text::Run& run : runs) {
        const float size = run.font_size * ctx.scale;
        for (std::string& piece : rich_text::split_wrappable(run.text)) {
            if (piece.empty()) continue;
            RenderNode fragment;
            fragment.tag = "text";
            fragment.style.font_size = run.font_size;
            fragment.style.opacity = 1;
            fragment.style.color = run.color ? run.color : style.color;
            if (run.bold) fragment.style.font_weight = font_weight::kBold;
            layout::LayoutStyle leaf;
            leaf.size.width = layout::Dimension::length(
                rich_text::fragment_width(fonts.get(), piece, size) + 1);
            leaf.size.height = layout::Dimension::length(
                rich_text::fragment_line_height(fonts.get(), piece, size));
            fragment.layout = ctx.tree->new_leaf(std::move(leaf));
            fragment.text = std::move(piece);
            ids.push_back(fragment.layout);
            out.children.push_back(std::move(fragment));
        }
    }
    // Appended: GCC 12 flags assigning a one-character literal with a false -Wrestrict.
    out.attrs["__fragments"].push_back('1');
    out.layout = ctx.tree->new_with_children(std::move(base.layout), ids);
    out.style = std::move(base.style);
    return out;
}

void RichTextComponent::draw(const registry::DrawCtx& ctx)
{
    const RenderNode& node = *ctx.node;
    const NodeStyle& style = node.style;
    box_paint::draw_background(*ctx.canvas, style, ctx.x, ctx.y, ctx.width, ctx.height);
    if (node.attrs.contains("__fragments")) return;
    if (!ctx.text || node.text.empty()) return;
    const float s = ctx.scale;
    const float size = style.font_size * s;
    const Paint paint { PaintStyle::Fill, style.color.value_or(Color::rgba(0, 0, 0, 255)), 1,
        true };
    ctx.text->draw_text_weighted(*ctx.canvas, node.text, false, paint,
        ctx.x + std::max(style.padding_left * s, 4 * s),
        ctx.y + std::max(style.padding_top * s, 4 * s) + size, size, 0);
}

} // namespace zrv::components
