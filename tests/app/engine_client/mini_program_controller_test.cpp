/*
 * Drives a real controller over an in-process messenger, with a recording fake answering as the
 * engine. The tests follow one lifetime: attach creates the engine, resizes, input and events pass
 * while it lives, and dispose ends it and frees the slot that lets a single controller be active
 * in the process. Traffic goes both ways: the controller's calls land in the fake's list, while
 * batches sent by the fake change the controller's observed state and raise its signals. Answers
 * arrive through the event loop, so checks often wait for a condition or let the loop settle
 * first.
 */
#include "app/engine_client/mini_program_controller.h"

#include "tests/app/engine_client/fake_engine.h"
#include "toolkit/pixel_buffer_pool.h"
#include "toolkit/texture_registry.h"
#include "toolkit/texture_view.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>

#include <cstdio>
#include <memory>
#include <optional>

using namespace zrv::client;
using zrv::testing::FakeEngine;
using zrv::testing::qt_app;
using zrv::testing::spin_until;

namespace {

// The fixture gives a test its own messenger and fake, so recorded calls start empty; the
// controller's slot, read through the static current(), is shared across tests.
struct ControllerTest : ::testing::Test {
    void SetUp() override { qt_app(); }

    std::unique_ptr<MiniProgramController> make(QString route = QStringLiteral("pages/index/index"))
    {
        return std::make_unique<MiniProgramController>(messenger, QStringLiteral("/tmp/preview/p1"),
            route, QVariantMap { { "statusBarHeight", 44 } });
    }

    // Attaches and waits for the outcome.
    std::optional<EngineResult<void>> attach(
        MiniProgramController& c, QSizeF size = { 375, 812 }, double dpr = 1.0, bool wait = true)
    {
        std::optional<EngineResult<void>> out;
        c.attach({ { "language", "zh_CN" } }, size, { 44, 0, 34, 0 }, dpr,
            [&out](EngineResult<void> r) { out = r; });
        if (wait) spin_until([&] { return out.has_value(); });
        return out;
    }

