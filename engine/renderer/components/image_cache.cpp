#include "engine/renderer/components/image_cache.h"

#include "engine/base/ascii.h"
#include "engine/base/env.h"

#include <fmt/format.h>

namespace zrv::components::image_cache {

size_t parse_budget(std::optional<std::string_view> text)
{
    if (!text) return kDefaultBudget;
    std::string_view digits = ascii::trim(*text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return kDefaultBudget;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return kDefaultBudget;
        if (value > (UINT64_MAX - 9) / 10) return kDefaultBudget;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value == 0 || value > SIZE_MAX / 1'048'576) return kDefaultBudget;
    return size_t(value) * 1'048'576;
}

size_t budget_bytes()
{
    static const size_t budget = [] {
        auto text = env::get("ZORV_IMAGE_CACHE_MB");
        return parse_budget(text ? std::optional<std::string_view>(*text) : std::nullopt);
    }();
    return budget;
}

// Created on first use and never destroyed, so worker threads still running at exit never
// touch a destroyed cache.
StillCache& still_cache()
{
    static auto* cache = new StillCache(budget_bytes());
    return *cache;
}

AnimCache& anim_cache()
{
    static auto* cache = new AnimCache(budget_bytes() / 2);
    return *cache;
}

size_t anim_bytes(const AnimatedImage& animation)
{
    size_t total = 128;
    for (const auto& frame : animation.frames)
        total += frame.pixels ? frame.pixels->size() : 0;
    return total;
}

std::pair<size_t, size_t> image_cache_bytes()
{
    size_t still = 0, anim = 0;
    {
        std::lock_guard lock(still_cache().mutex);
        still = still_cache().lru.total_bytes();
    }
    {
        std::lock_guard lock(anim_cache().mutex);
        anim = anim_cache().lru.total_bytes();
    }
    return { still, anim };
}

std::string image_cache_report()
{
    size_t still_entries = 0, still_bytes = 0, anim_entries = 0, anim_total = 0;
    uint64_t still_evictions = 0, anim_evictions = 0;
    {
        std::lock_guard lock(still_cache().mutex);
        still_entries = still_cache().lru.size();
        still_bytes = still_cache().lru.total_bytes();
        still_evictions = still_cache().lru.evictions();
    }
    {
        std::lock_guard lock(anim_cache().mutex);
        anim_entries = anim_cache().lru.size();
        anim_total = anim_cache().lru.total_bytes();
        anim_evictions = anim_cache().lru.evictions();
    }
    const size_t budget_mb = budget_bytes() / 1'048'576;
    return fmt::format(
        "静态图 {} 张 / {:.1f}MB（逐出 {}），动图 {} 段 / {:.1f}MB（逐出 {}），预算 {}MB + {}MB",
        still_entries, double(still_bytes) / 1'048'576.0, still_evictions, anim_entries,
        double(anim_total) / 1'048'576.0, anim_evictions, budget_mb,
        budget_bytes() / 2 / 1'048'576);
}

size_t image_cache_budget_mb()
{
    return budget_bytes() / 1'048'576;
}

void clear_image_caches()
{
    {
        std::lock_guard lock(still_cache().mutex);
        still_cache().lru.clear();
    }
    std::lock_guard lock(anim_cache().mutex);
    anim_cache().lru.clear();
}

} // namespace zrv::components::image_cache
