#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Decoding and scaling of emoji pictures. Pure; any thread.
namespace zrv::text::emoji {

// Straight RGBA8 rows without gaps.
struct Rgba {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The sides a picture may have; larger ones are not built.
inline constexpr uint32_t kMaxSide = 1024;

// A PNG file's picture, or none when it does not decode or is larger than kMaxSide.
[[nodiscard]] std::optional<Rgba> decode_png(std::span<const uint8_t> bytes);

// Resamples to width x height with a tent filter that widens with the reduction (so a 109 px
// strike shrunk to 16 px averages every source pixel), on premultiplied pixels so transparent
// neighbours do not darken the edges.
[[nodiscard]] Rgba scale(const Rgba& source, uint32_t width, uint32_t height);

// Mirrors left to right.
void flip(Rgba& picture);

} // namespace zrv::text::emoji
