#pragma once

#include "engine/gfx/color.h"
#include "engine/layout/style/layout_style.h"
#include "engine/parser/wxss/style_value.h"

#include <array>
#include <optional>
#include <string_view>

namespace zrv::components {

struct ComponentContext;
struct NodeStyle;

// Unit conversions of style application: CSS values to CSS px and to layout values.
namespace units {

// A percentage (50 for 50%) as a fraction of its basis; nothing when it is not a finite
// number (a page's "nan%" or "inf%").
[[nodiscard]] std::optional<float> finite_fraction(float percent);

// CSS px of a number, a length or a plain spaced calc(); nothing for anything else, and
// nothing for amounts that are not finite.
[[nodiscard]] std::optional<float> to_px(
    const wxss::StyleValue& value, float width_ref, float height_ref);

struct CalcOperand {
    float value = 0;
    bool has_unit = false;
};
// One operand of the plain calc() of to_px.
[[nodiscard]] std::optional<CalcOperand> calc_px(
    std::string_view token, float width_ref, float height_ref);

// One token of a multi-value declaration as a value.
[[nodiscard]] wxss::StyleValue parse_inline_value(std::string_view text);

// Four sides (top, right, bottom, left) in CSS px.
[[nodiscard]] std::optional<std::array<float, 4>> box_sides_px(
    const wxss::StyleValue& value, const ComponentContext& ctx);

// Four layout margins for side lists holding "auto"; nothing for other values.
[[nodiscard]] std::optional<std::array<layout::Dimension, 4>> margin_sides_with_auto(
    const wxss::StyleValue& value, const ComponentContext& ctx, float scale);

void set_inset(const wxss::StyleValue& value, const ComponentContext& ctx, bool vertical,
    layout::Dimension& layout_inset, std::optional<float>& style_inset, float scale);

[[nodiscard]] std::optional<layout::Dimension> to_dimension(
    const wxss::StyleValue& value, float width_ref, float height_ref, float scale);

[[nodiscard]] std::optional<Color> color_value(const wxss::StyleValue& value);

// em lengths rewritten into px against the element's font size (the inherited one for
// "font-size"); nothing when the value holds no em.
[[nodiscard]] std::optional<wxss::StyleValue> resolve_em(std::string_view property,
    const wxss::StyleValue& value, const NodeStyle& style, const ComponentContext& ctx);

} // namespace units

} // namespace zrv::components
