#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio_ctx/pcm.h"

// Conversions the WebAudio queries and the decode pick-up share.
namespace zrv::game::audio::web::query {

struct Planar {
    std::vector<std::vector<float>> channels;
    double sample_rate { 0 };
    std::size_t length { 0 };
};

// Splits interleaved PCM into channels at the target rate (linear interpolation when the rates
// differ by 0.5 Hz or more).
[[nodiscard]] Planar planar_resampled(const audio_ctx::Pcm& pcm, double target);

// The analysis size from the property map: truncated, clamped to 32..32768, then the largest
// power of two not above it.
[[nodiscard]] std::size_t fft_size(double requested);

} // namespace zrv::game::audio::web::query
