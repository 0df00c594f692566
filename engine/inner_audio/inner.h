#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"

namespace zrv::js {
class JsRuntime;
struct ResolverEvent;
} // namespace zrv::js

// The native half of the mini program's inner audio contexts: a per-thread table of contexts
// keyed by the id their script object chose. Each context loads its source on a loader thread
// and keeps its own playback clock (start instant, position, rate), so positions and events run
// the same with or without an audio device; the sound goes through output::backend. Everything
// runs on the engine thread that runs the program's script.
namespace zrv::inner_audio {

using Instant = std::chrono::steady_clock::time_point;

// One operation of __native_audio; "{}" except for "state".
std::string call(std::string_view op, std::uint32_t id, std::string_view json);
// The frame step at the app's clock: finished loads, loop restarts, ends and time updates.
void tick(Instant now);
[[nodiscard]] std::vector<js::ResolverEvent> take_events();
// Events queued, a context playing or a load outstanding.
[[nodiscard]] bool has_pending();
// What this thread's inner audio is doing, as JSON for a host or a test: whether the device is
// open, its player count, and per context its source, loaded format, clock position and the
// first sample of the slice its latest start made, with whether a player sounds it.
[[nodiscard]] std::string stats_json();
// Stops every player and forgets every context and event of this thread.
void reset();

// Puts the inner audio service in place of the bridge's stand-in (a host's or a test's own
// stays), so the logic runtime ticks the contexts and the bridge registers __native_audio and
// __native_audio_decode.
void install_audio_service();

} // namespace zrv::inner_audio
