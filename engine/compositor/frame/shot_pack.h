#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The row run-length format that kept page canvases and page shots are packed in. One record
// per row: 0x00 repeats the previous row; 0x01 is followed by operations until the row is
// full: a run (0x00, length, one pixel repeated) or a literal (0x01, length, that many
// pixels). Lengths are unsigned LEB128 of at most 6 bytes; pixels are their 4 bytes in memory
// order. No header, row count or terminator: the reader knows width and rows.
namespace zrv::compositor::shot_pack {

// Appends `n` as a length.
void put_len(std::vector<uint8_t>& out, uint64_t n);

// Encodes the whole rows of `pixels` (width `width`); nothing for a width of 0.
[[nodiscard]] std::vector<uint8_t> pack(std::span<const uint32_t> pixels, uint32_t width);

// Decodes into `rows` (whole rows of `width` pixels); false on any malformed, short or
// overlong input, which may leave `rows` partly written.
[[nodiscard]] bool unpack_into(
    std::span<const uint8_t> bytes, uint32_t width, std::span<uint32_t> rows);

// `height` rows decoded into a fresh buffer; none when the input is malformed.
[[nodiscard]] std::optional<std::vector<uint32_t>> unpack(
    std::span<const uint8_t> bytes, uint32_t width, uint32_t height);

} // namespace zrv::compositor::shot_pack
