/*
 * Drives the plugin's game channel against the real engine, with the test in the place of the IDE.
 * A test creates a game from the fixtures folder, sends method calls and runs the event loop until
 * the answers arrive. Refreshes are fired by hand, so the test decides when the display link
 * ticks. Replies are counted as they come in, and each incoming event is stored with the count at
 * that moment, which makes the order of events and replies something a test can check.
 */
#include "plugin/zorvane_engine_plugin.h"

#include "tests/plugin/host_fixture.h"

#include "toolkit/messenger.h"
#include "toolkit/plugin_registry.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <fstream>

namespace zrv::plugin::testing {
namespace {

using toolkit::MethodCall;
using zrv::testing::qt_app;
using zrv::testing::spin_until;

const QString kGames = QStringLiteral(ZRV_FIXTURES_DIR "/games/");

// The plugin over the real engine with a manual display link, and the IDE's end of the game
// channel recording every "events" call and, for each, how many replies had come before.
class GameHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qt_app();
        m_registry = std::make_unique<toolkit::PluginRegistry>(nullptr);
        // The app engine is passed in too, although the tests here talk to the game channel alone.
        m_plugin = &ZorvaneEnginePlugin::register_with(
            m_registry->registrar_for(QStringLiteral("ZorvaneEnginePlugin")),
            HostParts { c_api_engine(), m_ticks.factory(), c_api_game() });
        m_ui = std::make_unique<toolkit::MethodChannel>(
            m_registry->messenger(), QStringLiteral("dev.tobrin/game"), toolkit::ChannelSide::Ui);
        // Answers success whatever the method is, so the plugin's call is completed. An event
        // stored with `m_replies` 0 arrived before the first reply of the test.
        m_ui->set_method_call_handler([this](const MethodCall& call, toolkit::MethodResult reply) {
            if (call.method == QLatin1String("events"))
                for (const QVariant& e : call.arguments.toList())
                    m_events.append({ e.toString(), m_replies });
            reply.success();
        });
    }
    // Destroys the registry while the tick slot, the data folder and the IDE's end of the channel
    // still exist.
    void TearDown() override { m_registry.reset(); }

    // Returns at once, which lets a test have several calls under way. The callback holds its own
    // share of the answer, so a late reply still has a place to be written after the slot is gone;
    // it also uses the fixture for the count.
    ReplySlot send(const QString& method, QVariantMap arguments = {})
    {
        ReplySlot slot;
        toolkit::MethodChannel(
            m_registry->messenger(), QStringLiteral("dev.tobrin/game"), toolkit::ChannelSide::Ui)
            .invoke_method(method, arguments, [this, a = slot.answer](const MethodAnswer& m) {
                *a = m;
                ++m_replies;
            });
        return slot;
    }
    // When no answer comes in time, wait() returns an error of its own, so a lost reply shows up
    // as a failed expectation.
    MethodAnswer call(const QString& method, QVariantMap arguments = {})
    {
        return send(method, std::move(arguments)).wait();
    }
    MethodAnswer create(const QString& game, int width = 120, int height = 160)
    {
        return call(QStringLiteral("create"),
            { { "dir", kGames + game }, { "dataDir", m_data.path() }, { "width", width },
                { "height", height }, { "dpr", 1.0 },
                { "options", R"({"fixedClock":true,"appId":"plugin-test"})" } });
    }
    // Call only after a create has made a tick source; before that the slot is null.
    ManualTicks& ticks()
    {
        std::lock_guard lock(m_ticks.mutex);
        return *m_ticks.ticks;
    }
    // Fires refreshes until `done` holds (each handled before the next is fired).
    bool tick_until(const std::function<bool()>& done, int limit = 200)
    {
        // `done` is checked before each refresh, so nothing is fired when it already holds.
        // Timestamps go 0, 16, 32 and start again at 0 with the next call of this method.
        for (int i = 0; i < limit && !done(); ++i) {
            // The result is ignored on purpose of the loop: on a stopped link nothing is
            // delivered, and the round just lets time pass.
            ticks().fire(16 * std::uint64_t(i));
            // A condition that never holds keeps the event loop running for the full limit, which
            // gives the refresh time to be handled.
            spin_until([] { return false; }, 5);
        }
        return done();
    }
    [[nodiscard]] bool has_frame() const
    {
        // The game is checked first because it is null before a create and after a dispose or a
        // refused one.
        return m_plugin->game() && m_registry->textures().frame(m_plugin->game()->texture_id());
    }

