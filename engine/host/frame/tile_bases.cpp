/*
 * Translates between the renderer's scroll-shift state, the scroll controllers and the frame
 * code's own types. RendererTiles lists the bases and reports an area's current offset. It then
 * plans a shift and starts it from the plan kept under the same key. The two free functions offer
 * painted areas to the renderer as new bases and work out which pixels scrolling has made stale.
 */
#include "engine/host/frame/tile_bases.h"

#include <algorithm>
#include <cmath>

#include "engine/host/frame/damage.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

namespace zrv::host::frame {

RendererTiles::RendererTiles(
    wxml_renderer::WxmlRenderer& renderer, const interaction::InteractionManager& interaction)
    : m_renderer(renderer)
    , m_interaction(interaction)
{
}

std::vector<TileBasis> RendererTiles::bases()
{
    // The list is a copy, so a caller can call remove_basis() while walking it.
    std::vector<TileBasis> out;
    for (const auto& [key, b] : m_renderer.tile_shift().bases) {
        TileBasis t;
        t.key = key;
        t.area = b.area;
        t.bounds = b.bounds;
        t.cursor = compositor::PageCursor { b.stamp.first, b.stamp.second };
        if (b.strip) t.exempt_columns = std::pair { b.strip->left, b.strip->right };
        out.push_back(std::move(t));
    }
    return out;
}

void RendererTiles::remove_basis(const std::string& key)
{
    m_renderer.tile_shift().bases.erase(key);
}

std::optional<TileShiftHost::Area> RendererTiles::area(const std::string& key)
{
    const interaction::ScrollController* c = m_interaction.scroll_controller(key);
    if (!c) return std::nullopt;
    Area a;
    // An area whose bounds are unknown is still reported, with its offset alone.
    a.offset = c->offset;
    if (auto bounds = m_interaction.scroll_area_damage_bounds(key)) {
        a.bounds
            = Rect { bounds->first.x, bounds->first.y, bounds->first.width, bounds->first.height };
        a.fixed_layer = bounds->second;
    }
    return a;
}

std::optional<ShiftPlan> RendererTiles::plan(const std::string& key, float offset)
{
    auto p = wxml_renderer::scroll_shift::plan(
        m_renderer.tile_shift(), m_renderer.offscreen(), key, offset, m_renderer.scale());
    if (!p) return std::nullopt;
    ShiftPlan out;
    out.shift = p->move;
    out.paint = p->dirty;
    out.painted_with_view = p->strip;
    // The renderer's own plan is kept because begin_shift() needs it whole; `out` carries just the
    // parts the frame code uses. It is moved last, after those parts are read.
    m_plans[key] = std::move(*p);
    return out;
}

void RendererTiles::begin_shift(const std::string& key)
{
    // Without an earlier successful plan() for this key, nothing is started.
    if (auto it = m_plans.find(key); it != m_plans.end())
        wxml_renderer::scroll_shift::begin(m_renderer.tile_shift(), key, it->second);
}

void adopt_tile_candidates(wxml_renderer::WxmlRenderer& renderer,
    const interaction::InteractionManager& interaction, const compositor::PageCanvas& canvas,
    float ratio)
{
    const Canvas& page = canvas.read();
    const compositor::PageCursor at = canvas.cursor();
    wxml_renderer::scroll_shift::adopt(renderer.tile_shift(), renderer.offscreen(), page,
        { at.gen, at.seq }, [&](const std::string& key) -> std::optional<IRect> {
            auto bounds = interaction.scroll_area_damage_bounds(key);
            // Areas in the fixed layer, or without known bounds, yield no rectangle here.
            if (!bounds || bounds->second) return std::nullopt;
            const interaction::HitRect& b = bounds->first;
            return pixel_rect(Rect { b.x * ratio, b.y * ratio, b.width * ratio, b.height * ratio },
                page.width(), page.height());
        });
}

// Compares each area's offset with the one it was last painted at and joins the moved areas'
// device-pixel bounds, apart for page and fixed layer. If nothing moved, the result keeps its
// default kind.
ScrollDamage scroll_area_damage(const interaction::InteractionManager& interaction,
    const std::map<std::string, float>& painted_offsets, float ratio)
{
    ScrollDamage out;
    bool moved = false;
    for (const auto& [key, controller] : interaction.scroll_controllers()) {
        auto painted = painted_offsets.find(key);
        // An area with no painted offset counts as moved; a difference of up to 0.001 does not.
        if (painted != painted_offsets.end()
            && !(std::fabs(painted->second - controller.offset) > 0.001f))
            continue;
        moved = true;
        auto bounds = interaction.scroll_area_damage_bounds(key);
        // One moved area without bounds makes the whole result unbounded, whatever was collected
        // before it.
        if (!bounds) return ScrollDamage { ScrollDamage::Kind::Unbounded, {}, {} };
        const interaction::HitRect& b = bounds->first;
        // At ratio 2, bounds of 10, 20, 100, 50 become 20, 40, 200, 100.
        const Rect r { b.x * ratio, b.y * ratio, b.width * ratio, b.height * ratio };
        if (!(std::min(r.width, r.height) > 0)) continue;
        std::optional<Rect>& into = bounds->second ? out.fixed : out.page;
        into = into ? union_of(*into, r) : r;
    }
    // Page damage decides the kind even when fixed damage is present too, and out.fixed is still
    // filled in. If areas moved but all had empty bounds, no rectangle can describe the change, so
    // it is unbounded.
    if (out.page)
        out.kind = ScrollDamage::Kind::Page;
    else if (out.fixed)
        out.kind = ScrollDamage::Kind::FixedOnly;
    else if (moved)
        out.kind = ScrollDamage::Kind::Unbounded;
    return out;
}

} // namespace zrv::host::frame