    // Must stay above engine, whose initializer takes it, and so also outlives it.
    zrv::toolkit::Messenger messenger;
    FakeEngine engine { messenger };
};

// The second attach starts while the first create is still held, so it has to join that request:
// the fake sees one create, and both callbacks report success from its single answer.
TEST_F(ControllerTest, TwoAttachesShareOneCreateWithTheOptions)
{
    auto c = make();
    engine.hold_create = true;
    int done = 0;
    for (int i = 0; i < 2; ++i)
        c->attach({ { "language", "zh_CN" } }, { 375.7, 812.2 }, { 44, 0, 34, 0 }, 2.0,
            [&](EngineResult<void> r) { done += r.is_ok(); });
    spin_until([&] { return !engine.held.empty(); });
    engine.settle();
    EXPECT_EQ(engine.methods(), (QStringList { "init", "create" }));
    engine.release_creates();
    spin_until([&] { return done == 2; });
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(c->created());

    const QVariantMap args = engine.calls_of("create").front().argument_map();
    EXPECT_EQ(args.value("appDir").toString(), "/tmp/preview/p1");
    // 375.7 by 812.2 is sent as whole numbers, cut down, and not multiplied by the ratio of 2.0.
    EXPECT_EQ(args.value("width").toInt(), 375);
    EXPECT_EQ(args.value("height").toInt(), 812);
    EXPECT_EQ(args.value("presentation").toString(), "texture");
    // options travels as JSON text inside the call. Its systemInfo joins the controller's own map
    // (statusBarHeight) with the one given to attach (language).
    const QVariantMap options
        = QJsonDocument::fromJson(args.value("options").toString().toUtf8()).toVariant().toMap();
    const QVariantMap info = options.value("systemInfo").toMap();
    EXPECT_EQ(info.value("platform").toString(), "linux");
    EXPECT_EQ(info.value("language").toString(), "zh_CN");
    EXPECT_EQ(info.value("statusBarHeight").toInt(), 44);
    EXPECT_EQ(options.value("hostApis").toStringList(), MiniBuiltinHostApis::names());
    EXPECT_EQ(options.value("nativeComponents").toStringList(), QStringList { "web-view" });
    EXPECT_FALSE(options.contains("capsuleButtons"));
    EXPECT_FALSE(options.contains("sameLayer"));
    EXPECT_EQ(options.value("safeArea").toMap().value("bottom").toInt(), 34);

    // Later attaches answer with the stored outcome and send nothing.
    ASSERT_TRUE(attach(*c)->is_ok());
    EXPECT_EQ(engine.calls_of("create").size(), 1u);
    EXPECT_EQ(c->texture_id(), 1);
    ASSERT_TRUE(c->backend_status());
    EXPECT_EQ(c->backend_status()->text(), "CPU（桌面纹理（共享像素缓冲）只走 CPU）");
}

// While creation is running, just the newest size is remembered. It is compared with what create
// was sent after cutting to whole numbers: 375.3 by 812.9 at ratio 1.0 is still 375 by 812 and
// sends nothing, while 400 by 812, or the same size at ratio 2.0, sends one resize.
TEST_F(ControllerTest, ResizeDuringCreationIsSentOnlyWhenItDiffers)
{
    struct Case {
        const char* name;
        QSizeF size;
        double dpr;
        int resizes;
    };
    const Case cases[] = {
        { "SameFloor", { 375.3, 812.9 }, 1.0, 0 },
        { "OtherWidth", { 400, 812 }, 1.0, 1 },
        { "RatioOnly", { 375, 812 }, 2.0, 1 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The fake is shared by the cases, so calls from the previous one must go before resizes
        // are counted.
        engine.calls.clear();
        engine.hold_create = true;
        auto c = make();
        auto outcome = attach(*c, { 375, 812 }, 1.0, false);
        spin_until([&] { return !engine.held.empty(); });
        c->resize({ 300, 300 }, 3.0); // replaced by the next one
        c->resize(k.size, k.dpr);
        engine.hold_create = false;
        engine.release_creates();
        spin_until([&] { return c->created(); });
        engine.settle();
        const auto resizes = engine.calls_of("resize");
        ASSERT_EQ(int(resizes.size()), k.resizes);
        if (k.resizes) {
            EXPECT_EQ(resizes[0].argument_map().value("width").toInt(), int(k.size.width()));
            EXPECT_EQ(resizes[0].argument_map().value("dpr").toDouble(), k.dpr);
        }
        c->dispose();
        engine.settle();
    }
}

// The slot is taken by attach, not by construction: second can exist beside first, is refused when
// it attaches, and succeeds with the same object once first is disposed.
TEST_F(ControllerTest, OnlyOneControllerAtATime)
{
    auto first = make();
    ASSERT_TRUE(attach(*first)->is_ok());
    auto second = make();
    auto refused = attach(*second);
    ASSERT_TRUE(refused && refused->is_error());
    EXPECT_EQ(refused->error().text(), "同一进程同时只能有一个小程序（先 dispose 上一个）");
    EXPECT_EQ(MiniProgramController::current(), first.get());

    first->dispose();
    auto retried = attach(*second);
    ASSERT_TRUE(retried && retried->is_ok());
    EXPECT_EQ(MiniProgramController::current(), second.get());
    // The refused attach left no trace on the channel, and init was sent once for both
    // controllers.
    EXPECT_EQ(engine.methods(), (QStringList { "init", "create", "dispose", "create" }));
}

// The second controller attaches while the first one's engine is still being made and the first
// controller object is already gone. Its create has to wait until the first create is answered and
// the dispose has gone out, so that two engines do not exist side by side.
TEST_F(ControllerTest, QuickReloadCreatesOnlyAfterTheFirstEngineIsDisposed)
{
    engine.hold_create = true;
    auto first = make();
    attach(*first, { 375, 812 }, 1.0, false);
    spin_until([&] { return !engine.held.empty(); });
    first->dispose();
    first.reset();

    // Affects new calls alone: the first create stays held until release_creates, while the second
    // will be answered at once.
    engine.hold_create = false;
    auto second = make();
    std::optional<EngineResult<void>> outcome;
    second->attach({}, { 375, 812 }, {}, 1.0, [&](EngineResult<void> r) { outcome = r; });
    engine.settle();
    // The first engine is still being made: nothing may be created beside it.
    EXPECT_EQ(engine.calls_of("create").size(), 1u);

    engine.release_creates();
    spin_until([&] { return outcome.has_value(); });
    ASSERT_TRUE(outcome->is_ok());
    EXPECT_EQ(engine.methods(), (QStringList { "init", "create", "dispose", "create" }));
}

// A failed create must give back the slot, or the same controller could not try again. The second
// attach sends a fresh create instead of repeating the stored failure.
TEST_F(ControllerTest, FailedCreationReleasesTheSlotAndMayBeRetried)
{
    auto c = make();
    // Returning true claims the call; false passes other methods on to the fake's usual answers.
    engine.answer = [](const zrv::toolkit::MethodCall& call, zrv::toolkit::MethodResult& r) {
        if (call.method != QLatin1String("create")) return false;
        r.error("CREATE_FAILED", "小程序打不开：/tmp/preview/p1 坏了");
        return true;
    };
    auto failed = attach(*c);
    ASSERT_TRUE(failed && failed->is_error());
    EXPECT_EQ(clean_engine_error(failed->error().text()), "坏了");
    EXPECT_EQ(MiniProgramController::current(), nullptr);

    engine.answer = {};
    ASSERT_TRUE(attach(*c)->is_ok());
    EXPECT_EQ(engine.calls_of("create").size(), 2u);
}

// Input before attach or after dispose is dropped, not queued: the lone pointer call recorded is
// the one sent while the engine lived. Requests with a callback still answer, with false for the
// capture and 0 for the event.
TEST_F(ControllerTest, InputIsDroppedOutsideTheEnginesLifetime)
{
    auto c = make();
    // Optionals tell a callback that has not run from one that answered false or 0. They are read
    // without running the loop, so the answer has to come within the call itself.
    std::optional<bool> captured;
    std::optional<qint64> dispatched;
    c->pointer(0, 1, 2);
    c->send_key("enter");
    c->capture_frame("/tmp/x.png", [&](EngineResult<bool> r) { captured = r.value(); });
    c->dispatch_event(
        { { "height", 300 } }, [&](EngineResult<qint64> r) { dispatched = r.value(); });
    EXPECT_EQ(captured, false);
    EXPECT_EQ(dispatched, 0);

    ASSERT_TRUE(attach(*c)->is_ok());
    c->pointer(1, 3, 4, 12.5);
    c->wheel(-40);
    engine.settle();
    const auto pointers = engine.calls_of("pointer");
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_EQ(pointers[0].argument_map().value("t").toDouble(), 12.5);
    EXPECT_TRUE(engine.calls_of("wheel").front().argument_map().value("precise").toBool());

    c->dispose();
    c->dispose();
    c->send_text("late");
    engine.settle();
    EXPECT_EQ(engine.calls_of("dispose").size(), 1u);
    EXPECT_TRUE(engine.calls_of("text").empty());
}

// Starts from an attached controller. A fatal failure in SetUp skips the test body, so the tests
// can use c without checking it.
struct EventTest : ControllerTest {
    void SetUp() override
    {
        ControllerTest::SetUp();
        c = make();
        ASSERT_TRUE(attach(*c)->is_ok());
    }
    void TearDown() override { c->dispose(); }

    // Waits for the answer to host call id and folds its two parts into one map: the fields of the
    // JSON result plus ok, which travels beside it. Gives nullopt if no such answer came before
    // the wait ended.
    std::optional<QVariantMap> host_reply(qint64 id)
    {
        spin_until([&] {
            for (const auto& call : engine.calls_of("hostReply"))
                if (call.argument_map().value("id").toLongLong() == id) return true;
            return false;
        });
        for (const auto& call : engine.calls_of("hostReply")) {
            const QVariantMap args = call.argument_map();
            if (args.value("id").toLongLong() != id) continue;
            QVariantMap out = QJsonDocument::fromJson(args.value("result").toString().toUtf8())
                                  .toVariant()
                                  .toMap();
            out.insert("ok", args.value("ok"));
            return out;
        }
        return std::nullopt;
    }

    std::unique_ptr<MiniProgramController> c;
};

// Events are handled one by one. The broken JSON and the page with a numeric route are skipped,
// the third gets a failure answer, and the last two still take effect.
TEST_F(EventTest, OneMalformedEventDoesNotEndTheBatch)
{
    QSignalSpy logs(c.get(), &MiniProgramController::log);
    engine.send_events({
        "{not json",
        R"({"type":"page","route":5})",
        R"({"type":"hostCall","id":7,"api":"chooseImage","args":3})",
        R"({"type":"page","route":"pages/a/a","depth":2})",
        R"({"type":"log","text":"hi"})",
    });
    ASSERT_TRUE(c->page());
    EXPECT_EQ(c->page()->route, "pages/a/a");
    EXPECT_TRUE(c->can_go_back());
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0][0].toString(), "hi");
    // The call with a broken field is answered, so the program's promise settles.
    const auto reply = host_reply(7);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->value("ok").toBool());
    EXPECT_TRUE(reply->value("errMsg").toString().startsWith("chooseImage:fail "));
}

