/*
 * Builds a page's navigation bar from its window configuration, paints it, and keeps the window
 * background colour. NavBar::from_window yields a plain value that navbar::draw paints with a
 * spinner step from spin_step. The background colour is the state kept between calls:
 * take_background_requests stores it for the calling thread, background and background_rgb read
 * it, and clear returns to the default.
 */
#include "engine/host/chrome/navbar.h"

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/json/json.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::chrome {

namespace {

// Empty until a request sets it, and separate for each thread, so requests and readers must share
// one.
thread_local std::optional<Color> t_background;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A stroke of width `w` from a to b, as a filled quadrilateral.
void stroke(Canvas& c, Point a, Point b, float w, Color color)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Equal points would divide by zero below; the negated test also stops a NaN length.
    if (!(len > 0)) return;
    // Half the width along the normal: from (0,0) to (10,0) with w 2 the offset is (0,1), giving a
    // band from y -1 to y 1.
    const float nx = -dy / len * w / 2, ny = dx / len * w / 2;
    const Point quad[4] = { { a.x + nx, a.y + ny }, { b.x + nx, b.y + ny }, { b.x - nx, b.y - ny },
        { a.x - nx, a.y - ny } };
    Paint paint;
    paint.color = color;
    c.fill_quad_aa(quad, paint);
}

} // namespace

NavBar NavBar::from_window(const JsonValue& w, size_t depth)
{
    NavBar bar;
    if (w.is_object()) {
        if (auto it = w.find("navigationBarTitleText"); it != w.end() && it->is_string())
            bar.title = it->get<std::string>();
        if (auto it = w.find("navigationBarBackgroundColor"); it != w.end() && it->is_string())
            bar.background = navbar::parse_hex(it->get<std::string>()).value_or(bar.background);
        if (auto it = w.find("navigationBarTextStyle"); it != w.end() && it->is_string())
            bar.white_text = it->get<std::string>() != "black";
        if (auto it = w.find("navigationBarLoading"); it != w.end() && it->is_boolean())
            bar.loading = it->get<bool>();
    }
    bar.show_back = depth > 1;
    return bar;
}

namespace navbar {

float bar_height(std::string_view platform)
{
    return ascii::lower(platform) == "android" ? 48.0f : 44.0f;
}

std::optional<Color> parse_hex(std::string_view text)
{
    const std::string_view t = ascii::trim(text);
    if (t.empty() || t.front() != '#') return std::nullopt;
    const std::string_view d = t.substr(1);
    if (d.size() != 3 && d.size() != 6 && d.size() != 8) return std::nullopt;
    // Checked up front because pair and the short form use hex_digit without looking for -1.
    for (char c : d)
        if (hex_digit(c) < 0) return std::nullopt;
    auto pair = [&](size_t i) { return uint8_t(hex_digit(d[i]) * 16 + hex_digit(d[i + 1])); };
    // Times 17 repeats a digit: "a" is 10, and 170 is 0xAA.
    if (d.size() == 3)
        return Color::rgba(uint8_t(hex_digit(d[0]) * 17), uint8_t(hex_digit(d[1]) * 17),
            uint8_t(hex_digit(d[2]) * 17));
    return Color::rgba(pair(0), pair(2), pair(4), d.size() == 8 ? pair(6) : 255);
}

uint32_t spin_step(double t)
{
    // Negative and NaN times count as 0. Otherwise the fraction of the second picks one of twelve
    // steps: 2.5 gives 0.5 * 12 = 6.
    if (!(t > 0)) t = 0;
    return std::min<uint32_t>(saturate_cast<uint32_t>((t - std::floor(t)) * 12), 11);
}

void draw(Canvas& c, const NavBar& bar, const text::TextRenderer* fonts, bool back_pressed,
    uint32_t step, float W, float S, float H, float scale, float T)
{
    const float s = std::max(std::isfinite(scale) ? scale : 1.0f, 0.1f);
    // Clips or a translation left on the canvas could cut or shift the bar, so they are reset
    // first.
    c.set_clip(std::nullopt);
    c.set_structural_clip(std::nullopt);
    c.set_translation({ 0, 0 });
    c.clear(0);
    c.fill_rect(Rect { 0, 0, W * s, (S + H) * s }, bar.background);
    const float centre = (S + H / 2) * s;
    const Color ink = bar.white_text ? Color::rgba(255, 255, 255) : Color::rgba(0, 0, 0);

    if (bar.show_back) {
        const Color arrow = ink.with_alpha(back_pressed ? 128 : 255);
        stroke(c, { 27 * s, centre - 10 * s }, { 17 * s, centre }, 2 * s, arrow);
        stroke(c, { 17 * s, centre }, { 27 * s, centre + 10 * s }, 2 * s, arrow);
        // Rounds the tip where the two strokes meet; its radius is half their width.
        c.fill_circle(arrow.word(), true, 17 * s, centre, 1 * s);
    }
    // Without fonts the spinner is left out too, not just the title.
    if (!fonts) return;

    const float size = 17 * s;
    const bool bold = fonts->has_bold_face();
    std::string title = bar.title;
    const float limit = T * s;
    if (T > 0 && fonts->measure_text_weighted(title, size, bold, 0) > limit) {
        // Drop characters from the end until the title with an ellipsis fits.
        std::vector<size_t> starts;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so a cut at a recorded offset
        // does not split one.
        for (size_t i = 0; i < title.size(); ++i)
            if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80) starts.push_back(i);
        std::string fitted = "…";
        // k is the number of characters kept, from all but the last down to one. If none fits, the
        // ellipsis stands alone, even when it is wider than the limit.
        for (size_t k = starts.size(); k-- > 1;) {
            std::string candidate = title.substr(0, starts[k]) + "…";
            if (fonts->measure_text_weighted(candidate, size, bold, 0) <= limit) {
                fitted = std::move(candidate);
                break;
            }
        }
        title = fitted;
    }
    const float tw = fonts->measure_text_weighted(title, size, bold, 0);
    const float tx = (W * s - tw) / 2;
    Paint paint;
    paint.color = ink;
    if (!title.empty())
        fonts->draw_text_weighted(c, title, bold, paint, tx, centre + 0.36f * size, size, 0);

