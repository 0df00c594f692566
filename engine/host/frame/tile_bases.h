#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/compositor/frame/page_canvas.h"
#include "engine/gfx/geometry.h"
#include "engine/host/frame/tile_shift.h"
#include "engine/renderer/wxml_renderer/scroll_shift.h"

namespace zrv::interaction {
class InteractionManager;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// The page renderer's tiled scroll views as the frame pipeline sees them, and what scrolled
// content makes stale. Engine thread.
namespace zrv::host::frame {

// Bases, areas and plans of the page renderer's tiled scroll views for one frame.
class RendererTiles final : public TileShiftHost {
public:
    RendererTiles(
        wxml_renderer::WxmlRenderer& renderer, const interaction::InteractionManager& interaction);

    [[nodiscard]] std::vector<TileBasis> bases() override;
    void remove_basis(const std::string& key) override;
    [[nodiscard]] std::optional<Area> area(const std::string& key) override;
    [[nodiscard]] std::optional<ShiftPlan> plan(const std::string& key, float offset) override;
    void begin_shift(const std::string& key) override;

private:
    wxml_renderer::WxmlRenderer& m_renderer;
    const interaction::InteractionManager& m_interaction;
    std::map<std::string, wxml_renderer::TileShiftPlan> m_plans;
};

// This frame's tile candidates become bases where the page canvas still shows their tiles and
// their scroll view has damage bounds outside the fixed layer.
void adopt_tile_candidates(wxml_renderer::WxmlRenderer& renderer,
    const interaction::InteractionManager& interaction, const compositor::PageCanvas& canvas,
    float ratio);

// What the scroll areas that moved since they were last painted leave stale, in device px.
struct ScrollDamage {
    enum class Kind : uint8_t { Still, Page, FixedOnly, Unbounded };
    Kind kind { Kind::Still };
    std::optional<Rect> page;
    std::optional<Rect> fixed;
};
[[nodiscard]] ScrollDamage scroll_area_damage(const interaction::InteractionManager& interaction,
    const std::map<std::string, float>& painted_offsets, float ratio);

} // namespace zrv::host::frame
