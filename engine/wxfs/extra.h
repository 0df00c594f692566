#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
// growth; appending counts everything. The old size of a link is the link's own. What the
// area's running downloads hold counts as used.
[[nodiscard]] Outcome<void> check_quota(const std::filesystem::path& target, uint64_t incoming,
    bool appending, const std::filesystem::path& usr);
// The same against the user area of the current file root.
[[nodiscard]] Outcome<void> check_quota(
    const std::filesystem::path& target, uint64_t incoming, bool appending);

// What the user area may still grow by: the limit minus what `usr` holds now and what its
// running downloads hold (0 when full). A caller writing many files measures once and counts
// down.
[[nodiscard]] uint64_t room(const std::filesystem::path& usr);

struct Area;

// The room one download holds in a user area while it writes. Every area has one ledger for
// the whole process, shared by downloads and the file operations: a download reserves each
// block before it writes it, and every check of the area counts what the holds reserved. The
// download's unfinished file is counted through its hold rather than by its size on disk, so
// each byte counts once. The room goes back when the hold does, so a failed or abandoned
// download frees it. Any thread; the ledger of an area has its own lock.
class Hold {
public:
    explicit Hold(const std::filesystem::path& usr);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // The unfinished file (by its device and inode) whose bytes this hold stands for.
    void track(uint64_t device, uint64_t inode);
    // Room for `bytes` more, knowing that `replaced` bytes (what the file the download will
    // replace holds now) go when it finishes. Fails with the quota text and reserves nothing
    // when the area would pass the limit.
    [[nodiscard]] Outcome<void> reserve(uint64_t bytes, uint64_t replaced);
    // Runs `publish` (the rename that makes the unfinished file the target) and gives the
    // room back in one step, so that no check sees the bytes twice or not at all. Answers what
    // `publish` answered.
    bool settle(const std::function<bool()>& publish);
    [[nodiscard]] uint64_t held() const;

private:
    std::shared_ptr<Area> m_area;
    uint64_t m_id { 0 };
};

namespace usr_bytes {
// Total size of everything below `folder`, links not followed (a link counts its own size).
[[nodiscard]] uint64_t walk(const std::filesystem::path& folder);
} // namespace usr_bytes

void set_raw_in(Bytes bytes);
[[nodiscard]] std::optional<Bytes> take_raw_in();
void set_raw_out(Bytes bytes);
[[nodiscard]] std::optional<Bytes> take_raw_out();

} // namespace zrv::wxfs::extra
