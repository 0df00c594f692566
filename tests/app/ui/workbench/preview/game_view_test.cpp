// The mini-game view over a recording fake of the game host's channel: creation and its
// reply, events, host calls and the simulated ads, touches, the preview tools, disposal
// order; the missing-plugin banner, the library install and the import dialog against the
// fake cloud service.

#include "app/ui/workbench/preview/game_ad_layer.h"
#include "app/ui/workbench/preview/game_view.h"
#include "app/ui/workbench/preview/plugin_dialog.h"
#include "app/ui/workbench/preview/preview_screen.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/u8.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/net_constants.h"
#include "app/core/preview/game_ads.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/ui/kit/buttons.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/plugin_library.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/idle_timers.h"
#include "tests/support/qt_app.h"
#include "toolkit/messenger.h"
#include "toolkit/method_channel.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::preview {
namespace {

namespace core = zrv::preview;
using project::FileData;
using project::FileMap;
using testing::spin_until;

// Text that does not parse to a JSON object gives an empty map, and looking up a key there gives
// an invalid QVariant, which reads as 0, false or an empty string.
QVariantMap json_map(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

// The host side of "dev.tobrin/game": keeps every call; "create" answers a texture and a menu
// rectangle unless told otherwise; "dispose" can be held back.
struct FakeGame {
    // The handler captures this, so the fake has to stay at one address while the channel can call
    // it; the fixture keeps it behind a unique_ptr.
    explicit FakeGame(toolkit::Messenger& messenger)
        : host(messenger, QString::fromLatin1(kGameChannel), toolkit::ChannelSide::Host)
    {
        host.set_method_call_handler([this](const toolkit::MethodCall& c, toolkit::MethodResult r) {
            // Recorded before any answer is chosen, so calls that are refused or held back still
            // count in calls_of() and methods().
            calls.push_back(c);
            // A test's own answer goes first. Returning true means it has replied through r;
            // returning false falls through to the defaults below, so a test can override one
            // method and leave the rest alone.
            if (answer && answer(c, r)) return;
            if (c.method == QLatin1String("create")) {
                r.success(QVariantMap { { u8("textureId"), texture_id }, { u8("menu"), menu } });
                return;
            }
            // Keeping a copy of the result leaves the dispose unanswered, which is how a test
            // keeps GameView::dispose_pending() true until release_disposes() runs.
            if (c.method == QLatin1String("dispose") && hold_dispose) {
                held.push_back(r);
                return;
            }
            r.success();
        });
    }

    // Returns copies in arrival order over the whole life of the fake, so after a second view is
    // opened the first entry still belongs to the first one; take back() for the latest.
    std::vector<toolkit::MethodCall> calls_of(const QString& method) const
    {
        std::vector<toolkit::MethodCall> out;
        for (const auto& c : calls)
            if (c.method == method) out.push_back(c);
        return out;
    }
    QStringList methods() const
    {
        QStringList out;
        for (const auto& c : calls)
            out << c.method;
        return out;
    }
    // Sends all entries as one "events" call and spins until the view's side has answered it, so
    // the console can be checked right afterwards. Calls that the view makes in response, such as
    // "hostReply", travel separately and need their own wait.
    void send_events(const QVariantList& entries)
    {
        bool answered = false;
        host.invoke_method(
            u8("events"), entries, [&](const toolkit::MethodAnswer&) { answered = true; });
        spin_until([&] { return answered; });
    }
    void release_disposes()
    {
        // The list is moved out first because a reply can set off further calls; a dispose that
        // arrives meanwhile lands in the emptied list and does not disturb the loop.
        auto pending = std::move(held);
        held.clear();
        for (auto& r : pending)
            r.success();
    }

    toolkit::MethodChannel host;
    std::vector<toolkit::MethodCall> calls;
    // Takes the result by reference and returns whether it has answered. Left empty, the defaults
    // apply.
    std::function<bool(const toolkit::MethodCall&, toolkit::MethodResult&)> answer;
    qint64 texture_id { 0 };
    // Left, top, width and height in the phone's logical pixels; on a 375 wide phone the right
    // edge is at 281 + 87 = 368.
    QVariantList menu { 281.0, 48.0, 87.0, 32.0 };
    bool hold_dispose { false };
    std::vector<toolkit::MethodResult> held;
};

// Shared setup for the view tests: one messenger joins the fake host and the views, and the hub
// sits on a workspace that make_project() builds. A test calls make_project() or make_game()
// before open(), since open() dereferences the hub.
class GameViewTest : public ::testing::Test {
protected:
    // The Qt application has to exist before any widget is made, and the preference path is set
    // before Prefs reads it. Prefs is a process-wide instance, so the landscape flag is put back
    // to false for every test.
    void SetUp() override
    {
        testing::qt_app();
        QStandardPaths::setTestModeEnabled(true);
        app::PrefStore::set_path(tmp.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::Prefs::instance().set_preview_landscape(false);
        texture = textures.register_texture();
        game = std::make_unique<FakeGame>(messenger);
        // The fake hands out a really registered texture id, the one the view is later expected to
        // report.
        game->texture_id = qint64(texture);
        deps.messenger = &messenger;
        deps.textures = &textures;
        deps.scale = [] { return 1.0; };
    }
    // The order matters. Views go first because they use the hub, then held disposes are answered,
    // with holding switched off so that a late one is answered at once. dispose_pending() is
    // static, so an unfinished dispose would delay the first create of the next test. The hub goes
    // before the workspace it was built on.
    void TearDown() override
    {
        view.reset();
        screen.reset();
        game->hold_dispose = false;
        game->release_disposes();
        spin_until([] { return !GameView::dispose_pending(); });
        hub.reset();
        ws.reset();
        app::PrefStore::set_path({});
    }

    void make_project(FileMap files, cloud::Api* api = nullptr, const QString& id = u8("p1"))
    {
        // The old hub refers to the old workspace, so it must be gone before ws is assigned and
        // the old workspace destroyed. An open view uses the hub in turn, so tests reset the view
        // before calling this again.
        hub.reset();
        project::ProjectWorkspace::Options options;
        options.timers = std::make_shared<test_support::IdleTimers>();
        options.api = api;
        ws = std::make_unique<project::ProjectWorkspace>(
            project::Project(project::Json { { "id", id.toStdString() } }), std::move(files),
            options);
        core::PreviewHub::Options hub_options;
        hub_options.root = tmp.filePath(u8("preview"));
        hub = std::make_unique<core::PreviewHub>(*ws, hub_options);
    }
    // The smallest project these tests run as a game: a game.json, whose text can set the
    // orientation, and a one-line game.js.
    void make_game(const QString& game_json = u8("{}"))
    {
        make_project({ { u8("game.json"), FileData::of_text(game_json) },
            { u8("game.js"), FileData::of_text(u8("console.log('hi')")) } });
    }

    // The new view is constructed before the assignment destroys the previous one, so a test that
    // opens several in a row resets view first to keep two from being alive together.
    GameView& open(QSize size = { 375, 812 })
    {
        view = std::make_unique<GameView>(*hub, deps);
        view->resize(size);
        view->show();
        return *view;
    }
    // Waits for either outcome, so a failed start ends the wait early instead of using up the
    // timeout. A caller that needs a running game still has to check texture_id().
    GameView& open_created(QSize size = { 375, 812 })
    {
        GameView& v = open(size);
        EXPECT_TRUE(spin_until([&] { return v.texture_id().has_value() || v.failure(); }));
        return v;
    }

    QTemporaryDir tmp;
    toolkit::Messenger messenger;
    toolkit::TextureRegistry textures;
    toolkit::TextureId texture { 0 };
    std::unique_ptr<FakeGame> game;
    std::unique_ptr<project::ProjectWorkspace> ws;
    std::unique_ptr<core::PreviewHub> hub;
    EngineViewDeps deps;
    std::unique_ptr<GameView> view;
    std::unique_ptr<PreviewScreen> screen;
};

TEST_F(GameViewTest, CreatesTheGameFromThePreviewFolder)
{
    make_game();
    GameView& v = open_created();
    ASSERT_EQ(game->calls_of(u8("create")).size(), 1u);
    const QVariantMap create = game->calls_of(u8("create"))[0].argument_map();
    // The directory is checked on disk, since the host is given a path: the project's files must
    // have been written out before "create" is sent.
    EXPECT_TRUE(QFileInfo::exists(create.value(u8("dir")).toString() + u8("/game.js")));
    EXPECT_TRUE(create.value(u8("dataDir")).toString().endsWith(u8("/preview-data")));
    EXPECT_TRUE(QFileInfo(create.value(u8("dataDir")).toString()).isDir());
    EXPECT_EQ(create.value(u8("width")).toInt(), 375);
    EXPECT_EQ(create.value(u8("height")).toInt(), 812);
    const QVariantMap options = json_map(create.value(u8("options")));
    // Derived from the project id: make_project() uses "p1" by default, which gives "zem-p1".
    EXPECT_EQ(options.value(u8("appId")).toString(), u8("zem-p1"));
    EXPECT_EQ(options.value(u8("systemInfo")).toMap().value(u8("statusBarHeight")).toInt(), 44);
    EXPECT_EQ(options.value(u8("safeArea")).toMap(),
        (QVariantMap {
            { u8("top"), 44 }, { u8("right"), 0 }, { u8("bottom"), 34 }, { u8("left"), 0 } }));
    // The list is pinned by its length and its two ends, so adding, removing or moving an entry
    // there means updating these checks.
    const QStringList apis = options.value(u8("hostApis")).toStringList();
    ASSERT_EQ(apis.size(), 25);
    EXPECT_EQ(apis.first(), u8("RewardedVideoAd.create"));
    EXPECT_EQ(apis.last(), u8("GridAd.setStyle"));

    EXPECT_EQ(v.texture_id(), qint64(texture));
    EXPECT_TRUE(hub->ready());
    // The view registers itself with the hub in two roles, as the current game view and as the
    // driver for the preview tools.
    EXPECT_EQ(hub->game_view(), &v);
    EXPECT_EQ(hub->driver(), &v);
    ASSERT_TRUE(v.capsule());
    EXPECT_EQ(*v.capsule(), QRectF(281, 48, 87, 32));
    auto* capsule = v.findChild<QWidget*>(u8("game-capsule"));
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->geometry(), QRect(281, 48, 87, 32));
    // The capsule is drawn over the game surface and must let the mouse through to it.
    EXPECT_TRUE(capsule->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_NE(v.findChild<QWidget*>(u8("game-surface")), nullptr);

    // A landscape game: another safe area and no status bar.
    view.reset();
    // The project is rebuilt after the view is gone. The fake keeps its earlier calls, which is
    // why the options below come from the last "create" and not the first.
    make_game(u8(R"({"deviceOrientation":"landscape"})"));
    GameView& wide = open_created({ 812, 375 });
    const QVariantMap landscape
        = json_map(game->calls_of(u8("create")).back().argument_map().value(u8("options")));
    EXPECT_EQ(landscape.value(u8("systemInfo")).toMap().value(u8("statusBarHeight")).toInt(), 0);
    // Turned sideways, the 44 of the portrait top moves to both the left and the right, the top
    // becomes 0, and the bottom shrinks from 34 to 21.
    EXPECT_EQ(wide.safe_area(),
        (QVariantMap {
            { u8("top"), 0 }, { u8("right"), 44 }, { u8("bottom"), 21 }, { u8("left"), 44 } }));
}

TEST_F(GameViewTest, TheMenuRectangleOfTheReplyMakesTheCapsule)
{
    struct Case {
        const char* name;
        QVariantList menu;
        std::optional<QRectF> capsule;
    };
    // A capsule needs four values that convert to numbers and a width that is not zero. Texts go
    // through the same conversion, so "300" counts as 300, while a list of three or an empty list
    // gives no capsule and no widget.
    const Case cases[] = {
        { "zero width", { 300, 40, 0, 32 }, std::nullopt },
        { "a rectangle", { 300, 40, 87, 32 }, QRectF(300, 40, 87, 32) },
        { "three numbers", { 300, 40, 87 }, std::nullopt },
        { "texts as numbers", { u8("300"), u8("40"), u8("87"), u8("32") },
            QRectF(300, 40, 87, 32) },
        { "none", {}, std::nullopt },
    };
    make_game();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake reads menu when "create" arrives, so it has to be set before the view is
        // opened.
        game->menu = c.menu;
        GameView& v = open_created();
        EXPECT_EQ(v.capsule(), c.capsule);
        EXPECT_EQ(v.findChild<QWidget*>(u8("game-capsule")) != nullptr, c.capsule.has_value());
        view.reset();
    }
}

TEST_F(GameViewTest, StartFailuresShowTheTextAndRetry)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString shown;
    };
    // Covers three sources of the failure text: a fixed sentence when there is no messenger to
    // reach an engine, the host's message when it sends one, and the error code when the message
    // is missing.
    const Case cases[] = {
        { "no engine in this build", [this] { deps.messenger = nullptr; },
            u8("这个版本里没有打进小游戏引擎") },
        { "an error with a message",
            [this] {
                game->answer = [](const toolkit::MethodCall& c, toolkit::MethodResult& r) {
                    if (c.method != QLatin1String("create")) return false;
                    r.error(u8("CREATE_FAILED"), u8("小游戏打不开：game.js 语法错"));
                    return true;
                };
            },
            u8("小游戏打不开：game.js 语法错") },
        { "an error with a code only",
            [this] {
                game->answer = [](const toolkit::MethodCall& c, toolkit::MethodResult& r) {
                    if (c.method != QLatin1String("create")) return false;
                    r.error(u8("BAD_ARGS"));
                    return true;
                };
            },
            u8("BAD_ARGS") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_game();
        // Undoes the previous case before the next arrange step, because the first case clears the
        // messenger and the others install an answer.
        deps.messenger = &messenger;
        game->answer = nullptr;
        c.arrange();
        GameView& v = open();
        ASSERT_TRUE(spin_until([&] { return v.failure().has_value(); }));
        EXPECT_EQ(*v.failure(), c.shown);
        // One failure has to show up in the view, the hub, the label and the console, and only the
        // console line carries the prefix.
        EXPECT_EQ(hub->error_text(), c.shown);
        EXPECT_EQ(v.findChild<QLabel*>(u8("game-failure"))->text(), c.shown);
        ASSERT_FALSE(hub->console().isEmpty());
        EXPECT_EQ(hub->console().back().text, u8("小游戏启动失败：") + c.shown);
        // Retry works by raising the hub's generation. No PreviewScreen is present here to build a
        // new view from it, so the test sees just the number change.
        const int generation = hub->generation();
        QTest::mouseClick(v.findChild<Btn*>(u8("game-retry")), Qt::LeftButton);
        EXPECT_EQ(hub->generation(), generation + 1);
        view.reset();
    }
}

TEST_F(GameViewTest, EventsFeedTheConsoleAndOtherHostCallsAreRefused)
{
    make_game();
    open_created();
    // Entries are handled one by one, so a bad one does not stop the rest. The log text "a\n\nb"
    // becomes two lines with the blank one dropped, the plain text and the 42 are skipped, an
    // error without a message falls back to its kind, and "frame" writes nothing to the console.
    game->send_events({ u8(R"({"type":"log","text":"a\n\nb"})"), u8("not json"), QVariant(42),
        u8(R"({"type":"error","kind":"panic"})"), u8(R"({"type":"error","message":"boom"})"),
        u8(R"({"type":"frame"})"),
        u8(R"({"type":"hostCall","id":7,"api":"getLocation","args":{}})") });
    QStringList lines;
    for (const auto& line : hub->console())
        lines << line.level + u8(" ") + line.text;
    EXPECT_EQ(
        lines, (QStringList { u8("log a"), u8("log b"), u8("error panic"), u8("error boom") }));
    // The refusal comes back as a call of its own carrying the same id, 7, so that the game can
    // match it to its request.
    ASSERT_TRUE(spin_until([&] { return !game->calls_of(u8("hostReply")).empty(); }));
    const QVariantMap reply = game->calls_of(u8("hostReply"))[0].argument_map();
    EXPECT_EQ(reply.value(u8("id")).toLongLong(), 7);
    EXPECT_FALSE(reply.value(u8("ok")).toBool());
    EXPECT_EQ(json_map(reply.value(u8("json"))).value(u8("errMsg")).toString(),
        u8("getLocation:fail not supported in preview"));
}

TEST_F(GameViewTest, TouchesToolsAndBackground)
{
    make_game();
    // The view at twice the phone's size: touches arrive in the phone's logical pixels.
    GameView& v = open_created({ 750, 1624 });
    QWidget* surface = v.findChild<QWidget*>(u8("game-surface"));
    ASSERT_NE(surface, nullptr);
    // Moves with no button down, here and after the release, must not become touches.
    QTest::mouseMove(surface, QPoint(100, 100));
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 200));
    QTest::mouseMove(surface, QPoint(120, 220));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(140, 240));
    QTest::mouseMove(surface, QPoint(160, 260));
    ASSERT_TRUE(spin_until([&] { return game->calls_of(u8("touch")).size() >= 3; }));
    // The condition is never true, so this simply runs the event loop for 50 ms. It gives a stray
    // fourth touch time to arrive before the exact list is compared.
    spin_until([] { return false; }, 50);
    QStringList touches;
    for (const auto& c : game->calls_of(u8("touch"))) {
        const QVariantMap a = c.argument_map();
        touches << QStringLiteral("%1#%2 %3,%4")
                       .arg(a.value(u8("phase")).toInt())
                       .arg(a.value(u8("id")).toInt())
                       .arg(a.value(u8("x")).toDouble())
                       .arg(a.value(u8("y")).toDouble());
    }
    // Each entry reads phase#id x,y, where phase 0 is the press, 1 the move and 2 the release. The
    // view is 750 wide for a 375 wide phone, so positions are halved: the press at (100, 200)
    // arrives as (50, 100).
    EXPECT_EQ(touches, (QStringList { u8("0#1 50,100"), u8("1#1 60,110"), u8("2#1 70,120") }));

    // The preview tools' operations.
    v.pointer(0, 10, 20);
    game->answer = [](const toolkit::MethodCall& c, toolkit::MethodResult& r) {
        if (c.method == QLatin1String("eval")) {
            const QString code = c.argument_map().value(u8("code")).toString();
            if (code == u8("bad"))
                r.error(u8("EVAL"), u8("ReferenceError: bad is not defined"));
            else if (code == u8("nothing"))
                r.success();
            else
                r.success(u8("2"));
            return true;
        }
        if (c.method == QLatin1String("dumpFrame")) {
            if (c.argument_map().value(u8("path")).toString().endsWith(u8("x.png")))
                r.success(true);
            else
                r.error(u8("DUMP"), u8("写不进"));
            return true;
        }
        return false;
    };
    // Replies are collected in order: a text passes through, an empty success becomes an empty
    // string, and a host error becomes a failed Result with the host's message. The callbacks
    // write to locals, so the wait below must finish before they go out of scope.
    std::vector<QString> answers;
    for (const char* code : { "1+1", "nothing", "bad" })
        v.eval(u8(code), [&](Result<QString> r) {
            answers.push_back(
                r.is_ok() ? r.value() : u8("fail ") + QString::fromStdString(r.error().message));
        });
    std::vector<bool> captured;
    // The paths are just sent to the fake, which answers by the file name and writes nothing.
    for (const char* path : { "/tmp/x.png", "/tmp/y.png" })
        v.capture(u8(path), [&](bool ok) { captured.push_back(ok); });
    ASSERT_TRUE(spin_until([&] { return answers.size() == 3 && captured.size() == 2; }));
    EXPECT_EQ(answers,
        (std::vector<QString> { u8("2"), u8(""), u8("fail ReferenceError: bad is not defined") }));
    EXPECT_EQ(captured, (std::vector<bool> { true, false }));
    // Starts as true so that the false must come from the callback. It is checked without
    // spinning, so the callback has to run inside back().
    bool back = true;
    v.back([&](bool popped) { back = popped; });
    EXPECT_FALSE(back);
    EXPECT_TRUE(v.runs_game());
    // The pointer operation takes the phone's logical coordinates directly: 10 arrives as 10 and
    // is not halved like the mouse positions above.
    const auto pointer = game->calls_of(u8("touch")).back().argument_map();
    EXPECT_EQ(pointer.value(u8("x")).toDouble(), 10.0);
    EXPECT_EQ(pointer.value(u8("id")).toInt(), 1);

    // Hiding the preview sends the game to the background, showing it brings it back.
    screen = std::make_unique<PreviewScreen>(*hub, deps);
    // The screen makes a view of its own, so the fixture's view is dropped, and the waits then
    // follow whichever view the hub holds until its game has a texture.
    view.reset();
    ASSERT_TRUE(spin_until([&] { return hub->game_view() != nullptr; }));
    ASSERT_TRUE(spin_until([&] {
        auto* g = dynamic_cast<GameView*>(hub->game_view());
        return g && g->texture_id();
    }));
    screen->set_panel_shown(false);
    screen->set_panel_shown(true);
    // Exactly two calls, in order: background true for hiding, then false for showing.
    ASSERT_TRUE(spin_until([&] { return game->calls_of(u8("lifecycle")).size() == 2; }));
    EXPECT_TRUE(game->calls_of(u8("lifecycle"))[0].argument_map().value(u8("background")).toBool());
    EXPECT_FALSE(
        game->calls_of(u8("lifecycle"))[1].argument_map().value(u8("background")).toBool());
}

