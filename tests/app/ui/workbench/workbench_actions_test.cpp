/*
 * Checks the workbench's publish, share, device and AI test actions on a real page over a fake
 * project service. One plain test covers the wording of the AI prompt; the others use a fixture
 * that signs in, seeds a project and builds a pool for pages to load it from. The actions arrive
 * as callbacks in the page's options, so a test can leave them out, record their calls, or take
 * the page with the dialogs that make_page wires in. The page loads asynchronously, and several
 * tests act both before and after ready(), because actions do nothing until the project is there.
 */
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/workbench/publish_dialog.h"
#include "app/ui/workbench/share_dialog.h"
#include "app/ui/workbench/workbench_actions.h"
#include "app/ui/workbench/workbench_bars.h"
#include "app/ui/workbench/workbench_entry.h"
#include "app/ui/workbench/workbench_page.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTemporaryDir>

namespace zrv::ui::workbench {
namespace {

using cloud_test::CloudFake;
using zrv::testing::spin_until;

// A route that is given is shown as it is, for apps and games alike. Without one, a game falls
// back to game.js and an app to a dash; an empty route also gives the dash instead of empty
// brackets. Only the start of the prompt is compared.
TEST(WorkbenchActions, AiTestPromptNamesThePreviewsPage)
{
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    const struct {
        std::optional<QString> route;
        bool game;
        const char* shown;
    } cases[] = {
        { u8("pages/cart/cart"), false, "（pages/cart/cart）" },
        { u8("pages/cart/cart"), true, "（pages/cart/cart）" },
        { std::nullopt, false, "（—）" },
        { std::nullopt, true, "（game.js）" },
        { QString(), false, "（—）" },
    };
    for (const auto& c : cases) {
        const QString prompt = ai_test_prompt(c.route, c.game);
        EXPECT_TRUE(prompt.startsWith(u8("用预览工具把当前页面") + u8(c.shown)))
            << prompt.toStdString();
    }
}

// A page over one project of a signed-in fake, with the targets the test gives.
class WorkbenchActionsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        zrv::testing::qt_app();
        // The path must be set before init(), so that the shared preferences use the test's own
        // directory.
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        prefs.init();
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        project::ProjectPool::Deps deps;
        deps.api = api.get();
        // Captures the fixture, so uid is read when the pool asks and not when the lambda is made.
        deps.user = [this] { return std::optional<QString>(uid); };
        pool = std::make_unique<project::ProjectPool>(deps);
        id = fake.projects().add(uid, u8("A"), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
                { u8("pages/index/index.wxml"), { false, "<view/>" } } });
    }
    void TearDown() override
    {
        // The page goes before the pool it was given a pointer to, with a short run of the event
        // loop in between for work still under way.
        page.reset();
        spin_until([] { return false; }, 20);
        pool.reset();
        app::PrefStore::set_path({});
    }

    // Returns without waiting for the project, which lets tests act while it is still loading;
    // wait for ready() before relying on its content.
    WorkbenchPage& open(ActionTargets targets)
    {
        WorkbenchPage::Options o;
        o.pool = pool.get();
        o.mode = u8("ide");
        o.track = [](const QString&, const cloud::Json&) {};
        o.targets = std::move(targets);
        page = std::make_unique<WorkbenchPage>(
            project::Project(fake.projects().find(uid, id)->record), o);
        page->resize(1200, 800);
        page->show();
        return *page;
    }

    QTemporaryDir dir;
    app::Prefs& prefs = app::Prefs::instance();
    CloudFake fake;
    QString uid;
    QString id;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<project::ProjectPool> pool;
    // Declared after the pool, so that even without TearDown() it would be destroyed first.
    std::unique_ptr<WorkbenchPage> page;
};

TEST_F(WorkbenchActionsTest, MissingTargetsLeaveTheirButtonsOutAndDoNothing)
{
    WorkbenchPage& bench = open({});
    ASSERT_TRUE(spin_until([&] { return bench.ready(); }));
    // Share and publish buttons are made only when their targets exist, while the record button
    // does not depend on any target.
    EXPECT_EQ(bench.title_bar()->control(TitleControl::Share), nullptr);
    EXPECT_EQ(bench.title_bar()->control(TitleControl::Publish), nullptr);
    EXPECT_NE(bench.title_bar()->control(TitleControl::Record), nullptr);
    // The actions can still be called without a target; they must return quietly and leave the
    // composer empty.
    bench.publish();
    bench.share();
    bench.device();
    EXPECT_TRUE(bench.composer().isEmpty());
}

