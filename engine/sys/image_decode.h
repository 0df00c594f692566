#pragma once

#include "engine/base/result.h"
#include "engine/canvas/codec/codec.h"

#include <cstdint>
#include <filesystem>
#include <span>

// Picture decoding under the process's limits: PNG, JPEG, WebP, GIF (its first frame) and BMP.
// Both limits are checked from the header before any pixel memory is taken. Any thread.
namespace zrv::sys::image {

inline constexpr uint32_t kMaxSide = 16384;
inline constexpr uint64_t kMaxDecodeBytes = 536'870'912;

// The format comes from the first bytes.
[[nodiscard]] Result<codec::Picture> decode(std::span<const uint8_t> bytes);

// The format comes from the file name's extension unless the first bytes name a known one.
[[nodiscard]] Result<codec::Picture> open(const std::filesystem::path& path);

} // namespace zrv::sys::image
