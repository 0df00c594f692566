#include "engine/renderer/wxml_renderer/draw_interactive.h"

#include "engine/base/utf8.h"
#include "engine/layout/text_measure/text_measure.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/button.h"
#include "engine/renderer/components/checkbox.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/text_component.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/text_renderer.h"
#include "engine/ui/caret_blink.h"
#include "engine/ui/interaction_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace {

constexpr Color kPale = Color::rgba(0xBF, 0xBF, 0xBF);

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

std::optional<Color> attr_color(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    if (it == node.attrs.end()) return std::nullopt;
    return color_parse::parse_color_str(it->second);
}

std::optional<double> attr_number(const RenderNode& node, std::string_view name)
{
    std::string_view v = attr(node, name);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())))
        v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
        v.remove_suffix(1);
    double out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(out)) return std::nullopt;
    return out;
}

bool is_password_input(const RenderNode& node)
{
    return attr_true(node, "password") || attr(node, "type") == "password";
}

// The selection's colour, shared with the single-line input.
constexpr Color kSelection = Color::rgba(0x07, 0xC1, 0x60, 0x50);

// A textarea: its wrapped lines, the selection over them and the blinking caret. Lines are
// laid out from the text shown (the placeholder when the field is empty); the caret of an
// empty field stands where its first line starts.
void draw_textarea(Canvas& canvas, const text::TextRenderer& fonts, const ui::FocusedInput* focused,
    const RenderNode& node, const RenderNode& copy, const Box& box, float s)
{
    const components::NodeStyle& style = copy.style;
    const float w = box.w / s;
    const float h = box.h / s;
    const bool placeholder = copy.attrs.contains("__placeholder_shown");
    const size_t cursor = focused ? std::min(focused->cursor, focused->char_len()) : 0;
    const std::optional<size_t> caret
        = focused ? std::optional<size_t>(placeholder ? 0 : cursor) : std::nullopt;
    const ui::TextLayout shown = textarea_layout(fonts, style, copy.text, w, h, s, caret);
    const ui::TextLayout edited
        = placeholder ? textarea_layout(fonts, style, {}, w, h, s, caret) : shown;
    const float fpx = style.font_size * s;
    const float left = box.x + style.padding_left * s;
    const float top = box.y + style.padding_top * s;
    const float cw = std::max(box.w - (style.padding_left + style.padding_right) * s, 0.0f);
    const float ch = std::max(box.h - (style.padding_top + style.padding_bottom) * s, 0.0f);

    canvas.save();
    canvas.clip_rect(Rect { left, top, cw, ch });
    const auto selection = focused ? focused->selection_range() : std::nullopt;
    if (selection && !placeholder) {
        for (const ui::TextLine& line : edited.lines) {
            const size_t a = std::max(selection->first, line.start);
            const size_t b = std::min(selection->second, line.end);
            // A selected line break shows as a sliver after the line's text.
            const bool breaks_selected = selection->second > line.end && a <= line.end;
            if (a > b || (a == b && !breaks_selected) || line.stops.empty()) continue;
            const float x0 = line.stops[std::min(a - line.start, line.stops.size() - 1)];
            float x1 = line.stops[std::min(b - line.start, line.stops.size() - 1)];
            if (breaks_selected) x1 += style.font_size / 4;
            canvas.fill_round_rect(kSelection.word(), box.x + x0 * s, box.y + line.y * s,
                (x1 - x0) * s, line.height * s, 0);
        }
    }
    if (!copy.text.empty()) {
        Paint paint;
        paint.color = style.color.value_or(Color::rgba(0, 0, 0));
        const bool bold = layout::is_bold_weight(style.font_weight);
        const std::u32string chars = ui::input_edit::to_chars(copy.text);
        for (const ui::TextLine& line : shown.lines) {
            if (line.end <= line.start) continue;
            const std::string piece = ui::input_edit::to_utf8(
                std::u32string_view(chars).substr(line.start, line.end - line.start));
            fonts.draw_text_weighted(canvas, piece, bold, paint, box.x + line.x * s,
                box.y + line.y * s + fpx, fpx, style.letter_spacing * s);
        }
    }
    if (focused && !selection && ui::caret_blink::visible() && !edited.lines.empty()) {
        const ui::TextLine& line = edited.lines[ui::input_edit::line_of(edited, cursor)];
        const float caret_w = std::max(2 * s, 2.0f);
        const float caret_h = std::min(1.15f * fpx, line.height * s);
        const float cx = box.x + ui::input_edit::caret_x(edited, cursor) * s;
        canvas.fill_round_rect(caret_color(node).word(), cx - caret_w / 2,
            box.y + line.y * s + (line.height * s - caret_h) / 2, caret_w, caret_h, caret_w / 2);
    }
    canvas.restore();
}

} // namespace