    QTemporaryDir m_data;
    ManualTicksSlot m_ticks;
    std::unique_ptr<toolkit::PluginRegistry> m_registry;
    ZorvaneEnginePlugin* m_plugin = nullptr;
    std::unique_ptr<toolkit::MethodChannel> m_ui;
    struct Event {
        QString text;
        int replies_before;
    };
    QList<Event> m_events;
    int m_replies = 0;
};

TEST_F(GameHostTest, CreateNeedsBothFoldersAndEndsTheRunningGame)
{
    ASSERT_EQ(create(QStringLiteral("paddle")).kind, MethodAnswer::Kind::Success);
    // Nothing at all, no data folder, an empty folder name, and a number where text is expected:
    // each gets the same answer. The paddle game ends with the first of them, so the later ones
    // show that no game comes back.
    const QVariantMap cases[]
        = { {}, { { "dir", kGames + "paddle" } }, { { "dir", "" }, { "dataDir", m_data.path() } },
              { { "dir", 5 }, { "dataDir", m_data.path() } } };
    for (const QVariantMap& args : cases) {
        const MethodAnswer answer = call(QStringLiteral("create"), args);
        EXPECT_EQ(answer.code, QStringLiteral("BAD_ARGS"));
        EXPECT_EQ(answer.message, QStringLiteral("dir / dataDir 不能为空"));
        EXPECT_EQ(m_plugin->game(), nullptr);
    }
}

