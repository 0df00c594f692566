#pragma once

#include "engine/ui/hit_rect.h"

#include <optional>
#include <string>

namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// What the drag gesture asks of swipers: the swiper under a press and its drag. Swipers that
// follow the finger belong to the swiper component; until it takes drags no swiper is found
// under a press, and a drag on one moves what lies beneath it. Engine thread.
namespace zrv::host::engine_swiper {

struct SwiperHit {
    std::string id;
    bool vertical = false;
    ui::HitRect box;
};

[[nodiscard]] std::optional<SwiperHit> swiper_at(
    const wxml_renderer::WxmlRenderer* renderer, float x, float page_y);
bool swiper_drag_begin(const std::string& id, float pos);
bool swiper_drag_update(const std::string& id, float pos);
void swiper_drag_end(const std::string& id);
[[nodiscard]] bool swiper_is_dragging();

} // namespace zrv::host::engine_swiper
