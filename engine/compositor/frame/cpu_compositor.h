#pragma once

#include "engine/compositor/frame/frame_layers.h"

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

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

} // namespace zrv::compositor::cpu

namespace zrv::compositor::sheet_base {

// Composes the page once into a per-thread base kept while only the sheet moves, then lets the
// sheet fill the rows above `end` from it.
[[nodiscard]] Footprint compose(std::span<uint32_t> buf, const FrameLayers& layers, uint32_t end);
void release();

// Tests: whether a base is cached, and how many of its rows are composed.
[[nodiscard]] std::optional<uint32_t> composed_rows();

} // namespace zrv::compositor::sheet_base
