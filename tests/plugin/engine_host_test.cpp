/*
 * Runs an EngineHost against a scripted fake engine and ticks fired by hand, then compares
 * replies, recorded engine calls, pump times and the frame held by the texture registry. A test
 * usually scripts the fake, starts the host, sends methods or fires a refresh, and settles before
 * it looks at the outcome, because the engine works on its own thread. The fake is shared between
 * that thread and the test, so its records are copied under its mutex. One plain test exercises
 * the FrameChanges record alone, which decides how much of a recycled buffer must be rewritten.
 */
#include "plugin/engine_host.h"
#include "plugin/frame_changes.h"

#include "tests/plugin/host_fixture.h"

#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace zrv::plugin::testing {
namespace {

using toolkit::MethodCall;
using zrv::testing::qt_app;
using zrv::testing::spin_until;

class EngineHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qt_app();
        // The whole list goes into one QVariant, so m_batches grows by one entry per callback,
        // however many events the callback brings.
        m_host = std::make_unique<EngineHost>(
            m_registry, [this](const QStringList& events) { m_batches.append(QVariant(events)); },
            HostParts { fake_engine(m_fake), m_ticks.factory() });
    }
    void TearDown() override
    {
        // A test may end with the engine thread still held at block_in. Letting it go first means
        // the host is not torn down around a blocked engine.
        m_fake->release();
        m_host.reset();
    }

    // Returns at once with a slot that is filled later, so a test can queue work behind an engine
    // that is being held.
    ReplySlot send(const QString& method, QVariantMap arguments = {})
    {
        ReplySlot slot;
        m_host->handle(MethodCall { method, arguments }, slot.result(m_context));
        return slot;
    }
    // Waits for the reply. While the fake is held at block_in, use send() instead, since an answer
    // that needs the engine thread cannot come.
    MethodAnswer call(const QString& method, QVariantMap arguments = {})
    {
        return send(method, std::move(arguments)).wait();
    }

    // Registers the texture before create(), because the create reply carries its id and a failed
    // launch has to take it out of the registry again. The last callback counts failures
    // separately from the reply, so a test can check both.
    MethodAnswer start()
    {
        m_host->register_texture();
        EngineStart s;
        s.app_dir = "/apps/demo";
        s.route = "pages/a";
        s.width = 375;
        s.height = 812;
        s.dpr = 2;
        ReplySlot slot;
        m_host->create(s, slot.result(m_context), [this] { ++m_failures; });
        return slot.wait();
    }

    ManualTicks& ticks() { return *m_ticks.ticks; }

    // Everything queued on the engine thread so far has run and posted its UI work, which
    // has run too: "dumpFrame" with no path replies after the queue ahead of it, without
    // touching the engine.
    void settle()
    {
        call(QStringLiteral("dumpFrame"));
        // The reply may arrive while other work still waits in this thread's event queue, and this
        // pass runs it.
        QCoreApplication::processEvents();
    }

    // Returns a copy, so the caller can compare it without holding the mutex while the engine
    // thread goes on recording.
    std::vector<std::uint64_t> pumps()
    {
        std::lock_guard lock(m_fake->mutex);
        return m_fake->pumps;
    }
    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_fake->mutex);
        return m_fake->calls;
    }
    // Forgets calls and pump times together, so later expectations count from here. Scripted
    // answers such as pump_bits, error and damage stay as they are.
    void clear_calls()
    {
        std::lock_guard lock(m_fake->mutex);
        m_fake->calls.clear();
        m_fake->pumps.clear();
    }
    // One refresh, and everything it caused.
    void refresh(std::uint64_t ms)
    {
        // A stopped link delivers no tick, so refresh() then amounts to settle() alone. A test
        // that expects a pump must have the link running first.
        ticks().fire(ms);
        settle();
    }
    // The frame the texture holds now, or null.
    std::shared_ptr<const toolkit::PixelBuffer> frame() const
    {
        return m_registry.frame(m_host->texture_id());
    }

    QObject m_context;
    toolkit::TextureRegistry m_registry;
    std::shared_ptr<FakeEngineState> m_fake = std::make_shared<FakeEngineState>();
    ManualTicksSlot m_ticks;
    std::unique_ptr<EngineHost> m_host;
    // The host's callbacks write to these two members through this. They are declared after m_host
    // and would be destroyed before it, which is why TearDown resets the host while they still
    // exist.
    QVariantList m_batches;
    int m_failures = 0;
};