TEST_F(EventTest, HostCallsWithoutAHandlerFail)
{
    engine.send_events({ R"({"type":"hostCall","id":3,"api":"makePhoneCall","args":{}})" });
    const auto reply = host_reply(3);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->value("ok").toBool());
    EXPECT_EQ(reply->value("errMsg").toString(), "makePhoneCall:fail 宿主没有实现");
}

// chooseImage is carried out through the native pickMedia call. When that fails, its message
// becomes the reason after "chooseImage:fail ", and the code UNSUPPORTED is left out.
TEST_F(EventTest, BuiltInHostCallCarriesTheNativeRefusal)
{
    engine.answer = [](const zrv::toolkit::MethodCall& call, zrv::toolkit::MethodResult& r) {
        if (call.method != QLatin1String("pickMedia")) return false;
        r.error("UNSUPPORTED", "Linux 上的预览暂不支持 pickMedia");
        return true;
    };
    engine.send_events({ R"({"type":"hostCall","id":4,"api":"chooseImage","tempDir":"/tmp/t"})" });
    const auto reply = host_reply(4);
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        reply->value("errMsg").toString(), "chooseImage:fail Linux 上的预览暂不支持 pickMedia");
}

TEST_F(EventTest, EventsUpdateTheObservedState)
{
    // Before any page a title has nothing to change.
    engine.send_events({ R"({"type":"navigationBar","title":"T"})" });
    EXPECT_FALSE(c->page());

    struct Case {
        const char* name;
        const char* event;
        std::function<void(const MiniProgramController&)> check;
    };
    // Order matters, as the cases share one controller. WhiteFront needs the page from the first
    // case and must keep its a of 1; the input cases need i1 to be focused. A focus without a
    // cursor puts it at the end (2 for "ab"), but a value without one gives -1. In NativeViews the
    // stray 7 is dropped and a missing clip becomes the view's own rectangle.
    const Case cases[] = {
        { "Page", R"({"type":"page","route":"pages/index/index","depth":1,"window":{"a":1}})",
            [](const auto& k) {
                EXPECT_EQ(k.page()->depth, 1);
                EXPECT_FALSE(k.can_go_back());
            } },
        { "WhiteFront", R"({"type":"navigationBar","frontColor":"#FFFFFF","title":"首页"})",
            [](const auto& k) {
                EXPECT_EQ(k.page()->window.value("navigationBarTextStyle").toString(), "white");
                EXPECT_EQ(k.page()->window.value("navigationBarTitleText").toString(), "首页");
                EXPECT_EQ(k.page()->window.value("a").toInt(), 1);
            } },
        { "BlackFront", R"({"type":"navigationBar","frontColor":"#000000"})",
            [](const auto& k) {
                EXPECT_EQ(k.page()->window.value("navigationBarTextStyle").toString(), "black");
            } },
        { "Focus", R"({"type":"inputFocus","id":"i1","value":"ab"})",
            [](const auto& k) { EXPECT_EQ(k.focused_input()->cursor, 2); } },
        { "ValueOfOtherInput", R"({"type":"inputValue","id":"i2","value":"zz","cursor":1})",
            [](const auto& k) { EXPECT_EQ(k.focused_input()->value, "ab"); } },
        { "ValueWithoutCursor", R"({"type":"inputValue","id":"i1","value":"abc"})",
            [](const auto& k) {
                EXPECT_EQ(k.focused_input()->value, "abc");
                EXPECT_EQ(k.focused_input()->cursor, -1);
            } },
        { "Blur", R"({"type":"inputBlur"})",
            [](const auto& k) { EXPECT_FALSE(k.focused_input()); } },
        { "NativeViews",
            R"({"type":"nativeViews","frameTime":5,"scroll":1,"velocity":0.5,"period":16,
                "views":[{"key":"v","tag":"web-view","x":1,"y":2,"width":3,"height":4},7]})",
            [](const auto& k) {
                ASSERT_EQ(k.native_views().size(), 1);
                EXPECT_EQ(k.native_views()[0].clip, QRectF(1, 2, 3, 4));
                ASSERT_TRUE(k.motion());
            } },
        { "SameLayerAtOrigin",
            R"({"type":"sameLayerViews","views":[{"key":"s","x":9,"y":9,"width":3,"height":4}]})",
            [](const auto& k) { EXPECT_EQ(k.same_layer_views()[0].rect, QRectF(0, 0, 3, 4)); } },
        { "Clipboard", R"({"type":"clipboard","data":42})",
            [](const auto&) { EXPECT_EQ(QGuiApplication::clipboard()->text(), "42"); } },
        { "About", R"({"type":"app","about":{"name":"demo","pageCount":3}})",
            [](const auto& k) { EXPECT_EQ(k.about()->page_count, 3); } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        engine.send_events({ QString::fromUtf8(k.event) });
        k.check(*c);
    }
}

