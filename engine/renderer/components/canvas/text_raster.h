#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The outlining of text rasterised offscreen: a distance transform, a band along the edges of
// a coverage plane and a box filter. Pure functions over buffers the caller owns; any thread.
namespace zrv::components::canvas::text_raster {

// The squared Euclidean distance, in pixels, from every pixel of a w x h two-valued image to
// the nearest pixel whose value equals `target` (10^20 where there is none). Exact and
// separable: down every column, then along every row. With a reach above 0, only distances
// below it are exact: the others come out at reach² or more.
[[nodiscard]] std::vector<float> edt(
    std::span<const uint8_t> image, uint32_t w, uint32_t h, uint8_t target, uint32_t reach = 0);

// A plane of the same size holding a band `radius` pixels either side of the edges of the
// shapes in `coverage` (inside where coverage >= 128), full strength within the radius and a
// pixel of falloff beyond it.
[[nodiscard]] std::vector<uint8_t> outline(
    std::span<const uint8_t> coverage, uint32_t w, uint32_t h, float radius);

// The (w / n) x (h / n) plane of rounded n x n block means; rows and columns past the last
// whole block are dropped.
[[nodiscard]] std::vector<uint8_t> box_down(
    std::span<const uint8_t> coverage, uint32_t w, uint32_t h, uint32_t n);

} // namespace zrv::components::canvas::text_raster