ui::TextLayout textarea_layout(const text::TextRenderer& fonts, const components::NodeStyle& style,
    std::string_view text, float width, float height, float scale, std::optional<size_t> caret)
{
    const float k = std::max(scale, 0.001f);
    const float size = style.font_size * k;
    const float spacing = style.letter_spacing * k;
    const bool bold = layout::is_bold_weight(style.font_weight);
    const float line_px = std::max(style.line_height
            ? *style.line_height * k
            : components::text_style::normal_line_height(&fonts, text, size),
        size);
    const float cw = std::max((width - style.padding_left - style.padding_right) * k, 0.0f);
    const float ch = std::max(height - style.padding_top - style.padding_bottom, 0.0f);
    const layout::wrap::MeasureContext measure { &fonts, size, spacing, bold ? 1u : 0u };

    ui::TextLayout out;
    out.text = std::string(text);
    const std::u32string chars = ui::input_edit::to_chars(text);
    auto add_line = [&](size_t begin, size_t end) {
        const std::u32string_view piece = std::u32string_view(chars).substr(begin, end - begin);
        ui::TextLine line;
        line.start = begin;
        line.end = end;
        line.stops.reserve(piece.size() + 1);
        line.stops.push_back(0);
        for (size_t i = 1; i <= piece.size(); ++i)
            line.stops.push_back(fonts.measure_text_weighted(
                ui::input_edit::to_utf8(piece.substr(0, i)), size, bold, spacing));
        const float tw = line.stops.back();
        float offset = 0;
        if (tw < cw && style.text_align == 1) offset = (cw - tw) / 2;
        if (tw < cw && style.text_align == 2) offset = cw - tw;
        line.x = style.padding_left + offset / k;
        for (float& stop : line.stops)
            stop = line.x + stop / k;
        line.y = style.padding_top + static_cast<float>(out.lines.size()) * line_px / k;
        line.width = tw / k;
        line.height = line_px / k;
        out.lines.push_back(std::move(line));
    };
    for (size_t start = 0;;) {
        size_t end = start;
        while (end < chars.size() && chars[end] != U'\n')
            ++end;
        const std::u32string_view paragraph = std::u32string_view(chars).substr(start, end - start);
        const auto wrapped = paragraph.empty() || cw <= 0
            ? std::vector<std::pair<size_t, size_t>> {}
            : layout::wrap::wrap_paragraph_lines(paragraph, measure, cw + 1);
        if (wrapped.empty()) add_line(start, end);
        for (const auto& [b, e] : wrapped)
            add_line(start + b, start + e);
        if (end >= chars.size()) break;
        start = end + 1;
    }

    // Keep the caret's line inside the content box.
    if (caret && !out.lines.empty()) {
        const ui::TextLine& line = out.lines[ui::input_edit::line_of(out, *caret)];
        const float overflow = line.y + line.height - (style.padding_top + ch);
        const float shift = std::min(overflow, line.y - style.padding_top);
        if (shift > 0)
            for (ui::TextLine& l : out.lines)
                l.y -= shift;
    }
    return out;
}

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

void apply_input_text(const RenderNode& node, RenderNode& copy, std::string_view text)
{
    const std::string_view placeholder = attr(node, "placeholder");
    if (text.empty() && !placeholder.empty()) {
        copy.text = std::string(placeholder);
        copy.style.color = attr_color(node, "__placeholder_color").value_or(kPale);
        copy.attrs["__placeholder_shown"] = std::string(1, '1');
        return;
    }
    if (node.tag == "input" && is_password_input(node)) {
        size_t count = 0;
        for (size_t i = 0; i < text.size(); i += utf8::sequence_length(text, i))
            ++count;
        static constexpr std::string_view kBullet = "\u2022";
        std::string masked;
        masked.reserve(count * kBullet.size());
        for (size_t i = 0; i < count; ++i)
            masked.append(kBullet);
        copy.text = std::move(masked);
    } else {
        copy.text = std::string(text);
    }
    if (auto c = attr_color(node, "__value_color"))
        copy.style.color = *c;
    else
        copy.style.color = attr_true(node, "disabled") ? kPale : Color::rgba(0, 0, 0);
    copy.attrs.erase("__placeholder_shown");
}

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
        copy.style.control_value
            = toggle && state->target == checked ? *toggle : (checked ? 1.0f : 0.0f);
    } else if (node.tag == "slider") {
        const double min = attr_number(node, "min").value_or(0);
        const double max = attr_number(node, "max").value_or(100);
        const std::optional<float> value
            = lookup.slider_value(std::string(id), attr_number(node, "value").value_or(min));
        if (!value) return;
        copy.style.control_value = max > min
            ? static_cast<float>(std::clamp((*value - min) / (max - min), 0.0, 1.0))
            : 0.0f;
        if (!copy.text.empty()) copy.text = shortest_decimal(*value);
    } else if (text_field) {
        apply_input_text(node, copy, state->text.value_or(""));
    }
}

