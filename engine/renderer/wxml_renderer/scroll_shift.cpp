/*
 * Decides whether tile pixels already on the page canvas can be moved to a new scroll offset
 * instead of being painted again. Painting leaves candidates in the shared TileShiftState, and
 * adopt compares the clean ones with the canvas and turns matches into bases. On a later scroll,
 * plan works out the move and the remaining repaints from a basis, begin records that shift, the
 * view's paint marks it verified or broken, and end advances or drops the basis. clear_candidates
 * has to run before begin, since it also resets the bar strip that begin sets.
 */
#include "engine/renderer/wxml_renderer/scroll_shift.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/damage/offscreen.h"
#include "engine/renderer/wxml_renderer/scroll_tiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zrv::wxml_renderer::scroll_shift {

namespace {

// Plain division truncates towards zero and would put rows just above the content into tile 0:
// floor_div(-3, 10) is -1, while -3 / 10 is 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Page columns become tile columns by subtracting origin_x: columns 12 to 20 with an origin of 10
// are compared with tile columns 2 to 10, ends excluded. An empty range matches, as when the strip
// touches an edge of the area.
bool same_row(const std::uint32_t* page, const std::uint32_t* tile, std::uint32_t from,
    std::uint32_t to, std::int64_t origin_x, std::uint32_t tile_width)
{
    if (from >= to) return true;
    const std::int64_t t0 = std::int64_t(from) - origin_x;
    const std::int64_t t1 = std::int64_t(to) - origin_x;
    if (t0 < 0 || t1 > std::int64_t(tile_width)) return false;
    return std::memcmp(page + from, tile + t0, size_t(to - from) * sizeof(std::uint32_t)) == 0;
}

} // namespace

bool tiles_match(const Canvas& page, const OffscreenCaches& caches, const TileShiftBasis& basis)
{
    auto found = caches.scroll_caches.tile_sets.find(basis.key);
    if (found == caches.scroll_caches.tile_sets.end() || found->second.id != basis.set_id)
        return false;
    const OffscreenCaches::TileSet& set = found->second;
    const IRect& a = basis.area;
    if (a.right > page.width() || a.bottom > page.height() || a.left >= a.right) return false;
    // Rows above the content's top show no tiles.
    const std::int64_t content_top = basis.origin_y - basis.pixel_offset;
    // With origin_y 100 and pixel_offset -20 the content starts at canvas row 120, so an area from
    // row 100 is compared from 120 on. Content starting below the area leaves nothing to compare,
    // which counts as a match.
    const std::int64_t first
        = std::max<std::int64_t>(a.top, std::min<std::int64_t>(content_top, a.bottom));
    if (first >= std::int64_t(a.bottom)) return true;
    if (set.tiles.empty()) return false;
    for (std::int64_t r = first; r < std::int64_t(a.bottom); ++r) {
        // With origin_y 100 and pixel_offset 30, page row 110 shows content row 40.
        const std::int64_t c = r + basis.pixel_offset - basis.origin_y;
        const std::int64_t k = floor_div(c, scroll_tiles::kTileRows);
        if (k < 0) return false;
        auto tile = set.tiles.find(std::uint64_t(k));
        auto opaque = set.opaque.find(std::uint64_t(k));
        // A tile with transparent pixels is blended onto the page, so the page need not hold its
        // bytes.
        if (tile == set.tiles.end() || opaque == set.opaque.end() || !opaque->second) return false;
        const std::int64_t row = c - k * scroll_tiles::kTileRows;
        // A tile has fewer than kTileRows rows when the canvas pixel cap limited its height.
        if (row >= std::int64_t(tile->second.height())) return false;
        const std::uint32_t* p = page.row(std::uint32_t(r));
        const std::uint32_t* t = tile->second.row(std::uint32_t(row));
        const std::uint32_t tw = tile->second.width();
        if (basis.strip) {
            const std::uint32_t sl = std::clamp(basis.strip->left, a.left, a.right);
            const std::uint32_t sr = std::clamp(basis.strip->right, sl, a.right);
            if (!same_row(p, t, a.left, sl, basis.origin_x, tw)
                || !same_row(p, t, sr, a.right, basis.origin_x, tw))
                return false;
        } else if (!same_row(p, t, a.left, a.right, basis.origin_x, tw)) {
            return false;
        }
    }
    return true;
}