TEST_F(WorkbenchActionsTest, TargetsGetTheOpenProjectOnceItIsLoaded)
{
    // The callbacks hold a reference to this list, and the page that keeps them lives on until
    // TearDown(), so no action may run after the test body ends.
    std::vector<QString> calls;
    ActionTargets targets;
    targets.publish = [&](QWidget&, project::ProjectWorkspace& w) {
        calls.push_back(u8("publish ") + w.project().id());
    };
    targets.share = [&](QWidget&, project::ProjectWorkspace& w) {
        calls.push_back(u8("share ") + w.project().id());
    };
    targets.device = [&](QWidget&, project::ProjectWorkspace& w) {
        calls.push_back(u8("device ") + w.project().id());
    };
    WorkbenchPage& bench = open(targets);
    // Still loading: nothing to publish or share yet.
    bench.publish();
    bench.share();
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(spin_until([&] { return bench.ready(); }));
    ASSERT_NE(bench.title_bar()->control(TitleControl::Share), nullptr);
    ASSERT_NE(bench.title_bar()->control(TitleControl::Publish), nullptr);
    bench.publish();
    bench.share();
    bench.device();
    EXPECT_EQ(calls,
        (std::vector<QString> { u8("publish ") + id, u8("share ") + id, u8("device ") + id }));
}

// The page as the IDE makes it: its share and publish buttons open this build's dialogs.
TEST_F(WorkbenchActionsTest, TheMadePageSharesAndPublishes)
{
    WorkbenchPage::Options o;
    o.pool = pool.get();
    o.mode = u8("ide");
    o.track = [](const QString&, const cloud::Json&) {};
    // make_page() returns a plain pointer and the fixture's unique_ptr takes ownership. No targets
    // are set in the options, so the buttons checked below come from make_page() itself.
    page.reset(make_page(project::Project(fake.projects().find(uid, id)->record), o));
    ASSERT_TRUE(page);
    page->resize(1200, 800);
    page->show();
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    ASSERT_NE(page->title_bar()->control(TitleControl::Share), nullptr);
    ASSERT_NE(page->title_bar()->control(TitleControl::Publish), nullptr);

    page->share();
    auto* share = page->findChild<ShareDialog*>();
    ASSERT_TRUE(share);
    // The links are empty until the service answers, so waiting for them tells "no links yet"
    // apart from "not loaded yet".
    ASSERT_TRUE(spin_until([&] { return share->links().has_value(); }));
    EXPECT_EQ(share->list_text(), u8("还没有分享链接"));
    share->close();

    page->publish();
    auto* publish = page->findChild<PublishDialog*>();
    ASSERT_TRUE(publish);
    // Both the service's information and the screenshot work must be finished before the fields
    // are read.
    ASSERT_TRUE(spin_until([&] { return publish->info().has_value() && !publish->shooting(); }));
    // The title is filled in with the project's name.
    EXPECT_EQ(publish->title_field()->text(), u8("A"));
    publish->close();
}

TEST_F(WorkbenchActionsTest, AiTestDraftsBelowTheComposerAndShowsTheAi)
{
    WorkbenchPage& bench = open({});
    // Before loading the draft is dropped, so the composer stays empty even once the page is
    // ready.
    bench.ai_test(std::nullopt);
    EXPECT_TRUE(bench.composer().isEmpty()) << "nothing before the project is loaded";
    ASSERT_TRUE(spin_until([&] { return bench.ready(); }));
    ASSERT_FALSE(bench.state().ai_open);

    // Trailing blanks and line breaks of the existing draft are cut and one line break put in
    // their place: "先看看首页  \n" becomes "先看看首页\n" followed by the prompt.
    bench.set_composer(u8("先看看首页  \n"));
    bench.ai_test(std::nullopt);
    EXPECT_EQ(bench.composer(), u8("先看看首页\n") + ai_test_prompt(std::nullopt, false));
    EXPECT_TRUE(bench.state().ai_open);

    // With an empty composer the prompt stands alone, without a leading line break.
    bench.set_composer({});
    bench.ai_test(u8("pages/index/index"));
    EXPECT_EQ(bench.composer(), ai_test_prompt(u8("pages/index/index"), false));
}

} // namespace
} // namespace zrv::ui::workbench
