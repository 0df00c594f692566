#pragma once

#include <cstdint>
#include <deque>
#include <utility>

// The page's scroll motion as the host needs it to move its own views in step with the page:
// a short history of the page's position turned into position, velocity, frame period and
// decay. One per engine; engine thread.
namespace zrv::host {

struct MotionRecord {
    uint64_t time = 0; // ms, the newest sample's
    float position = 0;
    float velocity = 0; // px per ms
    float period = 0; // ms
    float decay = 0; // per ms
    bool operator==(const MotionRecord&) const = default;
};

class ScrollMotion {
public:
    // `estimate`: the page is moving by itself or by hand, so the velocity comes from the
    // history; `fling`: it flings and `fling_velocity` (px per ms) is the controller's own.
    MotionRecord sample(uint64_t t, bool estimate, bool fling, float x, float fling_velocity);

private:
    std::deque<std::pair<uint64_t, float>> m_history;
    float m_period = 0;
};

} // namespace zrv::host
