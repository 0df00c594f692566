#pragma once

#include "engine/canvas/images.h"
#include "engine/renderer/components/image/image_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

// The process-wide caches of decoded pictures: still pictures (and remembered failures) and
// animations, each a byte-bounded LRU behind its own lock, sharing one budget from
// ZORV_IMAGE_CACHE_MB. No operation holds both locks. Any thread.
namespace zrv::components::image_cache {

// Which version of a local file an entry was decoded from; a rewritten file differs.
struct FileIdentity {
    dev_t device { 0 };
    ino_t inode { 0 };
    off_t size { 0 };
    int64_t mtime_ns { 0 };
    bool exists { false };
    bool operator==(const FileIdentity&) const = default;
};

// A still-cache entry: the picture, or none for a remembered failure. Entries of local files
// keep the file's identity and when it was last compared.
struct StillEntry {
    SharedImage image; // null: a remembered failure
    std::optional<FileIdentity> identity;
    mutable image_clock::TimePoint checked {};
};

using StillCache = images::LockedCache<StillEntry>;
using AnimCache = images::LockedCache<std::shared_ptr<const AnimatedImage>>;

constexpr size_t kDefaultBudget = 67'108'864;
constexpr size_t kFailureCost = 64;
constexpr size_t kStillOverhead = 64;

// The image budget in bytes, read once per process.
[[nodiscard]] size_t budget_bytes();
// The budget text as ZORV_IMAGE_CACHE_MB gives it: "+32 " is 32 MiB; unset, zero, negative or
// unparsable texts give the default.
[[nodiscard]] size_t parse_budget(std::optional<std::string_view> text);

StillCache& still_cache();
AnimCache& anim_cache();

[[nodiscard]] size_t anim_bytes(const AnimatedImage& animation);
// (total of the still cache, total of the animation cache).
[[nodiscard]] std::pair<size_t, size_t> image_cache_bytes();
[[nodiscard]] std::string image_cache_report();
[[nodiscard]] size_t image_cache_budget_mb();
// Drops every entry of both caches; ticks and eviction counts stay.
void clear_image_caches();

} // namespace zrv::components::image_cache
