#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wxfs/fail.h"
#include "engine/wxfs/resolve.h"

// The size limit of the user area and the byte pass-through of file contents: the bytes of a
// write wait in this thread's input slot and the bytes of a read in its output slot while the
// JSON-driven operation runs, so they cross to JavaScript without base64. Any thread; the
// slots belong to the calling thread.
namespace zrv::wxfs::extra {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kQuotaText = "the maximum size of the file storage limit is exceeded";
inline constexpr uint64_t kDefaultQuota = 209'715'200;

// The limit: ZORV_FS_QUOTA_BYTES (decimal, an optional leading "+"), read once per process;
// 200 MiB when unset or malformed.
[[nodiscard]] uint64_t quota();
// The limit a value of ZORV_FS_QUOTA_BYTES gives (null: unset).
[[nodiscard]] uint64_t quota_from_text(const char* text);
// Tests only: replaces the limit (none puts the environment's value back).
void set_quota_for_testing(std::optional<uint64_t> bytes);

// Refuses a write of `incoming` bytes to `target` (a host path inside `usr`, the host folder
// of the user area) when the area would grow past the limit. Overwriting counts only the
// growth; appending counts everything. The old size of a link is the link's own.
[[nodiscard]] Outcome<void> check_quota(const std::filesystem::path& target, uint64_t incoming,
    bool appending, const std::filesystem::path& usr);
// The same against the user area of the current file root.
[[nodiscard]] Outcome<void> check_quota(
    const std::filesystem::path& target, uint64_t incoming, bool appending);

// What the user area may still grow by: the limit minus what `usr` holds now (0 when full).
// A caller writing many files measures once and counts down.
[[nodiscard]] uint64_t room(const std::filesystem::path& usr);

namespace usr_bytes {
// Total size of everything below `folder`, links not followed (a link counts its own size).
[[nodiscard]] uint64_t walk(const std::filesystem::path& folder);
} // namespace usr_bytes

void set_raw_in(Bytes bytes);
[[nodiscard]] std::optional<Bytes> take_raw_in();
void set_raw_out(Bytes bytes);
[[nodiscard]] std::optional<Bytes> take_raw_out();

} // namespace zrv::wxfs::extra
