/*
 * Lays out, paints and hit-tests the full-screen controls on the upright canvas. The safe-area
 * insets are stored per thread and turned with the picture; layout scales them and fits the
 * control bar inside, and paint starts from that layout, which key_at takes as well. Callers must
 * therefore use the same flags, rotation and unit for both, with s as the number of canvas units
 * per layout px.
 */
#include "engine/renderer/components/video/fullscreen_chrome.h"

#include "engine/canvas/canvas.h"
#include "engine/gfx/path.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zrv::components::video::fullscreen_chrome {

namespace {

std::array<float, 4>& safe()
{
    thread_local std::array<float, 4> s { 0, 0, 0, 0 };
    return s;
}

void row_fill(Canvas& canvas, float y, float w, float h, std::uint8_t alpha)
{
    canvas.fill_rect(Rect { 0, y, w, h }, Color::rgba(0, 0, 0, alpha));
}

std::uint8_t alpha_of(float a)
{
    // Rounded and held within a byte: 0.55 gives 140.25 and so 140, the alpha of the flat shades
    // in paint.
    return std::uint8_t(std::clamp(std::lround(255.0f * a), 0L, 255L));
}

void thick(Canvas& canvas, float x1, float y1, float x2, float y2, float width)
{
    const float dx = x2 - x1, dy = y2 - y1;
    // The lower bound avoids a division by zero when both ends coincide.
    const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    // Half the width along the normal, to each side of the line: from (0, 0) to (10, 0) with width
    // 2 the corners lie at y = 1 and y = -1.
    const float nx = -dy / len * width / 2, ny = dx / len * width / 2;
    Path path;
    path.move_to(x1 + nx, y1 + ny)
        .line_to(x2 + nx, y2 + ny)
        .line_to(x2 - nx, y2 - ny)
        .line_to(x1 - nx, y1 - ny)
        .close();
    canvas.draw_path(
        path, zrv::Paint { PaintStyle::Fill, Color::rgba(255, 255, 255, 255), 1, true });
}

// The title bar: the back chevron and the title, cut with an ellipsis to its room.
void top_bar(Canvas& canvas, const text::TextRenderer* text, std::string_view title, float x,
    float y, float w, float s)
{
    const float cy = y + 26 * s, u = x + 26 * s, v = 10 * s;
    // Two strokes that meet at the left tip (u - v / 2, cy).
    thick(canvas, u + v / 2, cy - v, u - v / 2, cy, 2.6f * s);
    thick(canvas, u - v / 2, cy, u + v / 2, cy + v, 2.6f * s);
    if (!text || title.empty()) return;
    const float font = 17 * s;
    // The text starts 52 units in, which leaves 16 free at the right end.
    const float room = std::max(w - 68 * s, 0.0f);
    std::string shown(title);
    if (text->measure_text(shown, font) > room) {
        std::string cut(title);
        while (!cut.empty()) {
            // Drop one whole UTF-8 character.
            std::size_t end = cut.size() - 1;
            // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its lead
            // byte; cutting between them would leave broken UTF-8. If nothing fits, the ellipsis
            // alone remains.
            while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
                --end;
            cut.resize(end);
            if (text->measure_text(cut + "…", font) <= room) break;
        }
        shown = cut + "…";
    }
    text->draw_text_weighted(canvas, shown, false,
        zrv::Paint { PaintStyle::Fill, Color::rgba(255, 255, 255, 255), 1, true }, x + 52 * s,
        cy + 0.36f * font, font, 0);
}

} // namespace

void set_safe_insets(float top, float right, float bottom, float left)
{
    auto clean = [](float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; };
    safe() = { clean(top), clean(right), clean(bottom), clean(left) };
}

std::array<float, 4> content_insets()
{
    return safe();
}

std::array<float, 4> effective_insets(std::int32_t rotation)
{
    const auto [t, r, b, l] = safe();
    // Turned by 90, the canvas top lies on the screen's right edge and its bottom on the left.
    // Insets of 44, 0, 34, 10 then become 0, 44, 10, 44, with the larger of 44 and 34 on both
    // sides.
    const float side = std::max(t, b);
    if (rotation == 90) return { r, side, l, side };
    if (rotation == -90) return { l, side, r, side };
    return { t, r, b, l };
}

FsLayout layout(const chrome::Flags& flags, std::int32_t rotation, float width, float height,
    float s, double duration)
{
    const auto e = effective_insets(rotation);
    FsLayout out;
    out.top = e[0] * s;
    out.right = e[1] * s;
    out.bottom = e[2] * s;
    out.left = e[3] * s;
    // Insets wider than the canvas leave a width of 0, not a negative one.
    out.width = std::max(width - out.left - out.right, 0.0f);
    out.bar = chrome::bar_layout(flags, out.left, 0, out.width, std::max(height - out.bottom, 0.0f),
        s, duration, chrome::Size::Full);
    return out;
}

