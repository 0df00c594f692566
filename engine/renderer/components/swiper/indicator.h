#pragma once

#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace zrv {
class Canvas;
}

// The indicator dots of a swiper: plain dots and the animated types, all following the
// fractional track offset.
namespace zrv::components::swiper::indicator {

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};

// Paints the dots of `n` (at least 2) positions over the box.
void draw(const RenderNode& node, Canvas& canvas, const Box& box, std::uint64_t current,
    std::uint64_t n, bool vertical, bool circular, float scale, float offset);

// A size attribute in CSS px ("10", "10px", " 10 px "); none when it does not read as a
// finite number (other units included).
[[nodiscard]] std::optional<float> num(const RenderNode& node, std::string_view name);
// A JSON array attribute whose first two elements are numbers.
[[nodiscard]] std::optional<std::pair<float, float>> pair(
    const RenderNode& node, std::string_view name);

} // namespace zrv::components::swiper::indicator
