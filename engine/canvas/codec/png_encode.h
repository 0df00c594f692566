#pragma once

#include "engine/base/result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// PNG encoding of RGBA8 rasters for frames and pictures of pages: every row takes the Up
// filter and the image data is deflated at the fastest zlib level, which keeps encoding a
// full-screen frame to a few milliseconds. The bytes are stored as given (no premultiply
// conversion). Pure function of its input; any thread.
namespace zrv::codec {

// `stride` is the distance between rows in bytes, at least width * 4. Fails for an empty
// raster, a stride too short for the width, or sizes the format cannot carry.
[[nodiscard]] Result<std::vector<uint8_t>> encode_png_rgba(
    const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride);

} // namespace zrv::codec
