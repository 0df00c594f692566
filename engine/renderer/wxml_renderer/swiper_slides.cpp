/*
 * Keeps one entry per slide identity, so storing a slide again replaces what it held. The painter
 * asks hit with the full key and calls put after rendering on a miss. Both stamp the entry from
 * the rising counter m_use, and put evicts the lowest stamps until the limits are met.
 */
#include "engine/renderer/wxml_renderer/swiper_slides.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace zrv::wxml_renderer {

bool SlideKey::operator==(const SlideKey& o) const
{
    // Unlike a float comparison, equal bits let a NaN match itself and keep 0 and -0 apart.
    return node == o.node && width == o.width && height == o.height
        && std::bit_cast<std::uint32_t>(fraction_x) == std::bit_cast<std::uint32_t>(o.fraction_x)
        && std::bit_cast<std::uint32_t>(fraction_y) == std::bit_cast<std::uint32_t>(o.fraction_y)
        && backdrop == o.backdrop && signature == o.signature;
}

namespace swiper_slides {

namespace {
std::atomic<std::uint64_t> g_hits { 0 };
std::atomic<std::uint64_t> g_renders { 0 };
} // namespace

std::pair<std::uint64_t, std::uint64_t> swiper_slide_hits()
{
    // Two separate relaxed loads, so the pair need not come from one instant.
    return { g_hits.load(std::memory_order_relaxed), g_renders.load(std::memory_order_relaxed) };
}

void count_hit()
{
    g_hits.fetch_add(1, std::memory_order_relaxed);
}

void count_render()
{
    g_renders.fetch_add(1, std::memory_order_relaxed);
}

} // namespace swiper_slides

const swiper_slides::Entry* SlideCache::hit(std::uint64_t node, const SlideKey& key)
{
    auto it = m_entries.find(node);
    // An outdated entry stays in place, without a new stamp, until put overwrites it.
    if (it == m_entries.end() || !(it->second.key == key)) return nullptr;
    it->second.last_use = ++m_use;
    return &it->second;
}

const swiper_slides::Entry* SlideCache::find(std::uint64_t node) const
{
    auto it = m_entries.find(node);
    return it == m_entries.end() ? nullptr : &it->second;
}

const swiper_slides::Entry& SlideCache::put(
    std::uint64_t node, const SlideKey& key, std::optional<Canvas> raster)
{
    m_entries.insert_or_assign(node, swiper_slides::Entry { std::move(raster), key, ++m_use });
    for (;;) {
        if (m_entries.size() > swiper_slides::kMaxEntries) {
            evict_oldest();
            continue;
        }
        // One entry is kept even if it alone exceeds the byte limit. The new entry has the highest
        // stamp and goes last, so the lookup below finds it.
        if (m_entries.size() < 2 || bytes() <= swiper_slides::kMaxBytes) break;
        evict_oldest();
    }
    return m_entries.at(node);
}

std::uint64_t SlideCache::bytes() const
{
    std::uint64_t sum = 0;
    for (const auto& [node, e] : m_entries)
        if (e.raster) sum += 4 * std::uint64_t(e.raster->pixel_count());
    return sum;
}

void SlideCache::evict_oldest()
{
    auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
        [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
    if (oldest != m_entries.end()) m_entries.erase(oldest);
}

std::vector<std::span<const std::uint32_t>> SlideCache::buffers() const
{
    std::vector<std::span<const std::uint32_t>> out;
    for (const auto& [node, e] : m_entries)
        if (e.raster) out.push_back(e.raster->pixels());
    return out;
}

} // namespace zrv::wxml_renderer
