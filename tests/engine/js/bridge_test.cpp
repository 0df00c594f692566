/*
 * Runs script text against a bridge and a test runtime, then checks what the native functions
 * leave on the C++ side. Script goes in through the fixture's eval, the __native_ functions turn
 * their arguments into queued events, host messages, storage entries or a page flag, and the tests
 * take these back from the bridge. The other way round, the bridge calls script functions for
 * timers and app events, and a script error comes back as an error result. The argument and clock
 * parsers are tested directly, without a runtime.
 */
#include <gtest/gtest.h>

#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

namespace be = bridge_event;

// The runtime must be in place before the bridge is built on it, and init must have run before a
// script calls a __native_ function. Stdout is captured around init so that anything it prints
// stays out of the test output. A failed init is reported with EXPECT, because ASSERT returns from
// the function and cannot be used in a constructor.
struct BridgeFixture {
    std::shared_ptr<SharedRuntime> shared;
    std::shared_ptr<JsBridge> bridge;

    BridgeFixture()
        : shared(std::make_shared<SharedRuntime>())
    {
        shared->runtime = testing::make_runtime();
        bridge = std::make_shared<JsBridge>(shared);
        ::testing::internal::CaptureStdout();
        auto r = bridge->init();
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    }

    // The lock lasts for this one evaluation, so no test still holds it when it goes on to call
    // the bridge. Results come back as text, which is why the tests compare even undefined as a
    // string.
    std::string eval(std::string_view source)
    {
        RuntimeLock lock(*shared);
        return testing::ok(lock.runtime().eval(source));
    }
};

TEST(BridgeArgs, ReadsUnsignedDecimalOnly)
{
    // The strict reader wants the whole text to be digits with at most one plus sign. The delay
    // reader is lenient: it cuts a fraction, so 16.7 gives 16, and holds larger numbers at
    // 4294967295. Text it cannot read gives 0, which includes 3. and .5, since a fraction needs
    // digits on both sides of the point.
    struct Case {
        const char* text;
        std::optional<uint32_t> u32;
        uint32_t delay;
    } cases[] = {
        { "0", 0, 0 },
        { "+7", 7, 7 },
        { "4294967295", 4294967295u, 4294967295u },
        { "4294967296", std::nullopt, 4294967295u },
        { "99999999999999999999", std::nullopt, 4294967295u },
        { "-1", std::nullopt, 0 },
        { "16.7", std::nullopt, 16 },
        { "2.5", std::nullopt, 2 },
        { " 5", std::nullopt, 0 },
        { "", std::nullopt, 0 },
        { "++1", std::nullopt, 0 },
        { "1e3", std::nullopt, 0 },
        { "NaN", std::nullopt, 0 },
        { "inf", std::nullopt, 0 },
        { "3.", std::nullopt, 0 },
        { ".5", std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bridge_args::read_u32(c.text), c.u32);
        EXPECT_EQ(bridge_args::read_delay(c.text), c.delay);
    }
}

TEST(FakeNow, ReadsMillisecondsOrCivilDates)
{
    // Blanks around the value are dropped and a date means midnight UTC. A day past the end of its
    // month rolls over, so 2024-02-30 gives 1709251200000, which is 2024-03-01. Dates before 1970
    // give 0 without a warning. A year too large to convert gets the out-of-range wording instead
    // of overflowing.
    struct Case {
        const char* value;
        uint64_t want;
        const char* warning;
    } cases[] = {
        { "+5", 5, "" },
        { "  42  ", 42, "" },
        { "", 0, "" },
        { "   ", 0, "" },
        { "2024-01-15", 1705276800000ull, "" },
        { "1970-01-01", 0, "" },
        { "1969-12-31", 0, "" },
        { "2024-02-30", 1709251200000ull, "" },
        { "123456789012345678901", 0,
            "⚠️ ZORV_FAKE_NOW 认不出：123456789012345678901（要 epoch 毫秒或 "
            "YYYY-MM-DD）\n" },
        { "2024/01/15", 0,
            "⚠️ ZORV_FAKE_NOW 认不出：2024/01/15（要 epoch 毫秒或 YYYY-MM-DD）\n" },
        { "2024-xx-15", 0, "⚠️ ZORV_FAKE_NOW 认不出：2024-xx-15\n" },
        { "9223372036854775807-12-31", 0,
            "⚠️ ZORV_FAKE_NOW "
            "认不出：9223372036854775807-12-31（日期超出范围）\n" },
        { "+9223372036854775807-+1--9223372036854775808", 0,
            "⚠️ ZORV_FAKE_NOW 认不出：+9223372036854775807-+1--9223372036854775808（要 epoch "
            "毫秒或 YYYY-MM-DD）\n" },
        { "-9223372036854775807-1-1", 0,
            "⚠️ ZORV_FAKE_NOW 认不出：-9223372036854775807-1-1（要 epoch 毫秒或 "
            "YYYY-MM-DD）\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ::testing::internal::CaptureStderr();
        // The capture surrounds this one call, so an empty expected warning also proves that
        // nothing was printed.
        EXPECT_EQ(fake_now_ms_from(c.value), c.want);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);
    }
    EXPECT_EQ(fake_now_ms_from(std::nullopt), 0u);
    // A byte that is not valid UTF-8 gives 0, like an unset variable.
    EXPECT_EQ(fake_now_ms_from("\xff"), 0u);
}

