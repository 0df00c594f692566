#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/renderer/wxml_renderer/damage/image_arrival.h"

// Arrived pictures and the prefetch planner of the frame pipeline: the diagnostics and the
// small pure steps, separate from the engine so they can be checked alone.
namespace zrv::host::engine_image_arrival {

// How many arrival batches were repainted as rectangles (process-wide).
[[nodiscard]] uint64_t image_arrival_partial_count();
void count_partial();

// The renderer's answer in the damage log's words.
[[nodiscard]] std::string describe(const wxml_renderer::ImageArrival& arrival);

// The plans worth preparing at page scroll `scroll` (logical px) for a viewport `viewport`
// high (logical px) at pixel ratio `ratio`: those meeting one viewport above to two below,
// nearest to the viewport's centre first. `plans` in page pixels.
[[nodiscard]] std::vector<wxml_renderer::ImagePlan> prefetch_order(
    const std::vector<wxml_renderer::ImagePlan>& plans, float scroll, float viewport, float ratio);

} // namespace zrv::host::engine_image_arrival
