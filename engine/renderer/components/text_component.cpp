#include "engine/renderer/components/text_component.h"

#include "engine/canvas/canvas.h"
#include "engine/gfx/path.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/template/events.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/inline_flow.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/text_attrs.h"
#include "engine/renderer/components/vertical_text.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/bidi.h"
#include "engine/text/code_points.h"
#include "engine/text/family.h"
#include "engine/text/ios_box.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::components {

namespace text_style {

std::shared_ptr<text::TextRenderer> font_set_for(const NodeStyle& style)
{
    if (style.font_family)
        if (auto family = text::family::renderer_for_family(std::string_view(*style.font_family)))
            return family;
    return text::shared_fonts();
}

float normal_line_height(const text::TextRenderer* fonts, std::string_view text, float size)
{
    if (!fonts) return size * 1.375f;
    return std::max(text::TextRenderer::natural_line_height_for(text, size), size);
}

bool is_bold(const NodeStyle& style, const text::TextRenderer* fonts)
{
    return layout::is_bold_weight(style.font_weight) && fonts && fonts->has_bold_face();
}

float estimated_width(std::string_view segment, float size, float narrow)
{
    float w = 0;
    for (size_t i = 0; i < segment.size();) {
        const auto d = text::decode_utf8(segment, i);
        i += d.length;
        w += d.ch < 128 ? narrow * size : size;
    }
    return w;
}

} // namespace text_style

