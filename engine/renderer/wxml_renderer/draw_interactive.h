#pragma once

#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::text {
class TextRenderer;
}

namespace zrv::wxml_renderer {

class InteractionLookup;

// What the user has done to a form control, written into the paint copy of its node: the
// checked look, the switch and slider position, the edited text with its placeholder and
// password mask. The render tree itself is never changed. Engine thread.

// Rewrites the copy from the control's live state; `toggle` is the switch's toggle progress
// when its animation runs.
void apply_interaction_state(const components::RenderNode& node, components::RenderNode& copy,
    const InteractionLookup& lookup, std::string_view id, std::optional<float> toggle);
// The text an input or textarea shows: the text, else its placeholder in a paler colour.
void apply_input_text(
    const components::RenderNode& node, components::RenderNode& copy, std::string_view text);
// Background and border of a checkbox or radio for its checked state.
void checked_palette(
    const components::RenderNode& node, components::RenderNode& copy, bool checked);
// The caret colour of a field: its "cursor-color", else the platform green.
[[nodiscard]] Color caret_color(const components::RenderNode& node);
// The lines of a textarea's text in logical px from its top left: paragraphs at line feeds,
// each broken by the field's own line breaker at the content width. With a caret (the field
// is focused) the lines move up as far as it takes to keep the caret's line inside the
// content box; `upstream` shows a caret at a soft break at the end of the upper line.
// `width` and `height` are the element's logical size, `scale` device px per logical px.
[[nodiscard]] interaction::TextLayout textarea_layout(const text::TextRenderer& fonts,
    const components::NodeStyle& style, std::string_view text, float width, float height,
    float scale, std::optional<size_t> caret, bool upstream = false);
// A number in its shortest decimal form without exponent (50, 0.5).
[[nodiscard]] std::string shortest_decimal(double value);

} // namespace zrv::wxml_renderer
