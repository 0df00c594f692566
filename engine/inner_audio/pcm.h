#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Decoded audio: interleaved 32-bit float samples in shared, immutable ownership with their
// sample rate and channel count. A small value, copied freely; the samples go with the last
// holder on whichever thread that is.
namespace zrv::inner_audio {

struct Pcm {
    std::shared_ptr<const std::vector<float>> samples;
    std::uint32_t sample_rate { 0 };
    std::uint16_t channels { 0 };

    [[nodiscard]] std::size_t sample_count() const { return samples ? samples->size() : 0; }
    // Length in seconds: samples / (rate × channels), each counted as at least 1.
    [[nodiscard]] double duration() const
    {
        const double rate = sample_rate > 0 ? double(sample_rate) : 1.0;
        const double ch = channels > 0 ? double(channels) : 1.0;
        return double(sample_count()) / (rate * ch);
    }
};

} // namespace zrv::inner_audio
