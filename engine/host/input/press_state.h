#pragma once

#include "engine/host/input/input.h"
#include "engine/host/input/touch.h"

#include <cstdint>
#include <optional>
#include <string>

// What the engine keeps of the pointer's current press, from its down to its up or cancel.
namespace zrv::host::input {

struct PressState {
    // Owners before the page.
    bool swallowed = false; // began during a page transition
    bool navbar = false; // began on the navigation bar
    bool back_armed = false;
    bool chrome = false; // an overlay or the capsule took it (engine_pointer.cpp)
    bool tab_zone = false; // began in the tab bar's zone

    // The page's press.
    TouchTracker tracker;
    std::optional<DragGesture> gesture;
    std::optional<EdgeBack> edge;
    bool flings_stopped = false;
    float scroll_at_press = 0;
    std::optional<float> edge_start_x;

    // A same-layer view that took the press for its own scroll or zoom gesture: its key, tag
    // and top-left in the layer it lies on (viewport or page).
    struct NativeCapture {
        std::string key;
        std::string tag;
        float x = 0, y = 0;
        bool fixed = false;
        bool second_down = false; // a second finger is down
    };
    std::optional<NativeCapture> native;
    // The press began on a child marked for a gesture handler that observes a native
    // container's own drag: the handler may hold single moves back, and a scroll that takes
    // over does not cancel the page's touch.
    bool native_scope = false;

    // The move being handled: its event time when it came timed, and whether it came timed.
    std::optional<std::uint64_t> move_time;
    bool timed_move = false;
};

} // namespace zrv::host::input
