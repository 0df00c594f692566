#include "engine/js/guards.h"

#include <climits>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "engine/base/env.h"
#include "engine/base/thread.h"
#include "engine/js/js_runtime.h"
#include "engine/js/thread_engine.h"
#include "engine/js/value_text.h"

namespace zrv::js {

namespace {

int64_t steady_ns(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The kernel's coarse monotonic clock: the time base of steady_clock, read in a few
// nanoseconds instead of a few tens, but trailing it by up to about one timer tick (its
// resolution). Every entry into JavaScript arms the watchdog and checks it at the end, so the
// two reads are paid on each page round trip and each timer batch.
int64_t coarse_resolution_ns()
{
    static const int64_t resolution = [] {
        timespec ts {};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &ts) != 0) return int64_t { 0 };
        const int64_t ns = int64_t { ts.tv_sec } * 1'000'000'000 + ts.tv_nsec;
        // A clock coarser than this is not worth reading instead of the precise one.
        constexpr int64_t kCoarsest = 20'000'000;
        return ns > 0 && ns <= kCoarsest ? ns : int64_t { 0 };
    }();
    return resolution;
}

int64_t coarse_ns()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t { ts.tv_sec } * 1'000'000'000 + ts.tv_nsec;
}

// Arming reads the coarse clock when one tick is at most this share of the budget: the
// deadline then lies up to about a tick early (the script is stopped within its budget, never
// after it). Shorter budgets read the precise clock.
constexpr uint64_t kCoarseShare = 64;

// The one thread that turns passed deadlines into interrupt requests. It sleeps until the
// earliest armed deadline it knows of; arming an earlier one wakes it. Started on first use and
// kept for the life of the process.
class WatchdogTimer {
public:
    static WatchdogTimer& instance()
    {
        static WatchdogTimer* timer = new WatchdogTimer();
        return *timer;
    }

    void add(const std::shared_ptr<WatchdogCell>& cell)
    {
        std::lock_guard lock(m_lock);
        m_cells.push_back(Watched { cell, 0 });
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        m_wake.notify_one();
    }

    // Called on every arm: wake the thread only when this deadline is earlier than its plan.
    void poke(int64_t deadline_ns)
    {
        if (!watchdog_timer::must_wake(deadline_ns, m_next_wake.load())) return;
        std::lock_guard lock(m_lock);
        m_wake.notify_one();
    }

private:
    struct Watched {
        std::weak_ptr<WatchdogCell> cell;
        uint64_t requested_for { 0 };
    };

