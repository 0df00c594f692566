#pragma once

#include "engine/canvas/canvas.h"
#include "engine/compositor/frame/transform_blit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace zrv::wxml_renderer {

// The last untransformed raster of each statically transformed subtree, keyed by its packed
// layout node, handed back while the subtree's raster size and content hash stay the same.
// At most 256 entries and 24 MiB of pixels (a single larger raster stays alone); the least
// recently used goes first. Entries whose one-colour rasters have equal alpha planes share one
// plane (a page of like cards pastes from one plane that stays in the cache). One per page
// renderer; engine thread.
class TransformCache {
public:
    struct Key {
        std::uint32_t width = 0, height = 0;
        std::uint64_t hash = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        std::optional<compose::ContentBox> content; // none: nothing visible
        std::optional<compose::FlatArea> flat;
        std::shared_ptr<const compose::MonoAlpha> mono;
        Canvas raster;
        Key key;
        std::uint64_t last_use = 0;
        std::uint64_t serial = 0; // process-wide, never 0
    };

    static constexpr size_t kMaxEntries = 256;
    static constexpr std::uint64_t kMaxBytes = 24ull * 1024 * 1024;

    [[nodiscard]] const Entry* entry(std::uint64_t node) const;
    // A hit refreshes the entry's use; a stale or missing entry changes nothing.
    bool touch(std::uint64_t node, const Key& key);
    // Stores the raster (replacing the node's entry), then evicts down to the limits.
    const Entry& put(std::uint64_t node, const Key& key, Canvas raster);
    void clear()
    {
        m_entries.clear();
        m_planes.clear();
    }

    [[nodiscard]] size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] const std::unordered_map<std::uint64_t, Entry>& entries() const
    {
        return m_entries;
    }

private:
    void evict_one();
    // The plane of an entry with the same alpha plane, else this one, kept for later entries.
    std::shared_ptr<const compose::MonoAlpha> shared_plane(compose::MonoAlpha plane);

    std::unordered_map<std::uint64_t, Entry> m_entries;
    // Planes in use by their bytes' hash; an entry replaced or evicted lets its plane go.
    std::unordered_map<std::uint64_t, std::weak_ptr<const compose::MonoAlpha>> m_planes;
    std::uint64_t m_tick = 0;
};

// Cache hits of every renderer in the process (relaxed atomic).
[[nodiscard]] std::uint64_t transform_cache_hits();
void count_transform_cache_hit();

} // namespace zrv::wxml_renderer
