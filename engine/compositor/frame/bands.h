#pragma once

#include <cstdint>
#include <functional>

namespace zrv::compositor {

// Rows of a frame per band handed to one participant, and the frame area from which the row
// steps spread over the blit pool.
inline constexpr uint32_t kFrameBandRows = 32;
inline constexpr uint64_t kParallelFramePixels = 262'144;

// Runs `rows` over [y0, y1) in bands of 32 rows, on the blit pool's threads when the area
// (width x rows) is large enough. Every row is written by exactly one call, so the result is
// the same however the bands are shared out.
void for_row_bands(
    uint32_t y0, uint32_t y1, uint32_t width, const std::function<void(uint32_t, uint32_t)>& rows);

} // namespace zrv::compositor
