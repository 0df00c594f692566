#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/text/emoji/emjc.h"
#include "engine/text/emoji/lzfse.h"

namespace zrv::fuzz {

// One fuzz input for compact emoji pictures (the system font's "emjc" records, and any file
// named as the emoji font): the LZFSE decoder on the bytes (and on what follows an emjc
// header) never writes past the capacity it is given nor reports more, and a decoded picture
// holds exactly width x height x 4 bytes of 1..1024 pixels a side. Nothing crashes or hangs.
// Shared by the libFuzzer target and the corpus replay test.
inline bool emjc_input_holds(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint8_t kGuard = 0xA5;
    const std::span<const std::uint8_t> in(data, size);
    bool holds = true;
    for (const auto stream : { in, size > 16 ? in.subspan(16) : in.first(0) }) {
        const std::size_t capacity = std::min<std::size_t>(4 * size + 64, std::size_t(1) << 20);
        std::vector<std::uint8_t> out(capacity + 32, kGuard);
        const std::size_t written
            = text::emoji::lzfse::decode(stream, std::span(out).first(capacity));
        if (written > capacity) holds = false;
        if (!std::all_of(out.begin() + long(capacity), out.end(),
                [](std::uint8_t b) { return b == kGuard; }))
            holds = false;
    }
    if (const auto picture = text::emoji::emjc::decode(in)) {
        if (picture->width == 0 || picture->height == 0 || picture->width > 1024
            || picture->height > 1024
            || picture->rgba.size() != std::size_t(picture->width) * picture->height * 4)
            holds = false;
    }
    return holds;
}

} // namespace zrv::fuzz
