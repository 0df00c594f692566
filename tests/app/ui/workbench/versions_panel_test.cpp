/*
 * Drives the versions panel against a fake project service and checks how it loads, refreshes,
 * commits, undoes and goes away. The fixture signs in, seeds a project with known versions and
 * builds a workspace whose autosave shares one hand-moved clock with the panel. Timed work is
 * stepped with advance(), while network replies are waited for in real time with spin_until.
 * Results are read back from the panel's accessors, the toast text, the workspace and the fake's
 * request log. A test opens the panel itself and, before it looks up a version, must let it
 * settle, because the lookup reads the loaded list. The last test shows a whole workbench page
 * instead of using the fixture.
 */
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/workbench/versions_panel.h"
#include "app/ui/workbench/workbench_page.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/cloud_fake/project_versions.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::workbench {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeProjectStore;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

// A clock moved by hand: timers fire in due order inside advance().
class ManualTimers final : public project::WorkspaceTimers {
public:
    // Due times are absolute: at m_now 300, start(800) is due at 1100. Nothing fires from here,
    // not even with a delay of 0. Ids begin at 1 because the counter is raised first, so 0 is
    // never handed out.
    Id start(int ms, std::function<void()> fire) override
    {
        m_timers[++m_next] = { m_now + ms, std::move(fire) };
        return m_next;
    }
    // An id that has already fired is gone from the map, so cancelling it late does nothing.
    void cancel(Id id) override { m_timers.erase(id); }
    // The earliest timer is looked up afresh on each pass because a callback may start or cancel
    // others. A timer started by a callback fires within the same call if it falls due in time:
    // with one that restarts itself every 300 ms, advance(1000) from 0 fires at 300, 600 and 900
    // and ends at 1000.
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            // The map is ordered by id and min_element keeps the first of equals, so timers due at
            // the same moment fire in the order they were started.
            auto due = std::min_element(m_timers.begin(), m_timers.end(),
                [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
            // A timer due exactly at the target still fires, which the 599 + 1 ms step of the
            // debounce test relies on.
            if (due == m_timers.end() || due->second.first > target) break;
            // The clock stands at the due time during the callback, so a timer started there
            // counts from that moment and not from the end of the advance.
            m_now = due->second.first;
            // The callback is moved out and its entry erased before the call, so it can cancel its
            // own id without destroying the function that is running.
            auto fire = std::move(due->second.second);
            m_timers.erase(due);
            fire();
        }
        m_now = target;
    }

private:
    std::map<Id, std::pair<qint64, std::function<void()>>> m_timers;
    qint64 m_now { 0 };
    Id m_next { 0 };
};

// The panel over a signed-in fake project with "init", "ai" (two files) and "auto" (a
// deletion) versions, in a window with a message area; one clock for the autosave and the
// panel's debounce.
class VersionsPanelTest : public ::testing::Test {
public:
    // The language is fixed because the tests compare literal Chinese text.
    void SetUp() override
    {
        zrv::testing::qt_app();
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        id = fake.projects().add(uid, u8("V"), u8("blank"),
            { { u8("app.json"), { false, "{}" } }, { u8("pages/a.js"), { false, "a\n" } },
                { u8("old.txt"), { false, "old\n" } } });
        // One added and one changed file: this is where the "2 个文件" of the undo question comes
        // from, and why undoing brings a.js back to "a\n" and leaves no b.js.
        ai = fake.projects().record_version(uid, id, u8("ai"), u8("加了 b 页面"),
            { { u8("pages/b.js"), FakeProjectStore::File { false, "b\n" } },
                { u8("pages/a.js"), FakeProjectStore::File { false, "a2\n" } } });
        // A nullopt in place of a file records its deletion.
        autosave = fake.projects().record_version(
            uid, id, u8("auto"), u8("自动保存"), { { u8("old.txt"), std::nullopt } });
        project::FileMap files;
        // Copied after both versions are recorded, so that the workspace starts from what the fake
        // holds by then.
        for (const auto& [path, file] : fake.projects().find(uid, id)->files)
            files[path] = project::FileData::of_text(QString::fromUtf8(file.bytes));
        project::ProjectWorkspace::Options o;
        o.api = api.get();
        o.timers = clock;
        // Shorter than the panel's debounce, so saves can follow each other within it.
        o.autosave_ms = 300;
        workspace = std::make_unique<project::ProjectWorkspace>(
            project::Project(fake.projects().find(uid, id)->record), files, o);
        window = std::make_unique<QWidget>();
        window->resize(400, 700);
        toasts = new ToastHost(*window);
    }
    void TearDown() override
    {
        // The panel has the window as its parent and is also owned by a unique_ptr, so it must go
        // first; otherwise the window would delete it and the pointer would delete it again.
        panel.reset();
        window.reset();
        // The condition is never true, so this simply runs the event loop for the given time. The
        // tests use the same idiom to give unwanted work a chance to show up.
        spin_until([] { return false; }, 10);
    }