TEST_F(EngineHostTest, CreateRepliesTextureInformationAndStartsTicking)
{
    const MethodAnswer answer = start();
    ASSERT_EQ(answer.kind, MethodAnswer::Kind::Success);
    const QVariantMap info = answer.value.toMap();
    EXPECT_EQ(info.value("textureId").toLongLong(), m_host->texture_id());
    // The size comes from the engine, not from the arguments in start(): 375 x 812 at dpr 2 would
    // be 750 x 1624.
    EXPECT_EQ(info.value("pixelWidth").toInt(), 2);
    EXPECT_EQ(info.value("pixelHeight").toInt(), 2);
    EXPECT_EQ(info.value("backend").toInt(), 1);
    EXPECT_EQ(
        info.value("backendReason").toString(), QStringLiteral("桌面纹理（共享像素缓冲）只走 CPU"));
    EXPECT_EQ(calls(), std::vector<std::string> { "launch pages/a" });
    EXPECT_TRUE(ticks().running());
    // Creating launches the page but presents nothing, so the texture stays empty until a tick
    // arrives.
    EXPECT_FALSE(frame());

    // The first tick presents even though the pump reports no new pixels.
    int notified = 0;
    QObject::connect(&m_registry, &toolkit::TextureRegistry::frame_available, &m_context,
        [&](toolkit::TextureId) { ++notified; });
    refresh(16);
    ASSERT_TRUE(frame());
    EXPECT_EQ(frame()->format, toolkit::PixelFormat::Bgra8888);
    EXPECT_EQ(frame()->bytes[2], 0xFF); // red in BGRA order
    // Spins because the notification may be delivered later than the frame becomes readable.
    EXPECT_TRUE(spin_until([&] { return notified == 1; }));
}

TEST_F(EngineHostTest, CreateFailureUnregistersTheTextureAndRepliesTheReason)
{
    m_fake->launch_ok = false;
    m_fake->error = "页面不存在";
    const MethodAnswer answer = start();
    EXPECT_EQ(answer.kind, MethodAnswer::Kind::Error);
    EXPECT_EQ(answer.code, QStringLiteral("CREATE_FAILED"));
    // The message joins a fixed lead, the app_dir given by start() and the engine's own error
    // text, with a space before the latter.
    EXPECT_EQ(answer.message, QStringLiteral("小程序打不开：/apps/demo 页面不存在"));
    EXPECT_FALSE(m_registry.contains(m_host->texture_id()));
    EXPECT_EQ(m_failures, 1);
    // The engine is destroyed on its own thread and may finish after the reply, so this waits
    // instead of reading the flag once.
    EXPECT_TRUE(m_fake->wait([&] { return m_fake->destroyed; }));
    EXPECT_FALSE(ticks().running());
}

TEST_F(EngineHostTest, TwoRefreshesBeforeTheTickRunMakeOneTickAtTheLaterTime)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    refresh(1); // first present done, link stopped while idle
    clear_calls();
    // Hold the engine thread inside a navigation; the refreshes queue behind it.
    m_fake->block_in = "navigate";
    send(QStringLiteral("navigate"), { { "url", "pages/b" } });
    ASSERT_TRUE(m_fake->wait([&] { return m_fake->blocked; }));
    ticks().start(); // the navigation will restart the link anyway
    ticks().fire(100);
    // The tick for 100 is still queued behind the navigation, so this refresh moves its time on
    // instead of queueing a second one. The result is one pump at 116 and none at 100.
    ticks().fire(116);
    m_fake->release();
    settle();
    EXPECT_EQ(pumps(), std::vector<std::uint64_t> { 116 });
}

