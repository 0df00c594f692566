#include "engine/renderer/components/text_attrs.h"

#include "engine/canvas/canvas.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/text_component.h"
#include "engine/text/code_points.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zrv::components::text_attrs {

namespace {

struct Entity {
    std::string_view name;
    std::string_view text;
};

// Tried in this order; each needs its semicolon.
constexpr std::array<Entity, 7> kEntities { {
    { "&nbsp;", "\u00A0" },
    { "&lt;", "<" },
    { "&gt;", ">" },
    { "&amp;", "&" },
    { "&apos;", "'" },
    { "&ensp;", "\u2002" },
    { "&emsp;", "\u2003" },
} };

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool has_blank_pair(std::string_view text)
{
    for (size_t i = 1; i < text.size(); ++i)
        if (is_blank(text[i - 1]) && is_blank(text[i])) return true;
    return false;
}

std::string collapse_blanks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool in_run = false;
    for (char c : text) {
        if (!is_blank(c)) {
            out.push_back(c);
            in_run = false;
        } else if (!in_run) {
            out.push_back(' ');
            in_run = true;
        }
    }
    return out;
}

std::string_view space_replacement(const wxml::WxmlNode& node)
{
    const std::string* space = node.get_attr("space");
    if (!space) return {};
    const std::string_view v = css_text::trim(*space);
    if (v == "ensp") return "\u2002";
    if (v == "emsp") return "\u2003";
    if (v == "nbsp") return "\u00A0";
    return {};
}

std::string replace_spaces(std::string_view text, std::string_view with)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (c == ' ')
            out.append(with);
        else
            out.push_back(c);
    }
    return out;
}

bool decode_wanted(const wxml::WxmlNode& node)
{
    const std::string* decode = node.get_attr("decode");
    if (!decode) return false;
    const std::string_view v = css_text::trim(*decode);
    return v != "false" && v != "0";
}

using text::to_chars;
using text::to_utf8;

bool is_unicode_space(char32_t c)
{
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

} // namespace

std::string apply_content_attrs(
    const wxml::WxmlNode& node, std::string text, std::uint8_t white_space)
{
    const std::string_view space = space_replacement(node);
    const bool replace = !space.empty() && text.find(' ') != std::string::npos;
    const bool keeps_runs = white_space == 2 || white_space == 3;
    const bool collapse = !replace && !keeps_runs && has_blank_pair(text);
    const bool decode = decode_wanted(node) && text.find('&') != std::string::npos;

    if (collapse) text = collapse_blanks(text);
    if (replace) text = replace_spaces(text, space);
    if (decode) text = decode_entities(std::move(text));
    return text;
}

