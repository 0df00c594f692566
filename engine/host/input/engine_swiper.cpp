#include "engine/host/input/engine_swiper.h"

#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/wxml_renderer/swiper_draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

namespace zrv::host::engine_swiper {

std::optional<SwiperHit> swiper_at(
    const wxml_renderer::WxmlRenderer* renderer, bool fixed, float x, float y)
{
    if (!renderer) return std::nullopt;
    const auto hit = wxml_renderer::swiper_draw::swiper_at(renderer->paint_state(), fixed, x, y);
    if (!hit) return std::nullopt;
    return SwiperHit { hit->id, hit->vertical,
        interaction::HitRect { hit->rect.x, hit->rect.y, hit->rect.width, hit->rect.height } };
}

std::optional<std::pair<interaction::HitRect, bool>> swiper_box(
    const wxml_renderer::WxmlRenderer* renderer, const std::string& id)
{
    if (!renderer) return std::nullopt;
    for (const wxml_renderer::Registration& r : renderer->paint_state().swiper_regions)
        if (r.id == id)
            return std::pair { interaction::HitRect {
                                   r.rect.x, r.rect.y, r.rect.width, r.rect.height },
                r.fixed_layer };
    return std::nullopt;
}

bool swiper_drag_begin(const std::string& id, float pos)
{
    components::swiper::swiper_drag_begin(id, pos);
    return true;
}

bool swiper_drag_update(const std::string& id, float pos)
{
    components::swiper::swiper_drag_update(id, pos);
    return true;
}

void swiper_drag_end(const std::string& id)
{
    components::swiper::swiper_drag_end(id);
}

bool swiper_is_dragging()
{
    return components::swiper::swiper_is_dragging();
}

} // namespace zrv::host::engine_swiper
