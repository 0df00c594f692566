/*
 * Tests the home page and its parts at two levels. The fixture tests run a page in a navigator
 * over a fake service with a signed-in user, then check what the page shows and what the fake
 * recorded. The plain tests further down build single widgets or call free functions on hand-made
 * records, with no service. Results that arrive on the event loop are awaited with spin_until;
 * that something does not happen is checked after spinning for a fixed time on a condition that
 * never holds. The language and preferences path are process-wide, so they are set before the
 * widgets that depend on them are built.
 */
#include "app/ui/chrome/chrome.h"
#include "app/ui/home/home_page.h"
#include "app/ui/home/home_tiles.h"
#include "app/ui/home/idea_composer.h"
#include "app/ui/home/project_card.h"
#include "app/ui/home/project_dialogs.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/warm_on_hover.h"
#include "app/ui/kit/wrap_row.h"
#include "app/ui/settings/settings_page.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/project_switcher.h"
#include "app/ui/workbench/workbench_page.h"
#include "app/ui/workbench/workspace_picker.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/core/preview/preview_dir.h"
#include "app/core/project/file_pickers.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/project_services.h"
#include "app/l10n/l10n.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/ai_service.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <QPlainTextEdit>

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScrollEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace zrv::ui::home {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using project::Json;
using project::Project;
using zrv::testing::spin_until;

// Pickers that answer with what the test set.
class TestPickers final : public project::FilePickers {
public:
    // The answer is given before pick_folder returns, which is why a test can read import_dialog()
    // right after import_it(). A field left unset answers with no path.
    void pick_folder(Picked done) override { done(folder); }
    void pick_zip(Picked done) override { done(zip); }
    void pick_save(const QString&, Picked done) override { done(save); }
    std::optional<QString> folder, zip, save;
};

// Signs a user in and leaves an empty navigator; a test adds its projects to the fake and then
// calls show_home(). Members are destroyed in reverse order of declaration, so the session goes
// before the api it refers to, and both go before the fake and the temporary folder.
class HomePageTest : public ::testing::Test {
public:
    void SetUp() override
    {
        zrv::testing::qt_app();
        // Has to come before prefs.init(), so that preferences are kept in this test's folder.
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        prefs.init();
        // Many tests compare visible text with the Chinese strings, so the language must not
        // follow the machine.
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        auto store = std::make_unique<cloud::MemoryCredentialStore>();
        // The fake issues the session directly and the cookie is in the store before the Api takes
        // it over, so no test has to go through a login.
        store->write(u8("cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        cloud::Api::Config config;
        config.base = fake.base();
        config.site = QUrl(u8("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        api = std::make_unique<cloud::Api>(config);
        bool done = false;
        api->init(std::move(store), {}, [&] { done = true; });
        // init() reports through its callback, and session->load() below needs an initialised Api.
        ASSERT_TRUE(spin_until([&] { return done; }));
        session = std::make_unique<cloud::Session>(*api);
        session->load();
        ASSERT_TRUE(spin_until([&] { return session->user().has_value(); }));
        services = new project::ProjectServices(
            *api, *session, dir.filePath(u8("cache")), session.get());
        nav = new Navigator;
        ProbeHooks::install(nav, nav);
        nav->resize(1200, 900);
        pickers = std::make_shared<TestPickers>();
    }
    void TearDown() override
    {
        // The pages work through the services, session and api, so the navigator is deleted by
        // hand before the members are destroyed.
        delete nav;
        // The path is process-wide; left set, it would point the next test into a folder that is
        // about to be removed.
        app::PrefStore::set_path({});
    }

    // Puts a project with one file, app.json, straight into the fake's store and returns its id. A
    // page already on screen has to load again to see it.
    QString add(const char* name, const char* template_id = "blank")
    {
        return fake.projects().add(
            uid, u8(name), u8(template_id), { { u8("app.json"), { false, "{}" } } });
    }
    // Replaces whatever the navigator shows with a new home page and returns it once its list is
    // in. Both conditions are needed: a cached list could fill projects() before the service has
    // been asked, and a counted request alone does not mean its answer has been applied.
    HomePage* show_home()
    {
        auto* page = new HomePage(*services, pickers);
        nav->reset(page);
        nav->show();
        EXPECT_TRUE(spin_until(
            [&] { return page->projects().has_value() && fake.count(u8("/api/projects")) > 0; }));
        // The condition never holds, so this just runs the event loop for 50 ms and lets layouts
        // settle; its result is ignored on purpose.
        spin_until([&] { return false; }, 50);
        return page;
    }

    // Holds the preferences file and the disk cache. Declared first, so it is removed after the
    // other members are gone.
    QTemporaryDir dir;
    // The fixture's own object. Tests that choose the workbench mode set it on Prefs::instance()
    // instead, which is what the window reads.
    app::Prefs prefs;
    CloudFake fake;
    QString uid;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<cloud::Session> session;
    project::ProjectServices* services = nullptr;
    Navigator* nav = nullptr;
    std::shared_ptr<TestPickers> pickers;
};

// With no projects the content is the start row instead of a grid, and there is nothing to search
// or to split into tabs.
TEST_F(HomePageTest, EmptyListShowsTheStartRow)
{
    HomePage* page = show_home();
    EXPECT_EQ(page->count_text(), u8("0"));
    EXPECT_FALSE(page->tabs_shown());
    EXPECT_FALSE(page->search_shown());
    EXPECT_EQ(page->content_kind(), u8("start"));
    auto* row = page->findChild<StartRow*>();
    ASSERT_NE(row, nullptr);
}

// Three projects are too few for the search field and four are enough. The fourth is also the
// first game, so from then on the list holds both kinds that the tabs separate.
TEST_F(HomePageTest, HeaderControlsFollowTheList)
{
    for (const char* name : { "a", "b", "c" })
        add(name);
    HomePage* page = show_home();
    EXPECT_FALSE(page->search_shown());
    EXPECT_FALSE(page->tabs_shown());
    add("Game", "game-blank");
    // The project went into the fake behind the page's back, so the page is told to load again.
    page->load();
    ASSERT_TRUE(spin_until([&] { return page->projects()->size() == 4; }));
    EXPECT_TRUE(page->search_shown());
    EXPECT_TRUE(page->tabs_shown());
}

TEST_F(HomePageTest, FiltersCountAndTile)
{
    for (const char* name : { "alpha", "beta", "gamma", "delta", "记账本" })
        add(name);
    HomePage* page = show_home();
    EXPECT_EQ(page->content_kind(), u8("grid"));
    // Cells are built after the content has changed, so the grid is given time before its first
    // cell is read.
    spin_until([&] { return page->grid() && page->grid()->built_cells() > 0; });
    ASSERT_TRUE(page->grid());
    // Without a query the first cell is the new-project tile; with one, as below, the tile makes
    // way and the first cell is a project card.
    EXPECT_NE(qobject_cast<NewProjectTile*>(page->grid()->cell(0)), nullptr);

    // Matching ignores case: "BET" finds "beta" alone among the five names, so the count reads "1
    // / 5".
    page->set_query(u8("BET"));
    EXPECT_EQ(page->count_text(), u8("1 / 5"));
    spin_until([&] { return page->grid() && page->grid()->built_cells() > 0; });
    EXPECT_NE(qobject_cast<ProjectCard*>(page->grid()->cell(0)), nullptr);
    // A query of blanks counts as none, so the count goes back to the plain "5".
    page->set_query(u8("   "));
    EXPECT_EQ(page->count_text(), u8("5"));
    page->set_query(u8("zzz"));
    EXPECT_EQ(page->content_kind(), u8("none-found"));
    page->set_query({});
    // All five projects use the blank template, so the game tab has nothing to show even with the
    // query cleared.
    page->set_tab(u8("game"));
    EXPECT_EQ(page->content_kind(), u8("none-found"));
}

TEST_F(HomePageTest, GridBuildsOnlyVisibleCells)
{
    for (int i = 0; i < 300; ++i)
        fake.projects().add(uid, u8("p%1").arg(i), u8("blank"), {});
    HomePage* page = show_home();
    ASSERT_TRUE(spin_until([&] { return page->grid() && page->grid()->built_cells() > 0; }));
    // Of 300 projects, fewer than 60 get a cell in the 1200 by 900 window. The wait above matters,
    // as zero built cells would pass this check too.
    EXPECT_LT(page->grid()->built_cells(), 60);
}

TEST_F(HomePageTest, OnlyTheNewestLoadApplies)
{
    add("kept");
    HomePage* page = show_home();
    // The next load's list is held back; a later load answers first with the project gone.
    std::optional<cloud_test::Responder> held;
    // Copied now, while the project is in the store, to serve later as the outdated answer.
    const Json old_list = Json { { "projects",
        Json::array({ fake.projects().find(uid, fake.projects().ids(uid)[0])->record }) } };
    // Takes over the list requests made from here on: the first is kept open, and later ones are
    // answered at once with an empty list. The lambda holds references to locals of this test.
    fake.on_async("GET", u8("/api/projects"), [&](const auto&, cloud_test::Responder respond) {
        if (!held) {
            held = respond;
            return;
        }
        respond(FakeResponse::json(Json { { "projects", Json::array() } }));
    });
    page->load();
    // The second load may start only when the first request has reached the fake; otherwise the
    // two could swap roles.
    ASSERT_TRUE(spin_until([&] { return held.has_value(); }));
    bool second = false;
    page->load([&] { second = true; });
    ASSERT_TRUE(spin_until([&] { return second; }));
    EXPECT_TRUE(page->projects()->empty());
    (*held)(FakeResponse::json(old_list));
    // The outdated answer gets 200 ms to arrive and must be dropped. Were it applied, "kept" would
    // be back in the list.
    spin_until([&] { return false; }, 200);
    EXPECT_TRUE(page->projects()->empty());
}

TEST_F(HomePageTest, IdeaStartCreatesAndOpensTheProject)
{
    HomePage* page = show_home();
    std::optional<Project> opened;
    // Connected before the start, so the signal cannot be missed.
    QObject::connect(page, &HomePage::opened, page, [&](const Project& p) { opened = p; });
    page->composer()->set_text(u8("请帮我开发一款飞机大战游戏"));
    page->composer()->go();
    ASSERT_TRUE(spin_until([&] { return opened.has_value(); }));
    // The project name is the idea without its opening phrase: "请帮我开发一款飞机大战游戏" becomes "飞机大战游戏".
    // The idea is also taken for a game, which selects the game-blank template.
    EXPECT_EQ(opened->name(), u8("飞机大战游戏"));
    EXPECT_EQ(opened->template_id(), u8("game-blank"));
    EXPECT_FALSE(page->busy());
    // The workbench stand-in opened it through the pool; going back refreshes the list.
    ASSERT_TRUE(spin_until([&] { return services->pool().is_open(opened->id()); }));
    // The idea went to the project's agent as its first prompt, once, marked fresh.
    ASSERT_TRUE(spin_until([&] { return fake.ai().chat_bodies().size() == 1; }, 10'000));
    const auto& body = fake.ai().chat_bodies()[0];
    EXPECT_EQ(body["fresh"], true);
    EXPECT_EQ(body["mode"], "agent");
    // The agent gets the whole sentence as it was typed, not the shortened project name.
    EXPECT_EQ(
        body["messages"].dump(), R"([{"role":"user","content":"请帮我开发一款飞机大战游戏"}])");
    ASSERT_TRUE(spin_until([&] { return !fake.ai().saved_threads().empty(); }));
    // The thread has been saved by now; a prompt sent a second time would show up within this
    // wait.
    spin_until([] { return false; }, 200);
    EXPECT_EQ(fake.ai().chat_bodies().size(), 1u);
    nav->pop();
    // Deferred deletes are not run by spinning the loop from a test body, so they are sent by hand
    // to destroy the popped workbench.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(spin_until([&] { return page->projects()->size() == 1; }));
}

// Runs two ways of making a project under both settings. An idea opens in agent mode either way,
// while the dialog's project follows the setting.
TEST_F(HomePageTest, NewProjectsOpenInTheModeTheSettingsChoose)
{
    struct Case {
        const char* name;
        const char* mode;
        bool agent;
    };
    const Case cases[] = { { "Ide", "ide", false }, { "Agent", "agent", true } };
    // The setting as the settings page stores it, in the preferences the window reads.
    app::Prefs& shared = app::Prefs::instance();
    shared.init();
    // Keeps names apart, since both cases work on one user's projects: the first case makes
    // "做一个记账本1" and "模板1", the second "做一个记账本2" and "模板2".
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared.set_bench_mode(u8(c.mode));
        HomePage* page = show_home();
        // From an idea: the agent takes it, so it opens in agent mode whatever the setting.
        page->composer()->set_text(u8("做一个记账本") + QString::number(++n));
        page->composer()->go();
        workbench::WorkbenchPage* bench = nullptr;
        ASSERT_TRUE(spin_until([&] {
            bench = nav->findChild<workbench::WorkbenchPage*>();
            return bench != nullptr;
        }));
        EXPECT_TRUE(bench->state().agent);
        nav->pop();
        // Without this the popped workbench would still be a child of the navigator, and the next
        // findChild could return it in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // From the new-project dialog.
        page->create(u8("app"));
        NewProjectDialog* dialog = page->new_project_dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->name_field()->setText(u8("模板") + QString::number(n));
        dialog->submit();
        ASSERT_TRUE(spin_until([&] {
            bench = nav->findChild<workbench::WorkbenchPage*>();
            return bench != nullptr;
        }));
        // This is the check that depends on the setting: "ide" must give false and "agent" true.
        EXPECT_EQ(bench->state().agent, c.agent);
        nav->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Goes through the project window's entries one after another on a single workbench, so each block
// starts from the project the block before it left open.
TEST_F(HomePageTest, TheProjectWindowsNewAndImportEntriesOpenTheRealDialogs)
{
    const QString id = add("Shop");
    HomePage* home = show_home();
    ASSERT_TRUE(spin_until([&] { return home->projects() && !home->projects()->empty(); }));
    app::Prefs::instance().init();
    // Set before the project is opened, so that the workbench starts as an editor; the third block
    // switches it to agent mode.
    app::Prefs::instance().set_bench_mode(u8("ide"));
    home->open_project(home->projects()->front());
    workbench::WorkbenchPage* bench = nullptr;
    ASSERT_TRUE(spin_until([&] {
        bench = nav->findChild<workbench::WorkbenchPage*>();
        return bench && bench->ready();
    }));
    auto* switcher = bench->findChild<workbench::ProjectSwitcher*>();
    ASSERT_NE(switcher, nullptr);

    {
        SCOPED_TRACE("the switcher's new entry makes a project and switches to it");
        // No project is given, so the second argument names an entry of the switcher, here the one
        // for a new game.
        switcher->pick(std::nullopt, u8("game"));
        auto* dialog = nav->findChild<NewProjectDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->kind(), u8("game"));
        dialog->name_field()->setText(u8("新游戏"));
        dialog->submit();
        // The workbench page itself stays; it is the project inside it that changes.
        ASSERT_TRUE(spin_until([&] { return bench->project().name() == u8("新游戏"); }));
    }

    {
        SCOPED_TRACE("the switcher's import entry asks for a folder and imports it");
        QTemporaryDir folder;
        // Builds a small project on disk: an app.json that lists one page, and that page's markup
        // file, which is looked for after the import.
        QDir(folder.path()).mkpath(u8("pages/index"));
        QFile app(folder.filePath(u8("app.json")));
        ASSERT_TRUE(app.open(QIODevice::WriteOnly));
        app.write(R"({"pages":["pages/index/index"]})");
        app.close();
        QFile wxml(folder.filePath(u8("pages/index/index.wxml")));
        ASSERT_TRUE(wxml.open(QIODevice::WriteOnly));
        wxml.write("<view>hi</view>");
        wxml.close();
        // Looked up again, because the switcher found earlier need not have survived the change of
        // project.
        switcher = bench->findChild<workbench::ProjectSwitcher*>();
        ASSERT_NE(switcher, nullptr);
        switcher->pick(std::nullopt, u8("folder"));
        QFileDialog* chooser = nullptr;
        // The chooser is a Qt widget inside the window, so the test can find it and answer it.
        ASSERT_TRUE(spin_until([&] {
            chooser = nav->window()->findChild<QFileDialog*>();
            return chooser && chooser->isVisible();
        }));
        chooser->setDirectory(folder.path());
        chooser->selectFile(folder.path());
        // QFileDialog makes accept() protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(chooser, "accept");
        ASSERT_TRUE(spin_until([&] { return nav->findChild<ImportDialog*>() != nullptr; }));
        // An imported project is named after its folder, here the random last part of the
        // temporary path. Reading, uploading and opening all have to finish, hence the longer
        // limit.
        ASSERT_TRUE(spin_until(
            [&] { return bench->project().name() == QDir(folder.path()).dirName(); }, 20'000));
        EXPECT_TRUE(bench->workspace()->has_file(u8("pages/index/index.wxml")));
    }

    {
        SCOPED_TRACE(
            "the workspace picker's new entry opens the dialog; closing it changes nothing");
        // True selects agent mode, where the workspace picker is used.
        bench->set_mode(true);
        auto* picker = bench->findChild<workbench::WorkspacePicker*>();
        ASSERT_NE(picker, nullptr);
        // The id rather than the name, so that a different project with an equal name would be
        // noticed.
        const QString shown = bench->project().id();
        picker->choose(u8("new"));
        NewProjectDialog* dialog = nullptr;
        ASSERT_TRUE(spin_until([&] {
            dialog = nav->findChild<NewProjectDialog*>();
            return dialog && dialog->isVisible();
        }));
        dialog->cancel();
        // Gives a wrong switch time to happen before the id is compared.
        spin_until([] { return false; }, 50);
        EXPECT_EQ(bench->project().id(), shown);
    }

    {
        SCOPED_TRACE("agent mode is the chat with the project's agent");
        // The projects switched away from leave their hidden panes until deferred deletes
        // run, which spinning the event loop here does not do: the shown chat is the one.
        QWidget* chat = nullptr;
        for (QWidget* view : bench->findChildren<QWidget*>(u8("agent-view")))
            if (view->isVisible()) chat = view;
        ASSERT_NE(chat, nullptr) << "no agent chat is shown";
        EXPECT_EQ(bench->findChild<QLabel*>(u8("agent-unavailable")), nullptr);
        EXPECT_TRUE(bench->assistant_available());
    }
}

TEST_F(HomePageTest, FollowsTheWindowSizeAndTheAvatarOpensSettings)
{
    // Four projects, enough for the search field whose place is checked below.
    for (const char* name : { "A", "B", "C", "D" })
        add(name);
    HomePage* page = show_home();
    ASSERT_TRUE(page->search_shown());
    struct Case {
        const char* name;
        QSize size;
        bool compact;
        bool narrow;
    };
    // The header keeps 40 pixels at each side: 720 leaves it 640 wide.
    const Case cases[] = {
        { "Tall", { 1200, 900 }, false, false },
        { "Low", { 1200, 700 }, true, false },
        { "HeaderAt640", { 720, 900 }, false, false },
        { "HeaderBelow640", { 719, 900 }, false, true },
        { "WideAgain", { 1000, 900 }, false, false },
    };
    // Height decides the compact composer and width the narrow header, independently of each
    // other: 700 high is compact while 1200 wide, and 719 wide is narrow while 900 high. The last
    // case follows a narrow one, so it also checks the way back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav->resize(c.size);
        spin_until([] { return false; }, 30);
        EXPECT_EQ(page->composer()->compact(), c.compact);
        EXPECT_EQ(page->narrow_header(), c.narrow);
        QLineEdit* search = page->search_field();
        QWidget* count = page->findChild<QWidget*>(u8("project-count"));
        ASSERT_TRUE(search && count);
        // The two widgets may have different parents, so both positions are mapped to the page
        // before they are compared.
        const QPoint field = search->mapTo(page, QPoint(0, 0));
        const QPoint title = count->mapTo(page, QPoint(0, 0));
        if (c.narrow) {
            // On a line of its own below the title, as wide as the header's content.
            EXPECT_GT(field.y(), title.y() + count->height() / 2);
            // For the 719 pixel window the bound is 719 - 80 - 60 = 579, of the 639 pixels between
            // the margins.
            EXPECT_GT(search->width(), c.size.width() - 2 * 40 - 60);
        } else {
            EXPECT_EQ(search->width(), 220);
            // On one row the tops may differ a little, as the widgets differ in height, but by
            // less than the height of the count.
            EXPECT_LT(std::abs(field.y() - title.y()), count->height());
        }
    }

    auto* avatar = page->findChild<QWidget*>(u8("avatar"));
    ASSERT_NE(avatar, nullptr);
    QTest::mouseClick(avatar, Qt::LeftButton, {}, avatar->rect().center());
    EXPECT_TRUE(spin_until([&] { return nav->findChild<settings::SettingsPage*>() != nullptr; }));
}

TEST_F(HomePageTest, WarmingACardWritesItsPreviewFolder)
{
    // The folder the preview will run from, under the test-mode data location.
    QStandardPaths::setTestModeEnabled(true);
    // Read after test mode is switched on, because that changes the location the path is built
    // from.
    const QString root = zrv::preview::preview_root();
    // A folder left by an earlier run would satisfy the check below before anything was written.
    QDir(root).removeRecursively();
    const QString id = add("Shop");
    HomePage* page = show_home();
    QWidget* card = nullptr;
    ASSERT_TRUE(spin_until([&] {
        card = page->findChild<QWidget*>(u8("project-card"));
        return card && card->isVisible();
    }));
    // A press warms at once (the release, which would open the project, is not sent).
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(20, 20));
    // app.json is the file add() gives a project, and the folder is named after the project's id.
    EXPECT_TRUE(spin_until([&] { return QFile::exists(root + u'/' + id + u8("/app.json")); }));
    QDir(root).removeRecursively();
    // Test mode holds for the whole process, so it is switched off again for the tests that
    // follow.
    QStandardPaths::setTestModeEnabled(false);
}

TEST_F(HomePageTest, NewProjectDialog)
{
    HomePage* page = show_home();
    page->create(u8("game"));
    NewProjectDialog* dialog = page->new_project_dialog();
    ASSERT_NE(dialog, nullptr);
    // Until a name is typed, the field holds a suggestion for the chosen kind, and both it and the
    // template change with the kind.
    EXPECT_EQ(dialog->name_field()->text(), u8("我的小游戏"));
    EXPECT_EQ(dialog->template_id(), u8("game-blank"));
    dialog->set_kind(u8("app"));
    EXPECT_EQ(dialog->name_field()->text(), u8("我的小程序"));
    EXPECT_EQ(dialog->template_id(), u8("blank"));
    dialog->set_kind(u8("general"));
    EXPECT_TRUE(dialog->note_shown());
    // Two blanks and 41 letters. A typed name is no longer replaced when the kind changes, and
    // after trimming it is one letter over the limit of 40.
    dialog->name_field()->setText(u8("  ") + QString(41, u'x'));
    dialog->set_kind(u8("app"));
    EXPECT_EQ(dialog->name_field()->text().trimmed().size(), 41);
    dialog->submit();
    EXPECT_EQ(dialog->error_text(), u8("项目名 1 到 40 个字"));
    // The one request is the list that show_home() loaded, so the refused name sent nothing to
    // this path.
    EXPECT_EQ(fake.count(u8("/api/projects")), 1);
    // With its trailing blank this is 41 characters, but trimmed it is 40 and therefore allowed.
    dialog->name_field()->setText(QString(40, u'x') + u8(" "));
    dialog->select_template(u8("tabbar"));
    // Picking a template on the open dialog keeps the card large enough for all it holds.
    spin_until([&] { return false; }, 50);
    QWidget* card = dialog->card();
    // A card lower than its layout's minimum would squeeze or cut what it holds.
    EXPECT_GE(card->height(), card->layout()->minimumSize().height());
    // Collects the visible rows by object name, so a row of another kind that was left showing
    // would make the list too long.
    QStringList shown;
    for (QWidget* row : card->findChildren<QWidget*>())
        if (row->objectName().startsWith(u8("template-")) && row->isVisible())
            shown << row->objectName();
    EXPECT_EQ(shown,
        (QStringList { u8("template-blank"), u8("template-tabbar"), u8("template-list-detail") }));
    std::optional<Project> opened;
    // Connected after the refused submit, so the project seen here can only come from the second
    // one.
    QObject::connect(page, &HomePage::opened, page, [&](const Project& p) { opened = p; });
    dialog->submit();
    ASSERT_TRUE(spin_until([&] { return opened.has_value(); }));
    EXPECT_EQ(opened->name(), QString(40, u'x'));
    EXPECT_EQ(opened->template_id(), u8("tabbar"));
    // This file comes with the tabbar template, so it shows that the chosen template's files
    // reached the service and not just its name.
    EXPECT_EQ(fake.projects().find(uid, opened->id())->files.count(u8("pages/mine/mine.js")), 1u);
}

// In a narrow window the example chips wrap under the composer rather than widening the page
// past the window, which cut them and the lines above at the right edge.
TEST_F(HomePageTest, TheExampleChipsWrapInANarrowWindow)
{
    HomePage* page = show_home();
    auto* chips = page->findChild<WrapRow*>(u8("idea-examples"));
    ASSERT_TRUE(chips);
    auto* scroll = page->findChild<QScrollArea*>(u8("home-scroll"));
    ASSERT_TRUE(scroll);
    struct Case {
        const char* name;
        int width;
        bool wraps;
    };
    // The page is resized from wide to small in one run, so the chips have to wrap again for a new
    // width and not just on first layout.
    for (const Case& c : { Case { "Wide", 1280, false }, Case { "Narrow", 420, true },
             Case { "Small", 340, true } }) {
        SCOPED_TRACE(c.name);
        nav->resize(c.width, 800);
        spin_until([&] { return false; }, 50);
        EXPECT_EQ(chips->rows() > 1, c.wraps);
        // A maximum of zero means there is nothing to scroll sideways, so the content is no wider
        // than the viewport.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(chips->geometry().right(), chips->parentWidget()->width());
    }
}

// Without a mouse: Tab walks the dialog in reading order and stays in it, and a row picked
// with Space keeps the focus, so the next key does not act on the home page behind the scrim.
TEST_F(HomePageTest, TheNewProjectDialogWorksFromTheKeyboard)
{
    HomePage* page = show_home();
    QWidget* window = page->window();
    window->activateWindow();
    // Qt reports no focus widget while the application has no active window, and the key clicks
    // below are sent to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    page->create(u8("app"));
    NewProjectDialog* dialog = page->new_project_dialog();
    ASSERT_NE(dialog, nullptr);
    auto focused = [&] {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    };
    // The walk is counted from here: with the name focused, the first Tab lands on the first
    // template row.
    ASSERT_EQ(QApplication::focusWidget(), dialog->name_field());
    QStringList walk;
    // Eight steps go once round and one further: the three rows are 0 to 2, cancel 3, create 4,
    // the kind switch 5, the name 6, and 7 is the first row again.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "step " << i;
        walk << focused();
    }
    // Name, the three rows, cancel, create, then round to the kind switch and the name.
    EXPECT_EQ(walk.mid(0, 3),
        (QStringList { u8("template-blank"), u8("template-tabbar"), u8("template-list-detail") }));
    EXPECT_EQ(walk[4], u8("create"));
    EXPECT_EQ(walk[6], u8("project-name"));
    // Back from step 7, three steps pass the name and the kind switch to create; three more pass
    // cancel and the last row to the tabbar row.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), u8("create"));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(focused(), u8("template-tabbar"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(dialog->template_id(), u8("tabbar"));
    // The pick may still have work queued on the event loop, and the focus has to be on the same
    // row after that as well.
    spin_until([&] { return false; }, 50);
    EXPECT_EQ(focused(), u8("template-tabbar"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused(), u8("template-list-detail"));
    // Return on a row picks it just as Space does, and again the focus has to stay there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog->template_id(), u8("list-detail"));
    spin_until([&] { return false; }, 50);
    EXPECT_EQ(focused(), u8("template-list-detail"));
}

TEST_F(HomePageTest, ImportsAFolderWithStagesInOrder)
{
    QTemporaryDir source;
    QDir().mkpath(source.filePath(u8("demo/pages")));
    for (const auto& [path, text] :
        { std::pair { "demo/app.json", "{}" }, std::pair { "demo/pages/a.js", "a" } }) {
        QFile file(source.filePath(u8(path)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The path ends in a slash, so the text after its last slash is empty; the project must still
    // be named "demo".
    pickers->folder = source.filePath(u8("demo/"));
    HomePage* page = show_home();
    std::optional<Project> opened;
    QObject::connect(page, &HomePage::opened, page, [&](const Project& p) { opened = p; });
    // False imports a folder and true a ZIP, which also decides which picker is asked.
    page->import_it(false);
    ImportDialog* dialog = page->import_dialog();
    ASSERT_NE(dialog, nullptr);
    QStringList stages;
    // The dialog exists as soon as import_it() returns, while reading starts later from the event
    // loop, so this connection is in time for the first stage.
    QObject::connect(dialog, &ImportDialog::stage_reported, dialog,
        [&](const QString& s, double) { stages << s; });
    ASSERT_TRUE(spin_until([&] { return opened.has_value(); }, 10'000));
    EXPECT_EQ(opened->name(), u8("demo"));
    ASSERT_GE(stages.size(), 4);
    // Two files were written above, so the first text counts to 2 / 2. The checks rely on the
    // order: reading, the total read, uploading, and opening last.
    EXPECT_EQ(stages.first(), u8("读取文件 2 / 2"));
    EXPECT_EQ(stages[1], u8("读好了 2 个文件"));
    EXPECT_TRUE(stages[2].startsWith(u8("上传 ")));
    EXPECT_EQ(stages.last(), u8("建版本基线、打开项目…"));
    // The importer wrote the disk cache copy.
    EXPECT_TRUE(spin_until([&] {
        return QFile::exists(services->cache().project_dir(opened->id()) + u8("/manifest.json"));
    }));
}

TEST_F(HomePageTest, CancelBeforeReadingCreatesNothing)
{
    QTemporaryDir source;
    QFile file(source.filePath(u8("app.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    pickers->folder = source.path();
    HomePage* page = show_home();
    page->import_it(false);
    // A guarded pointer, as the dialog may delete itself once it has closed.
    QPointer<ImportDialog> dialog = page->import_dialog();
    ASSERT_NE(dialog, nullptr);
    bool closed = false;
    std::optional<Project> result;
    QObject::connect(dialog, &ImportDialog::done, page, [&](std::optional<Project> p) {
        closed = true;
        result = p;
    });
    // The event loop has not run since import_it(), so the cancel comes before the first file is
    // read.
    dialog->cancel();
    ASSERT_TRUE(spin_until([&] { return closed; }));
    EXPECT_FALSE(result);
    // An empty result alone could hide a project left behind, so the service's own list is checked
    // too.
    EXPECT_TRUE(fake.projects().ids(uid).empty());
}

TEST_F(HomePageTest, ZipThatIsNotAZipShowsTheMessage)
{
    QTemporaryDir source;
    QFile file(source.filePath(u8("Demo.ZIP")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Any content without the ZIP structure will do; the name alone makes it look like an archive.
    file.write("nope");
    file.close();
    pickers->zip = file.fileName();
    HomePage* page = show_home();
    page->import_it(true);
    QPointer<ImportDialog> dialog = page->import_dialog();
    ASSERT_NE(dialog, nullptr);
    // The suffix is dropped whatever its case, so "Demo.ZIP" gives "Demo".
    EXPECT_EQ(ImportDialog::source_name({ file.fileName(), true }), u8("Demo"));
    // The failure shows on the dialog, which stays open until it is dismissed at the end of the
    // test.
    ASSERT_TRUE(spin_until([&] { return dialog->error().has_value(); }));
    EXPECT_TRUE(dialog->error()->startsWith(u8("解不开这个 ZIP")));
    dialog->close_failed();
}

TEST_F(HomePageTest, RenameToTheSameNameSendsNothing)
{
    const QString id = add("same");
    HomePage* page = show_home();
    // Built from the fake's own record, so the old name the prompt compares with is really "same".
    page->rename(Project(fake.projects().find(uid, id)->record));
    auto* prompt = page->window()->findChild<PromptDialog*>();
    ASSERT_NE(prompt, nullptr);
    // A name of 41 letters is refused with a message and leaves the prompt open, so the same
    // prompt can be submitted again.
    prompt->field()->setText(QString(41, u'n'));
    prompt->submit();
    EXPECT_EQ(prompt->error_text(), u8("项目名 1 到 40 个字"));
    prompt->field()->setText(u8("same"));
    prompt->submit();
    spin_until([&] { return false; }, 100);
    // Looks through everything the fake was sent, as a rename would appear as a PATCH whatever its
    // path.
    for (const auto& request : fake.requests())
        EXPECT_NE(request.method, QByteArray("PATCH"));
}

TEST_F(HomePageTest, PullsAtTheTopRefresh)
{
    add("a");
    HomePage* page = show_home();
    int loads = 0;
    // Connected after show_home() returned, so the first load is not counted.
    QObject::connect(page, &HomePage::loaded, page, [&] { ++loads; });
    QWidget* viewport = page->scroll_area()->viewport();
    // Two wheel notches up at the top are not yet a pull; the third is.
    for (int i = 0; i < 2; ++i) {
        // An angle of 120 is one notch of a common wheel, and a positive y scrolls up. The list is
        // already at the top, so the notch moves nothing and counts towards a pull.
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
            QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    spin_until([&] { return false; }, 100);
    EXPECT_EQ(loads, 0);
    // The third notch in a row completes the pull and has to start exactly one load.
    QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
        QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    ASSERT_TRUE(spin_until([&] { return loads == 1; }));

    // A touch pull that overshoots the top refreshes once per gesture.
    QScrollEvent start(QPointF(0, 0), QPointF(0, 0), QScrollEvent::ScrollStarted);
    QCoreApplication::sendEvent(viewport, &start);
    // An overshoot of -80 lies above the top. The same event is sent twice within one gesture, so
    // the count may go from 1 to 2 but not on to 3.
    QScrollEvent pull(QPointF(0, 0), QPointF(0, -80), QScrollEvent::ScrollUpdated);
    QCoreApplication::sendEvent(viewport, &pull);
    QCoreApplication::sendEvent(viewport, &pull);
    ASSERT_TRUE(spin_until([&] { return loads == 2; }));
    spin_until([&] { return false; }, 100);
    EXPECT_EQ(loads, 2);
}

// With a cached list on screen the page refreshes after its first frame; a page that is
// never painted refreshes all the same, and a load asked for before that is the only one.
TEST_F(HomePageTest, CachedListRefreshesOnceWithOrWithoutAFrame)
{
    const QString id = add("cached");
    services->cache().write_home({ Project(fake.projects().find(uid, id)->record) }, {});
    // Writing the cache finishes later, and a page made before that would start without a list.
    ASSERT_TRUE(spin_until([&] { return services->cache().read_home_now().has_value(); }));
    const struct Case {
        const char* name;
        bool load_at_once;
    } cases[] = { { "left alone", false }, { "loaded at once", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the count below belongs to this page alone.
        fake.clear_requests();
        // The page is never shown and so never painted, which leaves it to refresh without a first
        // frame.
        auto page = std::make_unique<HomePage>(*services, pickers);
        // The cached list is there as soon as the constructor returns, before any answer from the
        // service.
        EXPECT_EQ(page->content_kind(), u8("grid"));
        // This load takes the place of the refresh the page would make on its own; run side by
        // side, they would count as two.
        if (c.load_at_once) page->load();
        ASSERT_TRUE(spin_until([&] { return fake.count(u8("/api/projects")) > 0; }));
        // Waits on after the first request, so that a second one has time to turn up.
        spin_until([] { return false; }, 300);
        EXPECT_EQ(fake.count(u8("/api/projects")), 1);
    }
}

// Thumbnails without a picture share their drawing per initial: cards whose names start
// alike look alike, and another initial gets its own drawing.
TEST(ProjectCardThumb, DrawnScreensFollowTheInitial)
{
    zrv::testing::qt_app();
    QWidget owner;
    const auto drawn = [&](bool game, const char* name) {
        PhoneThumb thumb(game, u8(name), owner);
        thumb.set_geometry(QRect(0, 0, 240, 140));
        QImage image(240, 140, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared first; otherwise two equal
        // drawings could compare as different.
        image.fill(Qt::transparent);
        QPainter p(&image);
        thumb.paint(p);
        return image;
    };
    // "项目 1" and "项目 2" both start with 项, so they share one drawing, while "记账本" starts with 记.
    EXPECT_EQ(drawn(false, "项目 1"), drawn(false, "项目 2"));
    EXPECT_NE(drawn(false, "项目 1"), drawn(false, "记账本"));
    EXPECT_NE(drawn(false, "Todo"), drawn(false, "Snake"));
    // A game screen carries no initial.
    EXPECT_EQ(drawn(true, "Snake"), drawn(true, "Tetris"));
    EXPECT_NE(drawn(true, "Snake"), drawn(false, "Snake"));
}

TEST(ProjectCardText, StatusLines)
{
    zrv::testing::qt_app();
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    const Project plain(Json { { "id", "p" }, { "name", "" } });
    EXPECT_EQ(ProjectCard::status_text(plain, false, false), u8("小程序 · "));
    // With both flags set the first one decides: the line says that the AI is working and not that
    // it waits for permission.
    EXPECT_EQ(ProjectCard::status_text(plain, true, true), u8("AI 在后台做…"));
    EXPECT_EQ(ProjectCard::status_text(plain, false, true), u8("AI 在等你允许"));
    EXPECT_TRUE(ProjectCard::is_game(Project(Json { { "template", "game-catch" } })));
    ProjectCard card(Project(Json { { "files", 3 }, { "size", 2048 } }),
        { std::nullopt, Json { { "title", "" } }, false, false }, {});
    // The chat's title is empty, so the line tells of the files: three of them, and 2048 / 1024 =
    // 2.0 KB.
    EXPECT_EQ(card.bottom_text(), u8("3 个文件 · 2.0 KB"));
}

// A painted card still routes each click to the part under the pointer: the menu button,
// the chat row, or the card itself, which opens the project or, right-clicked, shows its menu.
TEST(ProjectCardParts, ClicksReachTheirActions)
{
    zrv::testing::qt_app();
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    const struct Case {
        const char* name;
        bool chat;
        QPoint at;
        Qt::MouseButton button;
        const char* fired;
    } cases[] = {
        { "thumbnail", false, { 130, 70 }, Qt::LeftButton, "open" },
        { "name", false, { 60, 167 }, Qt::LeftButton, "open" },
        { "menu button", false, { 244, 167 }, Qt::LeftButton, "menu" },
        { "status line", false, { 100, 196 }, Qt::LeftButton, "open" },
        { "file count", false, { 100, 220 }, Qt::LeftButton, "open" },
        { "chat row", true, { 100, 222 }, Qt::LeftButton, "chat" },
        { "right click", true, { 130, 70 }, Qt::RightButton, "menu" },
    };
    // The points belong to a card of 264 by 236. Near the bottom the chat decides the outcome:
    // without one the card opens the project, with one the chat row takes the click.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The actions append to one string, so a click that fired two of them would show up as
        // "openmenu" and fail.
        QString fired;
        ProjectCard::Actions actions;
        actions.open = [&] { fired += u8("open"); };
        actions.menu = [&](QPoint) { fired += u8("menu"); };
        actions.chat = [&] { fired += u8("chat"); };
        CardState state;
        if (c.chat) state.latest_chat = Json { { "title", "做一个记账本" } };
        QWidget window;
        auto* card = new ProjectCard(
            Project(Json { { "id", "p" }, { "name", "记账本" } }), state, actions, &window);
        card->setGeometry(0, 0, 264, 236);
        window.resize(264, 236);
        window.show();
        QWidget* target = card->childAt(c.at);
        // childAt() finds nothing where the card paints a part itself, and the click then goes to
        // the card. mapFrom() turns the card's coordinates into those of the widget that was
        // found.
        if (!target) target = card;
        QTest::mouseClick(target, c.button, {}, target->mapFrom(card, c.at));
        EXPECT_EQ(fired, QString::fromLatin1(c.fired));
    }
}

// Tab goes from the card to its menu button and on to its chat row; Enter on each does what
// a click does.
TEST(ProjectCardParts, KeyboardReachesEachPart)
{
    zrv::testing::qt_app();
    QString fired;
    ProjectCard::Actions actions;
    actions.open = [&] { fired += u8("open "); };
    actions.menu = [&](QPoint) { fired += u8("menu "); };
    actions.chat = [&] { fired += u8("chat "); };
    CardState state;
    state.latest_chat = Json { { "title", "做一个记账本" } };
    QWidget window;
    auto* card = new ProjectCard(
        Project(Json { { "id", "p" }, { "name", "记账本" } }), state, actions, &window);
    card->setGeometry(0, 0, 264, 236);
    window.resize(264, 236);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The round starts on the card itself, so its own Return comes first.
    card->setFocus(Qt::TabFocusReason);
    // Return comes before Tab in each round, so a part that lost the focus on Return would break
    // the order of what follows.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(fired, u8("open menu chat "));
}

// A line keeps its measured width while text and font stay; what it paints is what eliding
// to its width gives, whether the text fits, is cut, or carries length variants.
TEST(TextLine, PaintsTheElidedTextAndMeasuresTheCurrentOne)
{
    zrv::testing::qt_app();
    const struct Case {
        const char* name;
        QString text;
    } cases[] = {
        { "fits", u8("Todo list") },
        { "cut", u8("一个名字很长很长的项目，放不进卡片的这一行") },
        { "variants", u8("A rather long first variant") + QChar(0x9C) + u8("Short") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a different text, so a width kept from "x" after set_text() would be noticed
        // below.
        TextLine line(u8("x"), ui_font(14, 600));
        line.set_color(Qt::black);
        line.set_text(c.text);
        line.resize(150, line.height());
        // The hint is the full text's width even where the line is narrower, as with the 150
        // pixels set here.
        EXPECT_EQ(line.sizeHint().width(), QFontMetrics(line.font()).horizontalAdvance(c.text));

        QImage painted(line.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so the image holds just the text on
        // transparent pixels.
        line.render(&painted, {}, {}, QWidget::DrawChildren);
        QImage expected(line.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            p.setFont(line.font());
            p.setPen(Qt::black);
            // U+009C separates length variants of one text; elidedText() chooses among them by
            // width, and the line has to make the same choice.
            p.drawText(line.rect(), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(line.font()).elidedText(c.text, Qt::ElideRight, line.width()));
        }
        EXPECT_EQ(painted, expected);
    }
    // A new font is measured anew.
    TextLine line(u8("Todo list"), ui_font(12));
    // Asking for the hint here makes the line measure once, so the next check fails if that width
    // outlives the change of font.
    const int small = line.sizeHint().width();
    line.setFont(ui_font(24, 700));
    EXPECT_GT(line.sizeHint().width(), small);
    EXPECT_EQ(
        line.sizeHint().width(), QFontMetrics(line.font()).horizontalAdvance(u8("Todo list")));
}

// A shaped line puts the same pixels down as drawText in the same font, pen and area, at any
// area height (the line centred on a half pixel or a whole one) and scale; one shaping
// serves every later draw until the text or the font changes. Texts drawText lays out in its
// own way are left to it.
TEST(ShapedText, DrawsWhatDrawTextDraws)
{
    zrv::testing::qt_app();
    // Covers trailing blanks, an emoji from another font, text of mixed direction, and a ligature
    // with typographic marks.
    const QString texts[] = { u8("项目 12"), u8("Todo list  "), u8("记账本 😀 v2"),
        u8("مرحبا world"), u8("ﬁne — “quoted”") };
    const QFont fonts[] = { ui_font(12), ui_font(14, 600), ui_font(13) };
    const QRect areas[] = { QRect(12, 3, 150, 19), QRect(7, 0, 180, 28), QRect(0, 5, 120, 20) };
    // Widgets paint left to right; a painter on an image takes the direction from the text.
    const struct {
        qreal dpr;
        Qt::LayoutDirection direction;
    } devices[]
        = { { 1.0, Qt::LeftToRight }, { 2.0, Qt::LeftToRight }, { 1.0, Qt::LayoutDirectionAuto } };
    for (const auto [dpr, direction] : devices) {
        for (const QString& text : texts) {
            // One object serves all fonts and areas of a text: it has to shape again when the font
            // changes and can keep its result when just the area does.
            ShapedText shaped;
            for (const QFont& font : fonts) {
                for (const QRect& area : areas) {
                    SCOPED_TRACE((text
                        + QStringLiteral(" %1pt %2 dpr %3 direction %4")
                              .arg(font.pointSizeF())
                              .arg(area.height())
                              .arg(dpr)
                              .arg(int(direction)))
                                     .toStdString());
                    const auto paint = [&](bool use_shaped) {
                        // The size is in device pixels, so at a ratio of 2 the image is 400 by 80
                        // while the painter still works in 200 by 40.
                        QImage image(QSize(200, 40) * dpr, QImage::Format_ARGB32_Premultiplied);
                        image.setDevicePixelRatio(dpr);
                        image.fill(Qt::white);
                        QPainter p(&image);
                        p.setLayoutDirection(direction);
                        p.setFont(font);
                        p.setPen(QColor(0x33, 0x44, 0x55));
                        if (!use_shaped)
                            p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text);
                        else
                            EXPECT_TRUE(shaped.draw(p, area, text));
                        return image;
                    };
                    // Compared pixel for pixel with no tolerance, so even a different rounding of
                    // the baseline would fail.
                    EXPECT_EQ(paint(true), paint(false));
                    // Drawn again from the same shaping.
                    EXPECT_EQ(paint(true), paint(false));
                }
            }
        }
    }

    QImage image(64, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Taken before anything is drawn; it is compared at the end to show that a refused draw left
    // no pixel behind.
    const QImage blank = image;
    QPainter p(&image);
    ShapedText shaped;
    // An empty text, a tab, a line break, the line separator U+2028 and length variants: draw()
    // returns false for these, which tells the caller to use drawText instead.
    for (const QString& text : { QString(), u8("a\tb"), u8("two\nlines"), u8("a") + QChar(0x2028),
             u8("long") + QChar(0x9C) + u8("short") })
        EXPECT_FALSE(shaped.draw(p, image.rect(), text)) << text.toStdString();
    QFont underlined = ui_font(12);
    underlined.setUnderline(true);
    p.setFont(underlined);
    EXPECT_FALSE(shaped.draw(p, image.rect(), u8("underlined")));
    // The plain font comes back, so the direction is the one reason left for the next refusal.
    p.setFont(ui_font(12));
    p.setLayoutDirection(Qt::RightToLeft);
    EXPECT_FALSE(shaped.draw(p, image.rect(), u8("rtl")));
    // The painter is finished before its image is compared.
    p.end();
    EXPECT_EQ(image, blank);
}

TEST(HomeTiles, EntriesRowsAndColumns)
{
    zrv::testing::qt_app();
    // The last action, the ZIP import, is empty, and an action that is not set gets no entry: four
    // instead of five.
    StartActions actions { [] {}, [] {}, [] {}, [] {}, {} };
    EXPECT_EQ(start_entries(actions).size(), 4u);
    EXPECT_EQ(tile_row_height(4), 34);
    actions.import_zip = [] {};
    EXPECT_EQ(start_entries(actions).size(), 5u);
    EXPECT_EQ(tile_row_height(5), 30);
    // Five entries stand in one row, in two columns, or below one another; of the widths tried
    // here, none gives three or four columns.
    EXPECT_EQ(start_row_columns(1000, 5), 5);
    EXPECT_EQ(start_row_columns(700, 5), 2);
    EXPECT_EQ(start_row_columns(500, 5), 1);
}

// The tile paints its rows until their widgets come after its first frame; both draw the
// same pixels, in either theme and at a narrow width that cuts the labels.
TEST(NewProjectTile, PaintsTheSameBeforeAndAfterItsRowsAreMade)
{
    zrv::testing::qt_app();
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    const struct Case {
        const char* name;
        bool dark;
        int width;
    } cases[] = {
        { "light", false, 264 },
        { "dark", true, 264 },
        { "narrow", false, 120 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        const IdeColors& colors = c.dark ? IdeColors::dark() : IdeColors::light();
        // Installed before the tile is made, so the tile finds these colours from the start.
        IdeTheme::install(page, colors);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, colors.bg);
        page.setPalette(pal);
        // Gives both pictures the same filled background in the theme's colour.
        page.setAutoFillBackground(true);
        auto* tile = new NewProjectTile({ [] {}, [] {}, [] {}, [] {}, [] {} }, &page);
        tile->setGeometry(0, 0, c.width, 236);
        page.resize(c.width, 236);
        // grab() paints the tile without showing it, and the event loop does not run in between,
        // so the rows that follow a first frame have not been made yet.
        const QImage painted = page.grab().toImage();
        ASSERT_FALSE(tile->rows_made());
        // Makes the rows at once, so the second picture is drawn by the widgets instead of the
        // tile.
        ASSERT_EQ(tile->ensure_rows().size(), 5u);
        EXPECT_EQ(page.grab().toImage(), painted);
    }
}

// Tab runs from the widget before the tile through its rows, in order, to the widget after
// it, and Backtab back; Return and a click run a row's action; each row carries its label for
// a screen reader. Whether or not the tile has painted (and so made its rows) yet.
TEST(NewProjectTile, KeyboardPointerAndScreenReaderReachEachRow)
{
    zrv::testing::qt_app();
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    const struct Case {
        const char* name;
        QPoint at; // the tile's place; out of the window it is never painted
    } cases[] = {
        { "painted", { 0, 30 } },
        { "not painted", { 0, 400 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString fired;
        // Makes an action that appends its own word, so the final string shows both which rows ran
        // and in what order.
        const auto fire = [&](const char* what) { return [&fired, what] { fired += u8(what); }; };
        QWidget window;
        // Qt's default Tab order is the order of creation, so this field, the tile and the last
        // field have to be made in this order.
        auto* before = new QLineEdit(&window);
        before->setGeometry(0, 0, 100, 24);
        auto* tile = new NewProjectTile(
            { fire("app "), fire("game "), fire("general "), fire("folder "), fire("zip ") },
            &window);
        tile->setGeometry(QRect(c.at, QSize(264, 236)));
        auto* after = new QLineEdit(&window);
        after->setGeometry(150, 0, 100, 24);
        // The window is 300 high, so a tile placed at y 400 lies wholly outside it.
        window.resize(300, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // A painted tile makes its rows right after the frame; one out of view never paints.
        if (c.at.y() < 300)
            EXPECT_TRUE(spin_until([&] { return tile->rows_made(); }));
        else
            EXPECT_FALSE(tile->rows_made());

        before->setFocus(Qt::TabFocusReason);
        QStringList names;
        // In the case that was not painted there are no rows yet when the first Tab is pressed, so
        // the tile has to make them then and pass the focus on.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            // The focus has to be on a row inside the tile, not on the tile itself.
            ASSERT_EQ(QApplication::focusWidget()->parentWidget(), tile);
            names << QApplication::focusWidget()->accessibleName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        EXPECT_EQ(fired, u8("app game general folder zip "));
        EXPECT_EQ(names,
            QStringList({ u8("新建小程序"), u8("新建小游戏"), u8("新建通用项目"), u8("导入文件夹"),
                u8("导入 ZIP") }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after);
        QTest::keyClick(after, Qt::Key_Backtab);
        // Coming back from behind, the focus enters at the last row and not at the first.
        EXPECT_EQ(QApplication::focusWidget(), tile->ensure_rows().back());

        fired.clear();
        // The pointer is tried on the same rows after the keyboard, and the string was cleared so
        // that both runs give the same text.
        for (QWidget* row : tile->ensure_rows())
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        EXPECT_EQ(fired, u8("app game general folder zip "));
    }
}

// A tile that is never painted makes its rows when the pointer comes.
TEST(NewProjectTile, PointerArrivalMakesTheRows)
{
    zrv::testing::qt_app();
    NewProjectTile tile({ [] {}, [] {}, [] {}, [] {}, {} });
    tile.resize(264, 236);
    ASSERT_FALSE(tile.rows_made());
    // Sent by hand, since the tile is never shown and the window system would not deliver it.
    QEnterEvent enter(QPointF(20, 80), QPointF(20, 80), QPointF(20, 80));
    QApplication::sendEvent(&tile, &enter);
    ASSERT_TRUE(tile.rows_made());
    EXPECT_EQ(tile.ensure_rows().size(), 4u);
    // The row keeps 12 pixels at each side, 264 - 2 * 12 = 240, and is 34 high, as
    // tile_row_height(4) gives for four rows.
    EXPECT_EQ(tile.ensure_rows().front()->geometry(), QRect(12, 60, 240, 34));
}

TEST(HomeLists, LatestChatAndFilter)
{
    const std::vector<Json> chats { Json { { "id", "c1" }, { "projectId", "p1" } },
        Json { { "id", "c2" }, { "projectId", "p1" } },
        Json { { "id", "c3" }, { "projectId", 7 } } };
    const auto latest = latest_chats(chats);
    // Where a project has several chats the first in the list is taken, c1 here and not c2, so the
    // input has to come newest first.
    EXPECT_EQ(latest.value(u8("p1"))["id"], "c1");
    // A numeric project id is looked up by its text, so 7 is found under "7".
    EXPECT_TRUE(latest.contains(u8("7")));
    const std::vector<Project> list { Project(Json { { "name", "Alpha" }, { "template", "" } }),
        Project(Json { { "name", "alps" }, { "template", "game-blank" } }) };
    // The query is trimmed and its case ignored: " AL " matches both "Alpha" and "alps".
    EXPECT_EQ(shown_projects(list, u8(" AL "), u8("all")).size(), 2u);
    // A project with an empty template counts as an app, so "Alpha" is the one found here.
    EXPECT_EQ(shown_projects(list, {}, u8("app")).size(), 1u);
    EXPECT_EQ(shown_projects(list, {}, u8("game"))[0].name(), u8("alps"));
}

TEST(WarmOnHoverKit, WarmsOnceAfterRest)
{
    zrv::testing::qt_app();
    QWidget target;
    int warmed = 0;
    auto* warm = new WarmOnHover(target, [&] { ++warmed; });
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&target, &enter);
    // The pointer leaves after 100 ms, which is too short a rest; the 300 ms that follow show that
    // leaving also stopped the pending warm-up.
    QTest::qWait(100);
    QCoreApplication::sendEvent(&target, &leave);
    QTest::qWait(300);
    EXPECT_EQ(warmed, 0);
    QCoreApplication::sendEvent(&target, &enter);
    // Resting for 400 ms is long enough, so the delay lies somewhere between the two waits.
    QTest::qWait(400);
    EXPECT_EQ(warmed, 1);
    QCoreApplication::sendEvent(&target, &leave);
    // A second full rest changes nothing, as the callback runs once in the life of the object.
    QCoreApplication::sendEvent(&target, &enter);
    QTest::qWait(400);
    EXPECT_EQ(warmed, 1);
    EXPECT_TRUE(warm->warmed());
}

TEST(IdeaComposerBox, ChipAndStart)
{
    zrv::testing::qt_app();
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    int starts = 0;
    IdeaComposer composer([&](const QString&, const QString&, const QString&) { ++starts; }, false);
    EXPECT_EQ(composer.chip_label(), u8("自动"));
    EXPECT_FALSE(composer.can_start());
    // Text made of blanks counts as empty, so go() does nothing.
    composer.set_text(u8("   "));
    composer.go();
    EXPECT_EQ(starts, 0);
    composer.set_text(u8("写一份周报"));
    // While the choice is automatic, the chip adds the kind worked out from the text, here a
    // general project for a weekly report.
    EXPECT_EQ(composer.chip_label(), u8("自动 · 通用"));
    // While busy, go() is ignored although the text could be started; once that is over, the same
    // text starts.
    composer.set_busy(true);
    composer.go();
    EXPECT_EQ(starts, 0);
    composer.set_busy(false);
    composer.go();
    EXPECT_EQ(starts, 1);
    composer.set_kind_choice(u8("game"));
    // A kind chosen by hand replaces the automatic one, so the chip shows its name alone.
    EXPECT_EQ(composer.chip_label(), u8("小游戏"));
    EXPECT_EQ(IdeaComposer::examples().size(), 6);

    // Tab leaves the idea box instead of typing a tab into it.
    auto* field = composer.findChild<QPlainTextEdit*>(QStringLiteral("idea-field"));
    ASSERT_NE(field, nullptr);
    composer.set_text(u8("记账"));
    // The event carries the tab character as its text, as a real key press does, so a field that
    // took it as input would change.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(field, &tab);
    EXPECT_EQ(field->toPlainText(), u8("记账"));
}

} // namespace
} // namespace zrv::ui::home
