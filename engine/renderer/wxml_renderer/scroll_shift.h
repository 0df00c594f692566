#pragma once

#include "engine/gfx/geometry.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zrv {
class Canvas;
}

namespace zrv::wxml_renderer {

struct OffscreenCaches;

// What is known about one tiled scroll-view's pixels on the page canvas: the rectangle that
// shows its tiles and nothing else, the paint that produced it and, once adopted, the damage
// bounds and the canvas position it was checked at.
struct TileShiftBasis {
    std::string key;
    IRect area; // page-canvas pixels showing tiles only
    std::int64_t pixel_offset = 0; // round(offset × scale) of that paint
    std::int64_t origin_x = 0, origin_y = 0; // floor of the box corner then
    std::uint64_t set_id = 0;
    IRect bounds; // the view's damage bounds in page pixels when adopted
    std::pair<std::uint64_t, std::uint64_t> stamp { 0, 0 }; // canvas (generation, write count)
    std::optional<IRect> strip; // columns where a vertical scrollbar is drawn
    bool operator==(const TileShiftBasis&) const = default;
};

// A shift of one basis: the rows to move (the receiving band and how far), the rectangles
// still to paint afterwards (the uncovered band, the rows above the content, the bar strip).
struct TileShiftPlan {
    std::vector<IRect> dirty;
    std::optional<std::pair<IRect, std::int32_t>> move;
    std::int64_t pixel_offset = 0;
    std::uint64_t set_id = 0;
    // The bar strip, when the view paints it from its tiles while the uncovered band is
    // painted (every row of it shows tiles and the band's paint reaches the view).
    std::optional<IRect> strip;
    bool operator==(const TileShiftPlan&) const = default;
};

// The page renderer's record of tiled scroll-views between and during paints: this frame's
// candidates and their watched rectangles, the adopted bases, the shift under way and the
// candidates whose pixels did not match. Owned by the page renderer; engine thread.
struct TileShiftState {
    struct Watch {
        PaintRect rect;
        std::string key;
    };
    struct Shift {
        std::string key;
        std::int64_t pixel_offset = 0;
        std::uint64_t set_id = 0;
    };
    std::vector<Watch> watches;
    std::optional<TileShiftBasis> pending;
    std::optional<Shift> current;
    std::optional<IRect> strip_due; // the shift's bar strip, not yet painted this frame
    std::map<std::string, TileShiftBasis> bases;
    std::map<std::string, std::pair<TileShiftBasis, bool>> candidates; // basis, still clean
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> mismatches; // set, data gen
    bool verified = false;
    bool broken = false;
};

namespace scroll_shift {

// Whether the page canvas shows exactly the basis's tiles (byte for byte, the bar strip left
// out).
[[nodiscard]] bool tiles_match(
    const Canvas& page, const OffscreenCaches& caches, const TileShiftBasis& basis);

// The move and repaints that bring the basis to `offset` (logical px); none when the basis or
// its tiles are gone or the view moved by its whole height or more.
[[nodiscard]] std::optional<TileShiftPlan> plan(const TileShiftState& state,
    const OffscreenCaches& caches, const std::string& key, float offset, float scale);
void begin(TileShiftState& state, const std::string& key, const TileShiftPlan& plan);
// Whether the shift begun this frame stands; a standing one advances its basis to the given
// canvas position, a failed one drops it.
bool end(TileShiftState& state, std::pair<std::uint64_t, std::uint64_t> stamp);
// A new frame: no candidates or watches yet.
void clear_candidates(TileShiftState& state);

// Turns this frame's clean candidates into bases. `accept` gives a key's damage bounds in
// page pixels, or none when the view cannot be shifted (gone, in the fixed layer).
void adopt(TileShiftState& state, const OffscreenCaches& caches, const Canvas& page,
    std::pair<std::uint64_t, std::uint64_t> stamp,
    const std::function<std::optional<IRect>(const std::string&)>& accept);

} // namespace scroll_shift

} // namespace zrv::wxml_renderer
