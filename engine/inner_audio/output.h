#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/inner_audio/pcm.h"

// The sound of the mini program's inner audio contexts: one SDL output stream per engine thread
// whose callback mixes one player per playing context. A player is never sought or reused: each
// start builds a new one at the context's position and each stop drops it. The contexts keep
// their own clocks, so without a device the players are simply not made.
namespace zrv::inner_audio::output {

// What a player plays: the decoded samples, shared, from one index on.
struct Slice {
    std::shared_ptr<const std::vector<float>> samples;
    std::size_t next { 0 };
    std::uint32_t sample_rate { 44100 };
    std::uint16_t channels { 2 };

    [[nodiscard]] std::size_t remaining() const
    {
        const std::size_t n = samples ? samples->size() : 0;
        return next < n ? n - next : 0;
    }
};

// A slice over `pcm` starting at the whole frame of `position` seconds (negative counts as 0).
[[nodiscard]] Slice make_slice(const Pcm& pcm, double position);

} // namespace zrv::inner_audio::output

namespace zrv::inner_audio::output::backend {

// One playing source with its own volume and speed.
struct Player {
    std::uint32_t id { 0 };
    Slice slice;
    // Position in source frames, fractional while resampling.
    double position { 0 };
    float volume { 1 };
    float speed { 1 };
};

// Starts a fresh player for `id` playing `slice`, replacing any it had; without a device (one
// is opened on first use and tried again at every start) nothing sounds. Engine thread.
void start(std::uint32_t id, Slice slice, float volume, float rate);
// Stops and drops the player of `id`; an id without one is ignored.
void stop(std::uint32_t id);
// The live volume of the player of `id`, when it has one.
void set_volume(std::uint32_t id, float volume);
void stop_all();
// Players of this thread's device; 0 without a device.
[[nodiscard]] std::size_t player_count();
// Whether this thread's device is open, and whether `id` has a player on it.
[[nodiscard]] bool has_device();
[[nodiscard]] bool has_player(std::uint32_t id);
// Mixes the players into `out` (`frames` interleaved frames of `channels` at `rate`), advancing
// them; what the device callback runs, under the device's lock.
void mix(std::vector<Player>& players, float* out, std::size_t frames, std::size_t channels,
    std::uint32_t rate);

} // namespace zrv::inner_audio::output::backend