void WxmlPainter::draw_interactive_component(Canvas& canvas, const RenderNode& node,
    const RenderNode& copy, std::string_view id, const Box& box, float scale)
{
    if (node.style.visibility_hidden) return;
    if (const SelfAnim moving = self_anim(canvas, node, box); moving.spinner_phase) {
        components::ButtonComponent::draw_full(copy, canvas, m_renderer.text_renderer(), box.x,
            box.y, box.w, box.h, true, int(*moving.spinner_phase), scale);
        return;
    }
    // Progress bars draw through their tag rows until their component brings fill painting.
    draw_component(canvas, copy, box, scale);
    if (node.tag != "input" && node.tag != "textarea") return;
    // A field's value can change while it is registered in this very paint (a page's
    // setData on the focused field); the focused text is what the caret stands in, so the
    // text shown follows it.
    const ui::InteractionManager* manager = lookup().manager;
    const ui::FocusedInput* focused = manager && manager->focused() && manager->focused()->id == id
        ? &*manager->focused()
        : nullptr;
    std::optional<RenderNode> live;
    if (focused) {
        live.emplace(copy);
        apply_input_text(node, *live, focused->text);
    }
    const RenderNode& shown = live ? *live : copy;
    if (node.tag == "input") {
        draw_input_line(canvas, node, shown, id, box, scale);
        return;
    }
    if (const text::TextRenderer* fonts = m_renderer.text_renderer())
        draw_textarea(canvas, *fonts, focused, node, shown, box, std::max(scale, 0.001f));
}

void WxmlPainter::draw_input_line(Canvas& canvas, const RenderNode& node, const RenderNode& copy,
    std::string_view id, const Box& box, float scale) const
{
    const text::TextRenderer* fonts = m_renderer.text_renderer();
    if (!fonts) return;
    const ui::InteractionManager* manager = lookup().manager;
    const ui::FocusedInput* focused = manager && manager->focused() && manager->focused()->id == id
        ? &*manager->focused()
        : nullptr;
    const float s = scale;
    const float fpx = copy.style.font_size * s;
    const float left = box.x + copy.style.padding_left * s;
    const float cw
        = std::max(box.w - (copy.style.padding_left + copy.style.padding_right) * s, 0.0f);
    const float baseline = copy.style.vertical_align == 1 ? box.y + fpx + 4 * s
        : copy.style.vertical_align == 3                  ? box.y + box.h - 4 * s
                                                          : box.y + (box.h + fpx) / 2 - 2 * s;
    const bool placeholder = copy.attrs.contains("__placeholder_shown");
    const std::u32string chars = ui::input_edit::to_chars(copy.text);
    auto width_of = [&](size_t count) {
        if (placeholder || count == 0) return 0.0f;
        return fonts->measure_text(
            ui::input_edit::to_utf8(std::u32string_view(chars).substr(0, count)), fpx);
    };
    const size_t cursor = focused ? std::min(focused->cursor, chars.size()) : 0;
    const float tw = width_of(chars.size());

    // A value wider than the field scrolls so the caret stays in view; a narrower one follows
    // the text alignment.
    float scroll = 0;
    if (focused && tw > cw) {
        const float cx = width_of(cursor);
        if (cx > cw) scroll = cw - cx - fpx;
    }
    float offset = scroll;
    if (tw <= cw && copy.style.text_align == 1) offset = (cw - tw) / 2;
    if (tw <= cw && copy.style.text_align == 2) offset = cw - tw;

    canvas.save();
    canvas.clip_rect(Rect { left, box.y, cw, box.h });
    const auto selection = focused ? focused->selection_range() : std::nullopt;
    if (selection)
        canvas.fill_round_rect(kSelection.word(), left + width_of(selection->first) + offset,
            box.y + (box.h - fpx) / 2 - 2 * s,
            width_of(selection->second) - width_of(selection->first), fpx + 4 * s, 0);
    if (!copy.text.empty()) {
        Paint paint;
        paint.color = copy.style.color.value_or(Color::rgba(0, 0, 0));
        fonts->draw_text(
            canvas, copy.text, paint, left + (placeholder ? 0 : offset), baseline, fpx);
    }
    // The caret, while it blinks on.
    if (focused && !selection && ui::caret_blink::visible()) {
        const float caret_w = std::max(2 * s, 2.0f);
        const float caret_h = 1.15f * fpx;
        const float cx = left + width_of(cursor) + offset;
        canvas.fill_round_rect(caret_color(node).word(), cx - caret_w / 2,
            box.y + (box.h - caret_h) / 2, caret_w, caret_h, caret_w / 2);
    }
    canvas.restore();
}

Color caret_color(const RenderNode& node)
{
    static constexpr Color kDefault = Color::rgba(0x07, 0xC1, 0x60);
    auto it = node.attrs.find("cursor-color");
    if (it == node.attrs.end()) return kDefault;
    const std::string_view t = components::css_text::trim(it->second);
    // "green" names the platform's own green here, not the CSS colour.
    if (t.empty() || t == "green" || t == "default") return kDefault;
    return color_parse::parse_color_str(std::string(t)).value_or(kDefault);
}

} // namespace zrv::wxml_renderer
