#pragma once

#include "engine/canvas/canvas.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zrv::wxml_renderer {

// What a cached slide raster depends on: the slide, its buffer size (with a 2-pixel margin on
// every side), its sub-pixel place, the colour under the swiper and its content signature.
struct SlideKey {
    std::uint64_t node = 0; // the slide's identity, `swiper_draw::slide_identity`
    std::uint32_t width = 0, height = 0;
    float fraction_x = 0, fraction_y = 0;
    std::uint32_t backdrop = 0;
    std::uint64_t signature = 0;
    // Fractions compare by their bits.
    [[nodiscard]] bool operator==(const SlideKey& other) const;
};

namespace swiper_slides {

// One cached slide: its pixels without the margin, or none for a slide found to paint
// outside its box.
struct Entry {
    std::optional<Canvas> raster;
    SlideKey key;
    std::uint64_t last_use = 0;
};

inline constexpr std::size_t kMaxEntries = 12;
inline constexpr std::uint64_t kMaxBytes = 25'165'824; // 24 MiB of rasters
inline constexpr float kMaxSide = 4096;

// Process-wide: key matches and offscreen renders so far.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> swiper_slide_hits();
void count_hit();
void count_render();

} // namespace swiper_slides

// Rasters of static swiper slides by their identity, bounded by entry count and raster bytes,
// least recently used first out. Owned by the page renderer's offscreen caches; engine
// thread.
class SlideCache {
public:
    // The entry of a slide, its last use refreshed when `key` matches; none otherwise.
    [[nodiscard]] const swiper_slides::Entry* hit(std::uint64_t node, const SlideKey& key);
    [[nodiscard]] const swiper_slides::Entry* find(std::uint64_t node) const;
    const swiper_slides::Entry& put(
        std::uint64_t node, const SlideKey& key, std::optional<Canvas> raster);
    void clear() { m_entries.clear(); }
    [[nodiscard]] std::vector<std::span<const std::uint32_t>> buffers() const;
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] std::uint64_t bytes() const;

private:
    void evict_oldest();

    std::unordered_map<std::uint64_t, swiper_slides::Entry> m_entries;
    std::uint64_t m_use = 0;
};

} // namespace zrv::wxml_renderer
