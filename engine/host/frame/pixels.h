#pragma once

#include "engine/compositor/frame/row_order.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The finished frame handed to a host: output words 0x00RRGGBB into caller bytes, as R, G, B,
// 0xFF or B, G, R, 0xFF, with alpha forced to 0xFF. Any thread; no state.
namespace zrv::host::frame::pixels {

// min(count, dst_len / 4) words of `src` into `dst`.
void write_row(uint8_t* dst, size_t dst_len, const uint32_t* src, size_t count, bool bgra);

// A width × height frame (row stride = width) into `dst` with a byte stride. Returns the bytes
// the frame spans (4 × width + stride × (height − 1)), or 0 with nothing written when the size
// is zero, the stride is short of a row, the frame does not hold width × height words or the
// destination is too short. Every size is checked in 64 bits, so no product wraps. Its rows
// are read where `order` keeps them.
size_t write_frame(uint8_t* dst, size_t dst_len, uint64_t stride, std::span<const uint32_t> frame,
    uint32_t width, uint32_t height, bool bgra, const compositor::RowOrder& order = {});

// The RGBA read-out of a frame: whole rows of `width` converted into `out`.
void to_rgba(std::vector<uint8_t>& out, std::span<const uint32_t> frame, uint32_t width,
    const compositor::RowOrder& order = {});

} // namespace zrv::host::frame::pixels
