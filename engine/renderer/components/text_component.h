#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <memory>
#include <optional>
#include <string_view>

namespace zrv {
class Canvas;
struct Paint;
}
namespace zrv::text {
class TextRenderer;
}
namespace zrv::components::registry {
struct DrawCtx;
}

// Text elements and bare text reaching the tag table as "#text": a vertical leaf, a wrapping
// row of word boxes for nested text, or one leaf holding the whole text, sized at once when
// its width is given and otherwise by the layout's text measuring; and the painting of all of
// them (word boxes of inline flows included). Engine thread.
namespace zrv::components {

struct TextComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);

    // One line at (x, baseline y): cut and ended with "..." when wider than `max_width`.
    static void draw_text_with_ellipsis(Canvas& canvas, const text::TextRenderer& fonts,
        std::string_view text, bool bold, const Paint& paint, float x, float y, float size,
        float max_width, float letter_spacing);
};

// Text settings shared by the text components.
namespace text_style {

// The font set of the style's "font-family", else the shared one; none without fonts.
[[nodiscard]] std::shared_ptr<text::TextRenderer> font_set_for(const NodeStyle& style);
// The normal line height of `text` at pixel size `size`: the font set's rule, raised to the
// size, or 1.375 x size without any font set.
[[nodiscard]] float normal_line_height(
    const text::TextRenderer* fonts, std::string_view text, float size);
// Bold text is drawn with the bold face only where the font set has one.
[[nodiscard]] bool is_bold(const NodeStyle& style, const text::TextRenderer* fonts);
// The width of a line without fonts: `narrow` x size per ASCII character, size otherwise.
[[nodiscard]] float estimated_width(std::string_view text, float size, float narrow);

} // namespace text_style

} // namespace zrv::components
