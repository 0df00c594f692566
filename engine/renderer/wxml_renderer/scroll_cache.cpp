/*
 * Keeps offscreen rasters of scroll-view content and copies the visible band of rows from them to
 * a target canvas. A lookup by key creates the entry or brings its sizes up to date, and a fresh
 * raster starts out dirty. Painting happens elsewhere: the code here only raises the `dirty` and
 * `stale` flags, which whoever paints the raster has to act on. Tile sets share the manager but
 * carry no such flags, so invalidating them means dropping them.
 */
#include "engine/renderer/wxml_renderer/scroll_cache.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer {

namespace {

Canvas fresh_raster(std::uint32_t width, std::uint32_t height)
{
    const auto [w, h] = ScrollCacheManager::capped(width, height);
    auto made = Canvas::create(w, h);
    // Out of memory below the cap: an empty raster, which shows nothing.
    return made.is_ok() ? made.release_value() : Canvas {};
}

} // namespace

ScrollViewCache::ScrollViewCache(std::uint32_t content_width, std::uint32_t content_height,
    std::uint32_t viewport_width, std::uint32_t viewport_height)
    : canvas(fresh_raster(content_width, content_height))
    , content_width(content_width)
    , content_height(content_height)
    , viewport_width(viewport_width)
    , viewport_height(viewport_height)
{
}

bool ScrollViewCache::update_size(
    std::uint32_t cw, std::uint32_t ch, std::uint32_t vw, std::uint32_t vh)
{
    viewport_width = vw;
    viewport_height = vh;
    // The comparison uses the requested size, not the raster's own, so content cut down by the cap
    // does not get a new raster on every call. A change of viewport alone keeps the pixels, since
    // it only affects how many rows are copied.
    if (cw == content_width && ch == content_height) return false;
    content_width = cw;
    content_height = ch;
    canvas = fresh_raster(cw, ch);
    dirty = true;
    return true;
}

void ScrollViewCache::blit_to(Canvas& target, float offset, float x, float y, float scale) const
{
    if (canvas.width() == 0 || canvas.height() == 0) return;
    // Offset 10.5 at scale 2 starts at raster row 21; a viewport height of 300 would end at row
    // 621, or at 500 if the raster is only that tall. With y = 100, row 0 is placed at 79, so row
    // 21 lands exactly on 100. A negative offset counts as 0.
    const auto r0 = saturate_cast<std::int64_t>(std::max(double(offset) * scale, 0.0));
    if (r0 >= std::int64_t(canvas.height())) return;
    const std::int64_t r1 = std::min<std::int64_t>(
        r0 + saturate_cast<std::int64_t>(double(scale) * viewport_height), canvas.height());
    if (r1 <= r0) return;
    copy_rows(target, saturate_cast<std::int32_t>(x), saturate_cast<std::int64_t>(y) - r0, r0, r1);
}

void ScrollViewCache::copy_rows(
    Canvas& target, std::int32_t x, std::int64_t row0_y, std::int64_t from, std::int64_t to) const
{
    DrawBounds clip = target.draw_bounds();
    // Bounded before the cast, so a huge unsigned size cannot turn negative and break the clamps
    // below.
    const auto tw = std::int32_t(std::min<std::uint32_t>(target.width(), INT32_MAX));
    const auto th = std::int32_t(std::min<std::uint32_t>(target.height(), INT32_MAX));
    clip.x0 = std::clamp(clip.x0, 0, tw);
    clip.x1 = std::clamp(clip.x1, 0, tw);
    clip.y0 = std::clamp(clip.y0, 0, th);
    clip.y1 = std::clamp(clip.y1, 0, th);
    // Only the rows that land inside the clip are looked at.
    from = std::max({ from, std::int64_t(0), clip.y0 - row0_y });
    // With row 0 on target row 79 and a clip from 150 to 200, rows 71 to 120 remain. This also
    // keeps `row0_y + r` inside the clip, so narrowing it to 32 bits in the loop loses nothing.
    to = std::min({ to, std::int64_t(canvas.height()), clip.y1 - row0_y });
    for (std::int64_t r = from; r < to; ++r)
        target.blend_row_opaque_fast(x, std::int32_t(row0_y + r),
            std::span(canvas.row(std::uint32_t(r)), canvas.width()), clip);
}

std::pair<std::uint32_t, std::uint32_t> ScrollCacheManager::capped(
    std::uint32_t width, std::uint32_t height)
{
    std::uint64_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
    // The product is taken in 64 bits, so two large sizes cannot wrap below the cap. Width is kept
    // and height gives way: under a cap of 1000 pixels, 30 x 50 would become 30 x 33. Only a width
    // beyond the whole cap is cut itself, leaving one row.
    if (w * h > Canvas::kMaxPixels) {
        if (w <= Canvas::kMaxPixels) {
            h = Canvas::kMaxPixels / w;
        } else {
            w = Canvas::kMaxPixels;
            h = 1;
        }
    }
    return { std::uint32_t(w), std::uint32_t(h) };
}

ScrollViewCache& ScrollCacheManager::get_or_create(const std::string& key,
    std::uint32_t content_width, std::uint32_t content_height, std::uint32_t viewport_width,
    std::uint32_t viewport_height)
{
    auto it = caches.find(key);
    if (it != caches.end()) {
        // May replace the raster and mark it dirty, so callers must look at `dirty` even for an
        // entry that already existed. The returned reference stays valid while other keys are
        // added, until this entry is erased.
        it->second.update_size(content_width, content_height, viewport_width, viewport_height);
        return it->second;
    }
    return caches
        .emplace(
            key, ScrollViewCache(content_width, content_height, viewport_width, viewport_height))
        .first->second;
}

const ScrollViewCache* ScrollCacheManager::get(const std::string& key) const
{
    auto it = caches.find(key);
    return it == caches.end() ? nullptr : &it->second;
}

ScrollViewCache* ScrollCacheManager::get_mut(const std::string& key)
{
    auto it = caches.find(key);
    return it == caches.end() ? nullptr : &it->second;
}

void ScrollCacheManager::clear()
{
    caches.clear();
    tile_sets.clear();
}

void ScrollCacheManager::mark_all_dirty()
{
    for (auto& [key, cache] : caches)
        cache.dirty = true;
    tile_sets.clear();
}

void ScrollCacheManager::mark_data_changed()
{
    // Unlike `mark_all_dirty`, this leaves `dirty` and the tile sets as they are.
    for (auto& [key, cache] : caches)
        cache.stale = true;
}

std::uint64_t ScrollCacheManager::raster_bytes(const std::string& except) const
{
    std::uint64_t bytes = 0;
    // Four bytes per pixel, widened before multiplying: a 1000 x 500 raster counts as 2,000,000
    // bytes. Tiles are not included.
    for (const auto& [key, cache] : caches)
        if (key != except) bytes += std::uint64_t(cache.canvas.pixel_count()) * 4;
    return bytes;
}

std::vector<std::span<const std::uint32_t>> ScrollCacheManager::pixel_buffers() const
{
    std::vector<std::span<const std::uint32_t>> out;
    // The spans borrow the rasters' memory and must not be used after a cache is resized, removed
    // or cleared.
    for (const auto& [key, cache] : caches)
        out.push_back(cache.canvas.pixels());
    for (const auto& [key, set] : tile_sets) {
        for (const auto& [tile, raster] : set.tiles)
            out.push_back(raster.pixels());
        // A spare holds memory although it shows nothing, so it is listed too.
        if (set.spare) out.push_back(set.spare->pixels());
    }
    return out;
}

} // namespace zrv::wxml_renderer
