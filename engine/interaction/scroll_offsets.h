#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zrv::interaction {

// What layout queries read of the interaction state: component identities by position and
// the scroll and swiper offsets of scroll containers. Read-only; the interaction manager
// implements it. Engine thread.
class ScrollOffsets {
public:
    virtual ~ScrollOffsets() = default;

    // The interaction identity of the component at a logical page position.
    [[nodiscard]] virtual std::string component_id_at(float x, float y) const = 0;
    // The scroll offset of a scroll container along its main axis, logical px; none when
    // the container has no scroll state.
    [[nodiscard]] virtual std::optional<float> scroll_offset(std::string_view id) const = 0;
    // The horizontal scroll of a container that scrolls both ways, logical px.
    [[nodiscard]] virtual float scroll_x_of(std::string_view id) const = 0;
    // Where a swiper's item sits against the swiper's content origin, device px.
    [[nodiscard]] virtual std::pair<float, float> swiper_item_offset(
        std::string_view id, size_t item) const = 0;
};

} // namespace zrv::interaction
