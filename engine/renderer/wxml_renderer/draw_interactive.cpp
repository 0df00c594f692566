/*
 * Paints form controls in their current interactive state. apply_interaction_state writes live
 * state (checked, slider position, typed text) into a copy of the node, and
 * draw_interactive_component paints such a copy, handing input and textarea to their own painters
 * once the box is down. Those two painters clip, draw selection, text and caret in that order,
 * then record a text layout with the InteractionManager for later taps and line moves. Painting
 * works in device pixels, while recorded layouts are in logical pixels measured from the box, so
 * values are multiplied or divided by the clamped scale at each crossing.
 */
#include "engine/renderer/wxml_renderer/draw_interactive.h"

#include "engine/base/utf8.h"
#include "engine/interaction/caret_blink.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/button.h"
#include "engine/renderer/components/checkbox.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/input/input_component.h"
#include "engine/renderer/components/input/input_fields.h"
#include "engine/renderer/components/input/placeholder.h"
#include "engine/renderer/components/input/textarea.h"
#include "engine/renderer/components/progress.h"
#include "engine/renderer/components/text_component.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace {

// Text colour of a disabled field's value when its __value_color gives no colour.
constexpr Color kPale = Color::rgba(0xBF, 0xBF, 0xBF);

// The view points into the node's own attribute map, so it must not outlive that entry. A missing
// attribute and an empty one look the same to the caller.
std::string_view attr(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    return it == node.attrs.end() ? std::string_view {} : std::string_view(it->second);
}

bool attr_true(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    return it != node.attrs.end() && components::event_attr::attr_is_true(it->second);
}

// Parses the whole attribute or nothing: outer spaces are trimmed, since from_chars does not skip
// them, then the parse must reach the end. " 12 " gives 12, while "12px", an empty value and "inf"
// give nullopt, which lets callers fall back with value_or.
std::optional<double> attr_number(const RenderNode& node, std::string_view name)
{
    std::string_view v = attr(node, name);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())))
        v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
        v.remove_suffix(1);
    double out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // from_chars accepts "inf" and "nan" spellings, so the finite check is needed to keep them out
    // of the slider arithmetic.
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(out)) return std::nullopt;
    return out;
}

// The selection's colour, shared by both painters.
constexpr Color kSelection = Color::rgba(0x07, 0xC1, 0x60, 0x50);
constexpr Color kFocusRing = Color::rgba(0x07, 0xC1, 0x60);
constexpr Color kBorder = Color::rgba(0xD9, 0xD9, 0xD9);

// Two logical pixels, but at least two device pixels: scale 3 gives 6, scale 0.5 still gives 2.
float caret_width(float s)
{
    return std::max(2 * s, 2.0f);
}

// The box of a focused field with a border shows the green ring; a border without a colour
// is light grey.
std::optional<RenderNode> ringed_box(const RenderNode& copy, bool focused)
{
    // nullopt means the caller can draw the node as it is, which saves copying it: either there is
    // no border, or the field is unfocused and its border already has a colour.
    if (!(copy.style.border_width > 0) || (!focused && copy.style.border_color))
        return std::nullopt;
    RenderNode ringed = copy;
    ringed.style.border_color = focused ? kFocusRing : kBorder;
    // The per-side colours are cleared so that the single colour set above is the one left for all
    // four sides.
    ringed.style.border_top_color = ringed.style.border_right_color
        = ringed.style.border_bottom_color = ringed.style.border_left_color = std::nullopt;
    return ringed;
}

// A line's characters as drawn: control characters show as spaces.
std::string drawn_piece(std::u32string_view chars)
{
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars)
        utf8::append(out, components::input::textarea::is_control(c) ? U' ' : c);
    return out;
}

} // namespace

