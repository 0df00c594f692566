#include "engine/renderer/components/video/chrome.h"

#include "engine/canvas/canvas.h"
#include "engine/gfx/path.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/video/video_component.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zrv::components::video::chrome {

namespace {

// Sizes in layout px, times the scale.
struct Sizes {
    float bar_height, margin, button, icon, font, label, long_label, track, knob, knob_dragging,
        slack, line, centre_radius, centre_triangle;
};
constexpr Sizes kInline { 40, 8, 32, 16, 12, 38, 56, 2, 6, 8, 8, 1, 25, 18 };
constexpr Sizes kFull { 56, 12, 48, 24, 15, 46, 70, 3, 7, 10, 12, 1.4f, 34, 26 };
constexpr float kLabelGap = 4;
constexpr float kMinTrack = 12;

const Sizes& sizes(Size size)
{
    return size == Size::Full ? kFull : kInline;
}

constexpr Color kWhite = Color::rgba(255, 255, 255, 255);
constexpr Color kTrack = Color::rgba(255, 255, 255, 90);
constexpr Color kLineTrack = Color::rgba(255, 255, 255, 70);
constexpr Color kCentreDisc = Color::rgba(0, 0, 0, 128);

void gradient(Canvas& canvas, float x, float y, float w, float h, float a0, float a1)
{
    const int rows = std::max(int(std::ceil(h)), 1);
    for (int k = 0; k < rows; ++k) {
        const float t = std::clamp(a0 + (a1 - a0) * (float(k) + 0.5f) / float(rows), 0.0f, 1.0f);
        const auto alpha = std::uint8_t(std::min(std::lround(t * 255.0f), 255L));
        canvas.fill_rect(
            Rect { x, y + float(k), w, std::min(h - float(k), 1.0f) }, Color::rgba(0, 0, 0, alpha));
    }
}

void thick(Canvas& canvas, float x1, float y1, float x2, float y2, float width)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    const float nx = -dy / len * width / 2, ny = dx / len * width / 2;
    Path path;
    path.move_to(x1 + nx, y1 + ny)
        .line_to(x2 + nx, y2 + ny)
        .line_to(x2 - nx, y2 - ny)
        .line_to(x1 - nx, y1 - ny)
        .close();
    canvas.draw_path(path, Paint { PaintStyle::Fill, kWhite, 1, true });
}

void rect(Canvas& canvas, float x, float y, float w, float h, Color color)
{
    canvas.fill_rect(Rect { x, y, w, h }, color);
}

} // namespace

Flags Flags::of(const AttrMap& attrs, float box_width)
{
    Flags f;
    auto it = attrs.find("play-btn-position");
    const bool centre = it != attrs.end() && css_text::trim(it->second) == "center";
    f.controls = attr_flag(attrs, "controls", true);
    f.play_button = attr_flag(attrs, "show-play-btn", true) && !centre;
    f.centre_button = attr_flag(attrs, "show-center-play-btn", true) || centre;
    f.progress = attr_flag(attrs, "show-progress", box_width > 240);
    f.fullscreen_button = attr_flag(attrs, "show-fullscreen-btn", true);
    f.mute_button = attr_flag(attrs, "show-mute-btn", false);
    f.bottom_progress = attr_flag(attrs, "show-bottom-progress", true);
    return f;
}

std::optional<double> Bar::track_ratio(float px, float py, float s, Size size) const
{
    if (!track || track->second <= 0) return std::nullopt;
    if (px < bar.x || px > bar.x + bar.w || py < bar.y || py > bar.y + bar.h) return std::nullopt;
    const float slack = sizes(size).slack * s;
    if (px < track->first - slack || px > track->first + track->second + slack) return std::nullopt;
    return std::clamp(double(px - track->first) / double(track->second), 0.0, 1.0);
}

Bar bar_layout(
    const Flags& flags, float x, float y, float w, float h, float s, double duration, Size size)
{
    const Sizes& z = sizes(size);
    const float p = z.margin * s, b = z.button * s, bar_h = z.bar_height * s;
    const float label = (duration < 3600 ? z.label : z.long_label) * s;
    Bar out;
    out.bar = { x, y + h - bar_h, w, bar_h };
    if (flags.play_button) out.play = Rect4 { x + p, out.bar.y, b, bar_h };
    out.time_x = (out.play ? x + p + b : x + p) + kLabelGap * s;
    float right = x + w - p;
    if (flags.fullscreen_button) {
        out.fullscreen = Rect4 { right - b, out.bar.y, b, bar_h };
        right -= b;
    }
    if (flags.mute_button) {
        out.mute = Rect4 { right - b, out.bar.y, b, bar_h };
        right -= b;
    }
    if (flags.progress) {
        const float duration_x = right - kLabelGap * s - label;
        const float left = out.time_x + label + p;
        const float width = duration_x - p - left;
        out.duration_x = duration_x;
        if (width > kMinTrack * s) out.track = std::pair { left, width };
    }
    return out;
}

void triangle(Canvas& canvas, float cx, float cy, float size)
{
    Path path;
    path.move_to(cx - 0.4f * size, cy - 0.5f * size)
        .line_to(cx - 0.4f * size, cy + 0.5f * size)
        .line_to(cx + 0.5f * size, cy)
        .close();
    canvas.draw_path(path, Paint { PaintStyle::Fill, kWhite, 1, true });
}

