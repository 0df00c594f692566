#include "app/core/preview/preview_hub.h"

#include "app/core/preview/preview_dir.h"

#include "tests/app/core/preview/preview_test_support.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/project/workspace.h"
#include "tests/support/idle_timers.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <deque>

namespace zrv::preview {
namespace {

using project::FileData;
using project::FileMap;
using test::spin_until;
using test::u8;

// A driver whose answers the test gives: a queue of replies per script kind, answered at once.
class FakeDriver final : public PreviewDriver {
public:
    void eval(const QString& code, std::function<void(Result<QString>)> done) override
    {
        scripts << code;
        if (code == network_hook_script()) return done(hook_state);
        if (code == network_drain_script() && !drains.empty()) {
            QString next = drains.front();
            drains.pop_front();
            return done(next);
        }
        done(QString());
    }
    void capture(const QString&, std::function<void(bool)> done) override { done(true); }
    bool runs_game() const override { return false; }
    void pointer(int, double, double) override { }

    QStringList scripts;
    Result<QString> hook_state { QStringLiteral("ok") };
    std::deque<QString> drains;
};

class FakeProgram final : public PreviewProgram {
public:
    std::optional<QString> route() const override { return current; }
    int page_depth() const override { return depth; }
    void back(std::function<void(bool)> done) override
    {
        ++backs;
        done(true);
    }
    void lifecycle(int what) override { lifecycles.push_back(what); }
    PreviewDriver& driver() override { return fake_driver; }

    void show(const QString& route)
    {
        current = route;
        Q_EMIT page_changed();
    }

    std::optional<QString> current;
    int depth { 1 };
    int backs { 0 };
    std::vector<int> lifecycles;
    FakeDriver fake_driver;
};

FileMap program_files()
{
    return { { u8("app.json"), FileData::of_text(u8(R"({"pages":["pages/index/index"]})")) },
        { u8("pages/index/index.wxml"), FileData::of_text(u8("<view>hi</view>")) },
        { u8("pages/index/index.json"), FileData::of_text(u8("{}")) },
        { u8("pages/two/two.wxml"), FileData::of_text(u8("<view/>")) } };
}

class PreviewHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::core_app();
        app::PrefStore::set_path(tmp.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::Prefs::instance().set_live_reload(true);
        app::Prefs::instance().set_preview_landscape(false);
    }
    void TearDown() override
    {
        hub.reset();
        ws.reset();
        app::PrefStore::set_path({});
    }

    PreviewHub& make(FileMap files = program_files(), const QString& id = u8("p1"))
    {
        hub.reset();
        project::ProjectWorkspace::Options options;
        options.timers = std::make_shared<test_support::IdleTimers>();
        ws = std::make_unique<project::ProjectWorkspace>(
            project::Project(project::Json { { "id", id.toStdString() } }), std::move(files),
            options);
        PreviewHub::Options hub_options;
        hub_options.root = tmp.filePath(u8("preview"));
        hub_options.project_folder = u8("/projects/demo");
        hub_options.settle_ms = 20;
        hub_options.net_attach_ms = 1;
        hub_options.net_poll_ms = 5;
        hub = std::make_unique<PreviewHub>(*ws, hub_options);
        return *hub;
    }

    void save() { Q_EMIT ws->saved(ws->saved_count() + 1); }

