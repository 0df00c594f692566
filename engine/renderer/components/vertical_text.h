#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/layout/tree/layout_types.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {
class Canvas;
struct Paint;
}
namespace zrv::text {
class TextRenderer;
}

// Text set in columns: CJK characters upright one per cell, other words and a few
// punctuation marks turned a quarter turn clockwise, columns right to left (or left to right
// for "vertical-lr"). Cutting into units, filling columns, the layout leaf, the refit after
// layout, and painting. Stateless; engine thread.
namespace zrv::components::vertical_text {

struct Unit {
    std::string text; // a word, one character, a single space, or empty for a break
    float advance = 0; // length along the column, px
    bool upright = false;
    bool line_break = false;
};

struct Column {
    std::vector<size_t> units;
    float used = 0;
};

[[nodiscard]] bool is_upright(char32_t c);
[[nodiscard]] bool is_sideways_punctuation(char32_t c);
[[nodiscard]] bool is_corner_punctuation(char32_t c);

[[nodiscard]] std::vector<Unit> units(std::string_view text, const text::TextRenderer* fonts,
    bool bold, float size, float letter_spacing);
// Columns of at most `length` px (units longer than a column stand alone).
[[nodiscard]] std::vector<Column> columns(const std::vector<Unit>& units, float length);

// The fixed-size leaf of a vertical text: auto sides take the columns' extent.
[[nodiscard]] layout::NodeId leaf(layout::LayoutTree& tree, std::string_view text,
    const NodeStyle& style, layout::LayoutStyle layout_style, float scale);

// After layout: the node's style refilled to columns that fit `allowed_height`, or none
// when the node already fits.
[[nodiscard]] std::optional<layout::LayoutStyle> refit(
    const layout::LayoutTree& tree, const RenderNode& node, float allowed_height, float scale);

// Paints the text into the content box (canvas px); `scale` is the paint scale.
void draw(Canvas& canvas, const text::TextRenderer* fonts, std::string_view text,
    const NodeStyle& style, const Paint& paint, float x, float y, float width, float height,
    float scale);

} // namespace zrv::components::vertical_text
