#include "engine/renderer/components/fade.h"

#include "engine/renderer/components/image_clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zrv::components::fade {

namespace {

struct Start {
    image_clock::TimePoint start;
    bool finished { false };
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::string, Start> starts;
    std::atomic<uint32_t> active { 0 };
};

// Never destroyed: painting may still ask during exit.
Table& table()
{
    static auto* t = new Table();
    return *t;
}

int64_t elapsed_ms(image_clock::TimePoint start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(image_clock::now() - start)
        .count();
}

} // namespace

float alpha(std::string_view source)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (t.starts.size() > kPruneAbove)
        std::erase_if(t.starts, [](const auto& entry) { return entry.second.finished; });
    auto it = t.starts.find(std::string(source));
    if (it == t.starts.end()) {
        it = t.starts.emplace(std::string(source), Start { image_clock::now(), false }).first;
        t.active.fetch_add(1, std::memory_order_relaxed);
    }
    return std::min(float(std::max<int64_t>(elapsed_ms(it->second.start), 0)) / kDurationMs, 1.0f);
}

std::vector<uint8_t> faded(const std::vector<uint8_t>& pixels, float opacity)
{
    const float clamped = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    const uint32_t k = uint32_t(clamped * 256.0f);
    std::vector<uint8_t> out = pixels;
    for (size_t i = 3; i < out.size(); i += 4)
        out[i] = uint8_t((out[i] * k) >> 8);
    return out;
}

std::optional<uint8_t> frame(std::string_view source)
{
    Table& t = table();
    if (t.active.load(std::memory_order_relaxed) == 0) return std::nullopt;
    std::lock_guard lock(t.mutex);
    auto it = t.starts.find(std::string(source));
    if (it == t.starts.end() || it->second.finished) return std::nullopt;
    const int64_t e = std::max<int64_t>(elapsed_ms(it->second.start), 0);
    if (e < kDurationMs) return uint8_t(e * kSteps / kDurationMs);
    if (e < kTailMs) return kSteps;
    it->second.finished = true;
    t.active.fetch_sub(1, std::memory_order_relaxed);
    return std::nullopt;
}

void reset()
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.starts.clear();
    t.active.store(0, std::memory_order_relaxed);
}

} // namespace zrv::components::fade
