/*
 * Keeps one scroll offset for one axis and moves it by finger, by wheel or over time. A drag runs
 * begin_drag, update_drag and end_drag, whose release springs back, flings or turns a page; wheel
 * input runs handle_scroll and closes with end_wheel_gesture. Afterwards update_with_events
 * advances the motion left behind, once per frame. These paths share offset, raw_offset and
 * velocity, which is in px per second and positive toward the content's end. Drags and frames get
 * their time from the caller, while wheel samples read the steady clock.
 */
#include "engine/interaction/scroll_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/base/numeric.h"

namespace zrv::interaction {

namespace {

// Other methods divide by the viewport size, so it stays at 1 or more. NaN needs its own test
// because std::max would hand it back.
float viewport_floor(float viewport)
{
    return std::isnan(viewport) ? 1.0f : std::max(viewport, 1.0f);
}

} // namespace

// Content of 1000 in a viewport of 600 gives a max_offset of 400; content that fits gives 0.
ScrollController ScrollController::create(float content, float viewport)
{
    ScrollController c;
    c.content_size = content;
    c.viewport_size = viewport_floor(viewport);
    c.max_offset = std::max(content - c.viewport_size, 0.0f);
    c.drag_samples.reserve(10);
    return c;
}

ScrollController ScrollController::create_horizontal(float content, float viewport)
{
    ScrollController c = create(content, viewport);
    c.horizontal = true;
    return c;
}

// Takes the viewport first, the reverse of create, and raises short content to the viewport's
// size.
ScrollController ScrollController::make(float viewport, float content)
{
    return create(std::max(content, viewport), viewport);
}

// Never below lower_bound(), since std::clamp is undefined when its low end exceeds its high end.
float ScrollController::upper_bound() const
{
    return std::max(max_offset, lower_bound());
}

// Leaves a finger drag out; callers that care test `dragging` as well.
bool ScrollController::in_motion() const
{
    return flinging || bouncing || tween.has_value() || velocity != 0;
}

// An offset stretched past its range needs frames even with no motion running, because the return
// to the bound starts from a frame step.
bool ScrollController::needs_frames(float top_inset) const
{
    if (dragging || in_motion()) return true;
    return offset < min_offset - top_inset - 0.01f || offset > max_offset + 0.01f;
}

void ScrollController::set_extent(float content, float viewport)
{
    viewport_size = viewport_floor(viewport);
    const float range = std::max(content - viewport_size, 0.0f);
    // Changes of up to 1 px are ignored, so small layout differences do not re-arm end_reached.
    // The negated comparisons also turn NaN content away, which a plain <= would let through.
    if (!(std::fabs(content - content_size) > 1) && !(std::fabs(range - max_offset) > 1)) return;
    content_size = content;
    max_offset = std::floor(range);
    end_reached = false;
    // A finger that is down keeps its offset here; its next move is measured against the new
    // range.
    if (offset > max_offset && !dragging) {
        offset = raw_offset = max_offset;
        velocity = 0;
        flinging = false;
        bouncing = false;
    }
}

void ScrollController::set_position(float position)
{
    const float low = lower_bound();
    const float high = upper_bound();
    // NaN would survive the clamp; it lands at the start instead.
    offset = std::isnan(position) ? low : std::clamp(position, low, high);
    raw_offset = offset;
    velocity = 0;
    idle_time = 0;
    flinging = false;
    bouncing = false;
    tween.reset();
    wheel_samples.clear();
}

// Unlike set_extent it applies any change, without rounding, and leaves offset, motion and
// end_reached alone. An offset now beyond the range is brought back by the idle branch of
// update_with_events.
void ScrollController::set_page_extent(float viewport, float content)
{
    viewport_size = viewport_floor(viewport);
    content_size = std::max(content, viewport);
    max_offset = std::max(content_size - viewport_size, 0.0f);
}

void ScrollController::settle()
{
    const bool outside = offset < lower_bound() - 0.01f || offset > upper_bound() + 0.01f;
    if (in_motion() || dragging || outside) {
        dragging = false;
        stop();
    }
}

} // namespace zrv::interaction

