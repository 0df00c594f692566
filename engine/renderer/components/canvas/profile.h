#pragma once

#include <cstdint>

// Where a 2D context reports the time its clip copies and effect masks take. The mini-game
// engine installs its slow-frame profiler here when that is on; without a sink nothing is timed.
namespace zrv::components::canvas::profile {

enum class Sub : uint8_t { ClipCopy, FxMask };
using Sink = void (*)(Sub step, uint64_t ns);

// Any thread; the sink is called on the drawing thread.
void set_sink(Sink sink);
[[nodiscard]] Sink sink();

} // namespace zrv::components::canvas::profile