namespace {

using text::to_chars;
using text::to_utf8;

// The iOS line box's ascent and descent at pixel size `size`, with factor f.
std::pair<float, float> ios_ascent_descent(float f, float size)
{
    return { f * std::ceil(size / f * 1950.0f / 2048.0f),
        f * std::ceil(size / f * 494.0f / 2048.0f) };
}

// Builds the leaf from `out` and `base`, moving from both.
std::optional<RenderNode> plain_leaf(RenderNode& out, BaseStyle& base, ComponentContext& ctx)
{
    const NodeStyle& style = base.style;
    const float scale = ctx.scale;
    const float size = style.font_size * scale;
    const float spacing = style.letter_spacing * scale;
    const auto fonts = text_style::font_set_for(style);
    const bool bold = text_style::is_bold(style, fonts.get());

    // The characters are measured once; the line widths, the widest piece and the wrapping at
    // each width the layout asks for add those widths up.
    std::optional<layout::CharWidths> char_widths;
    if (fonts)
        char_widths = layout::measure_chars(
            fonts, out.text, size, layout::is_bold_weight(style.font_weight));
    const bool sums = char_widths && char_widths->plain && char_widths->bold == bold;
    // The measured characters already tell whether the text holds CJK.
    float normal = 0;
    if (!style.line_height)
        normal = char_widths ? std::max(text::TextRenderer::natural_line_height_for_cjk(
                                            char_widths->measured->cjk, size),
                     size)
                             : text_style::normal_line_height(fonts.get(), out.text, size);
    const float line_height
        = std::max(style.line_height ? *style.line_height * scale : normal, size);

    std::uint32_t segments = 0;
    float widest = 0;
    size_t first_char = 0;
    for (size_t start = 0;;) {
        const size_t end = out.text.find('\n', start);
        const std::string_view segment = std::string_view(out.text).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        ++segments;
        float w;
        if (sums) {
            // Line feeds decode as themselves, so the segment's characters end at the next one.
            const std::u32string_view chars = char_widths->chars;
            const size_t nl = chars.find(U'\n', first_char);
            const size_t last_char = nl == std::u32string_view::npos ? chars.size() : nl;
            w = char_widths->plain_width(first_char, last_char, spacing);
            first_char = last_char + 1;
        } else {
            w = fonts ? fonts->measure_text_weighted(segment, size, bold, spacing)
                      : text_style::estimated_width(segment, size, 0.62f);
        }
        widest = std::max(widest, w);
        if (end == std::string::npos) break;
        start = end + 1;
    }

    const float pt = style.padding_top * scale, pr = style.padding_right * scale,
                pb = style.padding_bottom * scale, pl = style.padding_left * scale;
    // Changed where it lies and moved once, into the tree: the style is 584 bytes.
    layout::LayoutStyle& layout_style = base.layout;
    layout_style.flex_shrink = 1;
    layout_style.padding = { layout::Dimension::length(0), layout::Dimension::length(0),
        layout::Dimension::length(0), layout::Dimension::length(0) };
    const bool no_wrap = style.white_space == 1 || style.white_space == 2;
    const std::uint32_t max_lines = style.line_clamp;

    if (layout_style.size.width.is_auto()) {
        auto measure = std::make_unique<layout::TextMeasure>();
        measure->text = out.text;
        measure->min_lines = segments;
        measure->max_lines = max_lines;
        measure->font_family = style.font_family;
        measure->font_size = size;
        measure->letter_spacing = spacing;
        measure->line_height = line_height;
        measure->inset_left = pl;
        measure->inset_right = pr;
        measure->inset_top = pt;
        measure->inset_bottom = pb;
        measure->max_content_width = widest;
        measure->word_break = layout::word_break_of(style.word_break);
        measure->min_content_width
            = layout::measure::min_unit_width(out.text, fonts.get(), style.font_weight, size,
                spacing, measure->word_break, char_widths ? &*char_widths : nullptr);
        measure->char_widths = std::move(char_widths);
        measure->no_wrap = no_wrap;
        measure->font_weight = style.font_weight;
        out.layout = ctx.tree->new_leaf_with_context(std::move(layout_style), std::move(measure));
        out.style = std::move(base.style);
        return std::move(out);
    }

    const float available = layout_style.size.width.is_length()
        ? std::max(layout_style.size.width.value() - pl - pr, 1.0f)
        : std::numeric_limits<float>::max();
    std::uint32_t lines = segments;
    const float natural = widest;
    if (!no_wrap && natural > available + 0.5f)
        lines = std::max(
            lines, static_cast<std::uint32_t>(std::min(std::ceil(natural / available), 1e6f)));
    const std::uint32_t shown = text_attrs::clamp_lines(lines, max_lines);
    const float height = pt + static_cast<float>(shown) * line_height + pb;
    layout_style.size.height = layout::Dimension::length(height);
    layout_style.min_size.height = layout::Dimension::length(height);
    out.layout = ctx.tree->new_leaf(std::move(layout_style));
    out.style = std::move(base.style);
    return std::move(out);
}

bool nests_only_text(const wxml::WxmlNode& node)
{
    bool any = false;
    for (const wxml::WxmlNode& child : node.children) {
        if (child.is_text) continue;
        if (child.tag != "text") return false;
        any = true;
    }
    return any;
}

// Paints lines of a text that needs more than one: paragraphs at line feeds, each wrapped to
// the content width, with the clamp's tail on the last visible line.
struct MultiLine {
    Canvas& canvas;
    const text::TextRenderer& fonts;
    const NodeStyle& style;
    const Paint& paint;
    float x, y, cw, ch, size, line_height, spacing;
    bool bold;