TEST_F(EngineHostTest, IdleStopsTheLinkAndInputOrWantedTicksKeepItGoing)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    refresh(16);
    EXPECT_FALSE(ticks().running()) << "nothing new and nothing wanted: idle";
    EXPECT_FALSE(ticks().fire(32));
    // The one pump is the refresh at 16; the fire at 32 met a stopped link and never reached the
    // engine.
    EXPECT_EQ(pumps().size(), 1u);

    send(QStringLiteral("pointer"), { { "phase", 0 }, { "x", 10 }, { "y", 20 } });
    settle();
    EXPECT_TRUE(ticks().running()) << "input restarts the link";

    // A pump that wants another tick keeps the link running; new pixels present and, with
    // nothing else, the next tick stops it.
    m_fake->pump_bits = { 0x10, 0x01 };
    // Pump answers are used up in order: this tick takes 0x10 and keeps the link going, the tick
    // at 64 takes 0x01, which brings pixels but asks for no further tick.
    refresh(48);
    EXPECT_TRUE(ticks().running());
    refresh(64);
    EXPECT_FALSE(ticks().running());
    EXPECT_EQ(pumps(), (std::vector<std::uint64_t> { 16, 48, 64 }));
}

// The same method is sent twice and the engine's wants_tick answer is what differs, so that answer
// decides whether the link restarts.
TEST_F(EngineHostTest, EvalWakesTheLinkOnlyWhenItLeftWork)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    refresh(16);
    ASSERT_FALSE(ticks().running());
    // Checking running() alone would miss a link that started and stopped again in between, so the
    // number of starts is compared as well.
    const int starts = ticks().starts();

    // The IDE's polls read the page and change nothing: the link stays off.
    m_fake->wants_tick = false;
    EXPECT_EQ(call(QStringLiteral("eval"), { { "code", "1+1" } }).value, QStringLiteral("=1+1"));
    settle();
    EXPECT_FALSE(ticks().running());
    EXPECT_EQ(ticks().starts(), starts);
    EXPECT_EQ(pumps().size(), 1u);

    // An evaluation that set data, started a timer or a request has work for a tick.
    m_fake->wants_tick = true;
    call(QStringLiteral("eval"), { { "code", "setData" } });
    settle();
    EXPECT_TRUE(ticks().running());
    refresh(32);
    EXPECT_EQ(pumps(), (std::vector<std::uint64_t> { 16, 32 }));
}

TEST_F(EngineHostTest, FailedPresentKeepsTheLinkRunningUntilAResizeGivesAFrame)
{
    // With a size of 0 x 0 there are no pixels to present. The host must keep ticking to try
    // again, and the second refresh shows that it does not give up after one failure.
    m_fake->pixel_w = 0;
    m_fake->pixel_h = 0;
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    refresh(16);
    refresh(32);
    EXPECT_TRUE(ticks().running());
    EXPECT_FALSE(frame());

    // Same size as before: nil. A new size: the new pixel size, and the frame-available
    // notification after the reply.
    m_fake->pixel_w = 20;
    m_fake->pixel_h = 40;
    EXPECT_FALSE(
        call(QStringLiteral("resize"), { { "width", 10 }, { "height", 20 }, { "dpr", 2.0 } })
            .value.isValid());
    ReplySlot resized;
    bool notified_after_reply = false;
    // Connected before the resize is sent, and reads the slot at the moment of the notification.
    // The flag turns true only if the reply was already there by then.
    QObject::connect(&m_registry, &toolkit::TextureRegistry::frame_available, &m_context,
        [&](toolkit::TextureId) { notified_after_reply = resized.answered(); });
    resized = send(QStringLiteral("resize"), { { "width", 30 }, { "height", 40 }, { "dpr", 2.0 } });
    spin_until([&] { return notified_after_reply; });
    // A missing reply is replaced by an empty answer, so the size checks fail on 0 instead of
    // reading an empty optional.
    const QVariantMap info = answer_value(resized.answer->value_or(MethodAnswer {})).toMap();
    // 30 x 40 at dpr 2 gives 60 x 80 pixels.
    EXPECT_EQ(info.value("pixelWidth").toInt(), 60);
    EXPECT_EQ(info.value("pixelHeight").toInt(), 80);
    EXPECT_TRUE(notified_after_reply);
    // No tick was fired after the resize, so the resize itself presented this frame.
    ASSERT_TRUE(frame());
    EXPECT_EQ(frame()->width, 60);
}

