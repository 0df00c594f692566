/*
 * Checks the plugin's main channel from the IDE's side: creating and ending a program, the answers
 * given without one, and the events that come back. Tests with the fake engine hold its thread at
 * a chosen point, make a launch fail or queue events, and then read what it recorded. The last two
 * run the real engine on a fixture app, to cover options, pixels and the rule that an idle program
 * stops its display link. Calls are answered through the event loop, so a test either waits for
 * the reply or sends without waiting when the order of steps is what it checks.
 */
#include "plugin/zorvane_engine_plugin.h"

#include "tests/plugin/host_fixture.h"

#include "toolkit/messenger.h"
#include "toolkit/plugin_registry.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

namespace zrv::plugin::testing {
namespace {

using toolkit::MethodCall;
using zrv::testing::qt_app;
using zrv::testing::spin_until;

// The plugin registered on a registry, with the IDE's end of its channel.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qt_app();
        // Points the writable standard locations at test folders, for the whole process, so the
        // user's own data is left alone. The expectations ask the same QStandardPaths and so
        // follow along.
        QStandardPaths::setTestModeEnabled(true);
    }
    void TearDown() override
    {
        // Comes before the registry goes. A test that stopped early can leave the engine thread
        // held in launch, and ending the plugin could then wait for it without end.
        m_fake->release();
        m_registry.reset();
    }

    // Not part of SetUp because each test chooses between the fake and the real engine.
    void register_plugin(HostParts parts)
    {
        m_registry = std::make_unique<toolkit::PluginRegistry>(nullptr);
        m_plugin = &ZorvaneEnginePlugin::register_with(
            m_registry->registrar_for(QStringLiteral("ZorvaneEnginePlugin")), std::move(parts));
        m_ui = std::make_unique<toolkit::MethodChannel>(m_registry->messenger(),
            QStringLiteral("dev.zorvane/engine"), toolkit::ChannelSide::Ui);
        m_ui->set_method_call_handler([this](const MethodCall& call, toolkit::MethodResult reply) {
            if (call.method == QLatin1String("events"))
                m_events.append(QVariant(call.arguments.toList()));
            reply.success();
        });
    }
    // No game part is given, so the fake covers the main channel alone.
    void register_fake() { register_plugin(HostParts { fake_engine(m_fake), m_ticks.factory() }); }

    // Returns without waiting, which lets a test send several calls back to back. The channel name
    // can be changed to reach the game channel.
    ReplySlot send(const QString& method, QVariantMap arguments = {},
        const QString& channel = QStringLiteral("dev.zorvane/engine"))
    {
        ReplySlot slot;
        toolkit::MethodChannel(m_registry->messenger(), channel, toolkit::ChannelSide::Ui)
            .invoke_method(method, arguments, [a = slot.answer](const MethodAnswer& m) { *a = m; });
        return slot;
    }
    MethodAnswer call(const QString& method, QVariantMap arguments = {})
    {
        return send(method, std::move(arguments)).wait();
    }
    QVariantMap create_args() const
    {
        return { { "appDir", "/apps/demo" }, { "dataDir", m_data.path() }, { "width", 375 },
            { "height", 812 }, { "dpr", 2.0 } };
    }

    QTemporaryDir m_data;
    // Shared with the factory and its engines, so the test can still read it after the engine has
    // been destroyed.
    std::shared_ptr<FakeEngineState> m_fake = std::make_shared<FakeEngineState>();
    ManualTicksSlot m_ticks;
    std::unique_ptr<toolkit::PluginRegistry> m_registry;
    ZorvaneEnginePlugin* m_plugin = nullptr;
    std::unique_ptr<toolkit::MethodChannel> m_ui;
    QVariantList m_events;
};

