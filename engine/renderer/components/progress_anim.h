#pragma once

#include "engine/renderer/components/attr_map.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The fill animations of active progress bars: one per bar key, from the percent last shown
// (or 0) to the bar's target, 1 % per `duration` ms, and the "activeend" event each target
// queues once when the fill arrives. One process-wide table behind a lock; engine thread.
namespace zrv::components::progress_anim {

struct Shown {
    float percent = 0;
    bool running = false;
};

struct Event {
    std::string key;
    std::string name;
    std::string detail; // JSON text
};

// The percent to paint the bar `key` at `now` (seconds on the animation clock) and whether it
// still moves. Nothing is kept for a bar without a true "active" attribute. Without
// `advance` (frames at a pinned animation time) the bar shows its target and its animation is
// dropped.
[[nodiscard]] Shown frame(
    std::string_view key, const AttrMap& attrs, bool advance, float target, double now);
// Removes and returns the queued events.
[[nodiscard]] std::vector<Event> take_events();
// Drops every animation and queued event.
void clear();

struct Table;
// The whole table taken out (none left behind) and put back, replacing the current one.
struct Parked {
    std::shared_ptr<Table> table;
};
[[nodiscard]] Parked park();
void unpark(Parked parked);

} // namespace zrv::components::progress_anim