TEST_F(GameViewTest, CreateWaitsForTheLastDispose)
{
    make_game();
    screen = std::make_unique<PreviewScreen>(*hub, deps);
    screen->resize(375, 812);
    screen->show();
    // The key joins the kind of preview with the hub's generation, so a reload changes it from
    // "game:0" to "game:1" and the screen replaces its view.
    EXPECT_EQ(screen->key(), u8("game:0"));
    ASSERT_TRUE(spin_until([&] { return game->calls_of(u8("create")).size() == 1; }));
    ASSERT_TRUE(spin_until([&] { return hub->ready(); }));
    // Switched on once the first game is running, so that the dispose caused by the reload stays
    // unanswered.
    game->hold_dispose = true;
    hub->reload();
    EXPECT_EQ(screen->key(), u8("game:1"));
    ASSERT_TRUE(spin_until([&] { return game->held.size() == 1; }));
    // The new view waits while the old game is still being disposed.
    spin_until([] { return false; }, 200);
    // The wait before this gives a premature "create" time to show up; the count must still be 1
    // while the old dispose is open.
    EXPECT_EQ(game->calls_of(u8("create")).size(), 1u);
    EXPECT_TRUE(GameView::dispose_pending());
    EXPECT_EQ(game->methods().filter(u8("events")).size(), 0);
    game->release_disposes();
    ASSERT_TRUE(spin_until([&] { return game->calls_of(u8("create")).size() == 2; }));
    const QStringList order = game->methods();
    // Compares the last positions, since the log also holds the "create" of the first game.
    EXPECT_LT(order.lastIndexOf(u8("dispose")), order.lastIndexOf(u8("create")));
    // The old view's handler is gone, the new one answers.
    ASSERT_TRUE(spin_until([&] { return hub->ready(); }));
    // Both views listen on the same channel name of one messenger, so this shows that tearing down
    // the old view did not take away the new view's handler.
    game->send_events({ u8(R"({"type":"log","text":"second"})") });
    EXPECT_EQ(hub->console().back().text, u8("second"));
}

