#pragma once

#include "engine/layout/tree/layout_tree.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/anim_values.h"
#include "engine/renderer/components/css_values.h"
#include "engine/renderer/components/property.h"
#include "engine/renderer/components/radial_gradient.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/components/units.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::fuzz {

namespace detail {

// Stops lie in 0..1 and are sorted, except where a stop is written as a length: those keep
// their written order until painting places them along the gradient line and sorts them.
inline bool stops_hold(const std::vector<components::GradientStop>& stops)
{
    if (stops.empty()) return false;
    const bool placed_later
        = std::any_of(stops.begin(), stops.end(), [](const auto& s) { return s.length; });
    for (size_t i = 0; i < stops.size(); ++i) {
        const float p = stops[i].position;
        if (!(p >= 0 && p <= 1)) return false;
        if (!placed_later && i > 0 && stops[i - 1].position > p) return false;
    }
    return true;
}

inline bool box_finite(const layout::Layout& l)
{
    for (float v : { l.location.x, l.location.y, l.size.width, l.size.height, l.content_size.width,
             l.content_size.height })
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace detail

// One fuzz input for the style value readers (lengths, colours, calc, transforms, gradients,
// shadows, borders, timing functions, transitions, animations): none may crash; lengths that
// read are finite; gradients have stops in 0..1, sorted unless some are lengths; and whatever the
// text does to a node's style, laying the node out gives finite boxes. The first byte picks a
// scale, the rest is the value text. Shared by the libFuzzer target and the corpus replay test.
inline bool style_values_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    const float scale = 1.0f + static_cast<float>(data[0] % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const wxss::StyleValue as_text = wxss::StyleValue::text(std::string(text));
    const wxss::StyleValue inline_value = components::units::parse_inline_value(text);

    // Lengths.
    for (const wxss::StyleValue* v : { &as_text, &inline_value }) {
        if (auto px = components::units::to_px(*v, 375, 667); px && !std::isfinite(*px))
            return false;
    }
    (void)components::style_parse::parse_length_simple(text);
    (void)components::units::calc_px(text, 375, 667);

    // Colours, transforms, shadows, borders.
    (void)color_parse::parse_color_str(text);
    (void)components::style_parse::parse_transform(text);
    (void)components::anim::parse_transform_px(text, 375, scale);
    (void)components::style_parse::parse_box_shadow_list(text, 375);
    (void)components::style_parse::parse_border_side(text, 375, scale);

    // Gradients.
    if (auto g = components::style_parse::parse_linear_gradient(text);
        g && !detail::stops_hold(g->stops))
        return false;
    const components::radial_gradient::LengthReader read_length
        = [](std::string_view token) -> std::optional<float> {
        return components::units::to_px(components::units::parse_inline_value(token), 375, 667);
    };
    if (auto g = components::radial_gradient::parse_radial_gradient(text, read_length);
        g && !detail::stops_hold(g->stops))
        return false;

    // Times and timing functions.
    (void)components::css_values::parse_css_time(text);
    (void)components::css_values::parse_timing_function(text);
    (void)components::css_values::parse_transition_list(text);
    (void)components::anim::parse_time(text);
    // Eased values and animation progress are finite whatever the numbers read (a curve may
    // overshoot [0, 1] by its control points; its ends are exact).
    const auto unit = [](float v) { return std::isfinite(v); };
    if (auto timing = components::Timing::parse(text))
        for (float t : { -1.0f, 0.0f, 0.3f, 0.999f, 1.0f, 2.0f })
            if (!unit(timing->apply(t))) return false;
    for (const components::AnimationSpec& spec : components::AnimationSpec::parse_list(text))
        for (double at : { -1e9, -1.0, 0.0, 0.25, 1.0, 3.5, 1e12 })
            if (auto p = spec.progress_at(at); p && !unit(*p)) return false;

    // Through style application into a laid-out node.
    static constexpr std::string_view kProperties[]
        = { "width", "height", "min-width", "max-height", "margin", "margin-left", "padding",
              "padding-top", "top", "left", "flex", "flex-basis", "gap", "border", "border-radius",
              "background", "background-image", "box-shadow", "transform", "transform-origin",
              "transition", "animation", "font-size", "line-height", "aspect-ratio",
              "grid-template-columns", "grid-template-rows", "grid-gap", "order", "position" };
    components::ComponentContext ctx;
    ctx.scale = scale;
    layout::LayoutStyle child;
    child.position = layout::Position::Relative;
    components::NodeStyle style;
    for (std::string_view property : kProperties) {
        components::apply_style_property(property, as_text, child, style, ctx);
        components::apply_style_property(property, inline_value, child, style, ctx);
    }
    if (style.radial_gradient && !detail::stops_hold(style.radial_gradient->stops)) return false;
    if (style.linear_gradient && !detail::stops_hold(style.linear_gradient->stops)) return false;
    for (layout::Display display :
        { layout::Display::Block, layout::Display::Flex, layout::Display::Grid }) {
        layout::LayoutTree tree;
        layout::LayoutStyle parent = child;
        parent.display = display;
        parent.position = layout::Position::Static;
        const layout::NodeId leaf = tree.new_leaf(child);
        const layout::NodeId kid
            = tree.new_with_children(child, std::vector<layout::NodeId> { leaf });
        const layout::NodeId root
            = tree.new_with_children(parent, std::vector<layout::NodeId> { kid });
        tree.compute_layout(
            root, { layout::AvailableSpace::definite(375), layout::AvailableSpace::max_content() });
        for (layout::NodeId n : { root, kid, leaf })
            if (!detail::box_finite(tree.unrounded_layout(n))) return false;
    }
    return true;
}

} // namespace zrv::fuzz
