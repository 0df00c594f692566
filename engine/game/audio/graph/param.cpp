/*
 * Works out the values of an audio parameter over one quantum from a list of timed events and an
 * optional input signal. Timeline::begun counts the events already started, and eval uses that
 * count to weigh the last begun event against the one after it. Param::fill does this once or once
 * per frame, adds the input, clamps, and sets varies so that nodes can do less work on a constant
 * quantum. Events must stay sorted by time, because begun finds its place by binary search.
 */
#include "engine/game/audio/graph/param.h"

#include <algorithm>
#include <cmath>

namespace zrv::game::audio::graph {

namespace {

bool is_ramp(EvKind k)
{
    return k == EvKind::Linear || k == EvKind::Exp;
}

float clamp_to(double v, float lo, float hi)
{
    // NaN fails both tests below and passes through unclamped.
    float f = static_cast<float>(v);
    if (f < lo) return lo;
    if (f > hi) return hi;
    return f;
}

} // namespace

void Timeline::insert(const Ev& ev)
{
    // Events with equal times keep the order in which they were added, so the latest addition
    // takes effect.
    auto at = std::upper_bound(
        events.begin(), events.end(), ev.time, [](double t, const Ev& e) { return t < e.time; });
    events.insert(at, ev);
}

void Timeline::push_curve(std::span<const float> points, double start, double duration)
{
    Ev c;
    c.kind = EvKind::Curve;
    c.curve_start = static_cast<std::uint32_t>(curve.size());
    c.curve_count = static_cast<std::uint32_t>(points.size());
    c.time = start;
    c.span = duration;
    c.end = start + duration;
    curve.insert(curve.end(), points.begin(), points.end());
    insert(c);
    // Closes the curve with its last point, so that a following ramp starts at the curve's end
    // time. With zero duration both events share one time, so the curve has to be inserted first.
    Ev last;
    last.kind = EvKind::Set;
    last.value = points.empty() ? 0.0 : points.back();
    last.time = start + duration;
    insert(last);
}

void Timeline::cancel(double t)
{
    std::erase_if(events, [t](const Ev& e) { return e.time >= t; });
}

std::size_t Timeline::begun(double t) const
{
    auto at = std::upper_bound(
        events.begin(), events.end(), t, [](double x, const Ev& e) { return x < e.time; });
    return static_cast<std::size_t>(at - events.begin());
}

double Timeline::value_at(double t, double fallback) const
{
    return eval(begun(t), t, fallback);
}

double Timeline::curve_value(std::span<const float> pool, std::uint32_t first, std::uint32_t count,
    double start, double duration, double t)
{
    if (count == 0 || std::size_t(first) + count > pool.size()) return 0;
    const float* v = pool.data() + first;
    if (duration > 0 && t < start + duration && count > 1) {
        // Points 0, 1, 0 over 2 seconds give f = 0.5 after half a second, hence k = 0 and the
        // value 0.5. Capping k at count - 2 keeps v[k + 1] in range if rounding lifts f to count -
        // 1.
        double f = (t - start) * double(count - 1) / duration;
        if (!(f >= 0)) f = 0;
        double fk = std::floor(f);
        std::size_t k = fk > double(count - 2) ? count - 2 : static_cast<std::size_t>(fk);
        return v[k] + (f - double(k)) * (double(v[k + 1]) - double(v[k]));
    }
    return v[count - 1];
}

double Timeline::eval(std::size_t index, double t, double fallback) const
{
    const Ev* prev = index > 0 ? &events[index - 1] : nullptr;
    const Ev* next = index < events.size() ? &events[index] : nullptr;
    auto curve_last = [&](const Ev& e) -> double {
        if (e.curve_count == 0 || std::size_t(e.curve_start) + e.curve_count > curve.size())
            return 0;
        return curve[e.curve_start + e.curve_count - 1];
    };
    // An upcoming ramp takes precedence over the last begun event, since it spans the time from
    // that event to its own. With no earlier event it starts from fallback at time 0.
    if (next && is_ramp(next->kind)) {
        double t0 = 0, v0 = fallback;
        if (prev) {
            t0 = prev->time;
            switch (prev->kind) {
            case EvKind::Set:
            case EvKind::Linear:
            case EvKind::Exp:
                v0 = prev->value;
                break;
            case EvKind::Target:
                v0 = eval(index - 1, t0, fallback);
                break;
            case EvKind::Curve:
                v0 = curve_last(*prev);
                break;
            }
        }
        const double t1 = next->time, v1 = next->value;
        if (next->kind == EvKind::Linear) {
            if (t0 >= t1) return v1;
            return v0 + (t - t0) * (v1 - v0) / (t1 - t0);
        }
        // An exponential cannot leave or cross zero, so the start value holds until the ramp's
        // time. Otherwise, going from 1 at 0 s to 100 at 2 s passes 10 at 1 s.
        if (v0 == 0 || (v0 < 0) != (v1 < 0)) return v0;
        if (t0 >= t1) return v1;
        return v0 * std::pow(v1 / v0, (t - t0) / (t1 - t0));
    }
    if (!prev) return fallback;
    switch (prev->kind) {
    case EvKind::Set:
    case EvKind::Linear:
    case EvKind::Exp:
        return prev->value;
    case EvKind::Target: {
        // The approach starts from what the earlier events give at that moment, so consecutive
        // Targets recurse one level each. After one span about 37 percent of the gap remains.
        const double v0 = eval(index - 1, prev->time, fallback);
        if (prev->span <= 0) return prev->value;
        return prev->value + (v0 - prev->value) * std::exp(-(t - prev->time) / prev->span);
    }
    case EvKind::Curve: {
        // A minimum that ignores a NaN operand.
        const double at
            = std::isnan(prev->end) ? t : (std::isnan(t) ? prev->end : std::min(t, prev->end));
        return curve_value(curve, prev->curve_start, prev->curve_count, prev->time, prev->span, at);
    }
    }
    return fallback;
}

void Timeline::cancel_and_hold(double t, double current)
{
    const std::size_t n = begun(t);
    // Must come before the resize, because a ramp about to be removed still shapes the value at t.
    const double v = events.empty() ? current : eval(n, t, current);
    const bool removed = n < events.size();
    const EvKind first_removed = removed ? events[n].kind : EvKind::Set;
    events.resize(n);
    // The cut ramp is replaced by one of the same kind that ends at t, which leaves the path
    // before t unchanged: linear 0 to 10 over 10 s, held at 4 s, becomes a ramp to 4 at 4 s.
    if (removed && is_ramp(first_removed)) {
        Ev r;
        r.kind = first_removed;
        r.value = v;
        r.time = t;
        events.push_back(r);
        return;
    }
    // Freezes a running curve at t, so it holds that point even if the Set added below is
    // cancelled later.
    if (!events.empty() && events.back().kind == EvKind::Curve)
        events.back().end = std::min(events.back().end, t);
    Ev s;
    s.kind = EvKind::Set;
    s.value = v;
    s.time = t;
    events.push_back(s);
}

Param::Param(Rate r, double fallback, float lo, float hi)
    : value(fallback)
    , timeline(std::make_unique<Timeline>())
    , min(lo)
    , max(hi)
    , rate(r)
    , input(1)
{
    values.fill(static_cast<float>(fallback));
}

void Param::fill(double t0, double sample_rate, bool has_input)
{
    if (m_still && !has_input) {
        if (m_settled) return;
        // The intrinsic value, without looking at the (empty) timeline.
        const float x = clamp_to(value, min, max);
        // While varies is false all entries equal values[0], so one comparison tells whether a
        // rewrite is needed.
        if (values[0] != x || varies) values.fill(x);
        varies = false;
        m_settled = true;
        return;
    }
    // A full evaluation can leave other values behind, so the still path has to check and write
    // again afterwards.
    m_settled = false;
    const Timeline& tl = *timeline;
    const double d = 1.0 / sample_rate;
    const double t1 = t0 + double(kQuantum) * d;
    std::size_t n = tl.begun(t0);
    if (rate == Rate::K) {
        double x = tl.eval(n, t0, value);
        // At this rate only the first input frame counts, and it is added before the clamp.
        if (has_input) x += input.channel(0)[0];
        values.fill(clamp_to(x, min, max));
        varies = false;
        return;
    }
    const auto& ev = tl.events;
    bool per_frame = false;
    // A ramp counts however far off its time is, because it is already moving the value.
    if (n < ev.size() && (is_ramp(ev[n].kind) || ev[n].time <= t1)) per_frame = true;
    if (n > 0 && (ev[n - 1].kind == EvKind::Target || ev[n - 1].kind == EvKind::Curve))
        per_frame = true;
    if (!per_frame && !has_input) {
        // One value for the whole quantum: clamp it once.
        const float x = clamp_to(tl.eval(n, t0, value), min, max);
        if (values[0] != x || varies) values.fill(x);
        varies = false;
        return;
    }
    if (per_frame) {
        for (std::size_t j = 0; j < kQuantum; ++j) {
            const double t = t0 + double(j) * d;
            while (n < ev.size() && ev[n].time <= t)
                ++n;
            values[j] = static_cast<float>(tl.eval(n, t, value));
        }
    } else {
        values.fill(static_cast<float>(tl.eval(n, t0, value)));
    }
    if (has_input) {
        const float* in = input.channel(0);
        for (std::size_t j = 0; j < kQuantum; ++j)
            values[j] += in[j];
    }
    bool differs = false;
    for (std::size_t j = 0; j < kQuantum; ++j) {
        values[j] = clamp_to(values[j], min, max);
        // The negated test counts NaN as a difference.
        if (!(values[j] == values[0])) differs = true;
    }
    varies = differs;
}

} // namespace zrv::game::audio::graph
