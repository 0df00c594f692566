#pragma once

#include <deque>
#include <optional>

// The small value types of the image preview: the zoom of the current item with its
// animation, a two-finger pinch, the pointer tracker for release velocities, the look of one
// frame, and the one clock pointer input reads. Times are seconds on a monotonic clock.
namespace zrv::overlay::image_preview {

// Scale (1 = fitted) and the pan of the item's centre from the viewport's centre, logical px.
struct ZoomValue {
    float scale { 1 };
    float x { 0 };
    float y { 0 };
    bool operator==(const ZoomValue&) const = default;
};

struct Size2 {
    float w { 0 };
    float h { 0 };
};

struct Point2 {
    float x { 0 };
    float y { 0 };
};

namespace motion {

inline constexpr float kZoomSeconds = 0.24f;

[[nodiscard]] float ease_out_cubic(float p);

// What one frame shows.
struct Look {
    float page_pos { 0 };
    float scale { 1 };
    float dx { 0 };
    float dy { 0 };
    float backdrop { 1 };
    float alpha { 1 };

    [[nodiscard]] Look opening(float elapsed) const;
    [[nodiscard]] static Look closing(const Look& snapshot, float elapsed);
};

// Recent pointer samples of a drag; velocity in px/s.
class Tracker {
public:
    void push(double t, float x, float y);
    [[nodiscard]] Point2 velocity(double now) const;

private:
    struct Sample {
        double t;
        float x, y;
    };
    std::deque<Sample> m_samples;
};

} // namespace motion

namespace zoom {

class Zoom {
public:
    [[nodiscard]] ZoomValue at(double now) const;
    // True when an animation ended now; the zoom then rests at its target.
    bool tick(double now);
    void animate_to(double now, ZoomValue target);
    // Rests at a value with no animation.
    void rest_at(ZoomValue v)
    {
        m_anim.reset();
        m_rest = v;
    }
    void settle(double now, Size2 fit, Size2 view);
    void double_tap(double now, Point2 tap, Size2 fit, Size2 view);
    [[nodiscard]] bool animating() const { return m_anim.has_value(); }
    // A running animation stops where it is.
    void freeze(double now) { rest_at(at(now)); }

private:
    std::optional<double> m_anim;
    ZoomValue m_from, m_to, m_rest;
};

struct Pinch {
    Point2 anchor;
    float start_dist { 1 };
    float start_scale { 1 };

    [[nodiscard]] static Pinch begin(ZoomValue z, Point2 p1, Point2 p2, Size2 view);
    [[nodiscard]] ZoomValue update(Point2 p1, Point2 p2, Size2 view) const;
};

} // namespace zoom

} // namespace zrv::overlay::image_preview

// The monotonic clock of pointer input (seconds of the steady clock): the time of the event
// being handled while the engine sets one, else the engine's pinned time when it has one, else
// real time; so recorded input replays exactly. Engine thread.
namespace zrv::overlay::input_clock {
[[nodiscard]] double now();
// The time of the event being handled; none after it.
void set(std::optional<double> seconds);
// The time outside events (a pinned animation time), or none for real time.
void set_base(std::optional<double> seconds);
} // namespace zrv::overlay::input_clock