    void run()
    {
        set_current_thread_name("zorv-js-wdog");
        std::unique_lock lock(m_lock);
        for (;;) {
            // A scan in progress: any arm from now on pokes (and waits for the lock until this
            // thread sleeps), so a deadline armed after the scan read its cell is not missed.
            m_next_wake.store(watchdog_timer::kScanning);
            int64_t now = steady_ns(std::chrono::steady_clock::now());
            int64_t next = INT64_MAX;
            std::erase_if(m_cells, [](const Watched& w) { return w.cell.expired(); });
            for (Watched& w : m_cells) {
                auto cell = w.cell.lock();
                if (!cell) continue;
                uint64_t deadline = cell->deadline_us.load();
                if (deadline == 0) continue;
                int64_t at = steady_ns(cell->start) + static_cast<int64_t>(deadline) * 1000;
                if (at <= now) {
                    if (w.requested_for != deadline) {
                        w.requested_for = deadline;
                        if (auto target = cell->target.lock()) target->request();
                    }
                    continue;
                }
                next = std::min(next, at);
            }
            m_next_wake.store(next);
            if (next == INT64_MAX)
                m_wake.wait(lock);
            else
                m_wake.wait_until(
                    lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Watched> m_cells;
    std::atomic<int64_t> m_next_wake { watchdog_timer::kScanning };
    bool m_started { false };
};

std::string trim(std::string_view s)
{
    const char* ws = " \t\n\r\f\v";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

} // namespace

Watchdog Watchdog::create(uint64_t ms)
{
    uint64_t clamped = std::max<uint64_t>(ms, 1);
    uint64_t budget = clamped > UINT64_MAX / 1000 ? UINT64_MAX / 2 : clamped * 1000;
    return with_budget_us(budget);
}

Watchdog Watchdog::with_budget_us(uint64_t budget_us)
{
    auto cell = std::make_shared<WatchdogCell>();
    cell->budget_us = budget_us;
    cell->start = std::chrono::steady_clock::now();
    return Watchdog(std::move(cell));
}

uint64_t Watchdog::elapsed_us() const
{
    auto d = std::chrono::steady_clock::now() - m_cell->start;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

uint64_t Watchdog::arm_elapsed_us(uint64_t budget_us) const
{
    const int64_t resolution = coarse_resolution_ns();
    if (resolution == 0 || static_cast<uint64_t>(resolution) / 1000 * kCoarseShare > budget_us)
        return elapsed_us();
    const int64_t since = coarse_ns() - steady_ns(m_cell->start);
    return since > 0 ? static_cast<uint64_t>(since) / 1000 : 0;
}

void Watchdog::arm()
{
    if (m_cell->budget_us == 0) return;
    uint64_t budget = std::min<uint64_t>(m_cell->budget_us, UINT64_MAX / 4);
    uint64_t deadline = arm_elapsed_us(budget) + budget;
    m_cell->deadline_us.store(deadline);
    if (!m_cell->target.expired()) {
        int64_t at = steady_ns(m_cell->start)
            + static_cast<int64_t>(std::min<uint64_t>(deadline, INT64_MAX / 2000)) * 1000;
        WatchdogTimer::instance().poke(at);
    }
}

void Watchdog::disarm()
{
    // Relaxed: a timer thread that still sees the old deadline asks for an interrupt that the
    // interrupt callback, reading the deadline on this thread, declines.
    m_cell->deadline_us.store(0, std::memory_order_relaxed);
}

bool Watchdog::expired() const
{
    uint64_t deadline = m_cell->deadline_us.load(std::memory_order_relaxed);
    if (deadline == 0) return false;
    // The timer thread asks once per deadline, as soon as the deadline's nanosecond has
    // passed; a callback running within that same microsecond must agree, or the request is
    // declined and never made again.
    return deadline <= elapsed_us();
}

bool Watchdog::overran() const
{
    uint64_t deadline = m_cell->deadline_us.load(std::memory_order_relaxed);
    if (deadline == 0) return false;
    // Fast path: a deadline more than two coarse ticks after the coarse clock has not passed.
    // Only the report of an overrun asks this; stopping the script goes by expired() alone, so
    // a coarse clock that lagged further would cost a report line, never a missed stop.
    if (const int64_t resolution = coarse_resolution_ns(); resolution != 0) {
        const int64_t since = coarse_ns() - steady_ns(m_cell->start);
        if (deadline <= static_cast<uint64_t>(INT64_MAX / 2000)
            && since + 2 * resolution < static_cast<int64_t>(deadline) * 1000)
            return false;
    }
    // Core path.
    return expired();
}

void watch(const Watchdog& watchdog, const std::shared_ptr<InterruptTarget>& target)
{
    watchdog.cell()->target = target;
    WatchdogTimer::instance().add(watchdog.cell());
}

void InterruptHandle::request_stop()
{
    m_stop.store(true);
    m_target->request();
}

std::optional<uint64_t> parse_u64(std::string_view text)
{
    std::string t = trim(text);
    size_t i = 0;
    if (!t.empty() && t[0] == '+') i = 1;
    if (i >= t.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

GuardSettings settings_from(const EnvLookup& lookup)
{
    GuardSettings s;
    if (auto text = lookup("ZORV_JS_WATCHDOG_MS"))
        if (auto v = parse_u64(*text)) s.watchdog_ms = *v;
    if (auto text = lookup("ZORV_JS_MEMORY_MB")) {
        if (auto mb = parse_u64(*text)) {
            constexpr uint64_t kOverflowAt = 1ull << 44;
            s.memory_limit_bytes = *mb >= kOverflowAt ? UINT64_MAX : *mb * 1048576ull;
        }
    }
    return s;
}

GuardSettings mini_guard_settings()
{
    return settings_from([](std::string_view name) { return env::get(name); });
}

std::string describe(JSContext* cx, JS::HandleValue value)
{
    if (value.isString()) return string_to_utf8(cx, value.toString()).value_or(std::string());
    if (value.isObject()) {
        JS::RootedObject obj(cx, &value.toObject());
        JS::RootedValue message(cx);
        if (JS_GetProperty(cx, obj, "message", &message) && message.isString())
            return string_to_utf8(cx, message.toString()).value_or(std::string());
        JS_ClearPendingException(cx);
    }
    // Debug rendering: the value's type and its text.
    const char* type = value.isNumber() ? "Number"
        : value.isBoolean()             ? "Bool"
        : value.isNull()                ? "Null"
        : value.isUndefined()           ? "Undefined"
        : value.isSymbol()              ? "Symbol"
        : value.isBigInt()              ? "BigInt"
                                        : "Object";
    return std::string(type) + "(" + js_value_to_string(cx, value) + ")";
}

void JsRuntime::install_mini_guards(uint64_t watchdog_ms, uint64_t memory_limit_bytes)
{
    if (watchdog_ms != 0) {
        Watchdog watchdog = Watchdog::create(watchdog_ms);
        watch(watchdog, m_engine->interrupt_target());
        m_interrupt_watchdog = watchdog;
        set_auto_watchdog(watchdog);
    }
    if (memory_limit_bytes != 0) m_memory_limit = memory_limit_bytes;
    m_cap_made.reset();
}

std::pair<RejectionList, Watchdog> JsRuntime::install_guards(
    uint64_t watchdog_ms, uint64_t memory_limit_bytes)
{
    set_auto_watchdog(std::nullopt);
    // A budget of 0 means no watchdog, as for mini programs: the game still gets a watchdog to
    // arm and disarm, but it never expires and nothing watches it.
    Watchdog watchdog
        = watchdog_ms == 0 ? Watchdog::with_budget_us(0) : Watchdog::create(watchdog_ms);
    if (watchdog_ms != 0) {
        watch(watchdog, m_engine->interrupt_target());
        m_interrupt_watchdog = watchdog;
    } else {
        m_interrupt_watchdog.reset();
    }
    if (memory_limit_bytes != 0) m_memory_limit = memory_limit_bytes;
    m_cap_made.reset();
    m_rejections = std::make_shared<RejectionListState>();
    return { RejectionList(m_rejections), watchdog };
}

size_t JsRuntime::flush_rejections(RejectionList& list)
{
    if (!list.state() || list.state()->entries.empty()) return 0;
    std::vector<std::unique_ptr<RejectionEntry>> taken;
    taken.swap(list.state()->entries);
    size_t count = taken.size();
    if (mark_in_use().is_error()) return count;
    {
        JSAutoRealm realm(m_cx, global());
        JS::RootedObject global(m_cx, this->global());
        JS::RootedValue dispatch(m_cx);
        if (!JS_GetProperty(m_cx, global, "__gameDispatchRejection", &dispatch))
            JS_ClearPendingException(m_cx);
        for (auto& entry : taken) {
            if (entry->runtime_id != m_id) continue;
            JS::RootedValue reason(m_cx, entry->reason);
            JS::RootedValue promise(m_cx, JS::ObjectValue(*entry->promise));
            if (!JS_WrapValue(m_cx, &reason) || !JS_WrapValue(m_cx, &promise)) {
                JS_ClearPendingException(m_cx);
                continue;
            }
            std::string text = describe(m_cx, reason);
            JS::RootedValue print(m_cx);
            if (JS_GetProperty(m_cx, global, "__native_print", &print) && print.isObject()
                && JS::IsCallable(&print.toObject())) {
                JS::RootedValue line(m_cx);
                if (JSString* s = utf8_to_string(m_cx, "[WARN] 未处理的 Promise 拒绝：" + text))
                    line.setString(s);
                JS::RootedValue ignored(m_cx);
                if (!JS::Call(m_cx, JS::UndefinedHandleValue, print, JS::HandleValueArray(line),
                        &ignored))
                    JS_ClearPendingException(m_cx);
            }
            JS_ClearPendingException(m_cx);
            if (dispatch.isObject() && JS::IsCallable(&dispatch.toObject())) {
                JS::RootedValueArray<2> args(m_cx);
                args[0].set(reason);
                args[1].set(promise);
                JS::RootedValue ignored(m_cx);
                if (!JS::Call(m_cx, JS::UndefinedHandleValue, dispatch, args, &ignored))
                    JS_ClearPendingException(m_cx);
            }
        }
        // Drop the roots while still in a realm of this context.
        taken.clear();
    }
    clear_in_use();
    m_engine->take_interrupted();
    pump_jobs();
    return count;
}

} // namespace zrv::js
