#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

namespace zrv::text::emoji {

// The character map of a raw cmap table: the best of its format 12, 4 and 6 subtables (in
// that order of preference), or none when it has no usable one or maps nothing. Every offset
// and count is checked against the bytes given.
[[nodiscard]] std::optional<std::unordered_map<uint32_t, uint16_t>> parse_cmap(
    std::span<const uint8_t> data);

} // namespace zrv::text::emoji
