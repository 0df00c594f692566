#pragma once

#include "engine/canvas/canvas.h"
#include "engine/gfx/color.h"
#include "engine/renderer/wxml_renderer/anim_hold.h"
#include "engine/renderer/wxml_renderer/page_painter.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Underlay layers: the position:fixed roots stacked under the in-flow content kept in a
// viewport-sized raster of their own (the under layer), the flow painted into a transparent
// page-sized content layer, and the page canvas rows made by compositing the content over the
// under layer shifted by the scroll offset. A scroll then costs a composition of the visible
// rows; the under layer is repainted only when what it shows changes or its animations need
// it. Owned by the page renderer; engine thread.
namespace zrv::wxml_renderer {

// What the under layer needs on the next frame, and which page canvas rows to composite.
struct UnderlayPending {
    enum class Repaint : std::uint8_t { Nothing, Full, Rects };
    Repaint repaint = Repaint::Nothing;
    std::vector<PaintRect> rects; // under-layer px
    std::int32_t row_start = 0, row_end = 0;
    std::int32_t offset = 0; // the under layer's row offset in page canvas rows
    float viewport = 0; // logical px
    bool full_band = false;
};

struct UnderlayLayers {
    std::optional<std::uint64_t> signature;
    Canvas content; // as large as the page canvas, transparent where the flow did not paint
    Canvas under; // page width × viewport rows, page background and the underlay
    std::vector<PaintRect> held_rects; // animated regions of the last under paint
    std::optional<UnderlayReport> report; // of the last application, for the frame statistics
    std::optional<UnderlayPending> pending;
    std::optional<std::int32_t> last_offset; // the whole visible band was composited at it
    AnimHold hold_table; // hold entries of the elements painted into the under layer
    bool needs_frame = false;

    // 1 × 1 transparent layers; `hold` as the renderer's hold setting.
    [[nodiscard]] static UnderlayLayers make(bool hold);
    // A content layer of w × h (old rows kept when only the height changed) and an under
    // layer of w × under_h (a new one forgets the signature).
    void fit(std::uint32_t width, std::uint32_t height, std::uint32_t under_height);
    void set_hold(bool on) { hold_table.set_enabled(on); }
    [[nodiscard]] bool hold() const { return hold_table.enabled(); }
};

namespace underlay_layer {

// Whether the underlay is kept in layers: ZORV_NO_UNDERLAY_LAYER absent (read once).
[[nodiscard]] bool layering_enabled();

// Layer sides after the 2^27-pixel cap: the height shrinks first, a width above the cap
// leaves one row of that many pixels.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> capped(
    std::uint32_t width, std::uint64_t height);

// Page canvas rows [row_start, row_end) and columns [col_start, col_end): the content pixel
// over under-layer row r − offset (the background colour where that row does not exist),
// straight alpha in integers. Nothing when the under layer is not as wide as the page.
void composite(Canvas& page, const Canvas& content, const Canvas& under, Color background,
    std::int32_t row_start, std::int32_t row_end, std::int32_t col_start, std::int32_t col_end,
    std::int32_t offset);

} // namespace underlay_layer

} // namespace zrv::wxml_renderer