// Breaks the text into lines and returns them in logical pixels from the box's top left, padding
// included. Width, height and padding come in logical pixels too, but measuring is done at device
// size, so each result is divided by the scale. Passing a caret scrolls the lines to it; nullopt
// leaves them unscrolled.
interaction::TextLayout textarea_layout(const text::TextRenderer& fonts,
    const components::NodeStyle& style, std::string_view text, float width, float height,
    float scale, std::optional<size_t> caret, bool upstream)
{
    // A zero or negative scale would break the divisions below, so it is held at a small positive
    // value.
    const float s = std::max(scale, 0.001f);
    const float fpx = style.font_size * s;
    const float lh = std::max(components::input::textarea_line_height(style, fpx, s), 1.0f);
    const float cw = std::max((width - style.padding_left - style.padding_right) * s, 0.0f);
    const float ch = std::max((height - style.padding_top - style.padding_bottom) * s, 0.0f);
    const std::u32string chars = interaction::input_edit::to_chars(text);
    const auto lines = components::input::textarea::layout_textarea_lines(
        chars, fonts, fpx, style.text_align, cw);

    interaction::TextLayout out;
    out.text = std::string(text);
    out.lines.reserve(lines.size());
    for (const auto& raw : lines) {
        interaction::TextLine line;
        line.start = raw.start;
        line.end = raw.end;
        line.x = style.padding_left + raw.x / s;
        line.y = style.padding_top + float(out.lines.size()) * lh / s;
        line.width = raw.stops.back() / s;
        line.height = lh / s;
        line.stops.reserve(raw.stops.size());
        // Stops are stored from the box's left edge, not from the line's start, so users must not
        // add line.x again.
        for (float stop : raw.stops)
            line.stops.push_back(line.x + stop / s);
        out.lines.push_back(std::move(line));
    }
    // Keep the caret's line inside the content box.
    if (caret && !out.lines.empty()) {
        // The caret may lie past the end of this text, so it is clamped to the character count
        // before its line is looked up.
        const size_t k = interaction::input_edit::caret_line(
            out.lines, std::min(*caret, chars.size()), upstream);
        // Scrolls just far enough for the bottom of the caret's line to meet the content's bottom.
        // With line height 20, content height 50 and the caret on line index 3, that is 80 - 50 =
        // 30 device pixels, or 15 logical ones at scale 2. A line that already fits gives zero.
        const float scroll = std::max(lh * float(k + 1) - ch, 0.0f) / s;
        if (scroll > 0)
            for (interaction::TextLine& l : out.lines)
                l.y -= scroll;
    }
    return out;
}

// With no precision given, to_chars writes the shortest digits that read back as the same double,
// and the fixed format rules out exponents: 3.0 becomes "3" and 0.5 becomes "0.5". Negative zero
// is shown as plain "0".
std::string shortest_decimal(double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string out(buf, res.ptr);
    if (out == "-0") out = "0";
    return out;
}

void checked_palette(const RenderNode& node, RenderNode& copy, bool checked)
{
    components::checkbox::apply_state_colors(
        copy.style, node.attrs, attr_true(node, "checked"), checked);
}

// Sets the text, its colour and the __placeholder_shown flag together, as the field painters rely
// on all three agreeing. Attributes are read from node and results written to copy, so it can be
// run again on a copy that already holds other text.
void apply_input_text(const RenderNode& node, RenderNode& copy, std::string_view text)
{
    const std::string_view placeholder = attr(node, "placeholder");
    if (text.empty()) {
        copy.text = std::string(placeholder);
        copy.style.color = components::input::parse_color_attr(attr(node, "__placeholder_color"))
                               .value_or(components::input::kPlaceholderGrey);
        // With neither value nor placeholder the flag is removed, so the painters treat the field
        // as holding an empty value.
        if (placeholder.empty())
            copy.attrs.erase("__placeholder_shown");
        else
            copy.attrs["__placeholder_shown"] = std::string(1, '1');
        return;
    }
    copy.text = components::input::is_password_input(node.attrs)
        ? components::input::masked_value(text)
        : std::string(text);
    if (auto c = components::input::parse_color_attr(attr(node, "__value_color")))
        copy.style.color = *c;
    else
        copy.style.color = attr_true(node, "disabled") ? kPale : Color::rgba(0, 0, 0);
    copy.attrs.erase("__placeholder_shown");
}

