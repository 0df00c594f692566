#pragma once

#include "engine/canvas/canvas.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrv::wxml_renderer {

// The whole content of one scroll-view as one raster, painted at offset 0 over the opaque
// colour the view stands on; each frame copies the visible band of rows.
struct ScrollViewCache {
    ScrollViewCache() = default;
    ScrollViewCache(std::uint32_t content_width, std::uint32_t content_height,
        std::uint32_t viewport_width, std::uint32_t viewport_height);

    // Stores the requested sizes; a changed content size gets a fresh raster and is dirty.
    // True when the content size changed.
    bool update_size(std::uint32_t content_width, std::uint32_t content_height,
        std::uint32_t viewport_width, std::uint32_t viewport_height);
    // Copies the rows that show at `offset` (logical px) to (x, y) on the target (canvas
    // pixels, without the target's translation), within the target's drawing clip.
    void blit_to(Canvas& target, float offset, float x, float y, float scale) const;
    // Copies rows [from, to) of the raster, row 0 landing on target row `row0_y` and column
    // `x` (canvas pixels), within the target's drawing clip.
    void copy_rows(Canvas& target, std::int32_t x, std::int64_t row0_y, std::int64_t from,
        std::int64_t to) const;

    Canvas canvas;
    std::uint32_t content_width = 0, content_height = 0; // device px, before the cap
    std::uint32_t viewport_width = 0, viewport_height = 0; // logical px
    std::uint64_t redraw_count = 0;
    // The raster must be painted before it is shown.
    bool dirty = true;
    // The page data changed since the raster was painted: its content signature and
    // backdrop are checked again before it is shown.
    bool stale = false;
    // What the raster was painted from and over.
    std::uint64_t signature = 0;
    std::uint32_t backdrop = 0;
    float fraction_x = 0, fraction_y = 0;
};

// The offscreen rasters of a page's scroll-views: whole-content rasters and tile sets, by
// the view's identity key. Owned by the page renderer's offscreen caches; engine thread.
class ScrollCacheManager {
public:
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
        // A tile dropped at the far end of a drag, kept so that the tile painted at the near
        // end reuses its memory instead of mapping and faulting in a fresh raster.
        std::optional<Canvas> spare;
    };

    // Bytes all cached rasters of one page may hold together; a view past it paints live.
    static constexpr std::uint64_t kBudgetBytes = 64ull << 20;

    // The raster size a content size is cached at: at least 1 x 1, within the canvas cap.
    [[nodiscard]] static std::pair<std::uint32_t, std::uint32_t> capped(
        std::uint32_t width, std::uint32_t height);

    ScrollViewCache& get_or_create(const std::string& key, std::uint32_t content_width,
        std::uint32_t content_height, std::uint32_t viewport_width, std::uint32_t viewport_height);
    [[nodiscard]] const ScrollViewCache* get(const std::string& key) const;
    [[nodiscard]] ScrollViewCache* get_mut(const std::string& key);
    void remove(const std::string& key) { caches.erase(key); }
    // Drops every raster and tile set.
    void clear();
    // Every raster is painted again; tile sets are dropped. Rasters stay allocated.
    void mark_all_dirty();
    // The page data changed: rasters are checked against their content again.
    void mark_data_changed();
    // Bytes of the whole-content rasters, leaving out the one under `except`.
    [[nodiscard]] std::uint64_t raster_bytes(const std::string& except = {}) const;
    // One slice per raster, then per tile, for the memory report.
    [[nodiscard]] std::vector<std::span<const std::uint32_t>> pixel_buffers() const;

    std::map<std::string, ScrollViewCache> caches;
    std::map<std::string, TileSet> tile_sets;
};

} // namespace zrv::wxml_renderer