// A recycled buffer still holds the frame it was handed with: only what changed since is
// written into it, the whole frame when any change in between is unknown. Each handed frame
// says what it changed since the frames before it.
TEST_F(EngineHostTest, RecycledBuffersTakeOnlyWhatChangedSinceTheirFrame)
{
    using R = FrameRect;
    m_fake->pixel_w = 8;
    m_fake->pixel_h = 8;
    // One entry per frame, in order. nullopt means the change is unknown and forces a full write,
    // while an empty R means that nothing changed.
    m_fake->damage = { std::nullopt, R { 1, 1, 2, 2 }, R { 0, 0, 1, 1 }, R {}, R { 3, 3, 1, 1 },
        std::nullopt, R { 2, 2, 1, 1 } };
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    clear_calls();
    // Two buffers take turns: the texture holds one while the other is written.
    std::vector<std::string> written;
    for (std::uint64_t n = 1; n <= 7; ++n) {
        // Without the request for another tick the link would stop after a present and the next
        // refresh would do nothing.
        m_fake->pump_bits = { 0x11 }; // new pixels, and another tick wanted
        refresh(16 * n);
        ASSERT_TRUE(frame());
        EXPECT_EQ(frame()->serial, n);
        if (n == 5) {
            using P = toolkit::PixelRect;
            // Index 0 is the change since the frame before, index 1 since two frames before, and
            // so on. Frame 4 changed nothing, so the first two are frame 5's own rectangle. From
            // index 2 on, frame 3's corner at 0,0 joins it, which widens the union to 0,0 4x4.
            EXPECT_EQ(frame()->changed_since[0], (P { 3, 3, 1, 1 }));
            EXPECT_EQ(frame()->changed_since[1], (P { 3, 3, 1, 1 }));
            EXPECT_EQ(frame()->changed_since[2], (P { 0, 0, 4, 4 }));
            EXPECT_EQ(frame()->changed_since[3], (P { 0, 0, 4, 4 }));
        }
        if (n == 7) {
            EXPECT_EQ(frame()->changed_since[0], (toolkit::PixelRect { 2, 2, 1, 1 }));
            // Frame 6 had an unknown change, so nothing can be said about the difference from
            // frame 5 or earlier.
            EXPECT_FALSE(frame()->changed_since[1]);
        }
    }
    // Frame n is written into the buffer that last held frame n - 2, so it needs the changes of n
    // - 1 and n. Frames 1 and 2 fill new buffers. Frame 3 joins 1,1 2x2 and 0,0 1x1 into 0,0 3x3,
    // frame 4 needs 0,0 1x1, and frame 5 needs 3,3 1x1. Frames 6 and 7 both span the unknown
    // change of frame 6 and are written whole.
    EXPECT_EQ(calls(),
        (std::vector<std::string> { "pixels bgra", "pixels bgra", "pixels rect 0,0 3x3",
            "pixels rect 0,0 1x1", "pixels rect 3,3 1x1", "pixels bgra", "pixels bgra" }));
}

// Records are numbered from 1 in the order they are made, and since(n) joins the changes of all
// records after n. An empty optional means unknown, which a caller must not confuse with an empty
// rectangle.
TEST(FrameChanges, UnionsKnownChangesWithinItsDepth)
{
    FrameChanges changes;
    EXPECT_FALSE(changes.since(0));
    changes.record(std::nullopt);
    changes.record(FrameRect { 4, 4, 2, 2 });
    changes.record(FrameRect { 1, 6, 1, 1 });
    // Joins records 2 and 3: x runs from 1 to 6 and y from 4 to 7, hence 5 wide and 3 high.
    const auto both = changes.since(1);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->x, 1u);
    EXPECT_EQ(both->y, 4u);
    EXPECT_EQ(both->width, 5u);
    EXPECT_EQ(both->height, 3u);
    EXPECT_FALSE(changes.since(0)) << "an unknown change in between";
    // Record 3 is the latest, so the answer is known and empty: there is a rectangle, with no
    // area.
    const auto none = changes.since(3);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->width * none->height, 0u);
    EXPECT_FALSE(changes.since(4)) << "not yet recorded";
    // After this the latest record is 3 + kDepth. since(3) needs exactly kDepth records and still
    // works, while since(2) needs one more than is kept.
    for (std::size_t i = 0; i < FrameChanges::kDepth; ++i)
        changes.record(FrameRect {});
    EXPECT_TRUE(changes.since(3));
    EXPECT_FALSE(changes.since(2)) << "older than the record reaches";
}

