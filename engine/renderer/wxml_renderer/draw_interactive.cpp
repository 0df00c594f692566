#include "engine/renderer/wxml_renderer/draw_interactive.h"

#include "engine/base/utf8.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/text_renderer.h"
#include "engine/ui/caret_blink.h"
#include "engine/ui/interaction_manager.h"

#include <charconv>
#include <cmath>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace {

constexpr Color kPale = Color::rgba(0xBF, 0xBF, 0xBF);
constexpr Color kChecked = Color::rgba(0x09, 0xBB, 0x07);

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

} // namespace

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
    if (checked) {
        const Color c = attr_color(node, "color").value_or(kChecked);
        copy.style.background_color = c;
        copy.style.border_color = c;
        return;
    }
    copy.style.background_color = Color::rgba(0xFF, 0xFF, 0xFF);
    copy.style.border_color = Color::rgba(0xD1, 0xD1, 0xD1);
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
    // Buttons, progress bars and textareas draw through their tag rows until their components
    // bring press, fill and line painting.
    draw_component(canvas, copy, box, scale);
    if (node.tag == "input") draw_input_line(canvas, node, copy, id, box, scale);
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
        canvas.fill_round_rect(Color::rgba(0x07, 0xC1, 0x60, 0x50).word(),
            left + width_of(selection->first) + offset, box.y + (box.h - fpx) / 2 - 2 * s,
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
