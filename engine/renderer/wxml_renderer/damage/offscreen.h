#pragma once

#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/page_painter.h"
#include "engine/renderer/wxml_renderer/scroll_cache.h"
#include "engine/renderer/wxml_renderer/swiper_slides.h"
#include "engine/renderer/wxml_renderer/transform_cache.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrv::wxml_renderer {

// The offscreen rasters a page renderer keeps between paints. Page painting fills them; the
// damage planner lists, drops and marks them stale. Engine thread.
struct OffscreenCaches {
    using TileSet = ScrollCacheManager::TileSet;
    // One lifted transform layer: its node and the page area it covers.
    struct LiftedLayer {
        std::uint64_t node = 0; // packed layout node
        PaintRect rect;
    };
    // The pixels of the last painted page region, kept for reuse by the page pass.
    struct Backdrop {
        std::optional<Canvas> raster;
        PaintRect rect;
    };

    ScrollCacheManager scroll_caches; // whole-content rasters and tile sets by view key
    std::uint64_t scroll_generation = 0;
    TransformCache transform_cache; // by packed layout node
    // Raised whenever the page data changes: offscreen content keyed by a signature is
    // checked again before it is shown.
    std::uint64_t data_generation = 0;
    SlideCache slide_cache; // static swiper slides by layout node
    std::vector<LiftedLayer> lifted;
    // Rects of dropped transform layers, to be repainted on the page.
    std::vector<PaintRect> lifted_damage;
    Backdrop backdrop;
};

namespace damage {

// One read-only slice per offscreen raster, for the memory report.
[[nodiscard]] std::vector<std::span<const std::uint32_t>> offscreen_buffers(
    const OffscreenCaches& caches);
// Frees every offscreen raster.
void drop_offscreen_caches(OffscreenCaches& caches);
// The page data changed: cached scroll-view rasters are repainted and signatures checked again.
void mark_data_changed(OffscreenCaches& caches);
// Marks every offscreen raster stale.
void invalidate_offscreen_caches(OffscreenCaches& caches);
// Drops every lifted transform layer and queues the areas they covered as page damage.
void xform_drop_all(OffscreenCaches& caches);

} // namespace damage

} // namespace zrv::wxml_renderer
