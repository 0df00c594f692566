#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// An LZFSE decoder: a stream of raw, LZVN and FSE-coded (v1 and v2 header) blocks ending in an
// end-of-stream block, the compression the system emoji font uses for its compact pictures.
// Output never passes the caller's buffer. Pure; any thread.
namespace zrv::text::emoji::lzfse {

// Decompresses `in` into `out`: the number of bytes written; out.size() when the stream holds
// more than fits (the excess is dropped); 0 for a damaged or truncated stream.
[[nodiscard]] size_t decode(std::span<const uint8_t> in, std::span<uint8_t> out);

} // namespace zrv::text::emoji::lzfse
