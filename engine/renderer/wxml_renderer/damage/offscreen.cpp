#include "engine/renderer/wxml_renderer/damage/offscreen.h"

namespace zrv::wxml_renderer::damage {

std::vector<std::span<const std::uint32_t>> offscreen_buffers(const OffscreenCaches& c)
{
    std::vector<std::span<const std::uint32_t>> out;
    if (c.backdrop.raster) out.push_back(c.backdrop.raster->pixels());
    for (const auto& buffer : c.scroll_caches.pixel_buffers())
        out.push_back(buffer);
    for (const auto& [node, entry] : c.transform_cache.entries())
        out.push_back(entry.raster.pixels());
    for (const auto& buffer : c.slide_cache.buffers())
        out.push_back(buffer);
    return out;
}

void xform_drop_all(OffscreenCaches& c)
{
    for (const OffscreenCaches::LiftedLayer& layer : c.lifted)
        c.lifted_damage.push_back(layer.rect);
    c.lifted.clear();
}

void drop_offscreen_caches(OffscreenCaches& c)
{
    c.scroll_caches.clear();
    c.scroll_generation = 0;
    c.transform_cache.clear();
    xform_drop_all(c);
    c.slide_cache.clear();
    c.backdrop = {};
}

void mark_data_changed(OffscreenCaches& c)
{
    ++c.data_generation;
    c.scroll_caches.mark_data_changed();
}

void invalidate_offscreen_caches(OffscreenCaches& c)
{
    ++c.scroll_generation;
    c.scroll_caches.mark_all_dirty();
    c.transform_cache.clear();
    c.slide_cache.clear();
    c.backdrop = {};
    xform_drop_all(c);
}

} // namespace zrv::wxml_renderer::damage