std::optional<TileShiftPlan> plan(const TileShiftState& state, const OffscreenCaches& caches,
    const std::string& key, float offset, float scale)
{
    auto basis_it = state.bases.find(key);
    if (basis_it == state.bases.end()) return std::nullopt;
    const TileShiftBasis& b = basis_it->second;
    auto set = caches.scroll_caches.tile_sets.find(key);
    if (set == caches.scroll_caches.tile_sets.end() || set->second.id != b.set_id)
        return std::nullopt;
    // Has to round as the view's paint does, because that paint verifies the shift only when its
    // own pixel offset equals this one.
    const auto w = saturate_round<std::int64_t>(double(offset) * double(scale));
    // Both offsets are far below 2^62 in practice; a saturated one never plans.
    if (w == INT64_MAX || w == INT64_MIN || b.pixel_offset == INT64_MAX
        || b.pixel_offset == INT64_MIN)
        return std::nullopt;
    const std::int64_t d = w - b.pixel_offset;
    const std::int64_t height = std::int64_t(b.area.bottom) - std::int64_t(b.area.top);
    if (height <= 0 || std::llabs(d) >= height) return std::nullopt;

    TileShiftPlan out;
    out.pixel_offset = w;
    out.set_id = b.set_id;
    const auto top = std::uint32_t(b.area.top), bottom = std::uint32_t(b.area.bottom);
    // For an area of rows 100 to 500 and d = 30, the rows landing in 100 to 470 move up by 30 and
    // rows 470 to 500 are left to paint.
    if (d > 0) {
        const auto n = std::uint32_t(d);
        out.move
            = std::pair { IRect { b.area.left, top, b.area.right, bottom - n }, -std::int32_t(n) };
        out.dirty.push_back(IRect { b.area.left, bottom - n, b.area.right, bottom });
    } else if (d < 0) {
        const auto n = std::uint32_t(-d);
        out.move
            = std::pair { IRect { b.area.left, top + n, b.area.right, bottom }, std::int32_t(n) };
        out.dirty.push_back(IRect { b.area.left, top, b.area.right, top + n });
    }
    // First canvas row that shows content: origin_y 100 and w = -20 give 120, so the rows from the
    // area's top to 120 are repainted. For a view scrolled past its top the clamp yields the
    // area's top and adds nothing.
    const std::int64_t k = std::clamp<std::int64_t>(b.origin_y - w, top, bottom);
    if (std::int64_t(top) < k)
        out.dirty.push_back(IRect { b.area.left, top, b.area.right, std::uint32_t(k) });
    // The bar strip needs no walk of its own when the band's walk reaches the view and every
    // row of the strip shows tiles: the view copies them back and draws the bar there.
    if (b.strip) {
        // An unmoved view has an empty dirty list, so no walk would reach it and its strip becomes
        // a rectangle of its own.
        if (!out.dirty.empty() && std::int64_t(top) >= k)
            out.strip = *b.strip;
        else
            out.dirty.push_back(*b.strip);
    }
    return out;
}

void begin(TileShiftState& state, const std::string& key, const TileShiftPlan& plan)
{
    state.current = TileShiftState::Shift { key, plan.pixel_offset, plan.set_id };
    state.strip_due = plan.strip;
    state.verified = false;
    state.broken = false;
}

bool end(TileShiftState& state, std::pair<std::uint64_t, std::uint64_t> stamp)
{
    const bool ok = state.verified && !state.broken;
    state.strip_due.reset();
    auto shift = std::exchange(state.current, std::nullopt);
    if (!shift) return ok;
    auto it = state.bases.find(shift->key);
    if (ok && it != state.bases.end()) {
        // Only the offset and stamp advance: the area and origin describe the view's place, which
        // a shift leaves alone.
        it->second.pixel_offset = shift->pixel_offset;
        it->second.stamp = stamp;
        return true;
    }
    if (it != state.bases.end()) state.bases.erase(it);
    return ok;
}

void clear_candidates(TileShiftState& state)
{
    state.candidates.clear();
    state.watches.clear();
    state.pending.reset();
    state.strip_due.reset();
}

void adopt(TileShiftState& state, const OffscreenCaches& caches, const Canvas& page,
    std::pair<std::uint64_t, std::uint64_t> stamp,
    const std::function<std::optional<IRect>(const std::string&)>& accept)
{
    auto candidates = std::exchange(state.candidates, {});
    state.watches.clear();
    for (auto& [key, entry] : candidates) {
        auto& [basis, clean] = entry;
        // This frame's paint replaced the pixels the old basis described, so it goes even when the
        // candidate is then refused.
        state.bases.erase(key);
        if (!clean) continue;
        // A set that failed the comparison is not compared again until its id or the page data
        // changes.
        if (auto m = state.mismatches.find(key); m != state.mismatches.end()
            && m->second == std::pair { basis.set_id, caches.data_generation })
            continue;
        const std::optional<IRect> bounds = accept(key);
        if (!bounds) continue;
        if (!tiles_match(page, caches, basis)) {
            state.mismatches[key] = { basis.set_id, caches.data_generation };
            continue;
        }
        basis.bounds = *bounds;
        basis.stamp = stamp;
        state.mismatches.erase(key);
        state.bases[key] = std::move(basis);
    }
}

} // namespace zrv::wxml_renderer::scroll_shift