    // The returned reference lasts until the panel is reset or open() is called again. With show
    // set to false, neither the window nor the panel is shown.
    VersionsPanel& open(bool show = true)
    {
        panel = std::make_unique<VersionsPanel>(
            *workspace, VersionsPanel::Deps { clock }, window.get());
        panel->resize(300, 600);
        if (show) {
            window->show();
            // A panel made after its window shows stays hidden until shown itself.
            panel->show();
        }
        return *panel;
    }
    // Waits for the panel to finish what it is doing.
    void settle()
    {
        // A timeout here returns from settle() only: the test is marked failed but its next lines
        // still run.
        ASSERT_TRUE(spin_until([&] { return !panel->loading() && !panel->committing(); }));
    }
    QString base() const { return u8("/api/projects/") + id; }
    // The method has to be compared too, because listing (GET) and committing (POST) share the
    // /versions path.
    int requests(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        for (const auto& r : fake.requests())
            if (r.method == method && r.path == path) ++n;
        return n;
    }
    // Points into the panel's current list, so copy the version if it must outlive a reload. The
    // list has to be loaded, since it is dereferenced unchecked; an unknown seq gives nullptr.
    const project::Version* version(qint64 seq) const
    {
        for (const auto& v : panel->list()->versions)
            if (v.seq == seq) return &v;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the fake outlives the api, and the api outlives
    // the workspace that was given a plain pointer to it.
    CloudFake fake;
    std::unique_ptr<cloud::Api> api;
    QString uid;
    QString id;
    qint64 ai { 0 };
    qint64 autosave { 0 };
    std::shared_ptr<ManualTimers> clock = std::make_shared<ManualTimers>();
    std::unique_ptr<project::ProjectWorkspace> workspace;
    std::unique_ptr<QWidget> window;
    ToastHost* toasts { nullptr };
    std::unique_ptr<VersionsPanel> panel;
};

TEST_F(VersionsPanelTest, ShowsLoadingThenTheListsAndPrefetches)
{
    // The clock never moves in this test, so the autosave timer cannot be what makes this edit
    // show up in the panel.
    workspace->edit(u8("pages/a.js"), u8("mine\n"));
    VersionsPanel& p = open();
    EXPECT_EQ(p.heading_text(), u8("版本"));
    // Checked without running the event loop first: showing the panel starts the load at once.
    EXPECT_EQ(p.status_text(), u8("读取中…"));
    EXPECT_TRUE(p.loading());
    settle();
    EXPECT_EQ(p.heading_text(), u8("未提交的改动（1）"));
    EXPECT_TRUE(p.status_text().isEmpty());
    EXPECT_TRUE(p.commit_box_shown());
    EXPECT_EQ(p.message_field()->placeholderText(), u8("这次改了什么（回车提交）"));
    // Index 0 stands for the working copy; any other number passed to change_rows() or cached() is
    // a version's seq.
    ASSERT_EQ(p.change_rows(0).size(), 1);
    EXPECT_EQ(p.change_rows(0)[0]->name_text(), u8("a.js"));
    EXPECT_EQ(p.change_rows(0)[0]->folder_text(), u8("pages"));
    EXPECT_EQ(p.change_rows(0)[0]->kind_text(), u8("修改"));
    // The working copy and both undoable versions are fetched ahead; "init" is not.
    ASSERT_TRUE(spin_until([&] {
        return p.versions()->cached(0, u8("pages/a.js"))
            && p.versions()->cached(ai, u8("pages/b.js"))
            && p.versions()->cached(autosave, u8("old.txt"));
    }));
    EXPECT_EQ(fake.count(base() + u8("/versions/1/diffs")), 0);
    // Prefetching diffs does not count as a load.
    EXPECT_EQ(p.loads(), 1);
}

// Each round moves the clock by 300 ms for the autosave and 200 ms more, so saves come 500 ms
// apart and each one restarts the 800 ms wait. After the last save 200 + 599 = 799 ms load
// nothing, and one more millisecond brings the second load.
TEST_F(VersionsPanelTest, SavesWhileShownRefreshOnce800MsAfterTheLast)
{
    VersionsPanel& p = open();
    settle();
    for (const char* text : { "x\n", "xy\n", "xyz\n" }) {
        // Taken before the edit, so the wait below is for this round's save and not for an earlier
        // one. The manual clock stands still while the reply arrives.
        const int saved = workspace->saved_count();
        workspace->edit(u8("pages/a.js"), u8(text));
        clock->advance(workspace->autosave_ms());
        ASSERT_TRUE(spin_until([&] { return workspace->saved_count() > saved; }));
        clock->advance(200);
    }
    EXPECT_EQ(p.loads(), 1);
    clock->advance(599);
    EXPECT_EQ(p.loads(), 1);
    clock->advance(1);
    EXPECT_EQ(p.loads(), 2);
    settle();
    EXPECT_EQ(p.heading_text(), u8("未提交的改动（1）"));

    // Hidden (another side view): saves load nothing; shown again, one load.
    p.hide();
    workspace->edit(u8("pages/a.js"), u8("hidden\n"));
    clock->advance(workspace->autosave_ms());
    // The save must really have finished before the clock moves on; otherwise the missing load
    // would prove nothing.
    ASSERT_TRUE(spin_until([&] { return !workspace->has_pending() && !workspace->in_flight(); }));
    clock->advance(5000);
    EXPECT_EQ(p.loads(), 2);
    p.show();
    // Becoming visible loads at once, with no debounce: the clock has not moved since show().
    EXPECT_EQ(p.loads(), 3);
    settle();
}

// Refreshes asked for during a load are merged: the held load is number 1, the two calls together
// add number 2, and there is no third.
TEST_F(VersionsPanelTest, RequestsDuringALoadGiveExactlyOneMore)
{
    fake.hold_next("GET", base() + u8("/versions"));
    VersionsPanel& p = open();
    ASSERT_TRUE(spin_until([&] { return fake.held_count("GET", base() + u8("/versions")) == 1; }));
    EXPECT_TRUE(p.refresh_button()->isHidden());
    p.refresh();
    p.refresh();
    fake.release_held("GET", base() + u8("/versions"));
    ASSERT_TRUE(spin_until([&] { return p.loads() == 2 && !p.loading(); }));
    // Leaves 50 ms for a surplus third load to appear before the counts are checked.
    spin_until([] { return false; }, 50);
    EXPECT_EQ(p.loads(), 2);
    EXPECT_EQ(requests("GET", base() + u8("/versions")), 2);
    EXPECT_FALSE(p.refresh_button()->isHidden());
}

TEST_F(VersionsPanelTest, StatusCountAloneShowsTheBoxWithItsHint)
{
    // The workspace has no edits, so there are no rows to list. The three entries of the status
    // answer are all that can bring up the commit box, and their number goes into the hint.
    fake.on("GET", base() + u8("/status"), [](const auto&) {
        return FakeResponse::json(
            { { "files", { { "a", "mod" }, { "b", "mod" }, { "c", "add" } } } });
    });
    VersionsPanel& p = open();
    settle();
    EXPECT_TRUE(p.commit_box_shown());
    EXPECT_EQ(p.message_field()->placeholderText(), u8("有 3 个文件改过：看过了就提交"));
    EXPECT_TRUE(p.change_rows(0).isEmpty());

    // With an empty files object the count is 0 and the box goes away again.
    fake.on("GET", base() + u8("/status"), [](const auto&) {
        return FakeResponse::json({ { "files", cloud_test::Json::object() } });
    });
    p.refresh();
    settle();
    EXPECT_FALSE(p.commit_box_shown());
}

TEST_F(VersionsPanelTest, CommitSendsTheMessageEvenEmptyAndKeepsItOnFailure)
{
    workspace->edit(u8("pages/a.js"), u8("mine\n"));
    VersionsPanel& p = open();
    settle();
    p.commit_now(QString());
    settle();
    // The commit's POST has to be picked out, because requests to this path include the panel's
    // list loads.
    std::vector<cloud_test::FakeRequest> posts;
    for (const auto& r : fake.requests_to(base() + u8("/versions")))
        if (r.method == "POST") posts.push_back(r);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts.back().json()["message"], "");
    EXPECT_EQ(toasts->message(), u8("已提交一个版本"));
    // Waits out the reload that follows the commit, so the heading counts against the new version.
    settle();
    EXPECT_EQ(p.heading_text(), u8("未提交的改动（0）"));

