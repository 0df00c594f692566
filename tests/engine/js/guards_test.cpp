#include "engine/js/guards.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

using testing::capture_print;
using testing::make_runtime;
using testing::ok;

TEST(GuardSettings, ReadsBudgetAndLimitWithFallbacks)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        uint64_t ms;
        uint64_t bytes;
    } cases[] = {
        { "Unset", {}, 5000, 1073741824 },
        { "Spaces", { { "ZORV_JS_WATCHDOG_MS", " 250 " } }, 250, 1073741824 },
        { "Plus", { { "ZORV_JS_WATCHDOG_MS", "+250" } }, 250, 1073741824 },
        { "Negative", { { "ZORV_JS_WATCHDOG_MS", "-5" } }, 5000, 1073741824 },
        { "Letters", { { "ZORV_JS_WATCHDOG_MS", "abc" } }, 5000, 1073741824 },
        { "LonePlus", { { "ZORV_JS_WATCHDOG_MS", "+" } }, 5000, 1073741824 },
        { "Zero", { { "ZORV_JS_WATCHDOG_MS", "0" }, { "ZORV_JS_MEMORY_MB", "0" } }, 0, 0 },
        { "Mb512", { { "ZORV_JS_MEMORY_MB", "512" } }, 5000, 536870912 },
        { "Overflow", { { "ZORV_JS_MEMORY_MB", "17592186044416" } }, 5000, UINT64_MAX },
        { "JustBelow", { { "ZORV_JS_MEMORY_MB", "17592186044415" } }, 5000,
            17592186044415ull * 1048576ull },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = settings_from([&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        EXPECT_EQ(s.watchdog_ms, c.ms);
        EXPECT_EQ(s.memory_limit_bytes, c.bytes);
    }
}

TEST(Watchdog, ArmsExpiresAndDisarms)
{
    Watchdog w = Watchdog::create(0);
    EXPECT_EQ(w.budget_us(), 1000u);
    EXPECT_FALSE(w.expired());
    w.arm();
    Watchdog copy = w;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_TRUE(copy.expired());
    copy.disarm();
    EXPECT_FALSE(w.expired());
}

// The timer thread interrupts once a deadline's nanosecond has passed and asks only once: the
// interrupt callback, reading the clock in microseconds, must take a deadline of this very
// microsecond as passed, or an endless script would run on (seen as a rare hang under load).
TEST(Watchdog, ADeadlineOfTheCurrentMicrosecondHasPassed)
{
    Watchdog w = Watchdog::create(50);
    // A deadline of 0 means disarmed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int i = 0; i < 1000; ++i) {
        w.cell()->deadline_us.store(w.elapsed_us());
        ASSERT_TRUE(w.expired()) << i;
    }
}

// Arming reads a cheap coarse clock for long budgets: the deadline may then lie up to a tick
// early (the coarse clock trails the precise one), never late. Short budgets stay exact.
TEST(Watchdog, DeadlineIsNeverLateAndEarlyByAtMostATick)
{
    constexpr uint64_t kTickUs = 20000; // the coarsest clock the watchdog reads
    for (uint64_t ms : { 1ull, 50ull, 300ull, 5000ull }) {
        SCOPED_TRACE(ms);
        Watchdog w = Watchdog::create(ms);
        const uint64_t before = w.elapsed_us();
        w.arm();
        const uint64_t after = w.elapsed_us();
        EXPECT_LE(w.deadline_us(), after + ms * 1000);
        EXPECT_GE(w.deadline_us() + (ms >= 300 ? kTickUs : 0), before + ms * 1000);
        // A far deadline has not passed (a 1 ms one might have, on a loaded machine).
        if (ms >= 50) {
            EXPECT_FALSE(w.overran());
        }
        w.disarm();
    }
    // The end-of-span check agrees with expired() once the deadline has passed.
    Watchdog w = Watchdog::create(1);
    w.arm();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_TRUE(w.overran());
    EXPECT_TRUE(w.expired());
}

TEST(Guards, GameWatchdogOfZeroNeverInterrupts)
{
    auto rt = make_runtime();
    auto [list, watchdog] = rt->install_guards(0, 0);
    watchdog.arm();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(watchdog.expired());
    EXPECT_EQ(ok(rt->eval("for (var i = 0; i < 3e6; i++) {} i")), "3000000");
}

TEST(Guards, GameWatchdogInterruptsOnlyWhileArmed)
{
    auto rt = make_runtime();
    auto [list, watchdog] = rt->install_guards(30, 0);
    EXPECT_EQ(ok(rt->eval("var t = Date.now(); while (Date.now() - t < 60) {} 'ran'")), "ran");
    watchdog.arm();
    EXPECT_EQ(testing::err(rt->eval("for(;;){}")), "JS Exception: InternalError: interrupted");
    watchdog.disarm();
}

// The timer thread plans its next wake from the deadlines it reads; while it reads them, any
// arm must wake it again, or a deadline armed just after its cell was read is never seen.
TEST(Watchdog, ArmWhileTheTimerScansWakesIt)
{
    using watchdog_timer::kScanning;
    using watchdog_timer::must_wake;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    for (int64_t deadline : { int64_t { 0 }, now, now + 5'000'000'000, INT64_MAX / 2 })
        EXPECT_TRUE(must_wake(deadline, kScanning)) << deadline;
    EXPECT_TRUE(must_wake(now, now + 1));
    EXPECT_FALSE(must_wake(now + 1, now + 1));
    EXPECT_FALSE(must_wake(now + 2, now + 1));
}

TEST(Guards, UnhandledRejectionsAreFlushedToPrintAndTheGame)
{
    auto rt = make_runtime();
    auto [list, watchdog] = rt->install_guards(1000, 0);
    auto lines = capture_print(*rt);
    ok(rt->eval("var dispatched = [];"
                "function __gameDispatchRejection(reason, promise) { dispatched.push(typeof "
                "promise); throw new Error('ignored'); }"
                "Promise.reject(new Error('bad'));"
                "Promise.reject('text');"
                "Promise.reject(42);"
                "var later = Promise.reject('handled'); later.catch(function(){});"));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(rt->flush_rejections(list), 3u);
    EXPECT_EQ(list.size(), 0u);
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[0], "[WARN] 未处理的 Promise 拒绝：bad");
    EXPECT_EQ((*lines)[1], "[WARN] 未处理的 Promise 拒绝：text");
    EXPECT_EQ((*lines)[2], "[WARN] 未处理的 Promise 拒绝：Number(42)");
    EXPECT_EQ(ok(rt->get_global("dispatched")), "[\"object\",\"object\",\"object\"]");
    EXPECT_EQ(rt->flush_rejections(list), 0u);
}

TEST(Guards, FlushWithoutHandlersStillEmptiesAndPumps)
{
    auto rt = make_runtime();
    auto [list, watchdog] = rt->install_guards(1000, 0);
    ok(rt->eval("Promise.reject(1);"));
    EXPECT_EQ(rt->flush_rejections(list), 1u);
    EXPECT_EQ(list.size(), 0u);
}

} // namespace
} // namespace zrv::js