// Overwrites the parts of copy that depend on live state, with node's attributes as the starting
// values. A component without recorded state keeps what copy already holds, except for text
// fields, whose text is still filled from the value attribute.
void apply_interaction_state(const RenderNode& node, RenderNode& copy,
    const InteractionLookup& lookup, std::string_view id, std::optional<float> toggle)
{
    const bool text_field = node.tag == "input" || node.tag == "textarea";
    const std::optional<ComponentState> state = lookup.component_state(std::string(id));
    if (!state) {
        if (text_field) apply_input_text(node, copy, input_value_attr(node));
        return;
    }
    if (node.tag == "radio" || node.tag == "checkbox") {
        const bool checked = lookup.effective_checked(std::string(id), attr_true(node, "checked"));
        copy.style.control_value = checked ? 1.0f : 0.0f;
        checked_palette(node, copy, checked);
    } else if (node.tag == "switch") {
        const bool checked = lookup.effective_checked(std::string(id), attr_true(node, "checked"));
        // The animated position counts only while the state's target agrees with the effective
        // checked value; otherwise the switch goes straight to 0 or 1.
        copy.style.control_value
            = toggle && state->target == checked ? *toggle : (checked ? 1.0f : 0.0f);
    } else if (node.tag == "slider") {
        const double min = attr_number(node, "min").value_or(0);
        const double max = attr_number(node, "max").value_or(100);
        const std::optional<float> value
            = lookup.slider_value(std::string(id), attr_number(node, "value").value_or(min));
        if (!value) return;
        // Position along the track as a fraction: min 10, max 30 and value 15 give 0.25. A range
        // where max is not above min gives 0, which avoids dividing by zero.
        copy.style.control_value = max > min
            ? static_cast<float>(std::clamp((*value - min) / (max - min), 0.0, 1.0))
            : 0.0f;
        // Empty text is left empty, so a slider that shows no number does not gain one here.
        if (!copy.text.empty()) copy.text = shortest_decimal(*value);
    } else if (text_field) {
        apply_input_text(node, copy, state->text.value_or(""));
    }
}

// Picks one painter for the node. A running spinner or progress animation replaces the normal
// drawing, and a hidden node returns before anything is painted, so its recorded text layout is
// not touched either.
void WxmlPainter::draw_interactive_component(Canvas& canvas, const RenderNode& node,
    const RenderNode& copy, std::string_view id, const Box& box, float scale,
    InteractionManager* interaction)
{
    if (node.style.visibility_hidden) return;
    const SelfAnim moving = self_anim(canvas, node, id, box);
    if (moving.spinner_phase) {
        components::ButtonComponent::draw_full(copy, canvas, m_renderer.text_renderer(), box.x,
            box.y, box.w, box.h, true, int(*moving.spinner_phase), scale);
        return;
    }
    if (moving.progress_percent) {
        components::ProgressComponent::draw_pct(copy, canvas, m_renderer.text_renderer(), box.x,
            box.y, box.w, box.h, moving.progress_percent, scale);
        return;
    }
    if (node.tag != "input" && node.tag != "textarea") {
        // Progress bars draw through their tag rows until their component brings fill painting.
        draw_component(canvas, copy, box, scale);
        return;
    }
    // A field's value can change while it is registered in this very paint (a page's
    // setData on the focused field); the focused text is what the caret stands in, so the
    // text shown follows it.
    const interaction::FocusedInput* focused
        = interaction && interaction->focused() && interaction->focused()->id == id
        ? &*interaction->focused()
        : nullptr;
    std::optional<RenderNode> live;
    if (focused) {
        live.emplace(copy);
        apply_input_text(node, *live, focused->text);
    }
    const RenderNode& shown = live ? *live : copy;
    if (auto ringed = ringed_box(shown, focused != nullptr))
        draw_component(canvas, *ringed, box, scale);
    else
        draw_component(canvas, shown, box, scale);
    if (node.tag == "input")
        draw_input_line(canvas, node, shown, id, box, scale, interaction);
    else
        draw_textarea(canvas, node, shown, id, box, scale, interaction);
}

// Looks in order of freshness: the focused text, then the recorded state, then the value
// attribute. State that exists but holds no text gives an empty string and does not fall through
// to the attribute.
std::string WxmlPainter::field_value(
    const RenderNode& node, std::string_view id, const interaction::FocusedInput* focused) const
{
    // The value itself, never its bullets: a layout is matched against the live text.
    if (focused) return focused->text;
    if (const auto state = lookup().component_state(std::string(id)))
        return state->text.value_or("");
    return input_value_attr(node);
}