    // The service's own error text is what follows the prefix in the toast, so "满了" becomes
    // "提交失败：满了".
    fake.queue("POST", base() + u8("/versions"), FakeResponse::json({ { "error", "满了" } }, 507));
    p.message_field()->setPlainText(u8("第二次"));
    // Return commits instead of adding a line break: the text compared below is unchanged, so the
    // message can be sent again.
    QTest::keyClick(p.message_field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(toasts->message(), u8("提交失败：满了"));
    EXPECT_EQ(p.message_field()->toPlainText(), u8("第二次"));
}

TEST_F(VersionsPanelTest, UndoAsksThenRevertsReloadsAndRefreshes)
{
    VersionsPanel& p = open();
    settle();
    // Copied by value, since a reload may replace the list that the pointer leads into.
    const project::Version v = *version(ai);
    // Cancelled: nothing sent.
    p.undo(v);
    ASSERT_TRUE(p.question());
    EXPECT_NE(p.question()->findChildren<QLabel*>().size(), 0);
    bool named = false;
    for (QLabel* l : p.question()->findChildren<QLabel*>())
        named |= l->text()
            == u8("把 #%1「加了 b 页面」改过的 2 个文件恢复成改之前？撤销也会记成一个新版本。")
                   .arg(ai);
    EXPECT_TRUE(named);
    p.question()->answer(false);
    spin_until([] { return false; }, 30);
    EXPECT_EQ(requests("POST", base() + u8("/versions/%1/revert").arg(ai)), 0);

    p.undo(v);
    ASSERT_TRUE(p.question());
    // Read before answering, so that the reload caused by the revert shows as a higher count.
    const int loads = p.loads();
    p.question()->answer(true);
    ASSERT_TRUE(spin_until([&] { return toasts->message() == u8("已撤销 #%1").arg(ai); }))
        << toasts->message().toStdString() << " " << fake.requests().back().path.toStdString();
    EXPECT_EQ(requests("POST", base() + u8("/versions/%1/revert").arg(ai)), 1);
    // The workspace itself must follow the service: a.js goes from "a2\n" back to "a\n", and b.js,
    // which the undone version added, has no text any more.
    EXPECT_EQ(workspace->text(u8("pages/a.js")), u8("a\n"));
    EXPECT_FALSE(workspace->text(u8("pages/b.js")));
    settle();
    EXPECT_GT(p.loads(), loads);
    // The newest version stands first, so the one recorded by the undo is at the front.
    EXPECT_EQ(p.list()->versions.front().source, u8("revert"));
}

TEST_F(VersionsPanelTest, FailedSaveStopsCommitAndUndo)
{
    VersionsPanel& p = open();
    settle();
    fake.on("PUT", base() + u8("/files"), [](const auto&) {
        return FakeResponse::json({ { "error", "磁盘满了" } }, 500);
    });
    workspace->edit(u8("pages/a.js"), u8("unsaved\n"));
    // The commit has to save the pending edit first. The clock is not advanced, so the failing PUT
    // comes from the commit and not from the autosave, and no version is posted.
    p.commit_now(u8("带着改动"));
    settle();
    ASSERT_TRUE(workspace->save_error());
    EXPECT_EQ(toasts->message(), u8("提交失败：") + *workspace->save_error());
    EXPECT_EQ(requests("POST", base() + u8("/versions")), 0);

    // Undo takes the same path: the question is answered with yes, the save fails and the revert
    // is never sent.
    p.undo(*version(ai));
    ASSERT_TRUE(p.question());
    p.question()->answer(true);
    ASSERT_TRUE(spin_until([&] { return toasts->message().startsWith(u8("撤销失败：")); }));
    EXPECT_EQ(toasts->message(), u8("撤销失败：") + *workspace->save_error());
    EXPECT_EQ(requests("POST", base() + u8("/versions/%1/revert").arg(ai)), 0);
    // The failed attempts leave the user's text in the workspace.
    EXPECT_EQ(workspace->text(u8("pages/a.js")), u8("unsaved\n"));
}

TEST_F(VersionsPanelTest, ExpandedEntriesShowRowsAndUndoOnlyWhereItApplies)
{
    // Recorded before the panel opens, so it is already in the first list; with no files changed
    // there is nothing to undo.
    const qint64 empty = fake.projects().record_version(uid, id, u8("user"), u8("什么也没改"), {});
    VersionsPanel& p = open();
    settle();
    // Lets this prefetch arrive first, so that its request is not taken for one caused by
    // expanding an entry.
    ASSERT_TRUE(
        spin_until([&] { return p.versions()->cached(autosave, u8("old.txt")).has_value(); }));
    const int diffs_before = int(fake.requests().size());
    // The list runs from newest to oldest, so the last entry is the project's first version.
    const qint64 init = p.list()->versions.back().seq;
    for (const qint64 seq : { init, empty }) {
        p.toggle(seq);
        EXPECT_TRUE(p.expanded().contains(seq));
        EXPECT_EQ(p.undo_button(seq), nullptr);
    }
    spin_until([] { return false; }, 30);
    EXPECT_EQ(int(fake.requests().size()), diffs_before);

    // The deleted file lies at the project's root, so its row has a name but an empty folder.
    p.toggle(autosave);
    ASSERT_TRUE(p.undo_button(autosave));
    const auto rows = p.change_rows(autosave);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0]->struck());
    EXPECT_EQ(rows[0]->kind_text(), u8("删除"));
    EXPECT_TRUE(rows[0]->folder_text().isEmpty());
    // A second toggle folds the entry again, and its undo button goes with it.
    p.toggle(autosave);
    EXPECT_EQ(p.undo_button(autosave), nullptr);

    // A row opens its diff from the cache.
    p.toggle(ai);
    ASSERT_TRUE(spin_until([&] { return p.versions()->cached(ai, u8("pages/b.js")).has_value(); }));
    const int asked = int(fake.requests().size());
    for (ChangeRow* row : p.change_rows(ai))
        if (row->change().path == u8("pages/b.js")) row->click();
    // The diff and its rows must be there right after the click, without running the event loop;
    // with the request count unchanged, they can only come from the cache.
    ASSERT_TRUE(p.last_diff());
    ASSERT_TRUE(p.last_diff()->rows());
    EXPECT_EQ(int(fake.requests().size()), asked);
    p.last_diff()->close();
}

