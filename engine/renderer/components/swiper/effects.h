#pragma once

#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Stacked and transformed swipers: which effect a swiper's "layout-type" and
// "transformer-type" choose, which items around the current position take part, and the
// shift, scale, rotation, opacity and stacking order of one item at a fractional distance
// from the current position. Pure functions.
namespace zrv::components::swiper::effects {

enum class Kind : std::uint8_t {
    StackLeft = 0,
    StackRight = 1,
    Tinder = 2,
    ScaleFade = 3,
    Accordion = 4,
    ThreeD = 5,
    ZoomIn = 6,
    ZoomOut = 7,
    DepthPage = 8,
    None = 255,
};

// One item's transform. The shift is along the swiper's axis only, in the unit of the
// extent passed to `fx`; `transform()` gives the node transform it amounts to.
struct Fx {
    float shift_x = 0, shift_y = 0;
    float scale_x = 1, scale_y = 1;
    float rotate = 0; // degrees
    float opacity = 1;
    std::int32_t order = 0; // higher paints later, on top

    [[nodiscard]] Transform transform() const;
};

[[nodiscard]] Kind kind(const RenderNode& swiper);

// The slots floor(offset) - 1 to floor(offset) + 3 as (item index, slot), in slot order; a
// circular swiper maps every slot onto an item, else only slots within the items count.
[[nodiscard]] std::vector<std::pair<std::uint64_t, std::int64_t>> items(
    std::uint64_t count, bool circular, float offset);

// The item at signed distance `p` (items, positive after the current one) from the current
// position, one item step being `extent` long; none when it is not painted.
[[nodiscard]] std::optional<Fx> fx(Kind kind, bool vertical, float p, float extent);

} // namespace zrv::components::swiper::effects
