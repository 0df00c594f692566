#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// The natural size of a picture source, from what is loaded or else from the file's header,
// without decoding; memoised per source in a process-wide map behind a lock. A local entry
// keeps the file's identity and is compared with the disk at most once a second, so a
// rewritten or newly added file is measured again. Any thread.
namespace zrv::components::intrinsic {

constexpr size_t kMemoLimit = 4096;

// (width, height) in pixels, both non-zero; none when unknown (yet).
[[nodiscard]] std::optional<std::pair<uint32_t, uint32_t>> intrinsic_size(std::string_view source);

void clear_memo();

} // namespace zrv::components::intrinsic
