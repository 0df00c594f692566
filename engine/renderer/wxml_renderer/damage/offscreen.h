#pragma once

#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/page_painter.h"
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
    // The cached raster of one scroll-view; stale ones keep their pixels for reuse.
    struct ScrollViewCache {
        Canvas raster;
        bool stale = false;
    };
    // The tiles of one tiled scroll-view: rows of 256 content pixels, painted over one opaque
    // backdrop colour for one box width and sub-pixel position. A changed set is a new set
    // with a new id; tiles are never repainted in place.
    struct TileSet {
        std::map<std::uint64_t, Canvas> tiles; // by tile index
        std::map<std::uint64_t, bool> opaque; // by tile index: every pixel has alpha 255
        std::uint32_t width = 0;
        float fraction_x = 0, fraction_y = 0;
        std::uint32_t content_height = 0;
        std::uint64_t signature = 0;
        std::uint64_t verified_generation = 0;
        std::uint64_t id = 0;
        std::uint32_t backdrop = 0;
    };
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

    std::map<std::string, ScrollViewCache> scroll_caches;
    std::map<std::string, TileSet> tile_sets;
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