// The simulated ads model: answers, events after their delays, placeholders and the
// full-screen ad.
class GameAdsTest : public ::testing::Test {
protected:
    // The model talks through three callbacks: replies to calls, events for the game, and console
    // lines. They are stored as text; QJsonObject writes its keys in sorted order, so the strings
    // can be compared exactly.
    void SetUp() override
    {
        testing::qt_app();
        ads = std::make_unique<core::GameAds>(
            [this](qint64 id, bool ok, const QVariantMap& result) {
                replies.push_back(
                    QStringLiteral("%1 %2 %3")
                        .arg(id)
                        .arg(ok ? u8("ok") : u8("fail"))
                        .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(result))
                                                   .toJson(QJsonDocument::Compact))));
            },
            [this](const QString& name, const QVariantMap& payload) {
                events.push_back(name + u8(" ")
                    + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(payload))
                                            .toJson(QJsonDocument::Compact)));
            },
            [this](const QString& text) { info.push_back(text); });
    }
    // Builds the same shape as a "hostCall" event, with args already decoded to a map. The result
    // tells whether the model took the call, not whether the call succeeded; success is found in
    // replies.
    bool call(const char* api, int id, const char* args_json)
    {
        return ads->handle({ { u8("api"), u8(api) }, { u8("id"), id },
            { u8("args"),
                QJsonDocument::fromJson(QByteArray(args_json)).object().toVariantMap() } });
    }

    std::unique_ptr<core::GameAds> ads;
    QStringList replies;
    QStringList events;
    QStringList info;
};

