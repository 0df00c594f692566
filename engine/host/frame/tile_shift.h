#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/compositor/frame/page_canvas.h"
#include "engine/host/frame/damage.h"

// Moving the already painted rows of one tiled scroll view instead of repainting its damage
// rectangle, when the view only scrolled. Engine thread.
namespace zrv::host::frame {

// What a tiled scroll view recorded when its tiles were painted: its area and damage bounds in
// page-canvas pixels, the canvas state then, and columns whose writes never disturb it.
struct TileBasis {
    std::string key;
    IRect area;
    IRect bounds;
    compositor::PageCursor cursor;
    std::optional<std::pair<uint32_t, uint32_t>> exempt_columns;
};

// The renderer's answer for one view: rows to move, and whole-pixel rectangles still to paint.
struct ShiftPlan {
    std::optional<std::pair<IRect, int32_t>> shift;
    std::vector<IRect> paint;
    // Painted by the view itself while `paint` is painted: only logged as written here.
    std::optional<IRect> painted_with_view;
};

// What the renderer and the interaction manager know about tiled scroll views.
class TileShiftHost {
public:
    virtual ~TileShiftHost() = default;
    // The bases in a fixed order.
    [[nodiscard]] virtual std::vector<TileBasis> bases() = 0;
    virtual void remove_basis(const std::string& key) = 0;
    // The scroll area of this key: its current offset, its damage bounds (logical px) and
    // whether it lies in the fixed layer; none when there is no such area.
    struct Area {
        float offset { 0 };
        std::optional<Rect> bounds;
        bool fixed_layer { false };
    };
    [[nodiscard]] virtual std::optional<Area> area(const std::string& key) = 0;
    [[nodiscard]] virtual std::optional<ShiftPlan> plan(const std::string& key, float offset) = 0;
    virtual void begin_shift(const std::string& key) = 0;
};

struct ShiftInput {
    float ratio { 1 };
    float scroll { 0 };
    float viewport { 0 };
    PaintedBand band;
    const std::map<std::string, float>* painted_offsets { nullptr };
};

// The result handed on to settling: the shifted area in page pixels and whether anything is
// left to paint.
struct ShiftResult {
    Rect area;
    bool painting { false };
};

// Examines the bases in order and shifts at most one view. Untrustworthy bases are removed;
// `damage` loses the matched rectangle and gains the plan's rectangles to paint.
std::optional<ShiftResult> try_tile_shift(TileShiftHost& host, compositor::PageCanvas& canvas,
    std::vector<Rect>& damage, const ShiftInput& in);

// ZORV_NO_TILE_SHIFT present with any value; read once per process.
[[nodiscard]] bool tile_shift_disabled();

} // namespace zrv::host::frame
