#pragma once

#include "engine/interaction/hit_rect.h"

#include <optional>
#include <string>
#include <utility>

namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// What the drag gesture asks of swipers: the swiper painted under a press (in the flow at a
// page point, or in the fixed layer at a viewport point) and its drag, handed to the swiper
// component. Engine thread.
namespace zrv::host::engine_swiper {

struct SwiperHit {
    std::string id;
    bool vertical = false;
    interaction::HitRect box;
};

[[nodiscard]] std::optional<SwiperHit> swiper_at(
    const wxml_renderer::WxmlRenderer* renderer, bool fixed, float x, float y);
// The painted box of the swiper (or picker-view column) with that id, in the coordinates of
// its layer, and whether that layer is the fixed one.
[[nodiscard]] std::optional<std::pair<interaction::HitRect, bool>> swiper_box(
    const wxml_renderer::WxmlRenderer* renderer, const std::string& id);
bool swiper_drag_begin(const std::string& id, float pos);
bool swiper_drag_update(const std::string& id, float pos);
void swiper_drag_end(const std::string& id);
[[nodiscard]] bool swiper_is_dragging();

} // namespace zrv::host::engine_swiper
