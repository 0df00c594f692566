#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/compositor/frame/frame_layers.h"

// The slide of a page push or pop: the new page comes in from the right over the picture of
// the page it covers, the popped page's picture leaves to the right over the live page below.
// 300 ms of animation time eased out, advanced by the frame's measured interval but never by
// more than 1.5 frame intervals, so a stalled frame (building the new page) does not jump the
// slide. Engine thread.
namespace zrv::host::frame {

class RouteState {
public:
    static constexpr float kDurationMs = 300;

    void start_push();
    // `popped`: the picture of the page being popped, which slides out over the live frame.
    void start_pop(compositor::PageShot popped);
    void finish();

    // 0 idle, 1 running, 2 finished with this tick. `frame_interval_ms`: the frame interval
    // the engine measures (0 while unknown: a 60 Hz frame is assumed).
    uint8_t tick(uint64_t now_ms, double frame_interval_ms);

    [[nodiscard]] bool running() const { return m_phase != Phase::Idle; }
    [[nodiscard]] float progress() const { return m_progress; }
    // A pop: the live page is the one coming back from under the leaving one.
    [[nodiscard]] bool popping() const { return m_popped.has_value(); }

    // The compositor's input for this frame: the shot (the covered page's for a push, the
    // popped page's for a pop), how far the moving page is shifted in device px, the progress
    // the uncovered page is dimmed and shifted by, and whether the shot is the moving page.
    [[nodiscard]] std::optional<compositor::EdgeBackFrame> frame(
        const std::vector<compositor::PageShot>& shots, uint32_t width) const;

private:
    enum class Phase : uint8_t { Started, Running, Idle };
    [[nodiscard]] float eased() const;

    Phase m_phase { Phase::Idle };
    uint64_t m_last_tick { 0 };
    float m_elapsed { 0 };
    uint32_t m_ticks { 0 };
    std::optional<compositor::PageShot> m_popped;
    float m_progress { 0 };
};

} // namespace zrv::host::frame