    if (bar.loading) {
        const float cx = title.empty() ? W * s / 2 : tx - 16 * s;
        for (uint32_t i = 0; i < 12; ++i) {
            const float angle = float((-90.0 + 30.0 * i) * M_PI / 180.0);
            const float ca = std::cos(angle), sa = std::sin(angle);
            // The spoke at `step` is opaque and those before it fade: one behind gets about 237,
            // eleven behind about 56. Adding 12 keeps the unsigned difference from wrapping.
            const uint32_t a = std::min<uint32_t>(
                saturate_cast<uint32_t>(255.0f * (1 - 0.85f * float((step + 12 - i) % 12) / 12.0f)),
                255);
            stroke(c, { cx + ca * 4 * s, centre + sa * 4 * s },
                { cx + ca * 8 * s, centre + sa * 8 * s }, 1.6f * s, ink.with_alpha(uint8_t(a)));
        }
    }
}

} // namespace navbar

namespace window_api {

Color background(std::optional<Color> given)
{
    if (given) return *given;
    return t_background.value_or(Color::rgba(0xF5, 0xF5, 0xF5));
}

uint32_t background_rgb(std::optional<Color> given)
{
    const Color c = background(given);
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

void clear()
{
    t_background.reset();
}

bool take_background_requests(std::span<const JsonValue> requests)
{
    bool changed = false;
    for (const JsonValue& r : requests) {
        if (!r.is_object()) continue;
        const JsonValue* text = nullptr;
        // The top colour counts only when "backgroundColor" is absent; if that key holds something
        // other than a string, the request is skipped.
        if (auto it = r.find("backgroundColor"); it != r.end())
            text = &*it;
        else if (auto top = r.find("backgroundColorTop"); top != r.end())
            text = &*top;
        if (!text || !text->is_string()) continue;
        // This parser wants six digits, so "#abc" is ignored here although parse_hex takes it. The
        // last readable colour wins.
        if (auto c = tabbar::parse_color(text->get<std::string>())) {
            t_background = *c;
            changed = true;
        }
    }
    return changed;
}

RequestFlags take_requests(
    std::span<const JsonValue> background, size_t hide_keyboard, InputFocus* focus)
{
    RequestFlags flags;
    flags.changed = take_background_requests(background);
    // Several requests blur once, and with nothing focused neither flag is raised here.
    if (hide_keyboard > 0 && focus && focus->blur_input()) {
        flags.changed = true;
        flags.keyboard_dropped = true;
    }
    return flags;
}

} // namespace window_api

} // namespace zrv::chrome
