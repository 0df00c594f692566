#pragma once

#include <cstdint>
#include <vector>

#include "engine/wxfs/fail.h"

// Decompression of whole compressed files, streamed from a descriptor with a cap on the
// output. Any thread.
namespace zrv::wxfs::compressed {

// A Brotli stream read from `fd` to its end. More than `cap` output bytes: the storage limit
// text; a damaged or cut stream: "decompress fail: <decoder text>".
[[nodiscard]] Outcome<std::vector<uint8_t>> brotli_decode(int fd, uint64_t cap);

} // namespace zrv::wxfs::compressed