std::optional<Key> key_at(const FsLayout& l, const chrome::Flags& flags, bool shown, bool paused,
    float width, float height, float s, float x, float y)
{
    if (shown) {
        // The back area reaches from the canvas corner across the insets, so it is larger than the
        // chevron drawn in it.
        if (x >= 0 && x <= l.left + 72 * s && y >= 0 && y <= l.top + 52 * s) return Key::Back;
        if (l.bar.bar.contains(x, y)) {
            if (l.bar.play && l.bar.play->contains(x, y)) return Key::PlayPause;
            if (l.bar.mute && l.bar.mute->contains(x, y)) return Key::Mute;
            if (l.bar.fullscreen && l.bar.fullscreen->contains(x, y)) return Key::Fullscreen;
            // A point on the bar beside its keys ends the search here, so the centre key can't
            // claim it and tap can try the track.
            return std::nullopt;
        }
    }
    const float dx = x - width / 2, dy = y - height / 2;
    // The touch radius of 48 is wider than the painted circle of 34: an offset of (30, 35) gives
    // 2125, within 2304, and counts as a hit.
    if (paused && flags.centre_button && dx * dx + dy * dy <= (48 * s) * (48 * s))
        return Key::CentrePlay;
    return std::nullopt;
}

void paint(Canvas& canvas, const text::TextRenderer* text, const Paint& p, float s)
{
    const float W = float(canvas.width()), H = float(canvas.height());
    const FsLayout l = layout(p.flags, p.rotation, W, H, s, p.status.duration);
    if (p.shown) {
        // The shades are painted in rows one unit high, the last one cut to what is left: a height
        // of 26.5 takes 27 rows, the last 0.5 high.
        const float h1 = 26 * s + l.top;
        const int n1 = std::max(int(std::ceil(h1)), 1);
        for (int i = 0; i < n1; ++i)
            row_fill(canvas, float(i), W, std::min(h1 - float(i), 1.0f), 140);
        // Fades out downwards, sampled at each row's middle: with 46 rows the alpha runs from 139
        // to 2, so it joins the flat shade above without a visible step.
        const float h2 = 46 * s;
        const int n2 = std::max(int(std::ceil(h2)), 1);
        for (int j = 0; j < n2; ++j)
            row_fill(canvas, h1 + float(j), W, std::min(h2 - float(j), 1.0f),
                alpha_of(std::max(0.0f, 0.55f - 0.55f * (float(j) + 0.5f) / float(n2))));
        top_bar(canvas, text, p.title, l.left, l.top, l.width, s);
        // The lower fade darkens down to the bar's middle line, and the flat shade goes on from
        // there to the canvas edge. Both must come before draw_bar, or they would darken the bar.
        const float c = l.bar.bar.y + l.bar.bar.h / 2;
        const float h3 = 20 * s + l.bar.bar.h / 2;
        const int n3 = std::max(int(std::ceil(h3)), 1);
        for (int j = 0; j < n3; ++j)
            row_fill(canvas, c - h3 + float(j), W, std::min(h3 - float(j), 1.0f),
                alpha_of(std::min(0.55f * (float(j) + 0.5f) / float(n3), 1.0f)));
        const float h4 = H - c;
        const int n4 = std::max(int(std::ceil(h4)), 1);
        for (int j = 0; j < n4; ++j)
            row_fill(canvas, c + float(j), W, std::min(h4 - float(j), 1.0f), 140);
        chrome::draw_bar(canvas, text, l.bar, p.status, p.drag_ratio, s, chrome::Size::Full);
    } else if (p.status.playing && p.flags.bottom_progress) {
        const float y = std::max(H - l.bottom, 0.0f) - 2 * s;
        const double d = p.status.duration;
        // At 30 s of 120 the ratio is 0.25, so a canvas 800 wide gets a line of 200. An unknown
        // duration of 0 shows an empty track.
        const float r = d > 0 ? float(std::clamp(p.status.current_time / d, 0.0, 1.0)) : 0.0f;
        canvas.fill_rect(Rect { 0, y, W, 2 * s }, Color::rgba(255, 255, 255, 70));
        canvas.fill_rect(Rect { 0, y, W * r, 2 * s }, Color::rgba(255, 255, 255, 255));
    }
    // Outside the test for shown controls, so a paused video keeps its centre button when they are
    // hidden.
    if (!p.status.playing && p.flags.centre_button) {
        canvas.fill_circle(Color::rgba(0, 0, 0, 128).word(), true, W / 2, H / 2, 34 * s);
        chrome::triangle(canvas, W / 2 + 2.8888889f * s, H / 2, 26 * s);
    }
}

} // namespace zrv::components::video::fullscreen_chrome
