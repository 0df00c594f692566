#include "engine/renderer/components/image_clock.h"

#include "engine/base/numeric.h"

#include <atomic>
#include <utility>

namespace zrv::components::image_clock {

namespace {
std::atomic<NowFn> s_now { nullptr };
thread_local const AnimationTimes* t_times = nullptr;
// More pictures than any page shows: past it the starts begin again rather than grow.
constexpr size_t kMostStarts = 4096;
} // namespace

TimePoint now()
{
    const NowFn fn = s_now.load(std::memory_order_acquire);
    return fn ? fn() : Clock::now();
}

void set_for_testing(NowFn fn)
{
    s_now.store(fn, std::memory_order_release);
}

AnimationScope::AnimationScope(const AnimationTimes& times)
    : m_outer(std::exchange(t_times, &times))
{
}

AnimationScope::~AnimationScope()
{
    t_times = m_outer;
}

const AnimationTimes* animation_times()
{
    return t_times;
}

uint64_t shown_ms(const AnimationTimes& times, std::string_view source)
{
    if (times.pinned_secs) return saturate_cast<uint64_t>(*times.pinned_secs * 1000.0);
    if (!times.starts) return 0;
    if (times.starts->size() >= kMostStarts && !times.starts->contains(std::string(source)))
        times.starts->clear();
    const TimePoint start = times.starts->try_emplace(std::string(source), times.now).first->second;
    if (times.now <= start) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(times.now - start);
    return uint64_t(ms.count());
}

} // namespace zrv::components::image_clock
