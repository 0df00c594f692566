#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/inner_audio/pcm.h"

// Conversions the WebAudio queries and the decode pick-up share.
namespace zrv::game::audio::web::query {

struct Planar {
    std::vector<std::vector<float>> channels;
    double sample_rate { 0 };
    std::size_t length { 0 };
};

// The most samples (channels × frames) one buffer holds, made by the game or decoded: 512 MB of
// floats.
constexpr std::uint64_t kMaxBufferSamples = 0x8000000;

// The frames planar_resampled makes of the PCM at the target rate; none when the channels times
// that many frames would be more than a buffer holds.
[[nodiscard]] std::optional<std::size_t> resampled_length(
    const inner_audio::Pcm& pcm, double target);

// Splits interleaved PCM into channels at the target rate (linear interpolation when the rates
// differ by 0.5 Hz or more); none, allocating nothing, when the result would be more than a
// buffer holds.
[[nodiscard]] std::optional<Planar> planar_resampled(const inner_audio::Pcm& pcm, double target);

// The analysis size from the property map: truncated, clamped to 32..32768, then the largest
// power of two not above it.
[[nodiscard]] std::size_t fft_size(double requested);

} // namespace zrv::game::audio::web::query
