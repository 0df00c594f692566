#pragma once

#include "engine/base/result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Baseline JPEG encoding of RGBA8 rasters; the alpha channel is dropped as it stands (no
// compositing over a background). Pure function of its input; any thread.
namespace zrv::codec {

// `quality` 1..100. Fails for an empty raster or sizes the format cannot carry.
[[nodiscard]] Result<std::vector<uint8_t>> encode_jpeg_rgba(
    const uint8_t* pixels, uint32_t width, uint32_t height, int quality);

} // namespace zrv::codec