TEST_F(PluginTest, SecondCreateIsRefusedAlsoBeforeTheFirstReplied)
{
    register_fake();
    m_fake->block_in = "launch";
    const ReplySlot first = send(QStringLiteral("create"), create_args());
    // Makes sure that the first create is held inside launch and has no reply when the second one
    // is sent. spin_until is used rather than the state's own wait() because the event loop has to
    // keep running.
    ASSERT_TRUE(spin_until([&] {
        std::lock_guard lock(m_fake->mutex);
        return m_fake->blocked;
    }));
    // This reply must arrive while the engine thread is still held, so the refusal cannot depend
    // on the engine.
    const MethodAnswer second = call(QStringLiteral("create"), create_args());
    EXPECT_EQ(second.code, QStringLiteral("ALREADY_RUNNING"));
    EXPECT_EQ(second.message, QStringLiteral("同一进程同时只能有一个小程序（先 dispose 上一个）"));
    EXPECT_FALSE(first.answered());
    m_fake->release();
    EXPECT_EQ(first.wait().kind, MethodAnswer::Kind::Success);
    // Now the first program is running, which is the other half of the rule. The count below shows
    // that neither refused create made an engine.
    EXPECT_EQ(
        call(QStringLiteral("create"), create_args()).code, QStringLiteral("ALREADY_RUNNING"));
    EXPECT_EQ(m_fake->creates, 1);
}

TEST_F(PluginTest, CreateNeedsAnAppFolder)
{
    register_fake();
    // A missing name, an empty one and one of the wrong type are treated alike.
    const QVariantMap cases[] = { {}, { { "appDir", "" } }, { { "appDir", 5 } } };
    for (const QVariantMap& args : cases) {
        const MethodAnswer answer = call(QStringLiteral("create"), args);
        EXPECT_EQ(answer.code, QStringLiteral("BAD_ARGS"));
        EXPECT_EQ(answer.message, QStringLiteral("appDir 不能为空"));
    }
    EXPECT_EQ(m_plugin->host(), nullptr);
}

