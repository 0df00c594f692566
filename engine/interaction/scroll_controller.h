#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// The scroll state of one axis: the offset and its range, the motion flags and the
// behaviour switches a scroll-view hands over. One serves the page itself (owned by the
// engine) and one each axis of every scroll-view (kept by the interaction manager). Lengths
// are logical px along the axis; engine thread.
namespace zrv::interaction {

struct ScrollTween {
    float from = 0, to = 0, elapsed = 0, duration = 0;
    bool operator==(const ScrollTween&) const = default;
};

struct ScrollController {
    float offset = 0;
    float velocity = 0; // px per second, towards larger offsets
    float min_offset = 0;
    float max_offset = 0;
    float content_size = 0;
    float viewport_size = 1;
    float raw_offset = 0;
    float idle_time = 0;
    float top_inset = 0;
    float pull_peak = 0;
    float last_pull = 0;
    float refresh_threshold = 64;
    float drag_start_pointer = 0, drag_start_offset = 0;
    float spring_time = 0, spring_rest = 0, spring_x0 = 0, spring_v0 = 0;
    float end_distance = 50;
    float release_velocity = 0;
    std::optional<ScrollTween> tween;
    std::vector<std::pair<float, std::uint64_t>> drag_samples; // pointer, ms
    std::vector<std::pair<float, std::chrono::steady_clock::time_point>> wheel_samples;
    bool dragging = false, flinging = false, bouncing = false;
    bool overscrolled_start = false, overscrolled_end = false;
    bool end_reached = false;
    bool refresh_triggered = false;
    bool bounces = true;
    bool paging = false;
    bool fast_deceleration = false;
    bool deceleration_disabled = false;
    bool horizontal = false;

    // A resting controller over `content` with `viewport` visible (at least 1; NaN counts
    // as 1).
    [[nodiscard]] static ScrollController create(float content, float viewport);
    [[nodiscard]] static ScrollController create_horizontal(float content, float viewport);
    // The page's controller: viewport first, the content at least the viewport tall.
    [[nodiscard]] static ScrollController make(float viewport, float content);

    // The start of the range with an open pull-to-refresh area, and the end of the range.
    [[nodiscard]] float lower_bound() const { return min_offset - top_inset; }
    [[nodiscard]] float upper_bound() const;
    [[nodiscard]] bool in_motion() const;
    // Whether the controller needs further frames: dragged, moving, or resting outside its
    // range (its start opened by `top_inset`). The overscroll marks are not asked: they stay
    // set after the offset came back inside without a spring, for the end-reached report.
    [[nodiscard]] bool needs_frames(float top_inset) const;

    // Re-measures after a layout: the viewport takes the new size at once, the content and
    // range only when they moved by more than 1 px (so sub-pixel layout jitter never stops
    // a fling or clears the end latch).
    void set_extent(float content, float viewport);
    // Jumps to `position` clamped into the range and stops every motion.
    void set_position(float position);
    // Stops every motion where it is, clamped into the range.
    void stop() { set_position(offset); }

    // The page's names for the same operations. The page takes its extent as measured,
    // without the re-measure tolerance, and is never shorter than its viewport.
    void jump_to(float y) { set_position(y); }
    void set_page_extent(float viewport, float content);
    // Stops a motion or drag, and brings an offset outside the range back into it.
    void settle();

    // The rubber band: how far an excess of `d` beyond a bound shows, never the viewport.
    [[nodiscard]] float rubber(float d) const;
    [[nodiscard]] bool overscrolled() const;

    // A pointer drag along the axis: times in ms, pointer coordinates in px. `drag_preview`
    // moves the offset without recording a sample. `end_drag` releases at `now` (samples
    // older than 100 ms then count no more) and starts the fling, spring or page snap; false
    // without a drag, else whether a motion runs.
    void begin_drag(std::uint64_t t, float pointer);
    void update_drag(std::uint64_t t, float pointer);
    void drag_preview(float pointer);
    bool end_drag(std::uint64_t now);
    // Clamps the offset at once and ends every motion but a drag; true when one ran or the
    // offset lay outside the range.
    bool stop_motion();

    // One frame step of `dt` seconds; true while motion goes on. The second form also says
    // whether the end of the content was reached on this step (once per content size).
    bool update(float dt);
    struct Step {
        bool moving = false;
        bool end_reached = false;
    };
    Step update_with_events(float dt);
    void start_bounce();
    void animate_to(float target, float duration);

    // The pull-to-refresh area.
    void set_top_inset(float inset);
    [[nodiscard]] float pull_progress() const;

    // Mouse wheel (`precise`: trackpad deltas) and the end of a wheel gesture.
    void handle_scroll(float delta, bool precise);
    bool end_wheel_gesture();

private:
    void note_pull(float x);
    void finish_pull();
    void spring_to(float rest, float x0, float v0);
};

} // namespace zrv::interaction