TEST_F(GameAdsTest, BannerLikeAdsLoadResizeAndPlaceTheirPlaceholder)
{
    EXPECT_TRUE(call("BannerAd.create", 1,
        R"({"contextId":"b1","options":{"style":{"left":10,"top":500,"width":320}}})"));
    // The reply is immediate and the events are not: nothing is in the list until the event loop
    // runs, so a game has time to attach its listeners after creating the ad.
    EXPECT_EQ(replies, QStringList { u8("1 ok {}") });
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(spin_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0],
        u8(R"(contextEvent {"context":"BannerAd","contextId":"b1","data":{},"event":"load"})"));
    // The style gave no height, so it follows from the width: 320 * 0.35 = 112.
    EXPECT_EQ(events[1],
        u8(R"(contextEvent {"context":"BannerAd","contextId":"b1","data":{"height":112,"width":320},"event":"resize"})"));

    EXPECT_TRUE(call("BannerAd.show", 2, R"({"contextId":"b1"})"));
    ASSERT_EQ(ads->placeholders().size(), 1u);
    EXPECT_EQ(ads->placeholders()[0].second, QRectF(10, 500, 320, 112));
    // A new style replaces the old one whole.
    EXPECT_TRUE(call("BannerAd.setStyle", 3, R"({"contextId":"b1","style":{"top":20}})"));
    // With just top given, left falls back to 0 and width to 300, and the height becomes 300 *
    // 0.35 = 105. Nothing of the earlier left 10 or width 320 remains.
    EXPECT_EQ(ads->placeholders()[0].second, QRectF(0, 20, 300, 105));

    // Shown without a style: answered, nothing visible.
    EXPECT_TRUE(call("CustomAd.create", 4, R"({"contextId":"c1"})"));
    EXPECT_TRUE(call("CustomAd.show", 5, R"({"contextId":"c1"})"));
    EXPECT_EQ(ads->placeholders().size(), 1u);
    EXPECT_TRUE(call(
        "GridAd.create", 6, R"({"contextId":"g1","options":{"style":{"width":-5,"height":0}}})"));
    // Sizes of zero or less count as not given, so -5 by 0 becomes the grid's default of 300 by
    // 100. The rectangle is known even though the ad was never shown.
    EXPECT_EQ(ads->rect(u8("g1")), QRectF(0, 0, 300, 100));
    // Hiding keeps the ad and its style, so it can be shown again; destroying removes it even
    // while visible, after which rect() has no value.
    EXPECT_TRUE(call("BannerAd.hide", 7, R"({"contextId":"b1"})"));
    EXPECT_TRUE(ads->placeholders().empty());
    EXPECT_TRUE(call("BannerAd.show", 8, R"({"contextId":"b1"})"));
    EXPECT_TRUE(call("BannerAd.destroy", 9, R"({"contextId":"b1"})"));
    EXPECT_TRUE(ads->placeholders().empty());
    EXPECT_FALSE(ads->rect(u8("b1")));
    EXPECT_EQ(replies.size(), 9);
    for (const QString& r : replies)
        EXPECT_TRUE(r.endsWith(u8(" ok {}"))) << r.toStdString();

    // Not ad calls.
    for (const char* api : { "BannerAd", ".create", "VideoAd.create", "getLocation" })
        EXPECT_FALSE(call(api, 10, "{}")) << api;
}

