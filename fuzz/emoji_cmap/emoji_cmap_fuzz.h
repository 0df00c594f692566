#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/text/emoji/cmap.h"

namespace zrv::fuzz {

// One fuzz input for raw cmap tables of emoji fonts: the reader never crashes, hangs or reads
// outside the bytes, and maps no more code points than format 12 groups of at most 65,537 can
// name. Shared by the libFuzzer target and the corpus replay test.
inline bool emoji_cmap_input_holds(const std::uint8_t* data, std::size_t size)
{
    const auto map = text::emoji::parse_cmap({ data, size });
    if (!map) return true;
    // Each 12-byte group adds at most 65,537 entries; format 4 and 6 at most 65,536.
    return map->size() <= (size / 12 + 1) * 65537;
}

} // namespace zrv::fuzz
