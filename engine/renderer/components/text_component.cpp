#include "engine/renderer/components/text_component.h"

#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/template/events.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/code_points.h"
#include "engine/text/family.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::components {

namespace {

std::shared_ptr<text::TextRenderer> font_set_for(const NodeStyle& style)
{
    if (style.font_family)
        if (auto family = text::family::renderer_for_family(std::string_view(*style.font_family)))
            return family;
    return text::shared_fonts();
}

// A whole-line width without fonts: ASCII characters are narrow, everything else one em.
float estimated_width(std::string_view segment, float size)
{
    float w = 0;
    for (size_t i = 0; i < segment.size();) {
        const auto d = text::decode_utf8(segment, i);
        i += d.length;
        w += d.ch < 128 ? 0.62f * size : size;
    }
    return w;
}

} // namespace

std::optional<RenderNode> TextComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = base_style::build_base_style(node, ctx);
    RenderNode out;
    out.tag = "text";
    out.events = events_of(node);
    out.attrs = attrs_of(node);
    // TODO: the "space" and "decode" content attributes of text; the content is taken as
    // written until the text components apply them.
    out.text = node.is_text ? std::string(css_text::trim(node.text))
                            : event_attr::get_text_content(node);
    if (out.text.empty()) return std::nullopt;

    const NodeStyle& style = base.style;
    const float scale = ctx.scale;
    const float size = style.font_size * scale;
    const float spacing = style.letter_spacing * scale;
    const auto fonts = font_set_for(style);
    const bool bold = layout::is_bold_weight(style.font_weight) && fonts && fonts->has_bold_face();

    float line_height = 0;
    if (style.line_height)
        line_height = *style.line_height * scale;
    else if (fonts)
        line_height = text::TextRenderer::natural_line_height_for(out.text, size);
    else
        line_height = size * 1.375f;
    line_height = std::max(line_height, size);

    std::uint32_t segments = 0;
    float widest = 0;
    for (size_t start = 0;;) {
        const size_t end = out.text.find('\n', start);
        const std::string_view segment = std::string_view(out.text).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        ++segments;
        const float w = fonts ? fonts->measure_text_weighted(segment, size, bold, spacing)
                              : estimated_width(segment, size);
        widest = std::max(widest, w);
        if (end == std::string::npos) break;
        start = end + 1;
    }

    const float pt = style.padding_top * scale, pr = style.padding_right * scale,
                pb = style.padding_bottom * scale, pl = style.padding_left * scale;
    layout::LayoutStyle layout_style = std::move(base.layout);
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
        measure->max_content_width = std::ceil(widest);
        measure->min_content_width = layout::measure::min_unit_width(
            out.text, fonts.get(), style.font_weight, size, spacing);
        measure->no_wrap = no_wrap;
        measure->font_weight = style.font_weight;
        out.layout = ctx.tree->new_leaf_with_context(std::move(layout_style), std::move(measure));
        out.style = std::move(base.style);
        return out;
    }

    const float available = layout_style.size.width.is_length()
        ? std::max(layout_style.size.width.value() - pl - pr, 1.0f)
        : std::numeric_limits<float>::max();
    std::uint32_t lines = segments;
    const float natural = std::ceil(widest);
    if (!no_wrap && natural > available + 0.5f)
        lines = std::max(
            lines, static_cast<std::uint32_t>(std::min(std::ceil(natural / available), 1e6f)));
    const std::uint32_t shown = max_lines == 0 ? lines : std::max(std::min(max_lines, lines), 1u);
    const float height = pt + static_cast<float>(shown) * line_height + pb;
    layout_style.size.height = layout::Dimension::length(height);
    layout_style.min_size.height = layout::Dimension::length(height);
    out.layout = ctx.tree->new_leaf(std::move(layout_style));
    out.style = std::move(base.style);
    return out;
}

} // namespace zrv::components
