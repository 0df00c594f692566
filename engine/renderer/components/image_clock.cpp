#include "engine/renderer/components/image_clock.h"

#include <atomic>

namespace zrv::components::image_clock {

namespace {
std::atomic<NowFn> s_now { nullptr };
}

TimePoint now()
{
    const NowFn fn = s_now.load(std::memory_order_acquire);
    return fn ? fn() : Clock::now();
}

void set_for_testing(NowFn fn)
{
    s_now.store(fn, std::memory_order_release);
}

} // namespace zrv::components::image_clock
