#pragma once

#include "engine/sys/image_decode.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zrv::fuzz {

// One fuzz input for the process's picture decoding (PNG, JPEG, WebP, GIF, BMP): decoding never
// crashes, every failure says why, and a picture it gives stays within both limits and has
// exactly width x height x 4 bytes. Shared by the libFuzzer target and the corpus replay test.
inline bool image_limits_input_holds(const std::uint8_t* data, std::size_t size)
{
    auto decoded = sys::image::decode(std::span<const std::uint8_t>(data, size));
    if (decoded.is_error()) return !decoded.error().message.empty();
    if (decoded->width == 0 || decoded->height == 0) return false;
    if (decoded->width > sys::image::kMaxSide || decoded->height > sys::image::kMaxSide)
        return false;
    const std::uint64_t need = std::uint64_t(decoded->width) * decoded->height * 4;
    return need <= sys::image::kMaxDecodeBytes && decoded->rgba.size() == need;
}

} // namespace zrv::fuzz
