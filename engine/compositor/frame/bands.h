#pragma once

#include <cstdint>
#include <functional>

namespace zrv::compositor {

// Rows of a frame per band handed to one participant, and the frame area from which the row
// steps spread over the blit pool. The row steps are copies bound by memory bandwidth: one
// thread writes a phone-sized frame (750 x 1624) in well under a millisecond, while sharing it
// out over four threads roughly doubles the CPU it takes (wake-ups, cache lines passed between
// cores) for a tenth off its wall time. So only frames of 4 million pixels and more (large
// desktop windows) share their rows out.
inline constexpr uint32_t kFrameBandRows = 32;
inline constexpr uint64_t kParallelFramePixels = 4'194'304;

// Runs `rows` over [y0, y1) in bands of 32 rows, on the blit pool's threads when the area
// (width x rows) is large enough. Every row is written by exactly one call, so the result is
// the same however the bands are shared out.
void for_row_bands(
    uint32_t y0, uint32_t y1, uint32_t width, const std::function<void(uint32_t, uint32_t)>& rows);

} // namespace zrv::compositor