std::string decode_entities(std::string text)
{
    if (text.find('&') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    const std::string_view in = text;
    for (size_t i = 0; i < in.size();) {
        if (in[i] != '&') {
            out.push_back(in[i++]);
            continue;
        }
        const Entity* hit = nullptr;
        for (const Entity& e : kEntities)
            if (in.substr(i).starts_with(e.name)) {
                hit = &e;
                break;
            }
        if (hit) {
            out.append(hit->text);
            i += hit->name.size();
        } else {
            out.push_back('&');
            ++i;
        }
    }
    return out;
}

void resolve_clamp(const wxml::WxmlNode& node, NodeStyle& style, std::uint16_t inherited_max_lines)
{
    std::optional<float> max_lines;
    if (const std::string* attr = node.get_attr("max-lines"))
        max_lines = css_text::number(css_text::trim(*attr));
    if (max_lines && *max_lines >= 1) {
        style.line_clamp = static_cast<std::uint16_t>(std::min(*max_lines, 65535.0f));
        ClampMode mode = ClampMode::Unclamped;
        if (const std::string* overflow = node.get_attr("overflow")) {
            const std::string_view v = css_text::trim(*overflow);
            if (v == "ellipsis")
                mode = ClampMode::Ellipsis;
            else if (v == "clip")
                mode = ClampMode::Clip;
            else if (v == "fade")
                mode = ClampMode::Fade;
        }
        style.max_lines_overflow = static_cast<std::uint8_t>(mode);
        return;
    }
    style.max_lines_overflow = static_cast<std::uint8_t>(ClampMode::Ellipsis);
    if (!(style.webkit_box && style.line_clamp != 0)) style.line_clamp = inherited_max_lines;
}

std::uint32_t clamp_lines(std::uint32_t count, std::uint32_t max_lines)
{
    if (max_lines == 0) return count;
    return std::max(std::min(count, max_lines), 1u);
}

void draw_clamp_tail(Canvas& canvas, const text::TextRenderer& fonts, std::u32string_view line,
    ClampMode mode, const LinePlacement& at, const Paint& paint)
{
    if (mode == ClampMode::Ellipsis) {
        const float e = fonts.measure_text_weighted("...", at.size, at.bold, at.letter_spacing);
        std::vector<float> shares;
        shares.reserve(line.size());
        float width = 0;
        for (char32_t c : line) {
            shares.push_back(at.letter_spacing + fonts.measure_char_weighted(c, at.size, at.bold));
            width += shares.back();
        }
        size_t kept = line.size();
        while (e + width > at.content_width + 1 && kept > 0) {
            --kept;
            width -= shares[kept];
        }
        while (kept > 0 && is_unicode_space(line[kept - 1]))
            --kept;
        std::string shown = to_utf8(line.substr(0, kept));
        shown += "...";
        fonts.draw_text_weighted(
            canvas, shown, at.bold, paint, at.content_x, at.baseline, at.size, at.letter_spacing);
        return;
    }
    const std::string text = to_utf8(line);
    if (mode == ClampMode::Fade) {
        draw_faded_line(canvas, fonts, text, at.bold, paint, at.aligned_x, at.baseline, at.size,
            at.letter_spacing, at.content_x + at.content_width);
        return;
    }
    fonts.draw_text_weighted(
        canvas, text, at.bold, paint, at.aligned_x, at.baseline, at.size, at.letter_spacing);
}

void draw_faded_line(Canvas& canvas, const text::TextRenderer& fonts, std::string_view text,
    bool bold, const Paint& paint, float x, float baseline, float size, float letter_spacing,
    float right_edge)
{
    const float fade
        = std::max(fonts.measure_text_weighted("\u2026", size, bold, letter_spacing), 1.0f);
    const float fade_start = right_edge - fade;
    std::string one;
    for (size_t i = 0; i < text.size();) {
        const auto d = text::decode_utf8(text, i);
        i += d.length;
        const float advance = letter_spacing + fonts.measure_char_weighted(d.ch, size, bold);
        const float middle = x + advance / 2;
        float factor = 1;
        if (middle > fade_start) factor = std::clamp((right_edge - middle) / fade, 0.0f, 1.0f);
        if (factor > 0) {
            Paint faded = paint;
            const float alpha = std::floor(factor * static_cast<float>(paint.color.a) + 0.5f);
            faded.color.a = static_cast<std::uint8_t>(std::min(alpha, 255.0f));
            one.clear();
            text::append_utf8(one, d.ch);
            fonts.draw_text_weighted(canvas, one, bold, faded, x, baseline, size, 0);
        }
        x += advance;
    }
}

layout::NodeId clamped_bare_leaf(
    layout::LayoutTree& tree, const std::string& text, const NodeStyle& style, float scale)
{
    const auto fonts = text_style::font_set_for(style);
    const float size = style.font_size * scale;
    const float spacing = style.letter_spacing * scale;
    const float line_height
        = std::max(style.line_height ? *style.line_height * scale
                                     : text_style::normal_line_height(fonts.get(), text, size),
            size);

    std::uint32_t segments = 0;
    float widest = 0;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        const std::string_view segment = std::string_view(text).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        ++segments;
        const float w = fonts ? fonts->measure_text_weighted(segment, size, false, spacing)
                              : size * static_cast<float>(to_chars(segment).size());
        widest = std::max(widest, w);
        if (end == std::string::npos) break;
        start = end + 1;
    }

    auto measure = std::make_unique<layout::TextMeasure>();
    measure->text = text;
    measure->min_lines = segments;
    measure->max_lines = style.line_clamp;
    measure->font_family = style.font_family;
    measure->font_size = size;
    measure->letter_spacing = spacing;
    measure->line_height = line_height;
    measure->max_content_width = widest;
    measure->word_break = layout::word_break_of(style.word_break);
    measure->min_content_width
        = layout::measure::min_unit_width(text, fonts.get(), 0, size, spacing, measure->word_break);
    measure->no_wrap = style.white_space == 1 || style.white_space == 2;
    measure->font_weight = 0;
    return tree.new_leaf_with_context(layout::LayoutStyle {}, std::move(measure));
}

} // namespace zrv::components::text_attrs
