#pragma once

#include "engine/canvas/canvas.h"
#include "engine/compositor/frame/footprint.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

// The pixel steps at the CPU end of the frame pipeline: the page, tab bar and fixed layer into
// the output buffer (0x00RRGGBB words), and the pull-to-refresh indicator.
namespace zrv::compositor::render {

using RowSpan = std::optional<std::pair<uint32_t, uint32_t>>;

struct PresentArgs {
    uint32_t width { 0 };
    uint32_t height { 0 };
    const Canvas* page { nullptr };
    const Canvas* fixed { nullptr };
    const Canvas* tabbar { nullptr };
    int32_t scroll_px { 0 };
    bool has_tabbar { false };
    uint32_t tabbar_px { 0 };
    RowSpan fixed_rows;
    uint32_t page_bg { 0 };
    uint32_t top_rows { 0 };
    uint32_t y0 { 0 };
    uint32_t y1 { 0 };
    uint32_t content_shift { 0 };
    // The navigation band's raster, blended over the cleared rows under the band when given.
    const Canvas* band { nullptr };
    // The fixed layer's RowKind per row when known: clear rows are not read, and the rows
    // under opaque ones not copied.
    const uint8_t* fixed_kinds { nullptr };
    // A mask's table applied to each row of [y0, y1) once the row is finished (top byte 0).
    const RowTable* dim { nullptr };
};

// The page rows below the band as opaque colour (page_bg outside the page canvas and right of
// it), the tab bar at the bottom of the content area, and the fixed layer's painted rows
// blended over them. The rows under the navigation band, and the tab bar band's words its
// raster does not reach, become 0; with `dim`, every row of [y0, y1) then goes through its
// table. Rows outside [y0, y1) keep their values.
void present_to_buffer(std::span<uint32_t> buf, const PresentArgs& args);
// The same with the content below the band pushed up by content_shift rows.
void present_shifted(std::span<uint32_t> buf, const PresentArgs& args);
// The band's rows the two above blend (those of its raster over the cleared rows): rows
// [0, band_rows_blended) of the window are finished; the caller blends the band's later rows.
[[nodiscard]] uint32_t band_rows_blended(const PresentArgs& args);

// A raster pixel's colour as an output word, alpha dropped.
[[nodiscard]] constexpr uint32_t rgb_of(uint32_t w)
{
    return (w & 0xFFu) << 16 | (w & 0xFF00u) | ((w >> 16) & 0xFFu);
}
// A straight-alpha raster pixel over an output word in integers, top byte 0.
[[nodiscard]] uint32_t blend_over_output(uint32_t out, uint32_t px);
// Blends one raster row over the first `count` words of an output row.
void blend_row(uint32_t* out, const uint32_t* src, uint32_t count);

// Rows holding a pixel with nonzero alpha, and rows holding any nonzero byte; both inclusive.
struct RowSpans {
    RowSpan alpha;
    RowSpan ink;
};
[[nodiscard]] RowSpans row_spans(const Canvas& raster);
[[nodiscard]] RowSpan opaque_row_span(const Canvas& raster);

// The indicator band (three dots) for these values; none for a zero width or 7 rows or fewer.
[[nodiscard]] std::optional<Canvas> pull_indicator_band(uint32_t width, uint32_t height,
    float scale, float gap_logical, bool refreshing, float progress, float phase);
// Blends the band into the buffer from row `top` down: the gap the pull opens lies under the
// engine-drawn navigation bar, whose rows the caller passes.
void render_pull_indicator(std::span<uint32_t> buf, uint32_t width, uint32_t height, float scale,
    float gap_logical, bool refreshing, float progress, float phase, uint32_t top = 0);

} // namespace zrv::compositor::render