void WxmlPainter::draw_input_line(Canvas& canvas, const RenderNode& node, const RenderNode& copy,
    std::string_view id, const Box& box, float scale, InteractionManager* interaction) const
{
    const text::TextRenderer* fonts = m_renderer.text_renderer();
    if (!fonts) return;
    const interaction::FocusedInput* focused
        = interaction && interaction->focused() && interaction->focused()->id == id
        ? &*interaction->focused()
        : nullptr;
    const float s = std::max(scale, 0.001f);
    const components::NodeStyle& style = copy.style;
    const float fpx = style.font_size * s;
    const float left = box.x + style.padding_left * s;
    const float cw = std::max(box.w - (style.padding_left + style.padding_right) * s, 0.0f);
    // Baseline for a given font size: 1 sits near the top, 3 near the bottom, and other values are
    // centred. A box 40 high with size 16 at scale 1 puts the centred baseline 26 below the box's
    // top.
    auto baseline_for = [&](float size) {
        return style.vertical_align == 1 ? box.y + size + 4 * s
            : style.vertical_align == 3  ? box.y + box.h - 4 * s
                                         : box.y + (box.h + size) / 2 - 2 * s;
    };
    const bool placeholder = copy.attrs.contains("__placeholder_shown");
    // Caret positions of the text shown; a masked value's are those of its bullets.
    const std::vector<float> stops = placeholder
        ? std::vector<float> { 0 }
        : components::input::textarea::caret_stops(*fonts, copy.text, fpx);
    // There is one stop more than there are characters, the first being the left edge. The
    // subtraction therefore needs a non-empty list, and a placeholder counts as zero characters
    // with its caret at the start.
    const size_t count = stops.size() - 1;
    const size_t cursor = focused ? std::min(focused->cursor, count) : 0;
    const float tw = stops.back();

    // A value wider than the field scrolls so the caret stays one font size inside the right
    // edge; a narrower one follows the text alignment.
    float scroll = 0;
    // With a 100 wide strip, font size 16 and the caret at 150, scroll is 100 - 150 - 16 = -66,
    // which puts the caret at 84. A caret that lies within the first strip width leaves the text
    // unscrolled.
    if (focused && tw > cw && stops[cursor] > cw) scroll = cw - stops[cursor] - fpx;
    float offset = scroll;
    if (tw <= cw && style.text_align == 1) offset = (cw - tw) / 2;
    if (tw <= cw && style.text_align == 2) offset = cw - tw;

    canvas.save();
    canvas.clip_rect(Rect { left, box.y, cw, box.h });
    const auto selection = focused ? focused->selection_range() : std::nullopt;
    if (selection && !placeholder) {
        const size_t a = std::min(selection->first, count), b = std::min(selection->second, count);
        canvas.fill_round_rect(kSelection.word(), left + stops[a] + offset,
            box.y + (box.h - fpx) / 2 - 2 * s, stops[b] - stops[a], fpx + 4 * s, 0);
    }
    Paint paint;
    paint.color = style.color.value_or(Color::rgba(0, 0, 0));
    if (!copy.text.empty() && placeholder) {
        const auto [size, bold] = components::input::placeholder::placeholder_font(copy, s);
        const float pw = fonts->measure_text_weighted(copy.text, size, bold, 0);
        float at = 0;
        if (pw <= cw && style.text_align == 1) at = (cw - pw) / 2;
        if (pw <= cw && style.text_align == 2) at = cw - pw;
        fonts->draw_text_weighted(
            canvas, copy.text, bold, paint, left + at, baseline_for(size), size, 0);
    } else if (!copy.text.empty() && tw <= cw) {
        // The value is drawn at regular weight whatever the field's own weight.
        fonts->draw_text_weighted(
            canvas, copy.text, false, paint, left + offset, baseline_for(fpx), fpx, 0);
    } else if (!copy.text.empty()) {
        // A long value: only the characters inside the content strip, from where they stand.
        const auto first = std::upper_bound(stops.begin(), stops.end(), -offset);
        // Steps back to the last stop at or before the strip's left edge, so a character cut by
        // that edge is still drawn. With 20 characters of 10 pixels and an offset of -66, the left
        // edge is at 66 and a is 6.
        const size_t a = size_t(std::max<std::ptrdiff_t>(first - stops.begin() - 1, 0));
        const auto last = std::lower_bound(stops.begin(), stops.end(), cw - offset);
        // One stop past the first that reaches the right edge, capped at the count. In the same
        // example the edge is at 166, the stop found is 17, and b is 18.
        const size_t b = std::min(size_t(last - stops.begin()) + 1, count);
        const std::u32string chars = interaction::input_edit::to_chars(copy.text);
        const std::string piece = interaction::input_edit::to_utf8(
            std::u32string_view(chars).substr(std::min(a, chars.size()), b > a ? b - a : 0));
        fonts->draw_text_weighted(
            canvas, piece, false, paint, left + offset + stops[a], baseline_for(fpx), fpx, 0);
    }
    if (focused && !selection && interaction::caret_blink::visible()) {
        const float caret_w = caret_width(s);
        const float caret_h = 1.15f * fpx;
        const float cx = left + stops[cursor] + offset;
        canvas.fill_round_rect(caret_color(node).word(), cx - caret_w / 2,
            box.y + (box.h - caret_h) / 2, caret_w, caret_h, caret_w / 2);
    }
    canvas.restore();

    // The layout a tap places the caret from, in logical px from the box's left.
    if (!interaction) return;
    // Repeats the offset used for painting, so that a tap meets the characters where they were
    // drawn.
    float x = 0;
    if (tw <= cw) {
        if (style.text_align == 1) x = (cw - tw) / 2;
        if (style.text_align == 2) x = cw - tw;
    } else if (focused && stops[cursor] > cw) {
        x = cw - stops[cursor] - fpx;
    }
    interaction::TextLayout layout;
    // The text is the real value even when the stops belong to password bullets; a shown
    // placeholder is recorded as empty text.
    layout.text = placeholder ? std::string() : field_value(node, id, focused);
    interaction::TextLine line;
    line.start = 0;
    line.end = count;
    line.x = style.padding_left + x / s;
    line.width = tw / s;
    line.height = std::max(box.h, 1.0f) / s;
    line.stops.reserve(stops.size());
    for (float stop : stops)
        line.stops.push_back(line.x + stop / s);
    layout.lines.push_back(std::move(line));
    interaction->record_text_layout(std::string(id), std::move(layout));
}

