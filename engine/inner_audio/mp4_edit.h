#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

// The small MP4 box reader behind the edit-list cut: where the first sound track's playable
// span starts and how long it lasts. All arithmetic is checked: a box that claims more than
// its enclosing range ends the search.
namespace zrv::inner_audio::mp4_edit {

// (payload start, box end) of the first box of `type` among the siblings in [first, end).
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> find(
    std::span<const std::uint8_t> bytes, std::uint64_t first, std::uint64_t end,
    std::string_view type);
// (start, duration) in seconds from the first sound track's edit list.
[[nodiscard]] std::optional<std::pair<double, double>> trim(std::span<const std::uint8_t> bytes);

} // namespace zrv::inner_audio::mp4_edit
