#pragma once

#include "engine/renderer/components/attr_map.h"

#include <optional>
#include <string>

namespace zrv {
class Canvas;
}
namespace zrv::text {
class TextRenderer;
}

// The controls a video shows and the layout of its inline control bar, shared by painting and
// tap handling: everything is a function of its arguments. Engine thread (painting).
namespace zrv::components::video::chrome {

// The inline bar, or the larger one of the full-screen view.
enum class Size { Inline, Full };

// The control switches of one video.
struct Flags {
    bool controls = true;
    bool play_button = true;
    bool centre_button = true;
    bool progress = true; // track with separate time labels
    bool fullscreen_button = true;
    bool mute_button = false;
    bool bottom_progress = true;

    // `box_width` in layout px decides the track when "show-progress" is absent.
    [[nodiscard]] static Flags of(const AttrMap& attrs, float box_width);
};

struct Rect4 {
    float x = 0, y = 0, w = 0, h = 0;
    [[nodiscard]] bool contains(float px, float py) const
    {
        return px >= x && px <= x + w && py >= y && py <= y + h;
    }
};

// One laid-out inline control bar, in the caller's coordinates.
struct Bar {
    std::optional<Rect4> play;
    std::optional<std::pair<float, float>> track; // left, width
    std::optional<float> duration_x;
    std::optional<Rect4> mute;
    std::optional<Rect4> fullscreen;
    Rect4 bar;
    float time_x = 0;

    // The track position under a point, none when it misses the track.
    [[nodiscard]] std::optional<double> track_ratio(
        float px, float py, float s, Size size = Size::Inline) const;
};

// The playback facts the bar shows.
struct Status {
    double current_time = 0;
    double duration = 0;
    bool playing = false;
    bool muted = false;
};

[[nodiscard]] Bar bar_layout(const Flags& flags, float x, float y, float w, float h, float s,
    double duration, Size size = Size::Inline);
// The bar with its buttons, track and time labels (labels only with a text renderer).
void draw_bar(Canvas& canvas, const text::TextRenderer* text, const Bar& bar, const Status& status,
    std::optional<double> drag_ratio, float s, Size size = Size::Inline);
void draw_bottom_progress(
    Canvas& canvas, const Status& status, float x, float y, float w, float h, float s);
void draw_center(
    Canvas& canvas, float x, float y, float w, float h, float s, Size size = Size::Inline);
void triangle(Canvas& canvas, float cx, float cy, float size);

// "mm:ss" (minutes not wrapped), or "h:mm:ss" in the long form; whole seconds, negatives and
// NaN as 0.
[[nodiscard]] std::string format_time(double seconds, bool long_form);

} // namespace zrv::components::video::chrome
