/*
 * Keeps the list of buttons the script asks for, decides which touches belong to them and paints
 * them into the frame. List order is stacking order: at searches from the back, so the last button
 * is the topmost. touch follows one press at a time, from the pointer that goes down on a button
 * to its lift or cancel, and records the tapped id. Changes to the list or the press raise a flag
 * that take_changed reads and clears. Drawing reads the geometry and colours from the style JSON
 * each time, through helpers that replace missing or mistyped values.
 */
#include "engine/game/buttons.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/text/text_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zrv::game {

namespace {

// Numbers sent as strings are not converted; they give the fallback like a missing key, as do
// infinities and NaN.
float style_number(const JsonValue& style, const char* key, float fallback = 0)
{
    if (!style.is_object()) return fallback;
    auto it = style.find(key);
    if (it == style.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? static_cast<float>(v) : fallback;
}

std::optional<std::string> style_text(const JsonValue& style, const char* key)
{
    if (!style.is_object()) return std::nullopt;
    auto it = style.find(key);
    if (it == style.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A colour of the style that would show: parsed and not fully transparent.
std::optional<Color> visible_color(const JsonValue& style, const char* key)
{
    auto text = style_text(style, key);
    if (!text) return std::nullopt;
    auto color = color_parse::parse_color_str(*text);
    if (!color || color->a == 0) return std::nullopt;
    return color;
}

std::optional<std::uint32_t> non_negative_u32(const JsonValue& value, const char* key)
{
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer()) return std::nullopt;
    // Read as 64 bits so that -1 and 4294967296 are seen and refused, where a direct 32-bit read
    // would wrap them to 4294967295 and 0.
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::string string_member(const JsonValue& value, const char* key)
{
    if (!value.is_object()) return {};
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Color club_color(std::string_view icon)
{
    if (icon == "dark") return Color::rgba(0x33, 0x33, 0x33);
    if (icon == "white") return Color::rgba(0xff, 0xff, 0xff);
    if (icon == "light") return Color::rgba(0xc8, 0xc8, 0xc8);
    // Any other icon name, the empty one included, gets the green.
    return Color::rgba(0x07, 0xc1, 0x60);
}

} // namespace

ButtonRect Button::rect() const
{
    return ButtonRect { style_number(style, "left"), style_number(style, "top"),
        style_number(style, "width"), style_number(style, "height") };
}

void Buttons::call(std::string_view op, const JsonValue& value)
{
    // Requests without a usable id all refer to button 0.
    const std::uint32_t id = non_negative_u32(value, "id").value_or(0);
    if (op == "destroy") {
        std::erase_if(m_buttons, [&](const Button& b) { return b.id == id; });
    } else {
        // An update starts from a fresh button and is not merged with the old one: a field left
        // out goes back to its default, so an update without "visible" shows a hidden button
        // again.
        Button button;
        button.id = id;
        button.kind = string_member(value, "kind");
        button.text = string_member(value, "text");
        button.icon = string_member(value, "icon");
        button.is_image = string_member(value, "type") == "image";
        button.image = non_negative_u32(value, "image");
        if (value.is_object() && value.contains("style")) button.style = value["style"];
        if (value.is_object() && value.contains("visible") && value["visible"].is_boolean())
            button.visible = value["visible"].get<bool>();
        // Replacing in place keeps the button's position in the list, and with it what it covers;
        // a new id goes on top.
        auto existing = std::find_if(
            m_buttons.begin(), m_buttons.end(), [&](const Button& b) { return b.id == id; });
        if (existing != m_buttons.end())
            *existing = std::move(button);
        else
            m_buttons.push_back(std::move(button));
    }
    // A press outlives neither its button nor its button's visibility.
    if (m_pressed_id && std::none_of(m_buttons.begin(), m_buttons.end(), [&](const Button& b) {
            return b.visible && b.id == *m_pressed_id;
        }))
        m_pressed_id.reset();
    m_changed = true;
}

std::optional<std::uint32_t> Buttons::at(float x, float y) const
{
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        if (!it->visible) continue;
        const ButtonRect r = it->rect();
        // The right and bottom edges are outside: with left 10 and width 20, x = 10 hits and x =
        // 30 does not. Adjoining buttons therefore never share a point, and a button of zero size
        // is never hit.
        if (x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) return it->id;
    }
    return std::nullopt;
}

bool Buttons::any_visible() const
{
    return std::any_of(
        m_buttons.begin(), m_buttons.end(), [](const Button& b) { return b.visible; });
}

// Phase 0 begins a press, 2 lifts and may tap, 3 drops the press without a tap; other phases count
// as slides. Once a press is held, its pointer's touches stay with the buttons wherever they move,
// so the game does not see part of a gesture.
ButtonTouch Buttons::touch(std::uint32_t phase, std::int32_t pointer, float x, float y)
{
    if (!m_pressed_id) {
        if (phase != 0) return ButtonTouch::PassOn;
        auto hit = at(x, y);
        if (!hit) return ButtonTouch::PassOn;
        m_pressed_id = *hit;
        m_pressed_pointer = pointer;
        m_changed = true;
        return ButtonTouch::Consumed;
    }
    // Other fingers go to the game while a press is held, even when they land on a button.
    if (pointer != m_pressed_pointer) return ButtonTouch::PassOn;
    switch (phase) {
    case 2: {
        // Copied before the reset, since the hit test below still needs it.
        const std::uint32_t id = *m_pressed_id;
        m_pressed_id.reset();
        m_changed = true;
        // The pressed button must be the topmost one under the lift. Sliding off and back still
        // taps; lifting outside, or where another button covers it, does not.
        if (at(x, y) == id) {
            m_tapped = id;
            return ButtonTouch::Tapped;
        }
        return ButtonTouch::Consumed;
    }
    case 3:
        m_pressed_id.reset();
        m_changed = true;
        return ButtonTouch::Consumed;
    default:
        return ButtonTouch::Consumed;
    }
}

bool Buttons::take_changed()
{
    return std::exchange(m_changed, false);
}

namespace buttons {

std::string tap_script(std::uint32_t id)
{
    // The typeof test makes the script do nothing when the hook is not defined, instead of
    // throwing a ReferenceError.
    return fmt::format("typeof __gameButtonTap === 'function' && __gameButtonTap({})", id);
}

void draw(const Button& button, Canvas& target, const ImageView* image, bool pressed,
    const text::TextRenderer* text, float s)
{
    const ButtonRect r = button.rect();
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // sizes.
    if (!(r.w > 0) || !(r.h > 0)) return;
    const float big_w = s * r.w;
    const float big_h = s * r.h;

    // The scratch canvas the button is drawn on, as large as the button asks...
    const auto full_w = saturate_cast<std::int64_t>(std::ceil(big_w)) + 1;
    auto full_h = saturate_cast<std::int64_t>(std::ceil(big_h)) + 1;
    constexpr std::int64_t kMaxScratch = 134217728;
    // Limits the area by cutting rows, dividing so that the product is never formed: a full_w of
    // 100001 leaves at most 1342 rows.
    if (full_w > 0 && full_h > kMaxScratch / full_w)
        full_h = std::max<std::int64_t>(kMaxScratch / full_w, 1);
    const auto ox = saturate_round<std::int64_t>(s * r.x);
    const auto oy = saturate_round<std::int64_t>(s * r.y);
    // ...but only the part that lands inside the frame is ever allocated and drawn: a button
    // styled 100,000 px wide must not cost half a gigabyte a frame. The pixels are the same.
    const std::int64_t vx0 = std::max<std::int64_t>(ox, 0);
    const std::int64_t vy0 = std::max<std::int64_t>(oy, 0);
    const std::int64_t vx1 = std::min<std::int64_t>(ox + full_w, target.width());
    const std::int64_t vy1 = std::min<std::int64_t>(oy + full_h, target.height());
    // Nothing of the button lies inside the frame.
    if (vx1 <= vx0 || vy1 <= vy0) return;
    auto created = Canvas::create(
        static_cast<std::uint32_t>(vx1 - vx0), static_cast<std::uint32_t>(vy1 - vy0));
    if (created.is_error()) return;
    Canvas scratch = created.release_value();
    // Keeps the drawing below in the button's own coordinates. For a button at -30 the scratch
    // begins at frame column 0, so the shift is -30 and the first 30 columns fall off its left
    // side.
    scratch.set_translation(Point { static_cast<float>(ox - vx0), static_cast<float>(oy - vy0) });

    const JsonValue& style = button.style;
    // At most half the shorter side: a radius of 50 on a 100 by 40 button becomes 20.
    const float radius
        = std::min({ s * style_number(style, "borderRadius"), big_w / 2, big_h / 2 });
    const float bw = s * style_number(style, "borderWidth");

    // Border: the background drawn next covers its inside.
    if (bw > 0) {
        if (auto border = visible_color(style, "borderColor"))
            scratch.fill_round_rect(border->word(), 0, 0, big_w, big_h, radius);
    }
    // A border of 4 on a 100 by 40 button leaves 92 by 32 at (4, 4), and a corner radius of 20
    // becomes 16, so both curves share a centre. A border thicker than half the button leaves an
    // empty inside, not a negative one.
    const Rect inner { bw, bw, std::max(big_w - 2 * bw, 0.0f), std::max(big_h - 2 * bw, 0.0f) };
    const float inner_radius = std::max(radius - bw, 0.0f);

    if (button.is_image) {
        // Until the whole image is there only the border shows. An image button gets no background
        // colour, circle or text.
        if (image && image->width > 0 && image->height > 0 && image->has_all_pixels())
            scratch.draw_image(*image, ImageFit::ScaleToFill, inner, inner_radius);
    } else {
        if (auto background = visible_color(style, "backgroundColor"))
            scratch.fill_round_rect(
                background->word(), inner.x, inner.y, inner.width, inner.height, inner_radius);
        if (button.kind == "gameClub") {
            // The circle is sized by the shorter side: 100 by 40 gives a diameter of 32.
            const float d = 0.8f * std::min(big_w, big_h);
            scratch.fill_circle(club_color(button.icon).word(), true, big_w / 2, big_h / 2, d / 2);
        }
        if (!button.text.empty() && text) {
            const float size = s * style_number(style, "fontSize", 16);
            // The default is the button's height in unscaled units, as s is applied again below;
            // without a lineHeight the text is thus centred vertically. At scale 1, height 40 and
            // size 16 the baseline is 5.6 + 20 = 25.6.
            const float line = style_number(style, "lineHeight", big_h / s);
            const float width = text->measure_text(button.text, size);
            const auto align = style_text(style, "textAlign").value_or("");
            // Right and left alignment keep clear of the border; centring uses the full width. Any
            // other value means left.
            const float x = align == "right" ? big_w - bw - width
                : align == "center"          ? (big_w - width) / 2
                                             : bw;
            const float baseline = size * 0.35f + s * line * 0.5f;
            Paint paint;
            paint.color = visible_color(style, "color").value_or(Color::rgba(0, 0, 0));
            text->draw_text(scratch, button.text, paint, x, baseline, size);
        }
    }

    // The finished button is blended as one picture, so the 0.7 of a press fades it evenly and the
    // border does not show through the background. The position is the clipped corner, matching
    // the scratch.
    target.blend_pixels_opacity(static_cast<std::int32_t>(vx0), static_cast<std::int32_t>(vy0),
        scratch.pixels(), scratch.width(), pressed ? 0.7f : 1.0f);
}

} // namespace buttons

} // namespace zrv::game