TEST(JsBridge, NativesQueueEventsInPushOrder)
{
    BridgeFixture f;
    EXPECT_TRUE(f.bridge->drain_events().empty());
    f.eval("__native_set_timer('7', '100', 'true'); __native_set_timer('8', '100');"
           "__native_clear_timer('abc'); __native_clear_timer();"
           "__native_show_toast('t'); __native_show_modal('a', 'b'); __native_show_toast('u', '', "
           "'2.5');"
           "__native_canvas_draw('c'); __native_set_timer('9', '16.7', 'false')");
    // Three calls leave no event: the timer given two arguments, the clear without an argument,
    // and nothing else is lost, so order is easy to follow. Unreadable ids become 0, as abc shows.
    // An omitted icon defaults to success while an empty one stays empty. A toast duration of 2.5
    // falls back to 1500, although a timer delay of 16.7 is cut to 16.
    std::vector<BridgeEvent> want = {
        be::SetTimer { 7, 100, true },
        be::ClearTimer { 0 },
        be::ShowToast { "t", "success", "", 1500, false },
        be::ShowModal { "a", "b", true, "取消", "确定", "#000000", "#576B95" },
        be::ShowToast { "u", "", "", 1500, false },
        be::CanvasDraw { "c", "[]" },
        be::SetTimer { 9, 16, false },
    };
    EXPECT_TRUE(f.bridge->has_pending_events());
    EXPECT_EQ(f.bridge->drain_events(), want);
    EXPECT_TRUE(f.bridge->drain_events().empty());
    EXPECT_FALSE(f.bridge->has_pending_events());
}

TEST(JsBridge, ArgumentsArriveAsTheirTexts)
{
    BridgeFixture f;
    f.eval("var cyclic = {}; cyclic.self = cyclic;"
           "[{a: 1}, cyclic, 1e15, 0.1, -0, NaN, 1e20, 1e-7, true, null].forEach(function (v) { "
           "__native_host_event(v); })");
    // Objects arrive as JSON, and a cyclic one, which JSON cannot express, as [object Object].
    // Numbers are written out without an exponent: 1e-7 arrives as 0.0000001, where String in
    // JavaScript would give 1e-7.
    std::vector<std::string> want = { "{\"a\":1}", "[object Object]", "1000000000000000", "0.1",
        "0", "NaN", "100000000000000000000", "0.0000001", "true", "null" };
    EXPECT_EQ(f.bridge->take_host_events(), want);
    EXPECT_EQ(f.eval("__native_host_event()"), "undefined");
    EXPECT_TRUE(f.bridge->take_host_events().empty());
}

TEST(JsBridge, PageFlagAndFixedClock)
{
    BridgeFixture f;
    EXPECT_FALSE(f.bridge->page_dirty());
    EXPECT_EQ(f.eval("__native_page_update()"), "undefined");
    // Taking the flag also clears it, so the second take sees false; page_dirty just looks.
    EXPECT_TRUE(f.bridge->take_page_dirty());
    EXPECT_FALSE(f.bridge->take_page_dirty());
    EXPECT_EQ(f.eval("typeof __native_fake_now()"), "string");
    // Print uses the plain string form of an object, unlike host events, which carry JSON.
    EXPECT_EQ(f.eval("__native_print('x'); __native_print({b: 2}); __print_buffer.join('|')"),
        "x|[object Object]");
}

TEST(JsBridge, StorageWithoutAFileLivesInMemory)
{
    BridgeFixture f;
    EXPECT_FALSE(f.bridge->storage()->path.has_value());
    // A missing key and a missing argument both read as empty text, so scripts cannot tell an
    // absent key from one stored empty.
    EXPECT_EQ(f.eval("__native_storage_get('k') + '|' + __native_storage_get()"), "|");
    f.eval("__native_storage_set('k', 'v'); __native_storage_set('e', ''); "
           "__native_storage_set('only')");
    EXPECT_EQ(f.eval("__native_storage_get('k') + '|' + __native_storage_get('e') + '|' + "
                     "__native_storage_get('only')"),
        "v||");
    f.eval("__native_storage_remove('k'); __native_storage_remove('absent')");
    EXPECT_EQ(f.eval("__native_storage_get('k')"), "");
    f.eval("__native_storage_clear()");
    EXPECT_TRUE(f.bridge->storage()->table.empty());
}

TEST(JsBridge, TriggersTimersAndAppEvents)
{
    BridgeFixture f;
    // Without the framework's functions: the timer is an error, show and hide do nothing.
    EXPECT_TRUE(f.bridge->trigger_timer(3).is_error());
    EXPECT_TRUE(f.bridge->dispatch_event(AppEvent::Show).is_ok());
    // The timer id must reach the script as a number, and the largest 32-bit id must not turn
    // negative. __dispatchApp records the name before it throws, so onHide is still in the list
    // although the dispatch fails.
    f.eval("var seen = []; function __trigger_timer(id) { seen.push(typeof id + ' ' + id); }"
           "function __dispatchApp(name) { seen.push(name); if (name === 'onHide') throw new "
           "Error('no'); }");
    EXPECT_TRUE(f.bridge->trigger_timer(4294967295u).is_ok());
    EXPECT_TRUE(f.bridge->dispatch_event(AppEvent::Show).is_ok());
    auto hide = f.bridge->dispatch_event(AppEvent::Hide);
    ASSERT_TRUE(hide.is_error());
    EXPECT_NE(hide.error().message.find("Error: no"), std::string::npos);
    EXPECT_EQ(f.eval("seen.join(',')"), "number 4294967295,onShow,onHide");
}

TEST(RuntimeLock, TryLockRefusesTheHoldingThread)
{
    SharedRuntime shared;
    {
        // The inner scope releases this lock before the second attempt. While it is held, try_lock
        // returns null even on the owning thread, instead of blocking or locking again.
        RuntimeLock held(shared);
        EXPECT_EQ(RuntimeLock::try_lock(shared), nullptr);
    }
    auto again = RuntimeLock::try_lock(shared);
    EXPECT_NE(again, nullptr);
}

} // namespace
} // namespace zrv::js
