#pragma once

#include "engine/compositor/frame/frame_layers.h"

#include <span>

namespace zrv::compositor::xform {

// Redoes the output rows the frame's transform layers touch, inside the window, so that the
// result equals painting the layers into the page raster and composing without them (the
// fixed layer is blended over those rows again). Runs after the page step.
void apply(std::span<uint32_t> buf, const FrameLayers& layers, RowWindow window);

// The output rows [first, second) `apply` writes for the whole frame; none when it writes none.
[[nodiscard]] std::optional<std::pair<uint32_t, uint32_t>> output_rows(const FrameLayers& layers);

// Scratch pixels kept between frames on this thread (tests watch it shrink).
[[nodiscard]] size_t scratch_capacity();

} // namespace zrv::compositor::xform