// Absent keys leave state alone: a message with an id and a lag keeps the backend. The backend and
// its reason change together, though: backend 2 without a reason gives "GPU（）" and does not keep
// the old CPU reason.
TEST_F(EventTest, TextureInfoKeepsWhatItDoesNotMention)
{
    const MiniBackendStatus before = *c->backend_status();
    bool answered = false;
    engine.host.invoke_method("texture", QVariantMap { { "textureId", 2 }, { "nativeLag", 1.5 } },
        [&](const zrv::toolkit::MethodAnswer&) { answered = true; });
    spin_until([&] { return answered; });
    EXPECT_EQ(c->texture_id(), 2);
    EXPECT_EQ(c->native_lag(), 1.5);
    EXPECT_EQ(c->backend_status(), before);

    c->apply_texture_info({ { "backend", 2 } });
    EXPECT_EQ(c->backend_status()->text(), "GPU（）");
}

// The texture's "pace" turns on the frame-pacing log: each shown frame's timings as a "🎞F"
// line (made available, drawing started, drawing finished), at most one a quarter second.
TEST_F(EventTest, PaceLogsTheShownFramesTimings)
{
    // This registry and view are not connected to c: the pace switch is read through the class, so
    // it covers views beyond the controller's own.
    zrv::toolkit::TextureRegistry registry;
    const zrv::toolkit::TextureId id = registry.register_texture();
    zrv::toolkit::TextureView view(registry, id);
    view.resize(4, 4);
    view.show();
    auto pool = zrv::toolkit::PixelBufferPool::create(4, 4, zrv::toolkit::PixelFormat::Rgba8888);
    // Hands over a frame and waits until the view has painted once more, since the timings belong
    // to shown frames and not to delivered ones.
    const auto show_frame = [&] {
        registry.set_frame(id, pool->acquire());
        registry.mark_frame_available(id);
        const int before = view.painted_frames();
        spin_until([&] { return view.painted_frames() > before; });
    };

    ::testing::internal::CaptureStderr();
    show_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("🎞F"), std::string::npos)
        << "no log before the engine asks for it";

    c->apply_texture_info({ { "pace", true } });
    EXPECT_TRUE(MiniProgramController::pace_logging());
    ::testing::internal::CaptureStderr();
    show_frame();
    show_frame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const size_t at = err.find("🎞F ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("🎞F ", at + 1), std::string::npos) << "throttled: " << err;
    // at and size() both count UTF-8 bytes, so their sum lands on the first number after the
    // symbol.
    long long vsync = 0, start = 0, finish = 0;
    ASSERT_EQ(std::sscanf(err.c_str() + at + std::string("🎞F ").size(), "%lld %lld %lld", &vsync,
                  &start, &finish),
        3);
    EXPECT_LE(vsync, start);
    EXPECT_LE(start, finish);
}