TEST_F(EngineHostTest, LifecycleHidesShowsAndTrims)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    refresh(16);
    clear_calls();

    // Background: no pumping, link stopped, even when asked to tick.
    send(QStringLiteral("lifecycle"), { { "what", 1 } });
    settle();
    EXPECT_FALSE(ticks().running());
    // Started by hand so that a tick really arrives while hidden; otherwise the missing pump would
    // prove only that the link was off.
    ticks().start();
    // The counter is static and other tests add to it, so the checks compare with this starting
    // value, not with zero.
    const std::uint64_t counted = EngineHost::ticks_total();
    refresh(32);
    EXPECT_TRUE(pumps().empty());
    EXPECT_EQ(EngineHost::ticks_total(), counted) << "only ticks reaching the engine count";

    // Foreground: the link runs and the next tick presents though the pump says nothing new.
    ticks().stop();
    // Holding the old frame keeps its buffer alive, so a new frame cannot have the same address by
    // chance.
    const auto before = frame();
    send(QStringLiteral("lifecycle"), { { "what", 0 } });
    settle();
    EXPECT_TRUE(ticks().running());
    refresh(48);
    EXPECT_NE(frame(), before);
    EXPECT_EQ(pumps(), std::vector<std::uint64_t> { 48 });
    EXPECT_EQ(EngineHost::ticks_total(), counted + 1);

    // Anything else trims memory and leaves the running state alone.
    send(QStringLiteral("lifecycle"), { { "what", 2 } });
    send(QStringLiteral("pointer"), { { "phase", 3 } });
    settle(); // the pointer restarted the link
    refresh(64);
    EXPECT_EQ(pumps(), (std::vector<std::uint64_t> { 48, 64 }));
    // There is one "pixels bgra", from the tick at 48 after the show. The tick at 64 pumped but
    // had nothing new, so neither the trim nor the cancel forces a present.
    EXPECT_EQ(
        calls(), (std::vector<std::string> { "hide", "show", "pixels bgra", "trim", "cancel" }));
}

TEST_F(EngineHostTest, EventsOfOneTickArriveInOneBatchInQueueOrder)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    m_fake->events = { R"({"type":"a"})", R"({"type":"b"})", R"({"type":"c"})" };
    m_fake->pump_bits = { 0x20 };
    refresh(16);
    // Three events in one tick must give one callback, not three.
    ASSERT_EQ(m_batches.size(), 1);
    EXPECT_EQ(m_batches[0].toStringList(),
        (QStringList { R"({"type":"a"})", R"({"type":"b"})", R"({"type":"c"})" }));
}

