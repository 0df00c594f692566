#pragma once

#include "engine/canvas/byte_lru.h"
#include "engine/canvas/canvas.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace zrv::images {

constexpr size_t kScaledCacheBudget = 33'554'432;
constexpr size_t kMipCacheBudget = 25'165'824;

// A process-wide cache and the mutex that guards it; the lock is held only for one lookup,
// insert or clear, never while resampling.
template <typename V> struct LockedCache {
    explicit LockedCache(size_t budget)
        : lru(budget)
    {
    }
    std::mutex mutex;
    ByteLru<V> lru;
};

LockedCache<SharedPixels>& scaled_image_cache();
LockedCache<std::shared_ptr<const MipLevel>>& image_mip_cache();

// (bytes of scaled copies plus crops, bytes of mip levels), for the memory report.
[[nodiscard]] std::pair<uint64_t, uint64_t> scaled_image_cache_bytes();

// Empties the scaled-copy, mip and crop caches, in that order.
void clear_scaled_image_caches();

// While set on a thread, draw_image there never uses the blit pool (the crop worker sets it).
void set_serial(bool serial);
[[nodiscard]] bool serial();

// The text under which an image's cache entries are kept: the caller's key, plus the decode
// generation when there is one, so a re-decoded source never hits the old entries.
[[nodiscard]] std::string cache_key(std::string_view key, uint64_t generation);

} // namespace zrv::images
