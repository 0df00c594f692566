#pragma once

#include <cstdint>
#include <optional>

// When raster rows nothing shows are given back again: the records of the last release and the
// damping rules that compare against them. No engine state; any thread.
namespace zrv::host::frame {

// One release: the raster's generation and the rows [first, end) kept.
struct RowRelease {
    uint64_t gen { 0 };
    uint32_t first { 0 };
    uint32_t end { 0 };
    bool operator==(const RowRelease&) const = default;
};

// How far the painted band may move, in device rows, before page rows are given back again.
inline constexpr uint32_t kBandSlack = 256;
// How much the fixed layer's content must shrink at one end before its rows are given back.
inline constexpr uint32_t kFixedSlack = 64;

// Whether the page canvas's rows outside the band [top, bottom) are to be given back, given the
// last release: always unless it was of the same canvas generation and the band moved by at
// most kBandSlack rows at both ends.
[[nodiscard]] bool page_release_due(
    const std::optional<RowRelease>& last, uint64_t gen, uint32_t top, uint32_t bottom);

// After a redraw of the fixed layer whose content holds rows [first, end): whether its rows
// outside them are to be given back, which happens the first time and after a new generation
// whose content shrank by more than kFixedSlack rows at one end. The record becomes this
// release, or otherwise widens to cover the content.
[[nodiscard]] bool fixed_release_due(
    std::optional<RowRelease>& last, uint64_t gen, uint32_t first, uint32_t end);

} // namespace zrv::host::frame
