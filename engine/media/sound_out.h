#pragma once

#include "engine/inner_audio/pcm.h"

#include <cstddef>

// The sound of the engine's own video player: one output per engine thread, so starting the
// sound of one video silences every other. The samples are handed over shared and read by the
// audio library's thread; stopping closes the device. Engine thread.
namespace zrv::media::sound_out {

// Replaces whatever plays with `pcm` from interleaved sample `offset` (a whole sample frame) to
// its end, on behalf of `owner` (a player). When no output device opens, prints why and plays
// nothing.
void play(const inner_audio::Pcm& pcm, std::size_t offset, const void* owner);
// Silences and releases the output when `owner` started it: a player that pauses does not
// silence another one's sound.
void stop(const void* owner);
void stop_all();
// The player whose sound is playing, or none (it may have run out of samples).
[[nodiscard]] const void* owner();

} // namespace zrv::media::sound_out
