#pragma once

#include "engine/layout/tree/layout_types.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zrv {
class Canvas;
struct Paint;
}
namespace zrv::text {
class TextRenderer;
}

// The attributes of text elements that change their content ("space", "decode") and the
// clamping of text to a number of lines: how a cut line ends (ellipsis, clip or fade) and the
// measured leaf of bare text under an inherited clamp. Stateless; engine thread.
namespace zrv::components::text_attrs {

// How the last visible line of a clamped text ends. Unclamped limits the box only; every
// line is still painted.
enum class ClampMode : std::uint8_t {
    Ellipsis = 0,
    Clip = 1,
    Fade = 2,
    Unclamped = 3,
};

// The text after "space", white-space collapsing and "decode". `white_space` is the node
// style's code (2 pre, 3 pre-wrap keep runs of spaces). Unchanged text is moved through.
[[nodiscard]] std::string apply_content_attrs(
    const wxml::WxmlNode& node, std::string text, std::uint8_t white_space);

// The seven entities text elements know ("&nbsp;" "&lt;" "&gt;" "&amp;" "&apos;" "&ensp;"
// "&emsp;"), in one pass; any other "&" stays as written.
[[nodiscard]] std::string decode_entities(std::string text);

// Sets the style's max lines and clamp mode from "max-lines" and "overflow", else from the
// style sheet's line clamp on a -webkit-box, else from the inherited clamp.
void resolve_clamp(const wxml::WxmlNode& node, NodeStyle& style, std::uint16_t inherited_max_lines);

[[nodiscard]] std::uint32_t clamp_lines(std::uint32_t count, std::uint32_t max_lines);

// Where one line of text stands: x of the content box, x after alignment, baseline, and the
// text settings in canvas px.
struct LinePlacement {
    float content_x = 0;
    float aligned_x = 0;
    float baseline = 0;
    float size = 16;
    float content_width = 0;
    float letter_spacing = 0;
    bool bold = false;
};

void draw_clamp_tail(Canvas& canvas, const text::TextRenderer& fonts, std::u32string_view line,
    ClampMode mode, const LinePlacement& at, const Paint& paint);

// Paints `text` from x with the characters fading out over the last "…" width before
// `right_edge`; characters past the edge are left out.
void draw_faded_line(Canvas& canvas, const text::TextRenderer& fonts, std::string_view text,
    bool bold, const Paint& paint, float x, float baseline, float size, float letter_spacing,
    float right_edge);

// The measured leaf of a bare text node that inherits a line clamp.
[[nodiscard]] layout::NodeId clamped_bare_leaf(
    layout::LayoutTree& tree, const std::string& text, const NodeStyle& style, float scale);

} // namespace zrv::components::text_attrs
