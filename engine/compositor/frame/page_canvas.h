#pragma once

#include "engine/canvas/canvas.h"
#include "engine/gfx/geometry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace zrv::compositor {

// A number unique to one state of one canvas in this process. Every canvas and every change
// of a layer takes the next one, so a reader comparing generations never mistakes a canvas
// allocated anew for the one it replaced.
[[nodiscard]] uint64_t next_generation();

// Full-width rows [y0, y1) of the page, exactly as declared (not clamped).
struct DirtyBand {
    int32_t y0 { 0 };
    int32_t y1 { 0 };
    bool operator==(const DirtyBand&) const = default;
};

// A damage rectangle in whole canvas pixels.
struct DirtyRect {
    IRect rect;
    bool operator==(const DirtyRect&) const = default;
};

// Rows moved inside the canvas: every row y of `rect` now holds what row y - dy held, in the
// same columns.
struct DirtyShift {
    IRect rect;
    int32_t dy { 0 };
    bool operator==(const DirtyShift&) const = default;
};

using DirtyOp = std::variant<DirtyBand, DirtyRect, DirtyShift>;

// Where a reader of a page canvas stopped: the canvas generation and the write count.
struct PageCursor {
    uint64_t gen { 0 };
    uint64_t seq { 0 };
    bool operator==(const PageCursor&) const = default;
};

// The page raster (content coordinates, possibly tens of thousands of rows). Mutable access
// only comes with a declaration of what is about to change, kept in a short log that mirrors
// read through their own cursor. Engine thread only.
class PageCanvas {
public:
    static constexpr size_t kLogCapacity = 32;

    explicit PageCanvas(Canvas canvas);

    [[nodiscard]] const Canvas& read() const { return m_canvas; }
    Canvas& write_band(int32_t y0, int32_t y1);
    // Rounds outward to whole pixels clamped to the canvas, the same rectangle clear_area clears.
    Canvas& write_rect(const Rect& rect);
    // Moves rows and records the move in one step; none when nothing could move. The rows may
    // come out renamed (Canvas::rename_rows): readers go through Canvas::row.
    std::optional<IRect> shift_rect(const IRect& rect, int32_t dy);
    // Gives back the memory of rows [0, y0) and [y1, height); returns the bytes given back.
    size_t release_outside(uint32_t y0, uint32_t y1);
    void replace(Canvas canvas);
    void bump_gen();

    [[nodiscard]] uint64_t gen() const { return m_gen; }
    [[nodiscard]] uint64_t seq() const { return m_seq; }
    [[nodiscard]] PageCursor cursor() const { return { m_gen, m_seq }; }
    // The writes after `cursor`, oldest first; none when the cursor is from another canvas,
    // another generation or fell more than kLogCapacity writes behind.
    [[nodiscard]] std::optional<std::vector<DirtyOp>> ops_since(PageCursor cursor) const;

private:
    // Rows [y0, y1) whose words outside columns [x0, x1) were the same in every row as of
    // `at`, or were not (even false): what a move of those columns can leave in place.
    struct SidesMemo {
        uint32_t x0 { 0 };
        uint32_t x1 { 0 };
        uint32_t y0 { 0 };
        uint32_t y1 { 0 };
        bool even { false };
        PageCursor at;
    };
    void record(DirtyOp op);
    [[nodiscard]] Canvas::SideColumns side_columns(
        uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1);

    Canvas m_canvas;
    uint64_t m_gen { 0 };
    uint64_t m_seq { 0 };
    std::deque<std::pair<uint64_t, DirtyOp>> m_log;
    std::optional<SidesMemo> m_sides;
};

// The rows [y0, y1) changed by the last write_rows, and the generation it started from.
struct PartialWrite {
    uint64_t from_gen { 0 };
    uint32_t y0 { 0 };
    uint32_t y1 { 0 };
};

// A viewport-sized layer raster (tab bar, fixed elements, navigation band). Any mutable access
// counts as a change of the whole layer unless the caller names the rows. Engine thread only.
class LayerCanvas {
public:
    explicit LayerCanvas(Canvas canvas);

    [[nodiscard]] const Canvas& read() const { return m_canvas; }
    Canvas& write();
    Canvas& write_rows(uint32_t y0, uint32_t y1);
    [[nodiscard]] std::optional<std::pair<uint32_t, uint32_t>> partial_since(uint64_t gen) const;
    // The caller guarantees rows outside [y0, y1) are all zero bytes; their memory is given
    // back (it reads back as zero), so the generation stays.
    size_t release_zero_rows_outside(uint32_t y0, uint32_t y1);
    // What each row's alpha is (RowKind, one byte per row); none until the layer has stayed
    // the same since the last call, so a layer changing every frame is never scanned for it.
    [[nodiscard]] std::span<const uint8_t> row_kinds() const;
    [[nodiscard]] uint64_t gen() const { return m_gen; }

private:
    Canvas m_canvas;
    uint64_t m_gen { 0 };
    std::optional<PartialWrite> m_partial;
    mutable std::vector<uint8_t> m_kinds;
    mutable uint64_t m_kinds_gen { 0 };
    mutable uint64_t m_asked_gen { 0 };
};

// A raster row's alpha: all 0, all 255, or anything else.
enum class RowKind : uint8_t { Clear, Opaque, Mixed };
[[nodiscard]] RowKind row_kind(const uint32_t* row, uint32_t width);

// Pixels viewed as bytes R, G, B, A, without a copy (a colour word is exactly those bytes).
[[nodiscard]] std::span<const uint8_t> color_bytes(std::span<const uint32_t> pixels);

// Gives back the whole memory pages of rows [0, min(y0, height)) and [y1, height).
size_t release_rows_outside(Canvas& canvas, uint32_t y0, uint32_t y1);

} // namespace zrv::compositor
