#pragma once

#include "engine/canvas/canvas.h"
#include "engine/renderer/components/image_clock.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zrv::components {

using PixelBuffer = std::shared_ptr<const std::vector<uint8_t>>;

// One decoded still picture or one frame of an animation: straight RGBA8, rows without gaps.
// Shared read-only between caches, fetch states and painters. `generation` is taken from
// next_image_generation() per decode, so drawing caches never mix two decodes of a source.
struct ImageData {
    PixelBuffer pixels;
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint32_t frame_index { 0 };
    uint64_t generation { 0 };

    [[nodiscard]] ImageView view() const
    {
        return { pixels ? std::span<const uint8_t>(*pixels) : std::span<const uint8_t> {}, width,
            height, generation };
    }
};

using SharedImage = std::shared_ptr<const ImageData>;

// A decoded animation whose current frame follows the clock from its decode time, looping
// for ever. Shared read-only.
struct AnimatedImage {
    struct Frame {
        PixelBuffer pixels;
        uint32_t delay_ms { 0 };
    };
    std::vector<Frame> frames;
    image_clock::TimePoint start;
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint32_t total_ms { 0 }; // sum of the delays, saturating
    uint64_t generation { 0 };

    // The frame shown `now`; 0 for fewer than two frames.
    [[nodiscard]] uint32_t current_index(image_clock::TimePoint now) const;
    // The frame shown `elapsed_ms` after the animation started.
    [[nodiscard]] uint32_t index_at(uint64_t elapsed_ms) const;
    // The frame shown for `source` now: by the engine's frame clock inside an animation scope,
    // else by the monotonic clock from the decode.
    [[nodiscard]] uint32_t shown_index(std::string_view source) const;
};

} // namespace zrv::components
