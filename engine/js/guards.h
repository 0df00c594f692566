#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/js/forward.h"
#include "engine/js/spidermonkey.h"

namespace zrv::js {

class InterruptTarget;

// State shared by every copy of one watchdog and by the timer thread that watches it.
struct WatchdogCell {
    uint64_t budget_us { 1000 };
    std::chrono::steady_clock::time_point start;
    std::atomic<uint64_t> deadline_us { 0 };
    // Set when the watchdog is installed on a runtime: the context the timer interrupts.
    std::weak_ptr<InterruptTarget> target;
};

// How an arm tells whether the watchdog's timer thread must be woken for its deadline: the
// thread publishes the time it plans to wake at, or kScanning while it reads the deadlines
// (and when it sleeps with none armed), which every deadline wakes.
namespace watchdog_timer {
inline constexpr int64_t kScanning = INT64_MAX;
[[nodiscard]] constexpr bool must_wake(int64_t deadline_ns, int64_t planned_wake_ns)
{
    return deadline_ns < planned_wake_ns;
}
} // namespace watchdog_timer

// A time budget for one span of JavaScript, enforced by a timer thread that interrupts the
// runtime's context once the armed deadline has passed. Copies share one deadline. The
// runtime's thread arms and disarms it; the timer thread only reads.
class Watchdog {
public:
    // A disarmed watchdog with a budget of max(ms, 1) milliseconds.
    static Watchdog create(uint64_t ms);
    static Watchdog with_budget_us(uint64_t budget_us);

    void arm();
    void disarm();
    // Whether the armed deadline has passed, by the precise clock.
    [[nodiscard]] bool expired() const;
    // The same answer, cheaper while the deadline is still far off: for the end of a span.
    [[nodiscard]] bool overran() const;

    [[nodiscard]] uint64_t budget_us() const { return m_cell->budget_us; }
    [[nodiscard]] uint64_t deadline_us() const
    {
        return m_cell->deadline_us.load(std::memory_order_relaxed);
    }
    [[nodiscard]] uint64_t elapsed_us() const;
    [[nodiscard]] const std::shared_ptr<WatchdogCell>& cell() const { return m_cell; }

private:
    // Time since the start for a deadline `budget_us` ahead: from the coarse clock when the
    // budget is long enough for it.
    [[nodiscard]] uint64_t arm_elapsed_us(uint64_t budget_us) const;
    explicit Watchdog(std::shared_ptr<WatchdogCell> cell)
        : m_cell(std::move(cell))
    {
    }
    std::shared_ptr<WatchdogCell> m_cell;
};

// Lets the timer thread watch a watchdog's deadline on behalf of `target`.
void watch(const Watchdog& watchdog, const std::shared_ptr<InterruptTarget>& target);

// Stops a runtime's script from any thread; the runtime's interrupt callback reads the flag.
class InterruptHandle {
public:
    explicit InterruptHandle(std::shared_ptr<InterruptTarget> target)
        : m_target(std::move(target))
    {
    }
    void request_stop();
    void clear_stop() { m_stop.store(false); }
    [[nodiscard]] bool stop_requested() const { return m_stop.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<InterruptTarget> m_target;
    std::atomic<bool> m_stop { false };
};

// One unhandled rejection: the promise and its reason, rooted, with the runtime they belong to.
struct RejectionEntry {
    RejectionEntry(JSContext* cx, uint64_t runtime, JSObject* promise, const JS::Value& reason)
        : runtime_id(runtime)
        , promise(cx, promise)
        , reason(cx, reason)
    {
    }
    uint64_t runtime_id;
    JS::PersistentRootedObject promise;
    JS::PersistentRootedValue reason;
};

struct RejectionListState {
    std::vector<std::unique_ptr<RejectionEntry>> entries;
};

// Unhandled promise rejections gathered for a game. Shared by the runtime's rejection tracker
// and the game; runtime's thread only. Entries die with their runtime.
class RejectionList {
public:
    RejectionList() = default;
    explicit RejectionList(std::shared_ptr<RejectionListState> state)
        : m_state(std::move(state))
    {
    }
    [[nodiscard]] size_t size() const { return m_state ? m_state->entries.size() : 0; }
    [[nodiscard]] const std::shared_ptr<RejectionListState>& state() const { return m_state; }

private:
    std::shared_ptr<RejectionListState> m_state;
};

struct GuardSettings {
    uint64_t watchdog_ms { 5000 };
    uint64_t memory_limit_bytes { 1073741824 };
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Watchdog budget and memory limit from ZORV_JS_WATCHDOG_MS and ZORV_JS_MEMORY_MB (through
// `lookup`), with 5000 ms and 1024 MiB for missing or unreadable values.
[[nodiscard]] GuardSettings settings_from(const EnvLookup& lookup);
[[nodiscard]] GuardSettings mini_guard_settings();

// An unsigned decimal with an optional leading "+", after trimming white space.
[[nodiscard]] std::optional<uint64_t> parse_u64(std::string_view text);

// The text for a rejection reason: a string itself, an object's string message, else a
// debug rendering.
[[nodiscard]] std::string describe(JSContext* cx, JS::HandleValue value);

} // namespace zrv::js
