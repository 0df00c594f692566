#pragma once

#include "engine/gfx/color.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// The selection rules by which the page's own layers (sticky headers, underlays, lifted
// transform layers, scroll-view tiles) narrow the frame's damage, so that every layer agrees
// with the page on what overlapping means. Pure functions; any thread.
namespace zrv::wxml_renderer::selections {

// Interiors intersect: rects that only touch along an edge or at a corner do not overlap, and
// an empty rect overlaps nothing.
[[nodiscard]] bool overlaps(const PaintRect& a, const PaintRect& b);

// The candidates, in order, that equal (all four numbers exactly) no rect of `listed`.
[[nodiscard]] std::vector<PaintRect> not_yet_listed(
    std::span<const PaintRect> candidates, std::span<const PaintRect> listed);

// The damage rects that overlap the underlay canvas (0, 0, w, h), cut to it.
[[nodiscard]] std::vector<PaintRect> due_for_underlay(
    std::span<const PaintRect> damage, float width, float height);

// The rects that do not overlap `area`, in order; and the first such rect.
[[nodiscard]] std::vector<PaintRect> outside(std::span<const PaintRect> rects, const PaintRect& area);
[[nodiscard]] std::optional<PaintRect> first_outside(
    std::span<const PaintRect> rects, const PaintRect& area);

// A lifted transform layer being watched: its node and the rect it covers.
struct TransformWatch {
    std::uint64_t node = 0;
    PaintRect rect;
    bool operator==(const TransformWatch&) const = default;
};
// The nodes of the watched layers the damage rect hits, in list order, once per entry.
[[nodiscard]] std::vector<std::uint64_t> transform_layers_hit(
    std::span<const TransformWatch> watch, const PaintRect& damage);
// The watch list without the entries of `node`.
[[nodiscard]] std::vector<TransformWatch> unlift(
    std::span<const TransformWatch> watch, std::uint64_t node);

// A scroll-view tile painted from page content, being watched.
struct TileWatch {
    PaintRect rect;
    std::uint64_t tile = 0;
    bool operator==(const TileWatch&) const = default;
};
// Whether a stored tile is still up to date.
struct TileState {
    bool current = true;
};
// Removes the watch entries the damage rect hits and marks their tiles out of date.
void tiles_hit(
    std::vector<TileWatch>& watch, const PaintRect& damage, std::map<std::uint64_t, TileState>& tiles);

// Both runs hold only colour `c` (empty runs do).
[[nodiscard]] bool uniform_margin(std::span<const Color> first, std::span<const Color> second, Color c);

} // namespace zrv::wxml_renderer::selections
