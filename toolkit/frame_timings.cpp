/*
 * Keeps a process-wide list of callbacks and passes each reported frame timing to them. The list
 * is changed and copied under a lock, while frame_timings_wanted() reads just an atomic flag, so
 * asking before each frame costs little.
 */
#include "toolkit/frame_timings.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace zrv::toolkit {

namespace {

struct Callbacks {
    std::mutex lock;
    std::vector<std::shared_ptr<FrameTimingsCallback>> list;
    // Raised after the first callback is in the list and not lowered again, as callbacks are not
    // removed.
    std::atomic<bool> any { false };
};

Callbacks& callbacks()
{
    static Callbacks c;
    return c;
}

} // namespace

void add_frame_timings_callback(FrameTimingsCallback callback)
{
    // An empty std::function would throw when report_frame_timing() calls it.
    if (!callback) return;
    auto& c = callbacks();
    std::lock_guard lock(c.lock);
    c.list.push_back(std::make_shared<FrameTimingsCallback>(std::move(callback)));
    c.any.store(true, std::memory_order_release);
}

bool frame_timings_wanted()
{
    return callbacks().any.load(std::memory_order_acquire);
}

void report_frame_timing(const FrameTiming& timing)
{
    auto& c = callbacks();
    // Called outside the lock (a callback may register another); the copies share each
    // callback's own state.
    std::vector<std::shared_ptr<FrameTimingsCallback>> list;
    {
        std::lock_guard lock(c.lock);
        list = c.list;
    }
    for (const auto& callback : list)
        (*callback)(timing);
}

std::int64_t steady_now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace zrv::toolkit
