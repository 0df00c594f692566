/*
 * Turns linear progress into eased progress and supplies the time that swiper drags, animations
 * and autoplay are measured against. Easing names become a small number that an animation stores
 * and later hands back for evaluation. The clock first looks for an override under a lock, keyed
 * by the owner set on the calling thread, and otherwise reads the steady clock.
 */
#include "engine/renderer/components/swiper/motion.h"

#include "engine/renderer/components/swiper/state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace zrv::components::swiper::motion {

namespace {

// The overrides by engine (the swiper owner the calling thread names). Few engines live at
// once, so a short list under one lock.
struct Overrides {
    std::mutex mutex;
    std::vector<std::pair<std::uintptr_t, std::uint64_t>> by_owner;
};

Overrides& overrides()
{
    static Overrides o;
    return o;
}

std::string_view trim(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

Easing Easing::parse(std::string_view text)
{
    const std::string_view t = trim(text);
    if (t == "linear") return { 1 };
    if (t == "easeInCubic") return { 2 };
    if (t == "easeOutCubic") return { 3 };
    if (t == "easeInOutCubic") return { 4 };
    // Unknown or empty names land here, and apply() gives 0 the same curve as 3.
    return { 0 };
}

float Easing::apply(std::uint8_t kind, float t)
{
    // std::clamp passes NaN through, so it is turned into 0 first.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    switch (kind) {
    case 1:
        return t;
    case 2:
        return t * t * t;
    case 4:
        if (t < 0.5f) return 4 * t * t * t;
        // Mirrors the first half: t = 0.75 gives 1 - 0.5^3 / 2 = 0.9375, and both halves meet at
        // 0.5.
        return 1 - std::pow(2 - 2 * t, 3.0f) / 2;
    default:
        return 1 - std::pow(1 - t, 3.0f);
    }
}

std::uint64_t now_ms()
{
    {
        const std::uintptr_t owner = current_owner();
        Overrides& o = overrides();
        const std::lock_guard lock(o.mutex);
        for (const auto& [who, ms] : o.by_owner)
            if (who == owner) return ms;
    }
    // Initialised on the first call that finds no override, so time under an override does not
    // start it.
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())
        + 1;
}

void set_clock_ms(std::uint64_t ms)
{
    const std::uintptr_t owner = current_owner();
    Overrides& o = overrides();
    const std::lock_guard lock(o.mutex);
    auto it = std::find_if(
        o.by_owner.begin(), o.by_owner.end(), [&](const auto& e) { return e.first == owner; });
    if (ms == 0) {
        if (it != o.by_owner.end()) o.by_owner.erase(it);
    } else if (it != o.by_owner.end()) {
        it->second = ms;
    } else {
        o.by_owner.emplace_back(owner, ms);
    }
}

} // namespace zrv::components::swiper::motion
