#pragma once

#include "engine/canvas/canvas.h"
#include "engine/gfx/geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The developer check of a scroll view's tile shift: the moved pixels of the box are compared
// with a full repaint of the same box. Engine thread.
namespace zrv::compositor::tile_shift {

// ZORV_TILE_SHIFT_VERIFY present with any value; read once per process.
[[nodiscard]] bool verify_enabled();

// The box in whole pixels, clamped to the canvas.
[[nodiscard]] IRect clamp_box(const Rect& box, uint32_t width, uint32_t height);
[[nodiscard]] std::vector<uint32_t> snapshot(const Canvas& canvas, const IRect& box);

struct Mismatch {
    uint64_t count { 0 };
    uint32_t x { 0 };
    uint32_t y { 0 };
};
[[nodiscard]] std::optional<Mismatch> compare(
    const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, const IRect& box);
[[nodiscard]] std::string message(const Mismatch& m);

// Snapshots the shifted box, runs `repaint` (which repaints it completely), snapshots again and
// prints the difference to standard error. Answers the difference, if any.
std::optional<Mismatch> verify(
    const Canvas& canvas, const Rect& box, const std::function<void()>& repaint);

} // namespace zrv::compositor::tile_shift