TEST_F(EngineHostTest, MethodsReachTheEngineWithTheirDefaults)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    // An empty calls list means the request must not reach the engine. An empty reply means
    // success with no value, which differs from false or 0.
    struct Case {
        const char* name;
        const char* method;
        QVariantMap arguments;
        std::vector<std::string> calls;
        QVariant reply;
    };
    // Arguments of the wrong type are not converted: x given as true reads as 0, not 1, and the
    // missing y is 0 too. For hostReply, 0 is a deliverable id, and 1 << 32 cut to 32 bits would
    // become just that, so ids out of range have to be dropped before they are narrowed.
    const Case cases[] = {
        { "PointerDown", "pointer", { { "phase", 0 }, { "x", 1.5 }, { "y", 2 } }, { "down 1,2" },
            {} },
        { "PointerMoveWithTime", "pointer",
            { { "phase", 1 }, { "x", 3 }, { "y", 4 }, { "t", 250.0 } }, { "move 3,4 t250" }, {} },
        { "PointerMoveWithoutTime", "pointer", { { "phase", 1 }, { "x", 3 }, { "y", 4 } },
            { "move 3,4" }, {} },
        { "PointerOtherPhaseCancels", "pointer", { { "phase", 9 } }, { "cancel" }, {} },
        { "MalformedArgumentsReadAsDefaults", "pointer", { { "phase", "0" }, { "x", true } },
            { "down 0,0" }, {} },
        { "SecondPointer", "pointer2", { { "phase", 2 }, { "x", 5 }, { "y", 6 } },
            { "pointer2 2 5,6" }, {} },
        { "WheelIsPreciseByDefault", "wheel", { { "dy", -40 } }, { "wheel -40 precise" }, {} },
        { "NotchedWheel", "wheel", { { "dy", 3 }, { "precise", false } }, { "wheel 3 notch" }, {} },
        { "Text", "text", { { "text", "你好" } }, { "text 你好" }, {} },
        { "Key", "key", { { "name", "Backspace" } }, { "key Backspace" }, {} },
        { "SafeArea", "safeArea",
            { { "top", 44 }, { "right", 0 }, { "bottom", 34 }, { "left", 0 } },
            { "safeArea 44,0,34,0" }, {} },
        { "KeyboardShift", "keyboardShift", { { "shift", 120 } }, { "shift 120" }, {} },
        { "NativeViewEvent", "nativeViewEvent",
            { { "key", "v1" }, { "name", "load" }, { "detail", "{}" } },
            { "nativeViewEvent v1 load {}" }, {} },
        { "DebugModeOffByDefault", "setDebugMode", {}, { "debug off" }, {} },
        { "DebugAllowedByDefault", "setDebugAllowed", {}, { "debugAllowed on" }, {} },
        { "Back", "back", {}, { "back" }, true },
        { "DispatchEvent", "dispatchEvent", { { "name", "tap" }, { "payload", "{\"a\":1}" } },
            { "dispatch tap {\"a\":1}" }, 7 },
        { "Eval", "eval", { { "code", "1+1" } }, { "eval 1+1" }, QStringLiteral("=1+1") },
        { "DebugMode", "debugMode", {}, { "debugEnabled" }, true },
        { "HostReply", "hostReply", { { "id", 7 }, { "ok", true }, { "result", "{}" } },
            { "hostReply 7 ok {}" }, {} },
        { "HostReplyZero", "hostReply", { { "id", 0 } }, { "hostReply 0 fail " }, {} },
        // Ids the engine never handed out are dropped, not folded onto another call.
        { "HostReplyNegativeIdDropped", "hostReply", { { "id", -5 }, { "ok", true } }, {}, {} },
        { "HostReplyOversizedIdDropped", "hostReply", { { "id", qint64(1) << 32 } }, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_calls();
        const MethodAnswer answer = call(QString::fromLatin1(c.method), c.arguments);
        // Lets the engine thread finish the queued call, and a present it may lead to, before the
        // record is read.
        settle();
        EXPECT_EQ(answer.kind, MethodAnswer::Kind::Success);
        EXPECT_EQ(answer.value, c.reply);
        auto seen = calls();
        // Presents caused by the restarted link are not what this table is about.
        seen.erase(std::remove(seen.begin(), seen.end(), "pixels bgra"), seen.end());
        EXPECT_EQ(seen, c.calls);
    }
    // A method the host does not handle still gets an answer, of a kind distinct from an error.
    EXPECT_EQ(call(QStringLiteral("viewFrame")).kind, MethodAnswer::Kind::NotImplemented);
}

TEST_F(EngineHostTest, EvalFailureRepliesTheLastErrorOrAPlainText)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    m_fake->eval_ok = false;
    m_fake->error = "ReferenceError: x is not defined";
    MethodAnswer answer = call(QStringLiteral("eval"), { { "code", "x" } });
    EXPECT_EQ(answer.kind, MethodAnswer::Kind::Error);
    EXPECT_EQ(answer.code, QStringLiteral("EVAL"));
    EXPECT_EQ(answer.message, QStringLiteral("ReferenceError: x is not defined"));
    // With no error text from the engine, the host falls back on a fixed message, so the caller
    // still has something to show.
    m_fake->error.clear();
    answer = call(QStringLiteral("eval"), { { "code", "x" } });
    EXPECT_EQ(answer.message, QStringLiteral("执行出错"));
}

