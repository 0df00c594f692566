#include "engine/host/services/page_viewport.h"

#include <cmath>

#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

namespace zrv::host::services {

namespace {

bool same_origin(const interaction::HitRect& r, float x, float y)
{
    return std::fabs(r.x - x) < 0.5f && std::fabs(r.y - y) < 0.5f;
}

} // namespace

std::string PageOffsets::component_id_at(float x, float y) const
{
    // The identities the last paint gave the nodes that start at this point: scroll-views
    // first (their controllers are keyed by it), then any node with a binding.
    const auto& reg = m_renderer.paint_state().reg;
    for (const auto& view : reg.scroll_views)
        if (same_origin(view.rect, x, y)) return view.key;
    for (const auto& b : reg.event_bindings)
        if (same_origin(b.rect, x, y)) return b.component_id;
    return {};
}

std::optional<float> PageOffsets::scroll_offset(std::string_view id) const
{
    if (const interaction::ScrollController* c = m_interaction.scroll_controller(std::string(id)))
        return c->offset;
    return std::nullopt;
}

float PageOffsets::scroll_x_of(std::string_view id) const
{
    return m_interaction.scroll_x_of(std::string(id));
}

std::pair<float, float> PageOffsets::swiper_item_offset(std::string_view, size_t) const
{
    // Swiper items are answered where layout put them; the swiper's own motion is not kept
    // by the interaction state.
    return { 0.0f, 0.0f };
}

} // namespace zrv::host::services
