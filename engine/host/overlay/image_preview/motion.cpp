/*
 * Turns elapsed time and pointer positions into the values the viewer draws: fades, release
 * speeds, zoom and pan. A zoom animation is stored as a start time with two end values, so reading
 * it changes nothing until a tick retires it. Pinch results may overshoot the allowed range, and
 * settling afterwards animates them back. The input clock at the end is thread-local and
 * independent of the rest.
 */
#include "engine/host/overlay/image_preview/motion.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zrv::overlay::image_preview {

namespace motion {

float ease_out_cubic(float p)
{
    const float q = 1 - std::clamp(p, 0.0f, 1.0f);
    return 1 - q * q * q;
}

// Scale and backdrop multiply the live look, so a drag during opening still shows. At 0.14 s the
// ease is 0.875, giving a scale factor of 0.9825 and alpha already capped at 1.
Look Look::opening(float elapsed) const
{
    const float e = ease_out_cubic(elapsed / 0.28f);
    Look l = *this;
    l.scale *= 0.86f + 0.14f * e;
    l.backdrop *= e;
    l.alpha = std::min(1.25f * e, 1.0f);
    return l;
}

// Position and page stay as in the snapshot; the fade starts from its values, so a half-dragged
// item closes without a jump.
Look Look::closing(const Look& snapshot, float elapsed)
{
    const float e = ease_out_cubic(elapsed / 0.22f);
    Look l = snapshot;
    l.scale = snapshot.scale * (1 - 0.14f * e);
    l.backdrop = snapshot.backdrop * (1 - e);
    l.alpha = snapshot.alpha * (1 - e);
    return l;
}

void Tracker::push(double t, float x, float y)
{
    m_samples.push_back({ t, x, y });
    while (m_samples.size() > 2 && t - m_samples.front().t > 0.1)
        m_samples.pop_front();
}

Point2 Tracker::velocity(double now) const
{
    if (m_samples.empty()) return {};
    const Sample& last = m_samples.back();
    // A finger that rested over 80 ms before release has no fling speed.
    if (now - last.t > 0.08) return {};
    const Sample* start = &last;
    for (const Sample& s : m_samples)
        if (last.t - s.t <= 0.06) {
            start = &s;
            break;
        }
    const double dt = last.t - start->t;
    // Too short a span would turn jitter into a huge speed. A lone sample gives dt 0 and ends here
    // too.
    if (dt < 0.012) return {};
    return { float((last.x - start->x) / dt), float((last.y - start->y) / dt) };
}

} // namespace motion

namespace zoom {

namespace {

float zoom_ease(double elapsed)
{
    return motion::ease_out_cubic(float(std::max(elapsed, 0.0)) / motion::kZoomSeconds);
}

float limit_pan(float pan, float fit, float scale, float view)
{
    // Zero when the scaled item fits the view, which centres it; 375 px at scale 2 in a 375 px
    // view may pan 187.5 px either way.
    const float limit = std::max((fit * scale - view) / 2, 0.0f);
    return std::clamp(pan, -limit, limit);
}

} // namespace

ZoomValue Zoom::at(double now) const
{
    if (!m_anim) return m_rest;
    const float e = zoom_ease(now - *m_anim);
    return { m_from.scale + (m_to.scale - m_from.scale) * e, m_from.x + (m_to.x - m_from.x) * e,
        m_from.y + (m_to.y - m_from.y) * e };
}

bool Zoom::tick(double now)
{
    if (!m_anim || now - *m_anim < motion::kZoomSeconds) return false;
    m_rest = m_to;
    m_anim.reset();
    return true;
}

void Zoom::animate_to(double now, ZoomValue target)
{
    // Must be read before m_rest changes, as at() returns m_rest when nothing runs.
    const ZoomValue c = at(now);
    m_rest = target;
    if (c == target) {
        m_anim.reset();
        return;
    }
    m_anim = now;
    m_from = c;
    m_to = target;
}

void Zoom::settle(double now, Size2 fit, Size2 view)
{
    const ZoomValue z = at(now);
    const float t = std::clamp(z.scale, 1.0f, 4.0f);
    ZoomValue target { t, limit_pan(z.x, fit.w, t, view.w), limit_pan(z.y, fit.h, t, view.h) };
    if (t <= 1) target.x = target.y = 0;
    animate_to(now, target);
}

void Zoom::double_tap(double now, Point2 tap, Size2 fit, Size2 view)
{
    const ZoomValue z = at(now);
    if (z.scale > 1.01f) {
        animate_to(now, { 1, 0, 0 });
        return;
    }
    const float qx = tap.x - view.w / 2, qy = tap.y - view.h / 2;
    const float s = z.scale > 0 ? z.scale : 1;
    // The item point under the tap, in unscaled px from its centre. A tap 100 px right of centre
    // pans to 100 - 250 = -150, which keeps that point in place.
    const float px = std::clamp((qx - z.x) / s, -fit.w / 2, fit.w / 2);
    const float py = std::clamp((qy - z.y) / s, -fit.h / 2, fit.h / 2);
    animate_to(now,
        { 2.5f, limit_pan(qx - 2.5f * px, fit.w, 2.5f, view.w),
            limit_pan(qy - 2.5f * py, fit.h, 2.5f, view.h) });
}

Pinch Pinch::begin(ZoomValue z, Point2 p1, Point2 p2, Size2 view)
{
    Pinch p;
    p.start_dist = std::max(std::hypot(p1.x - p2.x, p1.y - p2.y), 1.0f);
    p.start_scale = z.scale;
    const float s = z.scale > 0 ? z.scale : 1;
    p.anchor = { ((p1.x + p2.x) / 2 - view.w / 2 - z.x) / s,
        ((p1.y + p2.y) / 2 - view.h / 2 - z.y) / s };
    return p;
}

ZoomValue Pinch::update(Point2 p1, Point2 p2, Size2 view) const
{
    // Past the limits the scale resists: a raw 0.5 shows 0.775, a raw 5 shows 4.15, and 4.3 is
    // never exceeded.
    float m = start_scale * std::hypot(p1.x - p2.x, p1.y - p2.y) / start_dist;
    if (m < 1)
        m = 1 - 0.45f * (1 - m);
    else if (m > 4)
        m = 4 + 0.3f * (m - 4) / (m - 4 + 1);
    return { m, (p1.x + p2.x) / 2 - view.w / 2 - anchor.x * m,
        (p1.y + p2.y) / 2 - view.h / 2 - anchor.y * m };
}

} // namespace zoom

} // namespace zrv::overlay::image_preview

namespace zrv::overlay::input_clock {

namespace {
thread_local std::optional<double> t_now;
thread_local std::optional<double> t_base;
} // namespace

double now()
{
    if (t_now) return *t_now;
    if (t_base) return *t_base;
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void set(std::optional<double> seconds)
{
    t_now = seconds;
}

void set_base(std::optional<double> seconds)
{
    t_base = seconds;
}

} // namespace zrv::overlay::input_clock