TEST_F(EngineHostTest, MethodsWithoutAnEngineReplyTheirDefaults)
{
    m_fake->launch_ok = false;
    // The launch fails here and leaves the host without an engine. Later calls must still be
    // answered with a value of the type the caller expects: false, 0, nil or, for eval, an error.
    start();
    EXPECT_EQ(call(QStringLiteral("back")).value, QVariant(false));
    EXPECT_EQ(call(QStringLiteral("debugMode")).value, QVariant(false));
    EXPECT_EQ(call(QStringLiteral("dispatchEvent"), { { "name", "x" } }).value, QVariant(0));
    EXPECT_FALSE(call(QStringLiteral("resize"), { { "width", 5 } }).value.isValid());
    const MethodAnswer eval = call(QStringLiteral("eval"), { { "code", "1" } });
    EXPECT_EQ(eval.code, QStringLiteral("EVAL"));
    EXPECT_EQ(eval.message, QStringLiteral("执行出错"));
}

TEST_F(EngineHostTest, DumpFramePicksTheCodecByExtension)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    QTemporaryDir dir;
    struct Case {
        const char* file;
        // The leading bytes of the written file, which tell JPEG from PNG whatever its name says.
        // The extension is matched without regard to case, and an unlisted or absent one, such as
        // .bmp, gives PNG.
        QByteArray magic;
    } cases[] = {
        { "shot.JPG", QByteArray("\xFF\xD8\xFF", 3) },
        { "shot.jpeg", QByteArray("\xFF\xD8\xFF", 3) },
        { "shot.bmp", QByteArray("\x89PNG", 4) },
        { "shot", QByteArray("\x89PNG", 4) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        // No tick has been fired, so a dump does not depend on a frame having been presented.
        EXPECT_EQ(call(QStringLiteral("dumpFrame"), { { "path", path } }).value, QVariant(true));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith(c.magic));
    }
    // The directory does not exist, so the file cannot be written and the value is false.
    EXPECT_EQ(
        call(QStringLiteral("dumpFrame"), { { "path", dir.filePath("missing/x.png") } }).value,
        QVariant(false));
}

TEST_F(EngineHostTest, DisposeReturnsAfterItsLimitWhileASleepingEngineStillDestroys)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    const toolkit::TextureId id = m_host->texture_id();
    // The engine sleeps in a navigation; a key waits behind it, the destroy behind both.
    m_fake->block_in = "navigate";
    send(QStringLiteral("navigate"), { { "url", "pages/b" } });
    send(QStringLiteral("key"), { { "name", "Enter" } });
    ASSERT_TRUE(m_fake->wait([&] { return m_fake->blocked; }));
    EXPECT_FALSE(m_host->dispose()); // gives up after a second
    // The texture goes at once, even though the engine is still asleep and not yet destroyed.
    EXPECT_FALSE(m_registry.contains(id));
    EXPECT_FALSE(m_fake->destroyed);
    m_fake->release();
    EXPECT_TRUE(m_fake->wait([&] { return m_fake->destroyed; }));
    std::lock_guard lock(m_fake->mutex);
    // The key queued before dispose() still ran, so the destroy kept its place behind earlier work
    // instead of overtaking it.
    EXPECT_EQ(m_fake->calls.back(), "key Enter");
    EXPECT_FALSE(m_fake->wrong_thread);
}

TEST_F(EngineHostTest, DisposeWaitsForASlowDestroyAtMostItsLimit)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    m_fake->block_in = "destroy";
    EXPECT_FALSE(m_host->dispose(std::chrono::milliseconds(50)));
    // Shows that the 50 ms ran out with the destroy itself under way, not with the task still
    // waiting in the queue.
    EXPECT_TRUE(m_fake->wait([&] { return m_fake->blocked; }));
    m_fake->release();
    EXPECT_TRUE(m_fake->wait([&] { return m_fake->destroyed; }));
}

TEST_F(EngineHostTest, DisposeOfAnIdleEngineFinishesInTime)
{
    ASSERT_EQ(start().kind, MethodAnswer::Kind::Success);
    EXPECT_TRUE(m_host->dispose());
    // A true result means the destroy has already finished, so the flag is read without waiting.
    EXPECT_TRUE(m_fake->destroyed);
    EXPECT_FALSE(m_fake->wrong_thread);
    // A disposed host answers nil and queues nothing.
    EXPECT_FALSE(call(QStringLiteral("back")).value.isValid());
}

} // namespace
} // namespace zrv::plugin::testing