    void run(std::string_view text) const
    {
        const float line = std::max(line_height, size);
        float ascent = fonts.baseline_in_line(size, line);
        if (const auto f = text::ios_box::ios_dpr()) {
            const auto [a, d] = ios_ascent_descent(*f, size);
            ascent = a + (line - (a + d)) / 2;
        }
        float baseline = y + ascent;
        const float bottom = y + ch;
        if (cw <= 0) {
            fonts.draw_text_weighted(canvas, text, bold, paint, x, baseline, size, spacing);
            return;
        }

        const auto mode = static_cast<text_attrs::ClampMode>(style.max_lines_overflow);
        const std::uint64_t limit
            = mode == text_attrs::ClampMode::Unclamped || style.line_clamp == 0
            ? std::numeric_limits<std::uint64_t>::max()
            : style.line_clamp;
        const layout::wrap::MeasureContext measure { &fonts, size, spacing, bold ? 1u : 0u,
            layout::word_break_of(style.word_break) };

        std::vector<std::string_view> paragraphs;
        for (size_t start = 0;;) {
            const size_t end = text.find('\n', start);
            paragraphs.push_back(
                text.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }

        std::uint64_t done = 0;
        for (size_t p = 0; p < paragraphs.size(); ++p) {
            if (done >= limit) return;
            if (paragraphs[p].empty()) {
                ++done;
                baseline += line;
                continue;
            }
            const std::u32string chars = to_chars(paragraphs[p]);
            const auto lines = layout::wrap::wrap_paragraph_lines(chars, measure, cw + 1);
            const std::uint64_t remaining = limit - done;
            const size_t m = lines.size();
            done += m;
            const bool more_follow = p + 1 < paragraphs.size();
            for (size_t j = 1; j <= m; ++j) {
                const auto [begin, end] = lines[j - 1];
                const std::u32string_view piece
                    = std::u32string_view(chars).substr(begin, end - begin);
                const float aligned = aligned_x(piece);
                if (j == remaining && (j < m || more_follow)) {
                    const text_attrs::LinePlacement at { x, aligned, baseline, size, cw, spacing,
                        bold };
                    text_attrs::draw_clamp_tail(canvas, fonts, piece, mode, at, paint);
                    return;
                }
                if (j != remaining && ch > 0 && j < m && style.text_overflow_ellipsis
                    && baseline + line > bottom) {
                    const std::string rest = to_utf8(std::u32string_view(chars).substr(begin));
                    TextComponent::draw_text_with_ellipsis(
                        canvas, fonts, rest, bold, paint, x, baseline, size, cw, spacing);
                    return;
                }
                fonts.draw_text_weighted(
                    canvas, to_utf8(piece), bold, paint, aligned, baseline, size, spacing);
                if (j != m) baseline += line;
            }
            if (more_follow) baseline += line;
        }
    }

    float aligned_x(std::u32string_view piece) const
    {
        if (style.text_align != 1 && style.text_align != 2) return x;
        const float w = fonts.measure_text_weighted(to_utf8(piece), size, bold, spacing);
        if (w >= cw) return x;
        return x + (style.text_align == 1 ? (cw - w) / 2 : cw - w);
    }
};

} // namespace

std::optional<RenderNode> TextComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = base_style::build_base_style(node, ctx);
    // The one-line cut of the view it is written in reaches it, as it reaches the view's bare
    // text.
    if (ctx.inherited.text_overflow_ellipsis) base.style.text_overflow_ellipsis = true;
    RenderNode out;
    out.tag = "text";
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    std::string content = node.is_text ? std::string(css_text::trim(node.text))
                                       : zrv::event_attr::get_text_content(node);
    out.text = text_attrs::apply_content_attrs(node, std::move(content), base.style.white_space);
    if (out.text.empty()) return std::nullopt;

    if (base.style.writing_mode != 0) {
        out.layout = vertical_text::leaf(
            *ctx.tree, out.text, base.style, std::move(base.layout), ctx.scale);
        out.style = std::move(base.style);
        return out;
    }

    text_attrs::resolve_clamp(node, base.style, ctx.inherited.line_clamp);

    if (!node.is_text && nests_only_text(node))
        if (auto flow = inline_flow::nested_text(node, ctx, base)) return flow;

    return plain_leaf(out, base, ctx);
}