    QTemporaryDir tmp;
    std::unique_ptr<project::ProjectWorkspace> ws;
    std::unique_ptr<PreviewHub> hub;
};

TEST_F(PreviewHubTest, PreCheckPicksMarkupAndConfigurationFiles)
{
    struct Case {
        const char* name;
        const char* path;
        const char* text;
        bool reloads;
    };
    const Case cases[] = {
        { "page JSON without markup is left out", "pages/lone/lone.json", "{", true },
        { "sitemap is always checked", "sitemap.json", "{", false },
        { "page JSON beside its markup", "pages/two/two.json", "{", false },
        { "nested app.json is a page file", "sub/app.json", "{", true },
        { "broken markup", "pages/bad/bad.wxml", "<view>", false },
        { "scripts are not checked", "pages/index/index.js", "{{{", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileMap files = program_files();
        files[u8(c.path)] = FileData::of_text(u8(c.text));
        PreviewHub& h = make(files);
        QSignalSpy changed(&h, &PreviewHub::changed);
        h.reload();
        EXPECT_EQ(h.generation(), c.reloads ? 1 : 0);
        EXPECT_EQ(changed.count(), c.reloads ? 1 : 0);
        EXPECT_EQ(h.error_text().has_value(), !c.reloads);
        if (!c.reloads) {
            EXPECT_TRUE(h.error_text()->contains(u8(c.path)));
        }
    }
    // Binary files are skipped even with a checked ending.
    FileMap files = program_files();
    files[u8("sitemap.json")] = FileData::of_bytes("{");
    make(files).reload();
    EXPECT_EQ(hub->generation(), 1);
}

TEST_F(PreviewHubTest, FailedChecksLogOnceAndAFixCleansTheConsole)
{
    FileMap files = program_files();
    files[u8("app.json")] = FileData::of_text(u8("{"));
    PreviewHub& h = make(files);
    h.log(ConsoleLine { u8("log"), u8("before"), std::nullopt });
    h.reload();
    h.reload();
    ASSERT_EQ(h.console().size(), 2);
    EXPECT_EQ(h.console().back().level, u8("error"));
    EXPECT_TRUE(
        h.console().back().text.startsWith(u8("编译失败：app.json 第 1 行附近：JSON 格式不对（")));
    EXPECT_EQ(h.error_count(), 1);
    EXPECT_EQ(h.generation(), 0);

    ws->edit(u8("app.json"), u8("{}"));
    h.reload();
    EXPECT_EQ(h.generation(), 1);
    EXPECT_TRUE(h.console().isEmpty());
    EXPECT_EQ(h.error_count(), 0);
    EXPECT_FALSE(h.error_text());
    EXPECT_FALSE(h.last_error());
}

TEST_F(PreviewHubTest, ConsoleKeepsTheNewestThousandLines)
{
    PreviewHub& h = make();
    QSignalSpy spy(&h, &PreviewHub::console_changed);
    for (int i = 0; i < 1001; ++i)
        h.log(ConsoleLine { u8("log"), QString::number(i), std::nullopt });
    ASSERT_EQ(h.console().size(), 1000);
    EXPECT_EQ(h.console().front().text, u8("1"));
    EXPECT_EQ(spy.count(), 1001);

    h.log(ConsoleLine { u8("error"), u8("ide"), std::nullopt }, false);
    EXPECT_EQ(h.error_count(), 0);
    h.log(ConsoleLine { u8("error"), u8("boom"), std::nullopt });
    EXPECT_EQ(h.error_count(), 1);
    EXPECT_EQ(h.last_error()->text, u8("boom"));
    h.dismiss_error();
    EXPECT_FALSE(h.last_error());
    EXPECT_EQ(h.error_count(), 1);
    h.clear();
    EXPECT_TRUE(h.console().isEmpty());
    EXPECT_EQ(h.error_count(), 0);
}

TEST_F(PreviewHubTest, SavesSettleIntoReloads)
{
    enum class Then { Nothing, Reload, Pending };
    struct Case {
        const char* name;
        bool ready;
        bool prepared;
        bool live;
        bool visible;
        Then then;
    };
    const Case cases[] = {
        { "still preparing", false, false, true, true, Then::Nothing },
        { "ready and shown", true, false, true, true, Then::Reload },
        { "prepared and shown", false, true, true, true, Then::Reload },
        { "ready but hidden", true, false, true, false, Then::Pending },
        { "live reload off", true, false, false, true, Then::Pending },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::Prefs::instance().set_live_reload(c.live);
        PreviewHub& h = make();
        h.reload();
        if (c.prepared) {
            bool done = false;
            h.prepare_dir([&](Result<QString>) { done = true; });
            ASSERT_TRUE(spin_until([&] { return done; }));
            EXPECT_EQ(h.prepared_generation(), 1);
        }
        if (c.ready) h.mark_ready();
        h.set_visible(c.visible);
        save();
        save();
        // The settle timer is 20 ms; a loaded machine may fire it late, so a reload or a
        // pending mark is waited for, and the case with neither waits three periods.
        if (c.then == Then::Reload)
            spin_until([&] { return h.generation() == 2; });
        else if (c.then == Then::Pending)
            spin_until([&] { return h.reload_pending(); });
        else
            spin_until([] { return false; }, 60);
        EXPECT_EQ(h.generation(), c.then == Then::Reload ? 2 : 1);
        EXPECT_EQ(h.reload_pending(), c.then == Then::Pending);
        if (c.then == Then::Pending && !c.visible) {
            // Showing the preview runs the pending reload once.
            h.set_visible(true);
            EXPECT_EQ(h.generation(), 2);
            EXPECT_FALSE(h.reload_pending());
        }
    }
}

TEST_F(PreviewHubTest, ChoosesTheStartRoute)
{
    struct Case {
        const char* name;
        const char* compile;
        std::optional<const char*> shown;
        bool game;
        std::optional<const char*> start;
    };
    const Case cases[] = {
        { "compile route with query", "pages/two/two?a=1", std::nullopt, false,
            "pages/two/two?a=1" },
        { "compile route with slash", "/pages/two/two", std::nullopt, false, "/pages/two/two" },
        { "missing compile page resumes", "pages/gone/gone", "/pages/two/two?x=1", false,
            "pages/two/two" },
        { "resumed page gone", "", "pages/gone/gone", false, std::nullopt },
        { "nothing", "", std::nullopt, false, std::nullopt },
        { "games ignore the compile route", "pages/two/two", std::nullopt, true, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileMap files = program_files();
        if (c.game) {
            files.erase(u8("app.json"));
            files[u8("game.json")] = FileData::of_text(u8("{}"));
        }
        PreviewHub& h = make(files);
        app::Prefs::instance().set_compile_route(u8("p1"), u8(c.compile));
        FakeProgram program;
        h.set_controller(&program);
        if (c.shown) program.show(u8(*c.shown));
        const auto start = h.start_route();
        EXPECT_EQ(start, c.start ? std::optional<QString>(u8(*c.start)) : std::nullopt);
        h.set_controller(nullptr);
    }
    app::Prefs::instance().set_compile_route(u8("p1"), {});
}

TEST_F(PreviewHubTest, OrientationFollowsGameJsonOrThePreference)
{
    struct Case {
        const char* name;
        const char* game_json;
        bool landscape;
    };
    const Case cases[] = {
        { "landscape", R"({"deviceOrientation":"landscape"})", true },
        { "landscape right", R"({"deviceOrientation":"landscapeRight"})", true },
        { "portrait", R"({"deviceOrientation":"portrait"})", false },
        { "broken JSON", R"({"deviceOrientation":"landscape")", false },
        { "not an object", R"(["landscape"])", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewHub& h = make({ { u8("game.json"), FileData::of_text(u8(c.game_json)) } });
        EXPECT_EQ(h.kind(), PreviewKind::Game);
        EXPECT_EQ(h.landscape(), c.landscape);
        EXPECT_EQ(h.phone(), c.landscape ? QSize(812, 375) : QSize(375, 812));
        EXPECT_EQ(h.status_bar(), c.landscape ? 20 : 44);
    }
    // A game's switch leaves the mini programs' preference alone; a program's stores it.
    hub->set_landscape(!hub->landscape());
    EXPECT_FALSE(app::Prefs::instance().preview_landscape());
    PreviewHub& program = make();
    EXPECT_EQ(program.kind(), PreviewKind::Native);
    QSignalSpy changed(&program, &PreviewHub::changed);
    program.set_landscape(true);
    EXPECT_TRUE(app::Prefs::instance().preview_landscape());
    EXPECT_EQ(changed.count(), 1);
    program.set_landscape(true);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PreviewHubTest, ReadyAttachesTheNetworkLog)
{
    PreviewHub& h = make();
    h.reload();
    FakeProgram program;
    program.fake_driver.drains = {
        u8(R"([{"id":1,"api":"request","url":"http://a","status":"","done":false},
               {"id":2,"api":"request","url":"http://b","status":"","done":false}])"),
        u8(R"([{"id":1,"api":"request","url":"http://a","status":"200","done":true,"ms":5}])"),
    };
    h.set_controller(&program);
    h.mark_ready();
    ASSERT_TRUE(
        spin_until([&] { return h.net().requests().size() == 2 && h.net().requests()[0].done(); }));
    EXPECT_EQ(h.net().hook_state(), u8("ok"));
    // The finished request replaced the first entry in place.
    EXPECT_EQ(h.net().requests()[0].id(), 1);
    EXPECT_EQ(h.net().requests()[0].status(), u8("200"));
    EXPECT_EQ(h.net().requests()[0].ms(), 5);
    EXPECT_EQ(h.net().requests()[1].url(), u8("http://b"));

    // A reload stops the polling and forgets the log.
    h.reload();
    EXPECT_FALSE(h.net().hook_state());
    EXPECT_TRUE(h.net().requests().empty());
    const qsizetype polls = program.fake_driver.scripts.size();
    spin_until([] { return false; }, 30);
    EXPECT_EQ(program.fake_driver.scripts.size(), polls);
    h.set_controller(nullptr);
}

TEST_F(PreviewHubTest, HookThatCannotInstallDoesNotPoll)
{
    for (const char* state : { "no-wx", "frozen" }) {
        SCOPED_TRACE(state);
        PreviewHub& h = make();
        FakeProgram program;
        program.fake_driver.hook_state = u8(state);
        h.set_controller(&program);
        h.mark_ready();
        ASSERT_TRUE(spin_until([&] { return h.net().hook_state().has_value(); }));
        EXPECT_EQ(*h.net().hook_state(), u8(state));
        spin_until([] { return false; }, 30);
        EXPECT_EQ(program.fake_driver.scripts.size(), 1);
        h.set_controller(nullptr);
    }
}

TEST_F(PreviewHubTest, NetworkLogKeepsTheNewestRequests)
{
    PreviewNet net;
    QString batch = u8("[");
    for (int i = 1; i <= 301; ++i)
        batch += (i > 1 ? u8(",") : QString()) + u8(R"({"id":%1,"url":"u%1"})").arg(i);
    net.take(batch + u8("]"));
    ASSERT_EQ(net.requests().size(), 300u);
    EXPECT_EQ(net.requests().front().id(), 2);
    // Ids still map to their entries after the oldest went.
    net.take(u8(R"([{"id":301,"url":"again","done":true}])"));
    EXPECT_EQ(net.requests().size(), 300u);
    EXPECT_EQ(net.requests().back().url(), u8("again"));
    net.take(u8("not json"));
    EXPECT_EQ(net.requests().size(), 300u);
}

TEST_F(PreviewHubTest, PreparesThePreviewFolder)
{
    PreviewHub& h = make(program_files(), u8("../../etc"));
    EXPECT_EQ(QFileInfo(h.preview_dir()).dir().absolutePath(),
        QFileInfo(tmp.filePath(u8("preview"))).absoluteFilePath());
    EXPECT_EQ(QFileInfo(h.preview_dir()).fileName().size(), 40);
    std::optional<Result<QString>> got;
    h.prepare_dir([&](Result<QString> r) { got.emplace(std::move(r)); });
    ASSERT_TRUE(spin_until([&] { return got.has_value(); }));
    ASSERT_TRUE(got->is_ok());
    EXPECT_EQ(got->value(), h.preview_dir());
    EXPECT_TRUE(QFileInfo::exists(h.preview_dir() + u8("/pages/index/index.wxml")));
    EXPECT_EQ(read_manifest(h.preview_dir()).size(), 4u);
}

TEST_F(PreviewHubTest, DisposedAndReleasedHubsStayStill)
{
    PreviewHub& first = make();
    EXPECT_EQ(PreviewHub::live(), &first);
    FakeProgram program;
    program.depth = 2;
    first.set_controller(&program);
    EXPECT_TRUE(first.can_go_back());
    first.back();
    EXPECT_EQ(program.backs, 1);
    program.show(u8("pages/two/two"));
    EXPECT_EQ(first.last_route(), u8("pages/two/two"));

    first.release();
    first.reload();
    EXPECT_EQ(first.generation(), 0);
    first.log(ConsoleLine { u8("log"), u8("still logged"), std::nullopt });
    EXPECT_EQ(first.console().size(), 1);

    first.dispose();
    EXPECT_EQ(PreviewHub::live(), nullptr);
    const int page_rev = first.page_revision();
    first.log(ConsoleLine { u8("log"), u8("ignored"), std::nullopt });
    first.set_controller(nullptr);
    first.mark_ready();
    first.drive();
    program.show(u8("pages/index/index"));
    EXPECT_EQ(first.console().size(), 1);
    EXPECT_EQ(first.controller(), &program);
    EXPECT_FALSE(first.ready());
    EXPECT_FALSE(first.driven());
    EXPECT_EQ(first.page_revision(), page_rev);
}

} // namespace
} // namespace zrv::preview
