#include "engine/host/input/engine_swiper.h"

namespace zrv::host::engine_swiper {

// Stand-in until swipers take drags (the swiper component's issue): none is found, so none
// is ever dragged.
std::optional<SwiperHit> swiper_at(const wxml_renderer::WxmlRenderer*, float, float)
{
    return std::nullopt;
}

bool swiper_drag_begin(const std::string&, float)
{
    return false;
}

bool swiper_drag_update(const std::string&, float)
{
    return false;
}

void swiper_drag_end(const std::string&)
{
}

bool swiper_is_dragging()
{
    return false;
}

} // namespace zrv::host::engine_swiper