void TextComponent::draw(const registry::DrawCtx& ctx)
{
    const RenderNode& node = *ctx.node;
    const NodeStyle& style = node.style;
    Canvas& canvas = *ctx.canvas;
    const float k = ctx.scale;
    const Color color = style.color.value_or(Color::rgba(0, 0, 0, 255));
    const text::bidi::BaseDirection direction = text::bidi::BaseDirection::set(style.rtl);

    std::shared_ptr<text::TextRenderer> family;
    if (style.font_family)
        family = text::family::renderer_for_family(std::string_view(*style.font_family));
    const text::TextRenderer* fonts = family ? family.get() : ctx.text;
    const float size = style.font_size * k;
    const float line_height = style.line_height
        ? *style.line_height * k
        : text_style::normal_line_height(fonts, node.text, size);

    box_paint::draw_background(canvas, style, ctx.x, ctx.y, ctx.width, ctx.height);
    if (!fonts) return;

    const float x = ctx.x + style.padding_left * k;
    const float y = ctx.y + style.padding_top * k;
    const float cw = std::max(ctx.width - (style.padding_left + style.padding_right) * k, 0.0f);
    const float ch = std::max(ctx.height - (style.padding_top + style.padding_bottom) * k, 0.0f);
    const float spacing = style.letter_spacing * k;
    const Paint paint { PaintStyle::Fill, color, 1.0f, true };
    const bool bold = layout::is_bold_weight(style.font_weight);

    if (style.writing_mode != 0) {
        vertical_text::draw(canvas, fonts, node.text, style, paint, x, y, cw, ch, k);
        return;
    }

    const float tw = fonts->measure_text_weighted(node.text, size, bold, spacing);
    const bool wraps = style.white_space != 1 && style.white_space != 2;
    const bool single
        = node.text.find('\n') == std::string::npos && !(cw > 0 && wraps && tw > cw + 1);
    // A decoration runs under the whole box, except that one line runs under its text alone.
    float line_from = ctx.x;
    float line_to = ctx.x + ctx.width;
    if (single) {
        // One line box at the top of the content box, as a browser stacks it.
        float baseline = fonts->baseline_in_line(size, std::max(line_height, size));
        if (const auto f = text::ios_box::ios_dpr()) {
            const auto [a, d] = ios_ascent_descent(*f, size);
            baseline = a + (ch - (a + d)) / 2;
        }
        float offset = 0;
        if (tw < cw) {
            if (style.text_align == 1) offset = (cw - tw) / 2;
            if (style.text_align == 2) offset = cw - tw;
        }
        line_from = x + offset;
        line_to = line_from + tw;
        if (cw > 0 && style.text_overflow_ellipsis && tw > cw + 1) {
            line_to = x + cw;
            draw_text_with_ellipsis(
                canvas, *fonts, node.text, bold, paint, x, y + baseline, size, cw, spacing);
        } else {
            fonts->draw_text_weighted(
                canvas, node.text, bold, paint, x + offset, y + baseline, size, spacing);
        }
    } else {
        const MultiLine lines { canvas, *fonts, style, paint, x, y, cw, ch, size, line_height,
            spacing, bold };
        lines.run(node.text);
    }

    // Decorations are measured from the box top, whatever the lines hold.
    float line_y = 0;
    switch (style.text_decoration) {
    case 1:
        line_y = ctx.y + size + 2;
        break;
    case 2:
        line_y = ctx.y + 0.6f * size;
        break;
    case 3:
        line_y = ctx.y;
        break;
    default:
        return;
    }
    Path path;
    path.move_to(line_from, line_y);
    path.line_to(line_to, line_y);
    canvas.draw_path(path, Paint { PaintStyle::Stroke, color, 1.0f, true });
}

void TextComponent::draw_text_with_ellipsis(Canvas& canvas, const text::TextRenderer& fonts,
    std::string_view text, bool bold, const Paint& paint, float x, float y, float size,
    float max_width, float letter_spacing)
{
    const float ellipsis = fonts.measure_text_weighted("...", size, bold, letter_spacing);
    if (fonts.measure_text_weighted(text, size, bold, letter_spacing) <= max_width) {
        fonts.draw_text_weighted(canvas, text, bold, paint, x, y, size, letter_spacing);
        return;
    }
    float sum = 0;
    size_t kept = text.size();
    for (size_t i = 0; i < text.size();) {
        const auto d = text::decode_utf8(text, i);
        sum += letter_spacing + fonts.measure_char_weighted(d.ch, size, bold);
        if (ellipsis + sum > max_width) {
            kept = i;
            break;
        }
        i += d.length;
    }
    std::string shown(text.substr(0, kept));
    shown += "...";
    fonts.draw_text_weighted(canvas, shown, bold, paint, x, y, size, letter_spacing);
}

} // namespace zrv::components