namespace zrv::interaction {

namespace {

constexpr std::uint64_t kSampleWindowMs = 100;
// Decay rate per second of the spring that update_with_events evaluates.
constexpr float kSpringOmega = 20;

// Keeps the samples of the last 100 ms before `now`; a sample from the future goes too.
template <typename Samples> void trim_samples(Samples& samples, std::uint64_t now)
{
    // A sample exactly 100 ms old goes too: at 1000, one from 900 is dropped and one from 901
    // stays.
    std::erase_if(samples,
        [now](const auto& s) { return s.second > now || now - s.second >= kSampleWindowMs; });
}

} // namespace

// Shrinks an overscroll distance so that it approaches the viewport size however far the pull
// goes. With a viewport of 600, a pull of 100 shows as about 50.
float ScrollController::rubber(float d) const
{
    const float v = viewport_size;
    return v * (1.0f - 1.0f / (d * 0.55f / v + 1.0f));
}

bool ScrollController::overscrolled() const
{
    return offset < lower_bound() - 0.01f || offset > upper_bound() + 0.01f;
}

// Remembers the deepest pull of the gesture, so easing back before release still counts in
// finish_pull.
void ScrollController::note_pull(float x)
{
    pull_peak = std::max({ pull_peak, lower_bound() - x, 0.0f });
}

// An inset that is already open blocks a new trigger. The peak is cleared for the next gesture.
void ScrollController::finish_pull()
{
    if (pull_peak >= refresh_threshold && top_inset <= 0.01f) refresh_triggered = true;
    last_pull = pull_peak;
    pull_peak = 0;
}

void ScrollController::begin_drag(std::uint64_t t, float pointer)
{
    if (!std::isfinite(pointer)) return;
    tween.reset();
    dragging = true;
    flinging = false;
    bouncing = false;
    drag_start_pointer = pointer;
    // Starting from the current offset lets a finger catch a moving list without a jump.
    drag_start_offset = offset;
    raw_offset = offset;
    velocity = 0;
    drag_samples.clear();
    drag_samples.emplace_back(pointer, t);
    overscrolled_start = false;
    overscrolled_end = false;
}

// Works from the drag's start rather than the previous move, so the rubber effect applies once to
// the whole distance. Pointer 500 to 380 from offset 200 gives 320. It records no sample and so
// does not affect the release velocity.
void ScrollController::drag_preview(float pointer)
{
    if (!dragging || !std::isfinite(pointer)) return;
    const float low = lower_bound();
    float x = drag_start_offset + (drag_start_pointer - pointer);
    if (x < low) {
        overscrolled_start = true;
        x = bounces ? low - rubber(low - x) : low;
    }
    if (x > max_offset) {
        overscrolled_end = true;
        x = bounces ? max_offset + rubber(x - max_offset) : max_offset;
    }
    offset = raw_offset = x;
    note_pull(x);
}

void ScrollController::update_drag(std::uint64_t t, float pointer)
{
    if (!dragging || !std::isfinite(pointer)) return;
    drag_preview(pointer);
    drag_samples.emplace_back(pointer, t);
    trim_samples(drag_samples, t);
}

// Returns whether a motion goes on after the release.
bool ScrollController::end_drag(std::uint64_t now)
{
    if (!dragging) return false;
    dragging = false;
    finish_pull();
    // A finger that rested before lifting flings nothing: only the last 100 ms count.
    trim_samples(drag_samples, now);
    velocity = 0;
    if (drag_samples.size() >= 2) {
        const auto& first = drag_samples.front();
        const auto& last = drag_samples.back();
        const float span
            = last.second > first.second ? float(last.second - first.second) / 1000.0f : 0.0f;
        // Moving from 500 to 440 in 60 ms gives 1000 px/s, scaled to 800. Samples with the same
        // timestamp leave the velocity at 0 instead of dividing by zero.
        if (span >= 0.001f) velocity = (first.first - last.first) / span * 0.8f;
    }
    if (offset < lower_bound() || offset > max_offset)
        start_bounce();
    else if (std::fabs(velocity) > 50)
        flinging = true;
    // Read before paging or disabled deceleration clears the velocity.
    release_velocity = velocity;
    if (bouncing) return true;
    if (paging) {
        const float page = std::max(viewport_size, 1.0f);
        const double start = round_half_away(drag_start_offset / page);
        const double c = offset / page;
        double target = round_half_away(c);
        // A flick turns the page even from an exact boundary: at c = 1 it goes to 0 or 2. A slower
        // release goes to the nearest page.
        if (velocity < -300)
            target = std::ceil(c) - 1;
        else if (velocity > 300)
            target = std::floor(c) + 1;
        // One drag moves at most one page from where it began: started on page 1 and released at
        // 3.2, it lands on 2.
        target = std::clamp(target, start - 1, start + 1);
        flinging = false;
        velocity = 0;
        animate_to(page * float(target), 0.3f);
    } else if (deceleration_disabled) {
        flinging = false;
        velocity = 0;
    }
    return flinging || bouncing || tween.has_value();
}

bool ScrollController::stop_motion()
{
    // An overscroll still waiting for its bounce counts as motion, so it is pulled into range as
    // well.
    const bool ran = flinging || bouncing || tween.has_value() || (!dragging && overscrolled());
    if (!ran) return false;
    offset = raw_offset = std::clamp(offset, lower_bound(), upper_bound());
    velocity = 0;
    idle_time = 0;
    flinging = false;
    bouncing = false;
    tween.reset();
    return true;
}

// `x0` is the displacement from `rest` and `v0` the starting speed, capped at three viewports per
// second. raw_offset takes the rest position at once, while offset is still travelling there.
void ScrollController::spring_to(float rest, float x0, float v0)
{
    const float cap = 3 * viewport_size;
    spring_rest = rest;
    spring_x0 = x0;
    spring_v0 = std::clamp(v0, -cap, cap);
    spring_time = 0;
    bouncing = true;
    flinging = false;
    velocity = 0;
    idle_time = 0;
    raw_offset = rest;
}

void ScrollController::start_bounce()
{
    const float low = lower_bound();
    float d = 0;
    if (offset < low)
        d = low - offset;
    else if (offset > max_offset)
        d = offset - max_offset;
    // The deeper the stretch, the less release speed enters the spring. At 60 px over in a
    // viewport of 600, f is 0.9 and the weight about 0.45, so 1000 px/s enters as about 446.
    const float f = std::clamp(1.0f - d / viewport_size, 0.0f, 1.0f);
    const float weight = d > 0 ? 0.55f * f * f : 1.0f;
    const float rest = std::clamp(offset, low, upper_bound());
    spring_to(rest, offset - rest, velocity * weight);
}

void ScrollController::animate_to(float target, float duration)
{
    if (!std::isfinite(target)) return;
    const float low = lower_bound();
    const float high = upper_bound();
    target = std::clamp(target, low, high);
    // Written as a negation so that a NaN duration jumps to the target too.
    if (!(duration > 0) || std::fabs(target - offset) <= 0.01f) {
        tween.reset();
        offset = raw_offset = target;
    } else {
        tween = ScrollTween { offset, target, 0, duration };
        offset = raw_offset = std::clamp(offset, low, high);
    }
    flinging = false;
    bouncing = false;
    velocity = 0;
    idle_time = 0;
    wheel_samples.clear();
}

// A caller that needs the end-reached report must use update_with_events: it is dropped here and
// does not repeat until end_reached is cleared.
bool ScrollController::update(float dt)
{
    return update_with_events(dt).moving;
}

// One step runs a single motion: tween first, then spring, then fling, then the idle wait of an
// overscroll. During a drag nothing advances.
ScrollController::Step ScrollController::update_with_events(float dt)
{
    Step out;
    if (dragging) return out;
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    const float low = lower_bound();
    // Latches the report, so staying at the end does not repeat it; set_extent re-arms it when the
    // size changes.
    auto reach = [&](bool condition) {
        if (condition && !end_reached) {
            end_reached = true;
            out.end_reached = true;
        }
    };
    if (tween) {
        ScrollTween& tw = *tween;
        tw.elapsed += dt;
        const float q = tw.duration > 0 ? std::clamp(tw.elapsed / tw.duration, 0.0f, 1.0f) : 1.0f;
        // Cubic ease in and out: a quarter of the time covers 0.0625 of the way, three quarters
        // 0.9375.
        const float e = q < 0.5f ? 4 * q * q * q : 1 - std::pow(2 - 2 * q, 3.0f) / 2;
        offset = raw_offset = tw.from + (tw.to - tw.from) * e;
        if (q >= 1) {
            offset = raw_offset = tw.to;
            tween.reset();
            reach(max_offset > 0 && offset >= max_offset - end_distance);
            return out;
        }
        out.moving = true;
        return out;
    }
    if (bouncing) {
        spring_time += dt;
        const float t = spring_time;
        // Critically damped spring, computed from its start on each step, so the frame rate does
        // not change the path. From -50 at rest, it stands at about -20 after 0.1 s.
        const float a = spring_v0 + kSpringOmega * spring_x0;
        const float decay = std::exp(-kSpringOmega * t);
        const float x = (spring_x0 + a * t) * decay;
        const float v = (a * (1 - kSpringOmega * t) - kSpringOmega * spring_x0) * decay;
        // Ends when both distance and speed are small, since a fast pass through the rest point is
        // not the end; one second is the limit.
        if (t >= 1.0f || (std::fabs(x) < 0.05f && std::fabs(v) < 5)) {
            offset = raw_offset = spring_rest;
            bouncing = false;
            if (overscrolled_start && spring_rest <= low) {
                overscrolled_start = false;
            } else if (overscrolled_end && spring_rest >= max_offset) {
                overscrolled_end = false;
                reach(true);
            }
            return out;
        }
        offset = spring_rest + x;
        out.moving = true;
        return out;
    }
    if (flinging) {
        const float k = fast_deceleration ? 0.846f : 0.92f;
        // The factor is per 1/60 s, so the exponent makes the slowdown independent of frame
        // length: 1000 px/s falls to about 846 after 1/30 s, in one step or two.
        velocity *= std::pow(k, dt * 60);
        offset += velocity * dt;
        std::optional<float> bound;
        if (offset >= max_offset)
            bound = max_offset;
        else if (offset <= low)
            bound = low;
        if (bound) {
            const bool at_end = *bound == max_offset;
            offset = raw_offset = *bound;
            // A fling that hits a bound fast enough carries its speed into the spring from zero
            // displacement; otherwise it stops at the bound.
            if (std::fabs(velocity) > 60 && bounces) {
                spring_to(*bound, 0, velocity);
                out.moving = true;
            } else {
                flinging = false;
                velocity = 0;
            }
            reach(at_end);
            return out;
        }
        if (std::fabs(velocity) < 3) {
            flinging = false;
            velocity = 0;
            reach(offset >= max_offset - end_distance);
            return out;
        }
        out.moving = true;
        return out;
    }
    if (offset < low - 0.01f || offset > max_offset + 0.01f) {
        // Waits 0.06 s before springing back. handle_scroll resets the timer, so a continuing
        // wheel gesture is not fought by the bounce.
        idle_time += dt;
        if (idle_time >= 0.06f) start_bounce();
        out.moving = true;
    }
    return out;
}

// When the inset grows, content within 1 px of the start, or above it, follows to the new bound,
// and content further down stays. When it shrinks, an offset outside the new bounds springs back.
// During a drag only the inset is stored.
void ScrollController::set_top_inset(float inset)
{
    if (!std::isfinite(inset) || inset < 0) inset = 0;
    if (std::fabs(inset - top_inset) < 0.01f) return;
    const bool grew = inset > top_inset;
    top_inset = inset;
    if (dragging) return;
    const float low = lower_bound();
    float target = offset;
    if (grew) {
        if (offset <= min_offset + 1) target = low;
    } else {
        target = std::clamp(offset, low, std::max(max_offset, low));
    }
    if (std::fabs(target - offset) > 0.01f) spring_to(target, offset - target, 0);
}

// Measured from min_offset, not the inset bound: with a threshold of 80, an offset 20 px before it
// gives 0.25.
float ScrollController::pull_progress() const
{
    return std::clamp(std::max(min_offset - offset, 0.0f) / refresh_threshold, 0.0f, 1.0f);
}

void ScrollController::handle_scroll(float delta, bool precise)
{
    if (!std::isfinite(delta) || std::fabs(delta) < 0.1f) return;
    flinging = false;
    bouncing = false;
    velocity = 0;
    idle_time = 0;
    if (precise) {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(wheel_samples, [now](const auto& s) {
            return now - s.second >= std::chrono::milliseconds(kSampleWindowMs);
        });
        const float base = wheel_samples.empty() ? 0.0f : wheel_samples.back().first;
        // Samples hold a running sum, so last minus first is the distance: deltas 10, 10, 10 are
        // stored as 10, 20, 30.
        wheel_samples.emplace_back(base + delta, now);
    } else {
        delta *= 2;
        wheel_samples.clear();
    }
    const float low = lower_bound();
    // Past a bound the unstretched raw_offset accumulates, so rubber applies to the total pull
    // rather than to an already shortened one. Inside the range the visible offset is the base.
    const float base = raw_offset > low && raw_offset < max_offset ? offset : raw_offset;
    raw_offset = base + delta;
    float x = raw_offset;
    if (x < low) {
        overscrolled_start = true;
        x = low - rubber(low - raw_offset);
    } else if (x > max_offset) {
        overscrolled_end = true;
        x = max_offset + rubber(raw_offset - max_offset);
    }
    offset = x;
    note_pull(offset);
}

// Returns true when a bounce or a fling was started. Imprecise wheels leave no samples, so they
// end without a fling.
bool ScrollController::end_wheel_gesture()
{
    raw_offset = offset;
    finish_pull();
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(wheel_samples, [now](const auto& s) {
        return now - s.second >= std::chrono::milliseconds(kSampleWindowMs);
    });
    float v = 0;
    if (wheel_samples.size() >= 2) {
        const float span = std::chrono::duration<float>(
            wheel_samples.back().second - wheel_samples.front().second)
                               .count();
        // Samples closer than 8 ms together give no usable speed, and the gesture ends without a
        // fling.
        if (span >= 0.008f)
            v = (wheel_samples.back().first - wheel_samples.front().first) / span * 0.8f;
    }
    wheel_samples.clear();
    if (overscrolled()) {
        start_bounce();
        return true;
    }
    if (std::fabs(v) > 50) {
        velocity = v;
        flinging = true;
        return true;
    }
    return false;
}

} // namespace zrv::interaction
