#include "engine/host/frame/timing.h"

#include <algorithm>
#include <cmath>

namespace zrv::host::frame::timing {

float step_seconds(uint64_t last_frame_ms, uint64_t tick_ms)
{
    if (last_frame_ms == 0) return 0.016f;
    const uint64_t d = tick_ms > last_frame_ms ? tick_ms - last_frame_ms : 0;
    return std::clamp(float(d) / 1000.0f, 0.001f, 0.1f);
}

double next_interval(double interval, uint64_t last_tick_ms, uint64_t tick_ms)
{
    if (last_tick_ms == 0) return interval;
    const uint64_t d = tick_ms > last_tick_ms ? tick_ms - last_tick_ms : 0;
    if (d < 1 || d > 49) return interval;
    if (interval == 0 || interval > double(d)) return double(d);
    return interval * 0.95 + double(d) * 0.05;
}

std::optional<float> resample_drag(std::span<const DragSample> ring, uint64_t tick_ms,
    double interval, DragLead lead, std::optional<float> previous)
{
    if (ring.empty()) return std::nullopt;
    const double lag = interval == 0 ? 40.0 / 3.0 : std::clamp(interval, 4.0, 17.0) + 5.0;
    const double since_lead = double(tick_ms) - double(lead.measured_ms);
    const double fade = std::max(1.0 - since_lead / 120.0, 0.0);
    const double target = double(tick_ms) - lag + lead.lead * fade;

    float pos;
    const DragSample& first = ring.front();
    const DragSample& last = ring.back();
    if (!(target > first.time)) {
        pos = first.pos;
    } else if (target > last.time) {
        pos = last.pos;
        if (ring.size() >= 2) {
            const DragSample& prev = ring[ring.size() - 2];
            const double gap = last.time - prev.time;
            if (gap > 0.5 && gap < 20.0)
                pos += float(double(last.pos - prev.pos) * std::min(target - last.time, 8.0) / gap);
        }
    } else {
        size_t i = 0;
        while (i + 1 < ring.size() && ring[i + 1].time <= target)
            ++i;
        const DragSample& a = ring[i];
        const DragSample& b = ring[std::min(i + 1, ring.size() - 1)];
        const double span = b.time - a.time;
        const double f = span == 0 ? 1.0 : (target - a.time) / span;
        pos = float(double(a.pos) + double(b.pos - a.pos) * f);
    }

    if (ring.size() >= 2 && previous && pos != *previous) {
        const float dir = ring.back().pos - ring[ring.size() - 2].pos;
        if (dir != 0) {
            const float moved = pos - *previous;
            if ((moved > 0) != (dir > 0)) pos = *previous;
        }
    }
    return pos;
}

float keyboard_shift(float start, float target, uint64_t elapsed_ms)
{
    const float duration = target > start ? 220.0f : 180.0f;
    const float t = std::min(float(elapsed_ms) / duration, 1.0f);
    if (t >= 1.0f) return target;
    const float inv = 1.0f - t;
    return start + (target - start) * (1.0f - inv * inv * inv);
}

} // namespace zrv::host::frame::timing
