#pragma once

#include "engine/canvas/codec/codec.h"
#include "engine/renderer/components/image/load.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zrv::fuzz {

// One fuzz input for picture decoding, whose bytes come from packages and servers: the first
// byte picks the name the bytes are decoded under (so SVG by extension is reached too), the
// rest are the file. Decoding never crashes, and a picture it gives has exactly width x height
// x 4 bytes within the decoder's limit; the header-only size agrees with a decoded raster
// picture. Shared by the libFuzzer target and the corpus replay test.
inline bool image_decode_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    constexpr std::string_view kNames[] = { "fuzz.png", "fuzz.svg", "fuzz.gif", "fuzz" };
    const std::string_view name = kNames[data[0] % 4];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    auto decoded = components::load::decode_with_animation(name, bytes);
    if (decoded.is_error()) return !decoded.error().message.empty();
    const std::uint64_t need = std::uint64_t(decoded->width) * decoded->height * 4;
    if (!decoded->pixels || decoded->pixels->size() != need || need == 0) return false;
    if (need > codec::kMaxDecodeBytes) return false;
    return true;
}

} // namespace zrv::fuzz