void draw_bar(Canvas& canvas, const text::TextRenderer* text, const Bar& bar, const Status& status,
    std::optional<double> drag_ratio, float s, Size size)
{
    const Sizes& z = sizes(size);
    const float cy = bar.bar.y + bar.bar.h / 2;
    const float i = z.icon * s;
    if (size == Size::Inline)
        gradient(canvas, bar.bar.x, bar.bar.y, bar.bar.w, bar.bar.h, 0, 0.55f);

    if (bar.play) {
        const float cx = bar.play->x + bar.play->w / 2;
        if (status.playing) {
            const float hgt = 0.9f * i, wid = 0.198f * i, gap = 0.252f * i;
            rect(canvas, cx - gap / 2 - wid, cy - hgt / 2, wid, hgt, kWhite);
            rect(canvas, cx + gap / 2, cy - hgt / 2, wid, hgt, kWhite);
        } else {
            triangle(canvas, cx, cy, i);
        }
    }
    if (bar.mute) {
        const float cx = bar.mute->x + bar.mute->w / 2;
        Path speaker;
        speaker.move_to(cx - 0.5f * i, cy - 0.18f * i)
            .line_to(cx - 0.25f * i, cy - 0.18f * i)
            .line_to(cx + 0.05f * i, cy - 0.45f * i)
            .line_to(cx + 0.05f * i, cy + 0.45f * i)
            .line_to(cx - 0.25f * i, cy + 0.18f * i)
            .line_to(cx - 0.5f * i, cy + 0.18f * i)
            .close();
        canvas.draw_path(speaker, Paint { PaintStyle::Fill, kWhite, 1, true });
        const float lw = 1.6f * s * z.line;
        if (status.muted) {
            thick(canvas, cx + 0.2f * i, cy - 0.22f * i, cx + 0.64f * i, cy + 0.22f * i, lw);
            thick(canvas, cx + 0.2f * i, cy + 0.22f * i, cx + 0.64f * i, cy - 0.22f * i, lw);
        } else {
            thick(canvas, cx + 0.22f * i, cy - 0.16f * i, cx + 0.22f * i, cy + 0.16f * i, lw);
            thick(canvas, cx + 0.42f * i, cy - 0.32f * i, cx + 0.42f * i, cy + 0.32f * i, lw);
        }
    }
    if (bar.fullscreen) {
        // Four corner brackets: arms pointing in to enter full screen, out to leave it.
        const float cx = bar.fullscreen->x + bar.fullscreen->w / 2;
        const float l = 0.9f * i, t = 1.8f * s * z.line, a = 0.28f * l, e = l / 2 - t / 2;
        const bool leave = size == Size::Full;
        for (const float sx : { -1.0f, 1.0f })
            for (const float sy : { -1.0f, 1.0f }) {
                const float px = cx + sx * (leave ? e - a : e), py = cy + sy * (leave ? e - a : e);
                // The arm runs from the corner towards the centre (inward) or away from it.
                const float dx = leave ? sx : -sx, dy = leave ? sy : -sy;
                rect(canvas, dx > 0 ? px - t / 2 : px - a - t / 2, py - t / 2, a + t, t, kWhite);
                rect(canvas, px - t / 2, dy > 0 ? py - t / 2 : py - a - t / 2, t, a + t, kWhite);
            }
    }
    const double d = status.duration;
    const double shown = drag_ratio ? *drag_ratio * d : status.current_time;
    if (bar.track) {
        const double fill = drag_ratio ? *drag_ratio : (d > 0 ? status.current_time / d : 0);
        const float ratio = float(std::clamp(fill, 0.0, 1.0));
        const float th = z.track * s;
        const auto [left, width] = *bar.track;
        rect(canvas, left, cy - th / 2, width, th, kTrack);
        const float knob_x = left + width * ratio;
        rect(canvas, left, cy - th / 2, knob_x - left, th, kWhite);
        canvas.fill_circle(
            kWhite.word(), true, knob_x, cy, (drag_ratio ? z.knob_dragging : z.knob) * s);
    }
    if (text) {
        const float font = z.font * s;
        const bool long_form = d >= 3600;
        const Paint paint { PaintStyle::Fill, kWhite, 1, true };
        const float baseline = cy + 0.36f * font;
        if (bar.duration_x) {
            text->draw_text_weighted(
                canvas, format_time(shown, long_form), false, paint, bar.time_x, baseline, font, 0);
            text->draw_text_weighted(canvas, format_time(d, long_form), false, paint,
                *bar.duration_x, baseline, font, 0);
        } else {
            text->draw_text_weighted(canvas,
                format_time(shown, long_form) + " / " + format_time(d, long_form), false, paint,
                bar.time_x, baseline, font, 0);
        }
    }
}

void draw_bottom_progress(
    Canvas& canvas, const Status& status, float x, float y, float w, float h, float s)
{
    const double r
        = status.duration > 0 ? std::clamp(status.current_time / status.duration, 0.0, 1.0) : 0.0;
    rect(canvas, x, y + h - 2 * s, w, 2 * s, kLineTrack);
    rect(canvas, x, y + h - 2 * s, float(r) * w, 2 * s, kWhite);
}

void draw_center(Canvas& canvas, float x, float y, float w, float h, float s, Size size)
{
    const Sizes& z = sizes(size);
    const float cx = x + w / 2, cy = y + h / 2;
    canvas.fill_circle(kCentreDisc.word(), true, cx, cy, z.centre_radius * s);
    triangle(canvas, cx + s * (z.centre_triangle / 9), cy, z.centre_triangle * s);
}

std::string format_time(double seconds, bool long_form)
{
    const double v = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const auto n = static_cast<unsigned long long>(std::min(std::floor(v), 1.0e15));
    char buf[48];
    if (long_form)
        std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", n / 3600, (n / 60) % 60, n % 60);
    else
        std::snprintf(buf, sizeof buf, "%02llu:%02llu", n / 60, n % 60);
    return buf;
}

} // namespace zrv::components::video::chrome