TEST_F(GameAdsTest, FullScreenAdsShowOnceAndCloseWithTheirEnding)
{
    // None of these ads was created first; calls on an unknown contextId are still answered.
    EXPECT_TRUE(call("RewardedVideoAd.setServerSideVerificationData", 1, R"({"contextId":"r1"})"));
    EXPECT_TRUE(call("RewardedVideoAd.show", 2, R"({"contextId":"r1"})"));
    EXPECT_TRUE(call("RewardedVideoAd.show", 3, R"({"contextId":"r1"})"));
    EXPECT_TRUE(call("InterstitialAd.show", 4, R"({"contextId":"i1"})"));
    // There is one full-screen place for both kinds, so a second show fails whether it comes from
    // the same ad or another. The refused calls leave the first ad up and add no console line.
    EXPECT_EQ(replies,
        (QStringList { u8("1 ok {}"), u8("2 ok {}"),
            u8(R"(3 fail {"errCode":1008,"errMsg":"RewardedVideoAd.show:fail ad is showing"})"),
            u8(R"(4 fail {"errCode":1008,"errMsg":"InterstitialAd.show:fail ad is showing"})") }));
    ASSERT_TRUE(ads->showing());
    EXPECT_TRUE(ads->showing()->rewarded());
    EXPECT_EQ(info, QStringList { u8("[广告模拟] 激励视频开始播放（预览里不放真广告）") });

    // A null line means that closing writes nothing to the console.
    struct Ending {
        const char* kind;
        bool ended;
        const char* data;
        const char* line;
    };
    const Ending endings[] = {
        { "RewardedVideoAd", true, R"({"isEnded":true})",
            "[广告模拟] 激励视频看完了（isEnded: true）" },
        { "RewardedVideoAd", false, R"({"isEnded":false})",
            "[广告模拟] 激励视频中途关掉（isEnded: false）" },
        { "InterstitialAd", true, "{}", nullptr },
    };
    int id = 10;
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.kind);
        // The first round closes r1, still showing from above; the later rounds show an ad of
        // their own.
        if (!ads->showing()) {
            EXPECT_TRUE(
                call((std::string(e.kind) + ".show").c_str(), ++id, R"({"contextId":"x"})"));
        }
        // Cleared after the show, so that just the output of close() is checked.
        events.clear();
        info.clear();
        ads->close(e.ended);
        EXPECT_FALSE(ads->showing());
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events[0].contains(u8(R"("data":)") + u8(e.data))) << events[0].toStdString();
        EXPECT_TRUE(events[0].contains(u8(R"("event":"close")")));
        EXPECT_EQ(info, e.line ? QStringList { u8(e.line) } : QStringList {});
    }
    // Closing an empty screen does nothing; destroying the shown ad sends no "close".
    events.clear();
    ads->close(true);
    EXPECT_TRUE(call("RewardedVideoAd.show", 20, R"({"contextId":"r2"})"));
    EXPECT_TRUE(call("RewardedVideoAd.destroy", 21, R"({"contextId":"r2"})"));
    EXPECT_FALSE(ads->showing());
    EXPECT_TRUE(events.isEmpty());

    // After disposal the pending load fires and sends nothing.
    EXPECT_TRUE(call("RewardedVideoAd.load", 22, R"({"contextId":"r3"})"));
    // The load above has been accepted but its event is still waiting on a delay. Spinning for 350
    // ms lets that delay run out after disposal.
    ads->dispose();
    spin_until([] { return false; }, 350);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(GameAdsTest, TheLayerShowsStubsAndTheCountdown)
{
    QWidget host;
    host.resize(750, 1624);
    // The scale of 2 turns the phone's logical pixels into widget pixels for a host twice the
    // phone's size.
    GameAdLayer layer(
        *ads, [] { return 2.0; }, &host);
    layer.setGeometry(0, 0, 750, 1624);
    host.show();
    // Without a full-screen ad the layer must let the mouse through to the game beneath; it takes
    // the mouse while such an ad is up and gives it back after closing.
    EXPECT_TRUE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
    call("BannerAd.create", 1,
        R"({"contextId":"b","options":{"style":{"left":10,"top":500,"width":320}}})");
    call("BannerAd.show", 2, R"({"contextId":"b"})");
    ASSERT_EQ(layer.stubs().size(), 1);
    // The logical rectangle (10, 500, 320, 112) times 2.
    EXPECT_EQ(layer.stubs()[0]->geometry(), QRect(20, 1000, 640, 224));
    EXPECT_TRUE(layer.stubs()[0]->testAttribute(Qt::WA_TransparentForMouseEvents));

    call("RewardedVideoAd.show", 3, R"({"contextId":"r"})");
    FullAd* ad = layer.full_ad();
    ASSERT_NE(ad, nullptr);
    EXPECT_FALSE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(ad->geometry(), layer.rect());
    // The timer is checked by its interval alone; the loop below calls tick() by hand, so the test
    // need not wait five real seconds.
    EXPECT_EQ(ad->timer().interval(), 1000);
    EXPECT_TRUE(ad->timer().isActive());
    auto* chip = ad->findChild<QLabel*>(u8("game-ad-countdown"));
    auto* claim = ad->findChild<Btn*>(u8("game-ad-primary"));
    ASSERT_TRUE(chip && claim);
    EXPECT_EQ(ad->findChild<QLabel*>(u8("game-ad-title"))->text(), u8("激励视频广告"));
    // Disabled for exactly five ticks.
    for (int n = 5; n > 0; --n) {
        EXPECT_EQ(chip->text(), QString::number(n) + u8(" 秒"));
        EXPECT_EQ(claim->label(), u8("看完 ") + QString::number(n) + u8(" 秒后可领取"));
        EXPECT_FALSE(claim->enabled_for_taps());
        // A click during the countdown must not close the ad, or the reward could be claimed
        // early.
        QTest::mouseClick(claim, Qt::LeftButton);
        EXPECT_TRUE(ads->showing());
        ad->tick();
    }
    EXPECT_EQ(chip->text(), u8("已可领取"));
    EXPECT_EQ(claim->label(), u8("看完了，领取奖励"));
    EXPECT_TRUE(claim->enabled_for_taps());
    EXPECT_FALSE(ad->timer().isActive());
    // A tick after the end must leave the countdown at 0 and not go below it.
    ad->tick();
    EXPECT_EQ(ad->countdown(), 0);
    // Claiming closes the ad as watched to the end, so the console reports isEnded: true. The
    // layer then drops the ad widget, and ad, chip and claim must not be used any more.
    QTest::mouseClick(claim, Qt::LeftButton);
    EXPECT_FALSE(ads->showing());
    EXPECT_EQ(layer.full_ad(), nullptr);
    EXPECT_TRUE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(info.back(), u8("[广告模拟] 激励视频看完了（isEnded: true）"));

    // Leaving early; an interstitial closes at once.
    call("RewardedVideoAd.show", 4, R"({"contextId":"r"})");
    ASSERT_NE(layer.full_ad(), nullptr);
    // Showing the same ad again starts a new countdown from 5, with nothing left over from the
    // finished one.
    EXPECT_EQ(layer.full_ad()->countdown(), 5);
    QTest::mouseClick(layer.full_ad()->findChild<Btn*>(u8("game-ad-leave")), Qt::LeftButton);
    EXPECT_EQ(info.back(), u8("[广告模拟] 激励视频中途关掉（isEnded: false）"));
    call("InterstitialAd.show", 5, R"({"contextId":"i"})");
    ASSERT_NE(layer.full_ad(), nullptr);
    EXPECT_EQ(layer.full_ad()->findChild<QLabel*>(u8("game-ad-title"))->text(), u8("插屏广告"));
    // An interstitial has no countdown and no reward: its primary button closes it at once, there
    // is no leave button, and the "close" event carries empty data.
    Btn* close = layer.full_ad()->findChild<Btn*>(u8("game-ad-primary"));
    EXPECT_EQ(close->label(), u8("关闭广告"));
    EXPECT_EQ(layer.full_ad()->findChild<Btn*>(u8("game-ad-leave")), nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(ads->showing());
    EXPECT_TRUE(events.back().contains(u8(R"("data":{})")));
}

} // namespace
} // namespace zrv::ui::preview
