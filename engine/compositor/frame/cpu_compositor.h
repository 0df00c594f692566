#pragma once

#include "engine/compositor/frame/frame_layers.h"
#include "engine/compositor/frame/row_order.h"

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

// The CPU compositor, the reference every faster path must match byte for byte. Composes one
// frame's layers into a caller-owned buffer of 0x00RRGGBB words, bottom to top, and never
// initialises it: rows no step writes keep the caller's values. Engine thread (or the GPU
// self-test's thread); the only state is the per-thread sheet base.
namespace zrv::compositor::cpu {

using RowRange = std::pair<uint32_t, uint32_t>;

[[nodiscard]] Footprint compose(std::span<uint32_t> buf, const FrameLayers& layers);
[[nodiscard]] Footprint compose_rows(
    std::span<uint32_t> buf, const FrameLayers& layers, RowWindow window);
// The page, transform layers, navigation band and pull indicator alone.
void compose_page(std::span<uint32_t> buf, const FrameLayers& layers, RowWindow window);
// Rows the overlays will write and the part of them needing the page beneath; none when there
// are no overlays or their reach cannot be told.
[[nodiscard]] std::optional<std::pair<RowRange, RowRange>> overlay_reach(const FrameLayers& layers);
// The cached action-sheet panel's placement, only when the sheet is the only overlay.
[[nodiscard]] std::optional<std::tuple<int32_t, uint32_t, uint32_t, uint64_t>> sheet_layer(
    const FrameLayers& layers);
[[nodiscard]] bool sheet_only(const FrameLayers& layers);
// The first row from which the sheet's opaque panel covers every row; none unless sheet only.
[[nodiscard]] std::optional<uint32_t> sheet_cover_from(const FrameLayers& layers);

// What a buffer's last composition was made from, when that frame showed only the page, its
// transform layers and the navigation band: no overlay, pull, edge-back slide or keyboard
// shift. A later frame made from the same layers, differing only in page rows the page canvas
// logged since and in its transform layers, differs from it only in the output rows showing
// those page rows and in the rows either frame's transform layers reach.
struct ComposedFrom {
    uint32_t width { 0 };
    uint32_t height { 0 };
    PageCursor page;
    std::optional<uint64_t> tabbar_gen;
    std::optional<uint64_t> fixed_gen;
    std::optional<std::pair<uint32_t, uint64_t>> band;
    std::optional<std::pair<uint32_t, uint32_t>> fixed_rows;
    int32_t scroll_px { 0 };
    uint32_t page_bg { 0 };
    uint32_t tabbar_px { 0 };
    bool has_tabbar { false };
    // The output rows the transform layers were written to, if any.
    std::optional<RowRange> xform_rows;
    // Page rows [y0, y1) whose words left of column x0 and from x1 on are the same in every
    // one of them, as the page canvas held them for this composition: rows moved by renaming
    // then keep those columns without their words being put back.
    struct EvenSides {
        int64_t y0 { 0 };
        int64_t y1 { 0 };
        uint32_t x0 { 0 };
        uint32_t x1 { 0 };
    };
    std::optional<EvenSides> even_sides;

    // Inputs besides the page cursor and the transform layers.
    [[nodiscard]] bool same_layers(const ComposedFrom& other) const;
};

// Sorts row ranges and joins those that overlap or touch.
void merge_rows(std::vector<RowRange>& rows);

// The rows `compose_changed` writes and whether that was the whole frame.
struct ChangedRows {
    std::vector<RowRange> rows;
    bool whole { false };
};

// Changed rows covering at most this many pixels are composed on the calling thread.
inline constexpr uint64_t kChangedRowsOnCaller = uint64_t(1) << 21;

// Composes the frame into `buf`, which holds the composition `last` describes (none: unknown)
// in the row order `order` gives, writing only the output rows whose inputs changed since: the
// same words as `compose`, read through `order`. Rows the page canvas moved are moved by
// renaming buffer rows in `order` where nothing but the page reaches them. `last` then
// describes this composition, or none when it is not one a later frame can build on. The
// output rows whose words changed are returned.
ChangedRows compose_changed(std::span<uint32_t> buf, const FrameLayers& layers,
    std::optional<ComposedFrom>& last, RowOrder& order);
// The same for a buffer kept in order.
ChangedRows compose_changed(
    std::span<uint32_t> buf, const FrameLayers& layers, std::optional<ComposedFrom>& last);

} // namespace zrv::compositor::cpu

namespace zrv::compositor::sheet_base {

// Composes the page once into a per-thread base kept while only the sheet moves, then lets the
// sheet fill the rows above `end` from it.
[[nodiscard]] Footprint compose(std::span<uint32_t> buf, const FrameLayers& layers, uint32_t end);
void release();

// Tests: whether a base is cached, and how many of its rows are composed.
[[nodiscard]] std::optional<uint32_t> composed_rows();

} // namespace zrv::compositor::sheet_base
