#pragma once

#include "engine/layout/tree/layout_types.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zrv {
class Canvas;
}

namespace zrv::wxml_renderer {

// A rectangle of whole canvas pixels; x1 and y1 exclusive.
struct IntRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const IntRect&) const = default;
    [[nodiscard]] std::uint64_t area() const
    {
        return x1 > x0 && y1 > y0 ? std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0) : 0;
    }
};

// The saved page pixels behind one animated node, and the watch over the repainted region
// that decides when they can be copied back instead of painting what lies behind the node.
// One per page painter; engine thread.
struct BackdropState {
    bool active = false;
    IntRect watched;
    const Canvas* canvas = nullptr;
    std::optional<layout::NodeId> owner; // while a restore is pending
    std::optional<std::vector<PaintRect>> others; // absent: no reuse at all
    // The saved pixels themselves live in the renderer's offscreen caches (the backdrop
    // raster), so that damage planning drops them with the other rasters.
    IntRect saved_rect;
    layout::NodeId saved_node;
    std::uint32_t group_depth = 0;
    bool capture_allowed = false;
    bool captured = false;
    bool broken = false;
};

namespace backdrop {

// The rect rounded outward to whole pixels and clamped to the canvas.
[[nodiscard]] IntRect int_rect(
    const PaintRect& rect, std::uint32_t canvas_width, std::uint32_t canvas_height);
// Whether a float rect meets an integer one.
[[nodiscard]] bool meets_f(const IntRect& r, const PaintRect& rect);
// Restores made on the calling thread.
[[nodiscard]] std::uint64_t backdrop_restores();
void count_restore();
// Whether ZORV_NO_BACKDROP turned reuse off (read once per process).
[[nodiscard]] bool switched_off();

} // namespace backdrop

} // namespace zrv::wxml_renderer