// engine_event carries all four events, even vibrate, which no other spy here sees. Menu actions
// split: close arrives on menu_button, share on menu_action. A tap without y gets 0, hence (3, 0).
TEST_F(EventTest, StreamsCarryTapsAndMenuActionsUntilDisposed)
{
    QSignalSpy taps(c.get(), &MiniProgramController::native_view_tap);
    QSignalSpy menus(c.get(), &MiniProgramController::menu_button);
    QSignalSpy others(c.get(), &MiniProgramController::menu_action);
    QSignalSpy raw(c.get(), &MiniProgramController::engine_event);
    engine.send_events({ R"({"type":"nativeViewTap","key":"v1","x":3})",
        R"({"type":"menuButton","action":"close"})", R"({"type":"menuButton","action":"share"})",
        R"({"type":"vibrate"})" });
    ASSERT_EQ(taps.size(), 1);
    EXPECT_EQ(taps[0][0].value<MiniNativeViewTap>().offset, QPointF(3, 0));
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(to_string(menus[0][0].value<MiniMenuButtonAction>()), "MiniMenuButtonAction.close");
    EXPECT_EQ(others.size(), 1);
    EXPECT_EQ(raw.size(), 4);

    c->dispose();
    // Sent after dispose, so it must raise no signal and the count stays at 4.
    engine.send_events({ R"({"type":"log","text":"late"})" });
    EXPECT_EQ(raw.size(), 4);
}

} // namespace
