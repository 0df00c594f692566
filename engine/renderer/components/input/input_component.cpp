#include "engine/renderer/components/input/input_component.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/input/input_fields.h"
#include "engine/renderer/components/input/placeholder.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/ios_box.h"
#include "engine/text/text_renderer.h"

namespace zrv::components {

namespace {

constexpr float kOneLine = 1.1777f;
constexpr Color kDisabledBackground = Color::rgba(0xF5, 0xF5, 0xF5);

bool truthy(const wxml::WxmlNode& node, std::string_view name)
{
    const std::string* v = node.get_attr(name);
    return v && event_attr::attr_is_true(*v);
}

bool nonzero_length(const layout::Dimension& d)
{
    return d.is_length() && d.value() != 0;
}

} // namespace

float input::textarea_line_height(const NodeStyle& style, float px, float scale)
{
    if (style.line_height) return std::max(*style.line_height * scale, px);
    float lh = 1.375f * px;
    if (text::shared_fonts())
        if (const auto k = text::ios_box::ios_dpr(); k && *k > 0)
            lh = *k * std::ceil(px * 1950.0f / (2048.0f * *k))
                + *k * std::ceil(px * 494.0f / (2048.0f * *k));
    return std::max(lh, px);
}

std::optional<RenderNode> InputComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = memo::cached(node, ctx);
    layout::LayoutStyle& l = base.layout;
    NodeStyle& style = base.style;
    const float s = ctx.scale;
    const bool textarea = node.tag == "textarea";
    const bool has_attrs = !node.attrs.empty();
    const bool auto_height = textarea && has_attrs && truthy(node, "auto-height");
    if (auto_height) l.size.height = layout::Dimension::automatic();
    if (l.min_size.width.is_auto() && l.size.width.is_length()) l.min_size.width = l.size.width;
    if (l.min_size.height.is_auto() && l.size.height.is_length()) l.min_size.height = l.size.height;

    RenderNode out;
    out.tag = node.tag;
    out.events = events_of(node);
    out.attrs = attrs_of(node);

    const std::string* value_attr = has_attrs ? node.get_attr("value") : nullptr;
    if (has_attrs && !value_attr) value_attr = node.get_attr("model:value");
    const std::string value = value_attr ? *value_attr : std::string();
    const std::string* placeholder_attr = has_attrs ? node.get_attr("placeholder") : nullptr;
    const std::string placeholder = placeholder_attr ? *placeholder_attr : std::string();
    const bool masked
        = has_attrs && input::is_password_input(node.get_attr("password"), node.get_attr("type"));
    const bool disabled = has_attrs && truthy(node, "disabled");

    const PlaceholderStyle ph = PlaceholderStyle::of_node(node, ctx);
    const Color ph_color = ph.color.value_or(input::kPlaceholderGrey);
    if (ph.font_size) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, *ph.font_size);
        out.attrs["__placeholder_fs"] = std::string(buf, r.ptr);
    }
    // One-character values are built from the character: GCC 12 warns falsely (-Wrestrict)
    // when a map's new string is assigned a literal.
    if (ph.bold) out.attrs["__placeholder_bold"] = std::string(1, *ph.bold ? '1' : '0');
    const std::optional<Color> own_color = style.color;

    // Paddings: a field without its own keeps none (an input) or the default ones (a
    // textarea); one that sets a top or left padding keeps all four of its style.
    const bool padded = nonzero_length(l.padding.top) || nonzero_length(l.padding.left);
    const bool keep_padding = textarea && has_attrs && truthy(node, "disable-default-padding");
    if (!padded && !textarea) {
        l.padding = { layout::Dimension::length(0), layout::Dimension::length(0),
            layout::Dimension::length(0), layout::Dimension::length(0) };
        style.padding_top = style.padding_right = style.padding_bottom = style.padding_left = 0;
    } else if (!padded && !keep_padding) {
        l.padding.left = l.padding.right = layout::Dimension::length(12 * s);
        l.padding.top = l.padding.bottom = layout::Dimension::length(8 * s);
        style.padding_top = style.padding_bottom = 8;
        style.padding_left = style.padding_right = 12;
    }
    if (l.size.width.is_auto() && l.flex_grow == 0) l.size.width = layout::Dimension::percent(1);
    if (l.flex_shrink == 0) l.flex_shrink = 1;

    const float vertical = (style.padding_top + style.padding_bottom) * s;
    if (auto_height) {
        const float f = style.font_size == 14 ? 16 : style.font_size;
        const float lh = input::textarea_line_height(style, s * f, s);
        uint32_t n = 1 + uint32_t(std::count(value.begin(), value.end(), '\n'));
        if (const auto key = input::auto_height::key_of(node.tag, out.attrs))
            if (const auto remembered = input::auto_height::lines_for_build(*key)) n = *remembered;
        n = std::max(n, 1u);
        out.attrs["__ah_lines"] = std::to_string(n);
        l.size.height = layout::Dimension::length(vertical + float(n) * std::max(lh, 1.0f));
    } else if (l.size.height.is_auto()) {
        const float one = s * style.font_size * kOneLine;
        l.size.height = layout::Dimension::length(
            textarea ? std::max(4 * one + vertical, 80 * s) : one + vertical);
    }
    if (style.font_size == 14) style.font_size = 16;

    if (!value.empty()) {
        out.text = masked ? input::masked_value(value) : value;
        if (!style.color) style.color = disabled ? input::kPlaceholderGrey : Color::rgba(0, 0, 0);
    } else {
        out.text = placeholder;
        style.color = ph_color;
    }
    out.attrs["__placeholder_color"] = input::hint_color(ph_color);
    if (own_color) out.attrs["__value_color"] = input::hint_color(*own_color);
    if (value.empty() && !placeholder.empty())
        out.attrs["__placeholder_shown"] = std::string(1, '1');
    if (disabled && !style.background_color) style.background_color = kDisabledBackground;

    out.layout = ctx.tree->new_leaf(std::move(l));
    out.style = std::move(style);
    return out;
}

} // namespace zrv::components