TEST_F(PluginTest, CreateFillsDefaultsAndDeviceFields)
{
    register_fake();
    ASSERT_EQ(call(QStringLiteral("create"), { { "appDir", "/apps/demo" } }).kind,
        MethodAnswer::Kind::Success);
    // Held to the end of the test because `s` refers into the shared state; no further call is
    // sent that would need the engine.
    std::lock_guard lock(m_fake->mutex);
    const EngineStart& s = m_fake->last_start;
    // Width, height and ratio were left out of the call, so these are the plugin's defaults.
    EXPECT_EQ(s.width, 1u);
    EXPECT_EQ(s.height, 1u);
    EXPECT_EQ(s.dpr, 1.0f);
    EXPECT_FALSE(s.route);
    EXPECT_EQ(QString::fromStdString(s.data_dir),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/zorvane");
    // The call gave no options, yet the engine receives a JSON object with the device fields
    // filled in.
    const auto options = nlohmann::json::parse(s.options);
    EXPECT_EQ(options["systemInfo"]["model"], "PC");
    EXPECT_EQ(options["systemInfo"]["system"], ZorvaneEnginePlugin::system_name().toStdString());
}

TEST_F(PluginTest, DeviceFieldsFillOnlyWhatIsMissing)
{
    const std::string system = ZorvaneEnginePlugin::system_name().toStdString();
    ASSERT_TRUE(QString::fromStdString(system).contains(QRegularExpression("^Linux \\d+\\.\\d+$")))
        << system;
    // Whole strings are compared, so key order and the compact form count. A missing field is
    // added after those already there: with a model given, "system" comes second, while empty
    // options give "system" first. Text that is no JSON object comes back byte for byte.
    struct Case {
        const char* name;
        const char* in;
        std::string out;
    } cases[] = {
        { "Empty", "{}", R"({"systemInfo":{"system":")" + system + R"(","model":"PC"}})" },
        { "KeepsModel", R"({"systemInfo":{"model":"X"}})",
            R"({"systemInfo":{"model":"X","system":")" + system + R"("}})" },
        { "KeepsBoth", R"({"a":1,"systemInfo":{"system":"S","model":"M"}})",
            R"({"a":1,"systemInfo":{"system":"S","model":"M"}})" },
        { "ReplacesNonObjectInfo", R"({"systemInfo":3})",
            R"({"systemInfo":{"system":")" + system + R"(","model":"PC"}})" },
        { "NotJson", "abc", "abc" },
        { "NotAnObject", "[1]", "[1]" },
        { "BadUtf8", "{\"a\":\"\xFF\"}", "{\"a\":\"\xFF\"}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZorvaneEnginePlugin::with_device_fields(c.in), c.out);
    }
}

TEST_F(PluginTest, NativePickersAreRefusedWithOrWithoutAProgram)
{
    register_fake();
    const char* methods[]
        = { "pickMedia", "pickFiles", "saveToAlbum", "openDocument", "precompileGame" };
    // The first pass runs before any create and the second with a program running; the refusal
    // must be the same in both.
    for (bool running : { false, true }) {
        if (running) {
            ASSERT_EQ(
                call(QStringLiteral("create"), create_args()).kind, MethodAnswer::Kind::Success);
        }
        for (const char* method : methods) {
            SCOPED_TRACE(method);
            const MethodAnswer answer = call(QString::fromLatin1(method));
            EXPECT_EQ(answer.code, QStringLiteral("UNSUPPORTED"));
            EXPECT_EQ(answer.message, QStringLiteral("Linux 上的预览暂不支持 ") + method);
        }
    }
}

TEST_F(PluginTest, AnswersWithoutAProgram)
{
    register_fake();
    // Without a program the calls still succeed, with false or with no value, so the caller has no
    // error to handle.
    EXPECT_EQ(call(QStringLiteral("back")).value, QVariant(false));
    EXPECT_FALSE(call(QStringLiteral("eval"), { { "code", "1" } }).value.isValid());
    EXPECT_EQ(call(QStringLiteral("viewFrame")).kind, MethodAnswer::Kind::Success);
    EXPECT_EQ(call(QStringLiteral("viewRect")).kind, MethodAnswer::Kind::Success);
    const QVariantMap paths = call(QStringLiteral("paths")).value.toMap();
    EXPECT_EQ(paths.value("files").toString(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_EQ(paths.value("cache").toString(),
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    EXPECT_EQ(paths.value("external"), QVariant(QString()));
    // The game channel without a game: an empty answer.
    const MethodAnswer game
        = send(QStringLiteral("start"), {}, QStringLiteral("dev.tobrin/game")).wait();
    EXPECT_EQ(game.kind, MethodAnswer::Kind::Success);
    EXPECT_FALSE(game.value.isValid());
}

TEST_F(PluginTest, InitEndsTheRunningProgramBeforeReplying)
{
    register_fake();
    const MethodAnswer created = call(QStringLiteral("create"), create_args());
    const auto id = created.value.toMap().value("textureId").toLongLong();
    ASSERT_TRUE(m_registry->textures().contains(id));
    // Sent without waiting, so that the test can look at the state when the reply is first seen.
    const ReplySlot init = send(QStringLiteral("init"));
    bool ended_first = false;
    spin_until([&] {
        if (!init.answered()) return false;
        // Taken in the same poll that first sees the reply. Checked later, an engine that ended
        // after the reply would pass as well.
        ended_first = m_fake->destroyed && !m_registry->textures().contains(id);
        return true;
    });
    EXPECT_TRUE(ended_first);
    EXPECT_EQ(m_plugin->host(), nullptr);
    // The slot for the one program is free again after init.
    EXPECT_EQ(call(QStringLiteral("create"), create_args()).kind, MethodAnswer::Kind::Success);
}

TEST_F(PluginTest, LateFailureOfAnOldCreateLeavesTheNewProgramAlone)
{
    register_fake();
    // The first launch uses up this failure, so the second one succeeds.
    m_fake->failing_launches = 1;
    // Sent back to back: the first start's failure may be handled before or after the second
    // create; either way the second program keeps running.
    const ReplySlot failed = send(QStringLiteral("create"), create_args());
    // The reply is not waited for: the next create has to be on its way while the first start may
    // still be failing.
    send(QStringLiteral("dispose"));
    const ReplySlot second = send(QStringLiteral("create"), create_args());
    // The first caller gets its error even though its program has been disposed of.
    EXPECT_EQ(failed.wait().code, QStringLiteral("CREATE_FAILED"));
    ASSERT_EQ(second.wait().kind, MethodAnswer::Kind::Success);
    // Gives a late failure time to be handled; a check made right away could miss the harm it
    // does.
    spin_until([] { return false; }, 50);
    ASSERT_NE(m_plugin->host(), nullptr);
    EXPECT_TRUE(m_registry->textures().contains(m_plugin->host()->texture_id()));
}

TEST_F(PluginTest, EventsOfATickReachTheIdeInOneCall)
{
    register_fake();
    ASSERT_EQ(call(QStringLiteral("create"), create_args()).kind, MethodAnswer::Kind::Success);
    {
        // The scope ends before the tick is fired, because the engine thread needs this mutex to
        // pump.
        std::lock_guard lock(m_fake->mutex);
        m_fake->events = { "{\"type\":\"log\"}", "{\"type\":\"page\"}" };
        m_fake->pump_bits = { 0x20 };
    }
    m_ticks.ticks->fire(16);
    ASSERT_TRUE(spin_until([&] { return !m_events.isEmpty(); }));
    // A second call would come in this time, so the size of 1 below means one call and not just
    // the first of several.
    spin_until([] { return false; }, 50);
    ASSERT_EQ(m_events.size(), 1);
    EXPECT_EQ(
        m_events[0].toStringList(), (QStringList { "{\"type\":\"log\"}", "{\"type\":\"page\"}" }));
}

TEST_F(PluginTest, RealEngineRefusesOptionsThatAreNotJsonThenStartsWithGoodOnes)
{
    // The engine's font choices reach it as its defaults: the process environment, which other
    // threads read meanwhile, is never written.
    std::vector<std::string> unset;
    // Remembers only what was unset at the start; a variable that already had a value could not
    // show whether the plugin wrote it.
    for (const char* name : { "ZORV_EMOJI_FONT", "ZORV_SYMBOL_FONT", "ZORV_MAIN_FONT",
             "ZORV_LATIN_FONT", "ZORV_LINE_BOX" })
        if (!std::getenv(name)) unset.emplace_back(name);
    register_plugin(HostParts { c_api_engine(), m_ticks.factory() });
    const QString app = QStringLiteral(ZRV_FIXTURES_DIR "/apps/list");
    // "abc" passes through with_device_fields unchanged, so it is the engine that refuses it.
    QVariantMap args { { "appDir", app }, { "dataDir", m_data.path() }, { "width", 100 },
        { "height", 120 }, { "dpr", 2.0 }, { "options", "abc" } };
    const MethodAnswer refused = call(QStringLiteral("create"), args);
    EXPECT_EQ(refused.code, QStringLiteral("CREATE_FAILED"));
    EXPECT_EQ(refused.message, QStringLiteral("小程序打不开：") + app + QStringLiteral(" "));
    // The failed program has to be gone first, or the next create could be refused because one is
    // still running.
    EXPECT_TRUE(spin_until([&] { return m_plugin->host() == nullptr; }));

    args.remove("options");
    const MethodAnswer created = call(QStringLiteral("create"), args);
    ASSERT_EQ(created.kind, MethodAnswer::Kind::Success) << created.message.toStdString();
    const QVariantMap info = created.value.toMap();
    // 100x120 at a ratio of 2 gives 200x240 device pixels, and the frame and the dump below must
    // have that size too.
    EXPECT_EQ(info.value("pixelWidth").toInt(), 200);
    EXPECT_EQ(info.value("pixelHeight").toInt(), 240);
    const auto id = info.value("textureId").toLongLong();
    m_ticks.ticks->fire(16);
    ASSERT_TRUE(spin_until([&] { return m_registry->textures().frame(id) != nullptr; }));
    const auto frame = m_registry->textures().frame(id);
    EXPECT_EQ(frame->width, 200);
    EXPECT_EQ(frame->height, 240);
    // Byte 3 is the alpha of the first pixel.
    EXPECT_EQ(frame->bytes[3], 0xFF) << "opaque";

    // The dump holds the same pixels as the texture.
    const QString png = m_data.filePath("frame.png");
    // At 200x240 the picture is saved unscaled, and PNG keeps pixels exactly, so colours can be
    // compared for equality.
    ASSERT_EQ(call(QStringLiteral("dumpFrame"), { { "path", png } }).value, QVariant(true));
    const QImage dumped(png);
    ASSERT_EQ(dumped.size(), QSize(200, 240));
    // The pixel at column 50 in row 120. With a stride of 800 that is 96000 + 200 = byte 96200.
    // The bytes lie in BGRA order, so red is read from p[2] and blue from p[0].
    const std::uint8_t* p = frame->bytes.data() + 120 * frame->stride + 50 * 4;
    EXPECT_EQ(dumped.pixelColor(50, 120), QColor(p[2], p[1], p[0]));
    EXPECT_EQ(call(QStringLiteral("dispose")).kind, MethodAnswer::Kind::Success);
    EXPECT_FALSE(m_registry->textures().contains(id));
    for (const std::string& name : unset)
        EXPECT_EQ(std::getenv(name.c_str()), nullptr) << name;
}

TEST_F(PluginTest, RealEngineIdlesThroughEvalsThatChangeNothing)
{
    register_plugin(HostParts { c_api_engine(), m_ticks.factory() });
    const QVariantMap args { { "appDir", QStringLiteral(ZRV_FIXTURES_DIR "/apps/list") },
        { "dataDir", m_data.path() }, { "width", 100 }, { "height", 120 }, { "dpr", 1.0 } };
    ASSERT_EQ(call(QStringLiteral("create"), args).kind, MethodAnswer::Kind::Success);
    ManualTicks& ticks = *m_ticks.ticks;
    // Shared by all the runs below, so the time the engine sees keeps growing from one case to the
    // next.
    std::uint64_t now = 0;
    // Ticks until the host stops its link (timers run on the wall clock, so this takes as
    // long as they wait); "debugMode" replies after each tick has run.
    const auto run_until_idle = [&] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            // fire() returns false when the link is stopped, and that is what idle means here.
            if (!ticks.fire(now += 16)) return true;
            // Waiting for this reply keeps the loop from firing again before the last tick was
            // handled.
            call(QStringLiteral("debugMode"));
        }
        return false;
    };
    // Turns a failed eval into text starting with "error ", so every case yields a string to
    // compare.
    const auto eval = [&](const char* code) {
        const MethodAnswer a = call(QStringLiteral("eval"), { { "code", code } });
        return a.kind == MethodAnswer::Kind::Success ? a.value.toString()
                                                     : QStringLiteral("error ") + a.message;
    };
    // The cases need a stopped link at the start, or a wake could not be told from a link still
    // running.
    ASSERT_TRUE(run_until_idle());

    struct Case {
        const char* name;
        const char* code;
        bool wakes;
        const char* answer = nullptr; // checked when given
    };
    // The first two leave the page as it was, so the link must stay stopped; the others give the
    // engine something to do. The request answers "0" because its callbacks have not run by the
    // time the code reads the length.
    const Case cases[] = {
        { "PureExpression", "getCurrentPages().length", false, "1" },
        { "ThrowingCode", "undefinedName.x", false },
        { "SetData", "getCurrentPages()[0].setData({ picked: 3 })", true },
        { "Timer", "setTimeout(function () {}, 50)", true },
        { "ConsoleLine", "console.log('from the REPL')", true },
        { "Request",
            "globalThis.got = []; wx.request({ url: 'http://127.0.0.1:1/x',"
            " fail: function (e) { got.push('fail ' + e.errMsg); },"
            " complete: function (e) { got.push('complete ' + e.errMsg); } }); got.length",
            true, "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int starts = ticks.starts();
        const QString answer = eval(c.code);
        if (c.answer) {
            EXPECT_EQ(answer, QString::fromUtf8(c.answer));
        }
        // Another round trip, so that any wake caused by the eval has taken effect before the link
        // is looked at.
        call(QStringLiteral("debugMode"));
        EXPECT_EQ(ticks.running(), c.wakes);
        // Exactly one start for a waking case. For the others an unchanged count also rules out a
        // link that was started and stopped again in between.
        EXPECT_EQ(ticks.starts(), starts + (c.wakes ? 1 : 0));
        // Lets timers and requests finish, so the next case begins from a stopped link again.
        EXPECT_TRUE(run_until_idle());
    }
    // The request failed on a later turn: nothing listens on port 1.
    const QString got = eval("got.join('|')");
    EXPECT_TRUE(got.startsWith(QStringLiteral("fail request:fail ")));
    EXPECT_TRUE(got.contains(QStringLiteral("|complete request:fail ")));
    EXPECT_EQ(call(QStringLiteral("dispose")).kind, MethodAnswer::Kind::Success);
}

} // namespace
} // namespace zrv::plugin::testing