void WxmlPainter::draw_textarea(Canvas& canvas, const RenderNode& node, const RenderNode& copy,
    std::string_view id, const Box& box, float scale, InteractionManager* interaction) const
{
    const text::TextRenderer* fonts = m_renderer.text_renderer();
    if (!fonts) return;
    const interaction::FocusedInput* focused
        = interaction && interaction->focused() && interaction->focused()->id == id
        ? &*interaction->focused()
        : nullptr;
    const float s = std::max(scale, 0.001f);
    const components::NodeStyle& style = copy.style;
    const float fpx = style.font_size * s;
    // Rows are painted at multiples of this height, so it must be computed exactly as in
    // textarea_layout, or the scroll and the rows would disagree.
    const float lh = std::max(components::input::textarea_line_height(style, fpx, s), 1.0f);
    const bool placeholder = copy.attrs.contains("__placeholder_shown");
    const std::string_view value = placeholder ? std::string_view {} : copy.text;
    const size_t n = interaction::input_edit::char_count(value);
    const size_t c = focused ? std::min(focused->cursor, n) : 0;
    const bool upstream = focused && focused->caret_upstream;
    const float w = box.w / s, h = box.h / s;
    const interaction::TextLayout edited = textarea_layout(
        *fonts, style, value, w, h, s, focused ? std::optional<size_t>(c) : std::nullopt, upstream);
    const float content_y = box.y + style.padding_top * s;
    // textarea_layout moves all lines up by one amount, so the first line's distance above the top
    // padding gives the scroll back, here in device pixels.
    const float scroll
        = edited.lines.empty() ? 0.0f : (style.padding_top - edited.lines.front().y) * s;
    const float caret_w = caret_width(s);

    canvas.save();
    // Widened by one caret width on both sides so a caret at the box's edge is not cut in half.
    canvas.clip_rect(Rect { box.x - caret_w, box.y, box.w + 2 * caret_w, box.h });
    const auto selection = focused ? focused->selection_range() : std::nullopt;
    if (selection && !placeholder) {
        const auto& lines = edited.lines;
        for (size_t k = 0; k < lines.size(); ++k) {
            const interaction::TextLine& line = lines[k];
            const size_t a = std::max(selection->first, line.start);
            const size_t b = std::min(selection->second, line.end);
            // A selected hard break shows as a sliver after the line's text.
            const bool extends = selection->second > line.end && selection->first <= line.end
                && k + 1 < lines.size() && lines[k + 1].start != line.end;
            // Skips lines outside the selection. It also keeps b from falling below line.start,
            // where the unsigned subtraction below would wrap round. An empty line inside the
            // selection passes through extends.
            if (a > b || (a == b && !extends) || line.stops.empty()) continue;
            const size_t last = line.stops.size() - 1;
            const float x0 = line.stops[std::min(a - line.start, last)] * s;
            float x1 = line.stops[std::min(b - line.start, last)] * s;
            if (extends) x1 += 0.3f * fpx;
            canvas.fill_round_rect(kSelection.word(), box.x + x0,
                content_y + lh * float(k) - scroll, x1 - x0, fpx + 4 * s, 0);
        }
    }
    Paint paint;
    paint.color = style.color.value_or(Color::rgba(0, 0, 0));
    // The text must be the one the layout was built from, since line.start and line.end index its
    // characters. Empty lines and lines wholly above or below the box are skipped.
    auto draw_lines = [&](const interaction::TextLayout& shown, std::string_view text, float size,
                          bool bold, float shift) {
        const std::u32string chars = interaction::input_edit::to_chars(text);
        for (size_t k = 0; k < shown.lines.size(); ++k) {
            const interaction::TextLine& line = shown.lines[k];
            const float baseline = content_y + size + lh * float(k) - shift;
            if (line.end <= line.start || baseline - fpx > box.y + box.h || baseline + lh < box.y)
                continue;
            const std::string piece
                = drawn_piece(std::u32string_view(chars).substr(line.start, line.end - line.start));
            fonts->draw_text_weighted(
                canvas, piece, bold, paint, box.x + line.x * s, baseline, size, 0);
        }
    };
    if (placeholder && !copy.text.empty()) {
        const auto [size, bold] = components::input::placeholder::placeholder_font(copy, s);
        components::NodeStyle own = style;
        // textarea_layout multiplies the font size by the scale, so the device size is turned back
        // into logical pixels first.
        own.font_size = size / s;
        // The placeholder is laid out at its own size and never scrolls.
        draw_lines(textarea_layout(*fonts, own, copy.text, w, h, s, std::nullopt), copy.text, size,
            bold, 0);
    } else if (!placeholder) {
        draw_lines(edited, value, fpx, false, scroll);
    }
    if (focused && !selection && interaction::caret_blink::visible()) {
        // Uses the same caret and upstream flag as the layout call above, so the caret is painted
        // on the line that was scrolled into view.
        const size_t k = interaction::input_edit::caret_line(edited.lines, c, upstream);
        const float caret_h = 1.15f * fpx;
        float px = 0;
        if (k < edited.lines.size()) {
            const interaction::TextLine& line = edited.lines[k];
            // Clamped at both ends: a caret before the line would wrap the unsigned subtraction,
            // and one beyond it stops at the line's end.
            const size_t col = std::min(c > line.start ? c - line.start : 0, line.end - line.start);
            px = col < line.stops.size() ? line.stops[col] * s : line.x * s;
        } else {
            px = style.padding_left * s;
        }
        // Centres the caret half a font size above the baseline, then lowers it by two logical
        // pixels. With font size 20 at scale 1 the caret is 23 tall and runs from 19.5 above the
        // baseline to 3.5 below it.
        canvas.fill_round_rect(caret_color(node).word(), box.x + px - caret_w / 2,
            content_y + fpx + lh * float(k) - scroll - (fpx + caret_h) / 2 + 2 * s, caret_w,
            caret_h, caret_w / 2);
    }
    canvas.restore();

    if (!interaction) return;
    // The painted count feeds auto-height and "linechange"; the layout, taps and line moves.
    const std::string key(id);
    // The previous layout must be read before the new one is recorded under the same key, as
    // after_draw takes both the old and the new line count. On a first paint there is none, and
    // the old count is passed as 0.
    const interaction::TextLayout* before = interaction->text_layout(key);
    components::input::auto_height::after_draw(node, key, before != nullptr,
        before ? uint32_t(before->lines.size()) : 0, uint32_t(edited.lines.size()), lh, s,
        m_renderer.viewport_width());
    interaction::TextLayout recorded = edited;
    recorded.text = placeholder ? std::string() : field_value(node, id, focused);
    interaction->record_text_layout(key, std::move(recorded));
}

Color caret_color(const RenderNode& node)
{
    return components::input::caret_color(node.attrs);
}

} // namespace zrv::wxml_renderer