// Each request of the panel held by the service while the panel goes away, then answered:
// nothing follows (no toast, no further request, no reload of the workspace).
TEST_F(VersionsPanelTest, AClosedPanelIgnoresEveryHeldAnswer)
{
    // An edit not saved yet (each case's text its own).
    int edits = 0;
    // The number makes each text new ("m1", "m2"), so an edit always differs from the last saved
    // one and there is something to PUT.
    const auto edit
        = [this, &edits] { workspace->edit(u8("pages/a.js"), u8("m%1\n").arg(++edits)); };
    const auto undo_ai = [this](VersionsPanel& p) {
        p.undo(*version(ai));
        ASSERT_TRUE(p.question());
        p.question()->answer(true);
    };
    const struct {
        const char* name;
        QByteArray method;
        QString path;
        // Held before the panel opens (its first load), else once it has settled.
        bool at_open;
        // Null in the cases held at opening, where it is never called.
        std::function<void(VersionsPanel&)> act;
    } cases[] = {
        { "status", "GET", base() + u8("/status"), true, nullptr },
        { "versions", "GET", base() + u8("/versions"), true, nullptr },
        { "prefetch", "GET", base() + u8("/versions/%1/diffs").arg(ai), true, nullptr },
        { "save before the commit", "PUT", base() + u8("/files"), false,
            [edit](VersionsPanel& p) {
                edit();
                p.commit_now(u8("m"));
            } },
        { "commit", "POST", base() + u8("/versions"), false,
            [](VersionsPanel& p) { p.commit_now(u8("m")); } },
        { "save before the undo", "PUT", base() + u8("/files"), false,
            [edit, undo_ai](VersionsPanel& p) {
                edit();
                undo_ai(p);
            } },
        { "undo", "POST", base() + u8("/versions/%1/revert").arg(ai), false, undo_ai },
        { "refresh", "GET", base() + u8("/versions"), false,
            [](VersionsPanel& p) { p.refresh(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening sends the first requests at once, so the hold has to be in place before it.
        if (c.at_open) fake.hold_next(c.method, c.path);
        VersionsPanel& p = open();
        if (!c.at_open) {
            // The first load must be over before the hold is set; otherwise its own GET of
            // /versions would be caught in place of the refresh.
            settle();
            fake.hold_next(c.method, c.path);
            c.act(p);
        }
        // The request must have reached the service before the panel is destroyed, or there would
        // be no late answer to ignore.
        ASSERT_TRUE(spin_until([&] { return fake.held_count(c.method, c.path) == 1; }));
        const QString shown = toasts->message();
        const std::optional<QString> text = workspace->text(u8("pages/a.js"));
        panel.reset();
        // Lets whatever was already on its way arrive before the requests are counted.
        spin_until([] { return false; }, 20);
        const size_t sent = fake.requests().size();
        fake.release_held(c.method, c.path);
        spin_until([] { return false; }, 150);
        EXPECT_EQ(toasts->message(), shown);
        EXPECT_EQ(fake.requests().size(), sent);
        EXPECT_EQ(workspace->text(u8("pages/a.js")), text);
        // The next case starts from a saved workspace.
        ASSERT_TRUE(
            spin_until([&] { return !workspace->has_pending() && !workspace->in_flight(); }));
    }
}

// The running window: the versions view of the side bar is the panel, loading when chosen.
TEST(VersionsPanelInWindow, TheSideBarsVersionsViewLoadsWhenChosen)
{
    zrv::testing::qt_app();
    QTemporaryDir dir;
    app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    app::Prefs::instance().init();
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    auto api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
    ASSERT_TRUE(api);
    project::ProjectPool::Deps deps;
    deps.api = api.get();
    deps.user = [uid] { return std::optional<QString>(uid); };
    auto pool = std::make_unique<project::ProjectPool>(deps);
    const QString id = fake.projects().add(uid, u8("A"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } } });
    {
        // The inner scope destroys the page before the pool it was given a pointer to.
        WorkbenchPage::Options o;
        o.pool = pool.get();
        o.mode = u8("ide");
        o.track = [](const QString&, const cloud::Json&) {};
        WorkbenchPage page(project::Project(fake.projects().find(uid, id)->record), o);
        page.resize(1200, 800);
        page.show();
        ASSERT_TRUE(spin_until([&] { return page.ready(); }));
        auto* versions = page.findChild<VersionsPanel*>();
        ASSERT_TRUE(versions);
        // The panel exists from the start but stays hidden, and being hidden it has asked the
        // service for nothing.
        EXPECT_FALSE(versions->shown());
        EXPECT_EQ(fake.count(u8("/api/projects/") + id + u8("/versions")), 0);
        page.on_side(SideView::Versions);
        ASSERT_TRUE(spin_until([&] { return versions->list().has_value(); }));
        EXPECT_TRUE(versions->shown());
        EXPECT_EQ(versions->list()->versions.size(), 1u);
        page.on_side(SideView::Files);
        EXPECT_FALSE(versions->shown());
    }
    spin_until([] { return false; }, 20);
    pool.reset();
    // Drops the path before the temporary directory is removed at the end of the test.
    app::PrefStore::set_path({});
}

} // namespace
} // namespace zrv::ui::workbench