TEST_F(GameHostTest, RefusedGameSaysWhichFolderAndLeavesNoGame)
{
    QTemporaryDir broken;
    QFile json(broken.filePath("game.json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write("{ not json");
    // Closing writes the buffered text out, so the file has its broken content when the engine
    // reads it.
    json.close();
    const MethodAnswer answer = call(
        QStringLiteral("create"), { { "dir", broken.path() }, { "dataDir", m_data.path() } });
    EXPECT_EQ(answer.code, QStringLiteral("CREATE_FAILED"));
    EXPECT_TRUE(answer.message.startsWith(
        QStringLiteral("小游戏打不开（game.json 坏了，或不是小游戏包）：")));
    EXPECT_TRUE(answer.message.endsWith(broken.path()));
    // The error reply and the removal of the game are not one step, so the test waits before it
    // checks what the channel says without a game.
    ASSERT_TRUE(spin_until([&] { return m_plugin->game() == nullptr; }));
    const MethodAnswer touch
        = call(QStringLiteral("touch"), { { "phase", 0 }, { "x", 1 }, { "y", 1 } });
    EXPECT_EQ(touch.kind, MethodAnswer::Kind::Success);
    EXPECT_FALSE(touch.value.isValid());
    EXPECT_FALSE(call(QStringLiteral("eval"), { { "code", "1" } }).value.isValid());
    // Without a game even an unknown method gets an empty success; with one running it is
    // NotImplemented, as the next test shows.
    EXPECT_FALSE(call(QStringLiteral("someMethod")).value.isValid());
}

TEST_F(GameHostTest, StartEventsComeBeforeTheReplyAndFramesFollowTicks)
{
    const MethodAnswer created = create(QStringLiteral("paddle"));
    ASSERT_EQ(created.kind, MethodAnswer::Kind::Success);
    const QVariantMap reply = created.value.toMap();
    EXPECT_TRUE(m_registry->textures().contains(reply.value("textureId").toLongLong()));
    const QVariantList menu = reply.value("menu").toList();
    ASSERT_EQ(menu.size(), 4);
    EXPECT_GT(menu[2].toDouble(), 0);
    ASSERT_FALSE(m_events.isEmpty());
    // The create is the first call of the test, so 0 means the event came before its reply.
    EXPECT_EQ(m_events[0].replies_before, 0);
    EXPECT_TRUE(m_events[0].text.contains("deviceOrientation"));

    // The display link started by itself; each refresh pumps and presents.
    ASSERT_TRUE(tick_until([&] { return has_frame(); }));
    EXPECT_EQ(
        call(QStringLiteral("touch"), { { "phase", 0 }, { "id", 3 }, { "x", 100 }, { "y", 150 } })
            .kind,
        MethodAnswer::Kind::Success);
    QString seen;
    ASSERT_TRUE(tick_until(
        [&] {
            // The reports are joined over the rounds, so the touch is found whichever round
            // reports it.
            seen += call(QStringLiteral("eval"), { { "code", "report()" } }).value.toString();
            return seen.contains("start#0");
        },
        20))
        << seen.toStdString();
    const MethodAnswer thrown
        = call(QStringLiteral("eval"), { { "code", "throw new Error('nope')" } });
    EXPECT_EQ(thrown.code, QStringLiteral("EVAL"));
    EXPECT_TRUE(thrown.message.contains("nope"));
    EXPECT_EQ(call(QStringLiteral("dispatchEvent"), { { "name", "x" } }).value, QVariant(0));
    EXPECT_EQ(call(QStringLiteral("someMethod")).kind, MethodAnswer::Kind::NotImplemented);
}

TEST_F(GameHostTest, BackgroundStopsTheLinkAndForegroundRestartsIt)
{
    ASSERT_EQ(create(QStringLiteral("raf_logger"), 64, 64).kind, MethodAnswer::Kind::Success);
    // The link may not be running yet when create replies, so its state is waited for here and
    // after both lifecycle calls.
    ASSERT_TRUE(spin_until([&] { return ticks().running(); }));
    call(QStringLiteral("lifecycle"), { { "background", true } });
    ASSERT_TRUE(spin_until([&] { return !ticks().running(); }));
    call(QStringLiteral("lifecycle"), { { "background", false } });
    EXPECT_TRUE(spin_until([&] { return ticks().running(); }));
}

TEST_F(GameHostTest, SleepingGameIsWokenByItsTimerWithTheLinkStopped)
{
    ASSERT_EQ(create(QStringLiteral("sleepy"), 64, 64).kind, MethodAnswer::Kind::Success);
    // Ticks until the game has nothing for the next refresh: the link stops.
    ASSERT_TRUE(tick_until([&] { return !ticks().running(); }));
    // Read while the link is stopped. The test fires no refresh from here until the count grows,
    // so the restart cannot be the result of a tick.
    const int starts = ticks().starts();
    // The wake timer restarts the link when the game's timer is due (1.5 s after start).
    EXPECT_TRUE(spin_until([&] { return ticks().starts() > starts; }, 10000));
    ASSERT_TRUE(tick_until(
        [&] {
            return call(QStringLiteral("eval"), { { "code", "report()" } }).value.toString()
                == "woke 1";
        },
        100));
}

TEST_F(GameHostTest, DumpsTheLastFrameScaledToEightHundredPixels)
{
    ASSERT_EQ(create(QStringLiteral("paddle"), 1600, 900).kind, MethodAnswer::Kind::Success);
    QTemporaryDir out;
    // No refresh has been fired yet, so there is no frame to save.
    const MethodAnswer early
        = call(QStringLiteral("dumpFrame"), { { "path", out.filePath("early.png") } });
    EXPECT_EQ(early.code, QStringLiteral("DUMP"));
    EXPECT_EQ(early.message, QStringLiteral("小游戏还没出过画面"));
    ASSERT_TRUE(tick_until([&] { return has_frame(); }));
    struct Case {
        const char* file;
        QByteArray format;
    };
    // The ending chooses the format without regard to case, and a name without one gives PNG. The
    // 1600x900 frame is halved to a width of 800, which makes the height 450.
    for (const Case& c :
        { Case { "frame.JPG", "jpeg" }, Case { "frame.png", "png" }, Case { "frame", "png" } }) {
        SCOPED_TRACE(c.file);
        const QString path = out.filePath(QString::fromLatin1(c.file));
        EXPECT_EQ(call(QStringLiteral("dumpFrame"), { { "path", path } }).value, QVariant(true));
        QImageReader reader(path);
        // Judges by the bytes in the file; going by the name would hide a JPEG saved as .png.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), c.format);
        EXPECT_EQ(reader.size(), QSize(800, 450));
    }
    const MethodAnswer unwritable
        = call(QStringLiteral("dumpFrame"), { { "path", out.filePath("missing/dir/x.png") } });
    EXPECT_EQ(unwritable.code, QStringLiteral("DUMP"));
    EXPECT_TRUE(unwritable.message.startsWith(QStringLiteral("写不进 ")));
}

TEST_F(GameHostTest, DisposeWhileATickIsQueued)
{
    ASSERT_EQ(create(QStringLiteral("raf_logger"), 64, 64).kind, MethodAnswer::Kind::Success);
    ASSERT_TRUE(spin_until([&] { return ticks().running(); }));
    // Taken now because the game is gone after dispose, and its id is still needed to look for the
    // texture.
    const toolkit::TextureId id = m_plugin->game()->texture_id();
    // The event loop does not run between these, so work from the ticks can still be queued when
    // dispose is handled.
    for (int i = 0; i < 5; ++i)
        ticks().fire(16 * std::uint64_t(i));
    EXPECT_EQ(call(QStringLiteral("dispose")).kind, MethodAnswer::Kind::Success);
    EXPECT_EQ(m_plugin->game(), nullptr);
    EXPECT_FALSE(m_registry->textures().contains(id));
    // The channel still answers, with no game.
    EXPECT_FALSE(call(QStringLiteral("eval"), { { "code", "1" } }).value.isValid());
}

} // namespace
} // namespace zrv::plugin::testing
