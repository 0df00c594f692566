#pragma once

#include "engine/renderer/wxml_renderer/hit_test.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::wxml_renderer {

// The handlers under the finger when a touch started; its later events go to them wherever
// the finger moves.
struct TouchCapture {
    std::vector<EventBinding> move_chain, end_chain, cancel_chain;
    std::optional<EventBinding> target;
};

// What a captured touch answers for one later event.
struct CapturedTouch {
    std::optional<EventBinding> target;
    std::vector<EventBinding> chain;
};

// The one touch capture of a page renderer: a new touch replaces the previous capture
// whatever its id. Each call holds the lock for its whole length; every caller is on the
// engine thread, the lock only keeps the slot sound if that ever changes.
class TouchCaptureSlot {
public:
    void capture_touch(const Registrations& reg, std::int32_t touch_id, hit_test::LayerFilter layer,
        float x, float y);
    // The captured target and chain for "touchmove", "touchend" or "touchcancel", refreshed
    // against the current bindings (a repaint may have brought new datasets and rects); none
    // for another type, another touch or nothing captured.
    [[nodiscard]] std::optional<CapturedTouch> captured_touch(
        const Registrations& reg, std::int32_t touch_id, std::string_view event_type) const;
    void release_touch(std::int32_t touch_id);

private:
    mutable std::mutex m_mutex;
    std::optional<std::pair<std::int32_t, TouchCapture>> m_slot;
};

} // namespace zrv::wxml_renderer
