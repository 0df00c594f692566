#pragma once

#include <optional>

#include "engine/host/overlay/image_preview/motion.h"

namespace zrv::game {

// Puts the debug console's input clock on the game's own time (seconds) for one call, so its
// line stamps and scrolling follow a fixed game clock as they follow a real one. Engine thread.
class ConsoleClockScope {
public:
    explicit ConsoleClockScope(double seconds) { zrv::overlay::input_clock::set_base(seconds); }
    ~ConsoleClockScope() { zrv::overlay::input_clock::set_base(std::nullopt); }
    ConsoleClockScope(const ConsoleClockScope&) = delete;
    ConsoleClockScope& operator=(const ConsoleClockScope&) = delete;
};

} // namespace zrv::game
