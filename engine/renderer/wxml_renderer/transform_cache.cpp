/*
 * Stores rasters per node together with facts derived from their pixels, so those are computed
 * once per put. touch tests whether an entry still fits its key and refreshes it, while entry just
 * looks. Entries with equal alpha planes share one plane through m_planes, which holds weak
 * references and so never keeps a plane alive.
 */
#include "engine/renderer/wxml_renderer/transform_cache.h"

#include "engine/base/siphash.h"

#include <atomic>
#include <limits>

namespace zrv::wxml_renderer {

namespace {

// Shared by all caches in the process, so each put gets a serial of its own, starting at 1, even
// when it replaces a node's entry.
std::atomic<std::uint64_t> g_serial { 0 };
std::atomic<std::uint64_t> g_hits { 0 };

} // namespace

const TransformCache::Entry* TransformCache::entry(std::uint64_t node) const
{
    const auto it = m_entries.find(node);
    return it == m_entries.end() ? nullptr : &it->second;
}

bool TransformCache::touch(std::uint64_t node, const Key& key)
{
    ++m_tick;
    const auto it = m_entries.find(node);
    if (it == m_entries.end() || !(it->second.key == key)) return false;
    it->second.last_use = m_tick;
    return true;
}

const TransformCache::Entry& TransformCache::put(std::uint64_t node, const Key& key, Canvas raster)
{
    ++m_tick;
    // All analysis has to happen before the raster is moved into the entry. A raster without
    // content bounds skips the other two scans.
    std::optional<compose::ContentBox> content = compose::content_bounds(raster);
    std::optional<compose::FlatArea> flat
        = content ? compose::flat_area(raster) : std::optional<compose::FlatArea> {};
    std::shared_ptr<const compose::MonoAlpha> mono;
    if (content)
        if (std::optional<compose::MonoAlpha> plane = compose::mono_alpha(raster))
            mono = shared_plane(std::move(*plane));
    Entry fresh { content, std::move(flat), std::move(mono), std::move(raster), key, m_tick,
        g_serial.fetch_add(1, std::memory_order_relaxed) + 1 };
    m_entries.insert_or_assign(node, std::move(fresh));
    for (;;) {
        if (m_entries.size() > kMaxEntries) {
            evict_one();
            continue;
        }
        if (m_entries.size() < 2) break;
        // Four bytes per pixel plus the alpha plane; a shared plane is counted for each entry that
        // holds it.
        std::uint64_t bytes = 0;
        for (const auto& [id, e] : m_entries)
            bytes += std::uint64_t(e.raster.width()) * e.raster.height() * 4
                + (e.mono ? e.mono->alpha.size() : 0);
        if (bytes <= kMaxBytes) break;
        evict_one();
    }
    return m_entries.at(node);
}

std::shared_ptr<const compose::MonoAlpha> TransformCache::shared_plane(compose::MonoAlpha plane)
{
    SipHasher13 hasher;
    hasher.write_u32(plane.colour);
    hasher.write_u32(std::uint32_t(plane.stride));
    hasher.write(std::span<const std::uint8_t>(plane.alpha));
    const std::uint64_t hash = hasher.finish();
    std::weak_ptr<const compose::MonoAlpha>& slot = m_planes[hash];
    // The full comparison guards against two planes with the same hash. On such a clash the slot
    // passes to the newer plane.
    if (auto kept = slot.lock(); kept && *kept == plane) return kept;
    auto made = std::make_shared<const compose::MonoAlpha>(std::move(plane));
    slot = made;
    // Planes no entry holds any more.
    if (m_planes.size() > 2 * m_entries.size() + 16)
        std::erase_if(m_planes, [](const auto& item) { return item.second.expired(); });
    return made;
}

void TransformCache::evict_one()
{
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (oldest == m_entries.end() || it->second.last_use < oldest->second.last_use) oldest = it;
    if (oldest != m_entries.end()) m_entries.erase(oldest);
}

std::uint64_t transform_cache_hits()
{
    // touch does not raise this count; callers report hits through the function below.
    return g_hits.load(std::memory_order_relaxed);
}

void count_transform_cache_hit()
{
    g_hits.fetch_add(1, std::memory_order_relaxed);
}

} // namespace zrv::wxml_renderer
