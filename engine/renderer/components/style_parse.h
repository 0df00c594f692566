#pragma once

#include "engine/json/json.h"
#include "engine/renderer/components/types.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Readers of composite paint values: top-level splitting, simple lengths, transforms, box
// shadows, borders, linear gradients, and JSON-valued attributes. Pure; any thread.
namespace zrv::components::style_parse {

[[nodiscard]] std::vector<std::string> split_top_ws(std::string_view text);
[[nodiscard]] std::vector<std::string> split_top_commas(std::string_view text);

struct LengthWithUnit {
    float value = 0;
    std::string_view unit; // "rpx", "px", "em", "rem", "vh", "vw" or "%"
    bool operator==(const LengthWithUnit&) const = default;
};
[[nodiscard]] std::optional<LengthWithUnit> parse_length_simple(std::string_view text);

[[nodiscard]] Transform parse_transform(std::string_view text);

// Sets the parts of a 2D matrix(a, b, c, d, e, f) as a Transform keeps them: translation
// (in the matrix's own units), rotation, a horizontal skew and scale, so that composing them in
// that order gives the matrix back. A matrix with a value that is not finite changes nothing.
void set_matrix_parts(const float (&m)[6], Transform& tf);

// One shadow; lengths in CSS px (rpx converted against the viewport width).
[[nodiscard]] std::optional<BoxShadow> parse_box_shadow(
    std::string_view text, float viewport_width);
// Every shadow of a comma list, topmost first; empty for "none".
[[nodiscard]] std::vector<BoxShadow> parse_box_shadow_list(
    std::string_view text, float viewport_width);

struct BorderSide {
    std::optional<float> width; // device px
    std::optional<Color> color;
};
[[nodiscard]] BorderSide parse_border_side(
    std::string_view text, float viewport_width, float scale);
void parse_border_shorthand(
    std::string_view text, NodeStyle& style, float viewport_width, float scale);

// Reads one length token into canvas pixels, or nothing.
using StopLengthReader = std::function<std::optional<float>(std::string_view token)>;

// A "linear-gradient(...)" text. A stop position is a percentage, or a length that
// `read_length` reads (kept in the stop's `length` for the painter to place; the stops then
// stay in written order).
[[nodiscard]] std::optional<LinearGradientSpec> parse_linear_gradient(
    std::string_view text, const StopLengthReader& read_length = {});

// Orders gradient stops by position, keeping the written order of equal positions; the
// positions must be numbers (no NaN).
void sort_stops(std::vector<GradientStop>& stops);

// JSON from an attribute, single quotes allowed; null when it does not read (too deep
// nesting included).
[[nodiscard]] JsonValue parse_attr_json(std::string_view text);

} // namespace zrv::components::style_parse
