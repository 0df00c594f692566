#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The compact picture format of the system emoji font ("emjc" sbix records, payload "emj1"):
// an LZFSE block holding an alpha plane, a prediction filter per row, colour residuals and a
// list of high bits, undone here into straight RGBA8. Pure; any thread.
namespace zrv::text::emoji::emjc {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // straight, rows top to bottom
};

// None unless the payload is exactly such a picture of 1..1024 pixels a side.
[[nodiscard]] std::optional<Picture> decode(std::span<const uint8_t> payload);

} // namespace zrv::text::emoji::emjc
