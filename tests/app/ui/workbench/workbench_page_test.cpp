/*
 * Runs whole project windows against an in-process fake cloud service and checks their layout,
 * preview, terminals, project switching, saving and keyboard focus. The fixture signs a user in,
 * builds one project pool over the API client and opens pages that share that pool, the stored
 * preferences and the engine channel. Loading is asynchronous, so tests wait with spin_until for a
 * state before checking it, and call settle() where no single condition marks the end. Two hooks
 * in the page options report back or interfere: one collects the metrics in events, the other
 * refuses panes for projects listed in failing. Pages hold sessions of the pool, so they have to
 * go before it.
 */
#include "app/core/agent/local_mirror.h"
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/settings_registry.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/kit/focus_mark.h"
#include "app/ui/settings/feedback.h"
#include "app/ui/settings/storage.h"
#include "app/ui/shell/root_view.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/conflict_banner.h"
#include "app/ui/workbench/editor_area.h"
#include "app/ui/workbench/file_tree.h"
#include "app/ui/workbench/opening_skeleton.h"
#include "app/ui/workbench/preview/console_panel.h"
#include "app/ui/workbench/preview/floating_preview.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/preview/preview_pane.h"
#include "app/ui/workbench/preview/preview_screen.h"
#include "app/ui/workbench/search_panel.h"
#include "app/ui/workbench/splitter.h"
#include "app/ui/workbench/terminal/project_terminals.h"
#include "app/ui/workbench/terminal/terminal_tab.h"
#include "app/ui/workbench/workbench_bars.h"
#include "app/ui/workbench/workbench_page.h"

#include "app/core/app/u8.h"
#include "app/engine_client/mini_program_view.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"
#include "toolkit/messenger.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::workbench {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

// A signed-in fake service with a pool over it, and pages opened on its projects.
class WorkbenchPageTest : public ::testing::Test {
public:
    // The steps build on each other: the application object comes before any widget, the service
    // before the API client that signs in to it, and the client before the pool that works through
    // it. A fatal assertion here ends the set-up, and the test body is then skipped.
    void SetUp() override
    {
        zrv::testing::qt_app();
        // The path is redirected before init() reads the preferences, so a test starts from an
        // empty temporary file and not from the settings of whoever runs it.
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        prefs.init();
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        // The pool gets a bare pointer to the client and a callback that reads uid from the
        // fixture, so both have to outlive it.
        project::ProjectPool::Deps deps;
        deps.api = api.get();
        deps.user = [this] { return std::optional<QString>(uid); };
        pool = std::make_unique<project::ProjectPool>(deps);
        a = add("A");
        b = add("B");
        c = add("C");
    }
    // Pages go first because they hold sessions of the pool and were built with a bare pointer to
    // it. The event loop then gets 20 ms for work they left queued, while the pool and the engine
    // host are still there. Last, the preference path goes back to its default for later tests.
    void TearDown() override
    {
        pages.clear();
        spin_until([] { return false; }, 20);
        preview::set_engine_host(nullptr, nullptr);
        pool.reset();
        app::PrefStore::set_path({});
    }

    // Stores a blank project with two files for the signed-in user and returns its id. The index
    // page is the file the tests expect to be open after loading, and the count of two is what the
    // diagnostics test expects.
    QString add(const char* name)
    {
        return fake.projects().add(uid, u8(name), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
                { u8("pages/index/index.wxml"), { false, "<view/>" } } });
    }
    // Copies the service's own record into the form a page takes. The lookup result is used
    // unchecked, so the id has to belong to a project already added for uid.
    project::Project record(const QString& id)
    {
        return project::Project(fake.projects().find(uid, id)->record);
    }
    WorkbenchPage::Options options()
    {
        WorkbenchPage::Options o;
        o.pool = pool.get();
        o.track = [this](const QString& name, const cloud::Json& params) {
            events.emplace_back(name, params);
        };
        // The set of failing ids is read when a pane is asked for, so a test can add a project
        // just before opening it or switching to it. Returning null stands for a pane that cannot
        // be built; other projects get the regular pane.
        o.panes = [this](Pane pane, const PaneContext& context) -> QWidget* {
            if (context.workspace && failing.contains(context.workspace->project().id()))
                return nullptr;
            return default_pane(pane, context);
        };
        return o;
    }
    // The fixture owns the page, and the pointer returned is good until the page is removed from
    // pages. The page is shown at once but is still loading, so callers wait for ready() before
    // they touch its panes.
    WorkbenchPage* open(
        const QString& id, int width = 1200, std::optional<QString> mode = u8("ide"))
    {
        auto o = options();
        o.mode = mode;
        pages.push_back(std::make_unique<WorkbenchPage>(record(id), o));
        WorkbenchPage* page = pages.back().get();
        page->resize(width, 800);
        page->show();
        return page;
    }
    // Counts how many holders the project's session has. Zero means either that the session is
    // open with nobody using it or that there is no session; pool->is_open() tells the two apart.
    int uses(const QString& id)
    {
        for (const auto& s : pool->sessions())
            if (s->id() == id) return s->uses;
        return 0;
    }
    // Counts the project_open metrics whose "switch" parameter is true. A missing parameter counts
    // as false, so a project opened in a new window adds nothing here.
    int switch_opens()
    {
        int n = 0;
        for (const auto& [name, params] : events)
            if (name == u8("project_open") && params.value("switch", false)) ++n;
        return n;
    }
    // The condition stays false, so the event loop runs for the full 50 ms. That lets deferred
    // layout, window and session work finish where there is no state to wait for.
    void settle()
    {
        spin_until([] { return false; }, 50);
    }

    // Members are destroyed in reverse order, so their sequence here matters: pages, then pool,
    // then api, then the fake service. Moving one up or down can leave an object with a dead
    // pointer.
    QTemporaryDir dir;
    app::Prefs& prefs = app::Prefs::instance();
    CloudFake fake;
    QString uid;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<project::ProjectPool> pool;
    std::vector<std::unique_ptr<WorkbenchPage>> pages;
    // Metrics in the order they were sent, so back() is the latest one.
    std::vector<std::pair<QString, cloud::Json>> events;
    QSet<QString> failing;
    QString a, b, c;
    // An engine channel nobody answers: enough for the preview panes to be built.
    toolkit::Messenger messenger;
    // These two are declared after pages and would be destroyed before them. TearDown has by then
    // closed the pages and cleared the host pointers, so nothing still refers to them.
    toolkit::TextureRegistry textures;
};

// The widths come in pairs on both sides of 720, 1000 and 1100. Pane pointers taken once after
// loading are compared after each resize, which proves that panes are moved and not rebuilt; a
// rebuilt editor would lose its cursor and undo history.
TEST_F(WorkbenchPageTest, LoadsBehindTheSkeletonAndKeepsItsPanesAcrossWidths)
{
    WorkbenchPage* page = open(a);
    EXPECT_FALSE(page->ready());
    EXPECT_TRUE(page->skeleton()->isVisible());
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    EXPECT_FALSE(page->skeleton()->isVisible());
    EXPECT_EQ(uses(a), 1);
    EXPECT_EQ(page->workspace()->current(), u8("pages/index/index.wxml"));
    QWidget* editor = page->pane(Pane::Editor);
    QWidget* ai = page->pane(Pane::Ai);
    ASSERT_TRUE(editor && ai);
    for (int width : { 719, 720, 999, 1000, 1099, 1100 }) {
        page->resize(width, 800);
        settle();
        EXPECT_EQ(page->pane(Pane::Editor), editor) << width;
        EXPECT_EQ(page->pane(Pane::Ai), ai) << width;
        // The expected rectangles come from the same planning function fed with the page's own
        // state, so the check is that the widgets follow the plan, not that the plan has certain
        // numbers. Planned places without a widget are skipped.
        const auto plan = plan_layout(page->state());
        for (const Placed& placed : plan) {
            QWidget* widget = page->pane(placed.pane);
            if (!widget) continue;
            EXPECT_TRUE(widget->isVisible()) << width << " " << pane_name(placed.pane);
            EXPECT_EQ(widget->geometry(), placed.rect) << width << " " << pane_name(placed.pane);
        }
        EXPECT_EQ(page->pane(Pane::Console)->isVisible(), false) << width;
    }
    // True selects the agent layout and also stores the choice. The editor is hidden there but
    // kept, so that switching layouts does not lose it.
    page->set_mode(true);
    EXPECT_EQ(prefs.bench_mode(), u8("agent"));
    EXPECT_TRUE(page->pane(Pane::AgentView)->isVisible());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(page->pane(Pane::Editor), editor);
}

// Dragging by 40 brings the side column to 300, so it started at 260. The stored value stays 0
// until end_drag(), which keeps a drag from writing the preferences at every mouse step.
TEST_F(WorkbenchPageTest, SizesAreStoredAfterADragAndReadByTheNextPage)
{
    WorkbenchPage* page = open(a);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    Sash* side = page->sash(Pane::SideSash);
    ASSERT_TRUE(side->isVisible());
    side->move_by(40);
    EXPECT_EQ(prefs.layout(u8("side")), 0) << "nothing is stored during a drag";
    EXPECT_EQ(page->pane(Pane::Side)->width(), 300);
    side->end_drag();
    // Any one handle stores all three sizes.
    EXPECT_EQ(prefs.layout(u8("side")), 300);
    EXPECT_EQ(prefs.layout(u8("ai")), 400);
    EXPECT_EQ(prefs.layout(u8("console")), 220);
    page->set_console_open(true);
    page->set_preview_open(false);
    // The second page opens while the first is still there, and its state is read without waiting
    // for the project to load: sizes and open panels come from the preferences when the page is
    // built.
    WorkbenchPage* next = open(b);
    EXPECT_EQ(next->state().side_w, 300);
    EXPECT_TRUE(next->state().console_open);
    EXPECT_FALSE(next->state().preview_open);
}

// Run shows the reloaded preview, also with nothing unsaved; the error count opens and closes
// the console, or shows the preview in the narrow layout.
TEST_F(WorkbenchPageTest, RunAndTheErrorCountFollowTheWidth)
{
    for (const int width : { 1200, 600 }) {
        SCOPED_TRACE(width);
        WorkbenchPage* page = open(a, width);
        ASSERT_TRUE(spin_until([&] { return page->ready(); }));
        const bool narrow = width < 720;
        // Preview closed and pane 0 shown, so run() has a visible change to make in both layouts.
        // In the narrow one pane 1 is the preview; in the wide one the preview has its own open
        // flag.
        page->set_preview_open(false);
        page->set_pane(0);
        page->run();
        ASSERT_TRUE(spin_until(
            [&] { return narrow ? page->state().pane == 1 : page->state().preview_open; }));
        page->set_pane(0);
        const bool console = page->state().console_open;
        page->show_errors();
        if (narrow) {
            EXPECT_EQ(page->state().pane, 1);
            EXPECT_EQ(page->state().console_open, console);
        } else {
            // In the wide layout show_errors() is a toggle, so a second call has to bring back the
            // first state. In the narrow layout it selects the preview and leaves the console flag
            // alone.
            EXPECT_NE(page->state().console_open, console);
            page->show_errors();
            EXPECT_EQ(page->state().console_open, console);
        }
        pages.clear();
    }
}

TEST_F(WorkbenchPageTest, AdoptedProjectsHaveTerminalsThatRevealInTheIdeLayout)
{
    // The host has to be set before the page is opened, because the preview panes are built while
    // the project loads and need the channel by then.
    preview::set_engine_host(&messenger, &textures);
    WorkbenchPage* page = open(a);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    // Kept as the key for looking up the terminals again after the page has moved to another
    // project.
    const project::ProjectWorkspace* first = page->workspace();
    ProjectTerminals* terminals = ProjectTerminals::of(first);
    ASSERT_TRUE(terminals);
    terminal::TermHub& hub = terminals->hub();
    ASSERT_TRUE(hub.on_reveal);

    // One layout and whether a terminal's request to be shown should open the console there. The
    // limit is 720: the editor layout opens it at 720 but not at 719, and the agent layout does
    // not open it even at 1200.
    struct Case {
        const char* name;
        bool agent;
        int width;
        bool opens;
    };
    const Case cases[] = {
        { "Ide", false, 1200, true },
        { "IdeAtTheNarrowestWide", false, 720, true },
        { "IdeNarrow", false, 719, false },
        { "Agent", true, 1200, false },
    };
    // The editor layout's debug panel, with the project's terminals on its terminal tab.
    auto* panel = page->pane(Pane::Console)->findChild<preview::ConsolePanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->tab_labels().contains(u8("终端")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->set_mode(c.agent);
        page->resize(c.width, 800);
        // The console is closed and moved off the terminal tab before each case; otherwise the
        // result of the case before could pass for this one.
        page->set_console_open(false);
        panel->set_tab(u8("console"));
        settle();
        hub.on_reveal();
        EXPECT_EQ(page->state().console_open, c.opens);
        settle();
        EXPECT_EQ(panel->tab(), c.opens ? u8("terminal") : u8("console"));
        EXPECT_EQ(qobject_cast<terminal::TerminalTab*>(panel->body()) != nullptr, c.opens);
    }
    // The preview pane's own console has the terminals too.
    QWidget* shown = page->pane(Pane::Preview);
    // The pane slot may hold the preview pane itself or a widget wrapped around it, so both are
    // tried.
    auto* pane = qobject_cast<preview::PreviewPane*>(shown);
    if (!pane) pane = shown->findChild<preview::PreviewPane*>();
    ASSERT_TRUE(pane);
    pane->set_console_open(true);
    auto* below_phone = pane->findChild<preview::ConsolePanel*>();
    ASSERT_TRUE(below_phone);
    EXPECT_TRUE(below_phone->tab_labels().contains(u8("终端")));

    // The terminals go with the project they belong to.
    page->switch_to(record(b));
    // Both conditions are needed: the page still shows the old project while the new one loads,
    // and switching() alone does not say which project it ended on. The old terminals are awaited
    // separately because they may go a little later than the swap.
    ASSERT_TRUE(spin_until([&] { return !page->switching() && page->project().id() == b; }));
    ASSERT_TRUE(spin_until([&] { return ProjectTerminals::of(first) == nullptr; }));
    EXPECT_TRUE(ProjectTerminals::of(page->workspace()));
}

// One screen object with one running engine view is handed between the docked pane and the
// floating window. The test holds on to both and compares them after each move, since a rebuilt
// view would mean that the running mini program had started again.
TEST_F(WorkbenchPageTest, ThePreviewMovesBetweenDockAndFloatWithoutRestartingTheEngine)
{
    preview::set_engine_host(&messenger, &textures);
    WorkbenchPage* page = open(a, 1200, u8("ide"));
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    settle();
    auto* floating = qobject_cast<preview::FloatingPreview*>(page->pane(Pane::Floating));
    auto* docked = qobject_cast<preview::PreviewPane*>(page->pane(Pane::Preview));
    ASSERT_TRUE(floating && docked);
    QWidget* window = floating->tool_window();
    // In the editor layout the preview floats, beside the code, inside the editor column.
    ASSERT_TRUE(spin_until([&] { return window->isVisible(); }));
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(floating->holds_screen());
    // The window's geometry is in screen coordinates, so the editor column is mapped to them
    // before the two are compared.
    const QRect column(floating->mapToGlobal(QPoint(0, 0)), floating->size());
    EXPECT_TRUE(column.contains(window->geometry())) << "the window stays in its area";
    {
        // Dragged down as far as it goes, the part below the area is cut off.
        const QPoint before = floating->frame().place().topLeft();
        // The distance is far more than the area is high, so the frame stops at its own limit and
        // the test does not depend on where that is.
        floating->frame().drag(QPointF(0, 100'000));
        floating->frame().end_drag();
        floating->place();
        // A mask is in the window's own coordinates. Moved by the window's top left corner, it
        // gives the part really seen on screen: the window itself reaches below the column, but
        // its visible part must not.
        const QRect shown = window->mask().boundingRect().translated(window->geometry().topLeft());
        EXPECT_FALSE(window->mask().isEmpty());
        EXPECT_GT(window->geometry().bottom(), column.bottom());
        EXPECT_TRUE(column.contains(shown));
        // Drags back by the difference between the first place and the place where the frame
        // stopped, not by the 100,000 asked for. Once nothing is cut off any more, the mask has to
        // be empty again.
        floating->frame().drag(QPointF(before - floating->frame().place().topLeft()));
        floating->frame().end_drag();
        floating->place();
        EXPECT_TRUE(window->mask().isEmpty());
    }
    EXPECT_TRUE(page->pane(Pane::Editor)->isVisible());
    preview::PreviewScreen* screen = floating->findChild<preview::PreviewScreen*>();
    ASSERT_TRUE(screen);
    // A guarded pointer turns null when the widget is deleted, so the later comparisons fail if
    // the engine view was replaced, even if a new one landed at the same address.
    QPointer<QWidget> engine = screen->current();
    ASSERT_TRUE(engine);
    const QString key = screen->key();
    EXPECT_TRUE(screen->live());
    // The engine's surface comes once its folder is written and any engine an earlier window
    // left is disposed; an engine that never drew waits a few seconds before it goes.
    QPointer<zrv::client::MiniProgramView> view;
    ASSERT_TRUE(spin_until(
        [&] { return (view = screen->findChild<zrv::client::MiniProgramView*>()) != nullptr; },
        20'000));

    struct Step {
        const char* name;
        bool agent;
        int width;
        bool floats;
    };
    // In the agent layout the preview is docked at 1200 and 1000 but floats at 899, while the
    // editor layout floats it even at 1200. The steps go back and forth so that the screen is
    // handed over in both directions.
    const Step steps[] = {
        { "AgentDocksAt900", true, 1200, false },
        { "AgentFloatsBelow900", true, 899, true },
        { "AgentDocksAgain", true, 1000, false },
        { "IdeFloats", false, 1200, true },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        page->set_mode(s.agent);
        page->resize(s.width, 800);
        settle();
        EXPECT_EQ(window->isVisible(), s.floats);
        EXPECT_EQ(floating->holds_screen(), s.floats);
        EXPECT_EQ(docked->screen() != nullptr, !s.floats);
        // The same screen and the same running engine view moved: no restart.
        EXPECT_EQ(
            s.floats ? floating->findChild<preview::PreviewScreen*>() : docked->screen(), screen);
        EXPECT_EQ(screen->current(), engine.data());
        EXPECT_EQ(screen->findChild<zrv::client::MiniProgramView*>(), view.data());
        EXPECT_EQ(screen->key(), key);
        EXPECT_TRUE(screen->live());
    }

    {
        SCOPED_TRACE("resizing from the corner grip");
        // The picture follows the live scale while the engine keeps the committed density;
        // the engine takes the new one once the resize ends.
        QWidget* corner = window->findChild<QWidget*>(u8("floating-corner"));
        ASSERT_TRUE(view && corner);
        const double before = view->scale();
        ASSERT_EQ(view->density(), before);
        const QPointF grip = corner->rect().center();
        // Sends mouse events straight to the grip, without moving the real pointer. As Qt reports
        // them, a move carries no button of its own, only the ones held; press and release name
        // the left button.
        auto send = [corner](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
            QMouseEvent e(type, at, corner->mapToGlobal(at),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
            QCoreApplication::sendEvent(corner, &e);
        };
        send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
        send(QEvent::MouseMove, grip + QPointF(-60, -60), Qt::LeftButton);
        settle();
        EXPECT_LT(view->scale(), before - 0.05);
        EXPECT_EQ(view->density(), before);
        // The widget has to be the phone's size times the live scale, rounded to whole pixels,
        // even though the engine still draws at the old density.
        EXPECT_EQ(view->size(),
            QSizeF(view->phone().width() * view->scale(), view->phone().height() * view->scale())
                .toSize());
        send(QEvent::MouseButtonRelease, grip + QPointF(-60, -60), Qt::NoButton);
        settle();
        EXPECT_LT(view->scale(), before - 0.05);
        // Releasing the button commits the resize: the density catches up with the scale, and the
        // engine view is still the same one.
        EXPECT_EQ(view->density(), view->scale());
        EXPECT_EQ(screen->current(), engine.data());
    }

    // Collapsed, the window goes and the screen stops counting as seen; off the page too.
    page->set_preview_open(false);
    settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(screen->live());
    page->set_preview_open(true);
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(screen->live());
    page->hide();
    settle();
    EXPECT_FALSE(window->isVisible());
    page->show();
    settle();
    EXPECT_TRUE(window->isVisible());
    // It follows the main window.
    const QPoint at = window->pos();
    // The floating preview is a window of its own, so moving the page does not move it by itself.
    // It has to be shifted by exactly the same 30 and 20 pixels.
    page->move(page->pos() + QPoint(30, 20));
    settle();
    EXPECT_EQ(window->pos(), at + QPoint(30, 20));
    page->setWindowState(Qt::WindowMinimized);
    settle();
    EXPECT_FALSE(window->isVisible()) << "a minimised window takes its preview along";
    page->setWindowState(Qt::WindowNoState);
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(screen->current(), engine.data());
    {
        SCOPED_TRACE("a dialog inside the main window is not covered by the tool window");
        QPointer<ConfirmDialog> dialog
            = confirm(page, u8("删除「a」"), u8("删了不能恢复。"), u8("删除"), true, [](bool) {});
        settle();
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(floating->holds_screen()) << "the screen stays and keeps running";
        EXPECT_EQ(screen->current(), engine.data());
        ASSERT_TRUE(dialog);
        dialog->dismiss();
        settle();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(screen->current(), engine.data());
    }
}

// Features outside the window, such as the storage card, the feedback form and the settings, ask
// through installed hooks which project is open. The test uses those public entry points while a
// page is open and checks at the end that they report nothing once it is closed.
TEST_F(WorkbenchPageTest, TheHooksTheWindowInstallsKeepAndDescribeItsProject)
{
    // The production folders, under the test-mode data location.
    QStandardPaths::setTestModeEnabled(true);
    preview::set_engine_host(&messenger, &textures);
    // Read after test mode is switched on, so the roots point to the test location and the removal
    // below does not reach real user data. The folder is emptied at the start too, in case an
    // aborted run left files behind.
    const settings::StorageRoots roots = settings::storage_roots();
    QDir(roots.support).removeRecursively();
    WorkbenchPage* page = open(a, 1200, u8("ide"));
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    settle();

    {
        SCOPED_TRACE("clearing the preview and the mini programs' data keeps the open project");
        const std::optional<QString> keep = settings::live_preview_project();
        ASSERT_TRUE(keep);
        EXPECT_EQ(*keep, a);
        zrv::preview::PreviewHub& hub = preview::hub_for(*page->workspace());
        // The folder the preview runs from and the engine's data folder are the card's.
        EXPECT_EQ(QFileInfo(hub.preview_dir()).absolutePath(), roots.support + u8("/preview"));
        EXPECT_EQ(roots.engine_data, roots.support + u8("/zorvane"));
        // Creates the missing parent folders first, since opening a file for writing does not. A
        // failed assertion in here leaves the lambda and not the whole test.
        auto write = [](const QString& path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        };
        // The same three kinds of file are written for the open project and for another one. In
        // the engine's folders the project is recognised by the id at the front of the name, so
        // A's files have to survive and B's have to go.
        const QString own[] = { hub.preview_dir() + u8("/app.json"),
            roots.engine_data + u8("/zorv-storage/") + a + u8("-00aa11bb22cc33dd.json"),
            roots.engine_data + u8("/wxfile/") + a + u8("-00aa11bb22cc33dd/photo.png") };
        const QString others[] = { roots.support + u8("/preview/") + b + u8("/app.json"),
            roots.engine_data + u8("/zorv-storage/") + b + u8("-44ee55ff66aa77bb.json"),
            roots.engine_data + u8("/wxfile/") + b + u8("-44ee55ff66aa77bb/photo.png") };
        for (const QString& path : own)
            write(path);
        for (const QString& path : others)
            write(path);
        // Clearing is limited to the preview and data items; other storage items are left out so
        // that the result depends on these two alone.
        std::vector<settings::StorageItem> items;
        for (const auto& item : settings::storage_items(roots))
            if (item.id == u8("preview") || item.id == u8("data")) items.push_back(item);
        EXPECT_GT(settings::clear_storage(items, keep), 0);
        for (const QString& path : own)
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        for (const QString& path : others)
            EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }

    {
        SCOPED_TRACE("the feedback diagnostics describe the open project");
        const settings::DiagnosticsInput in = settings::collect_diagnostics_input();
        ASSERT_TRUE(in.preview);
        EXPECT_EQ(in.preview->project_id, a);
        EXPECT_EQ(in.preview->project_name, u8("A"));
        EXPECT_EQ(in.preview->kind, u8("native"));
        // The two files are app.json and the index page that add() gave the project.
        EXPECT_EQ(in.preview->file_count, 2);
        EXPECT_FALSE(settings::diagnostics(in).contains(u8("没有打开项目")));
    }

    {
        SCOPED_TRACE("the landscape setting turns the open preview");
        zrv::preview::PreviewHub& hub = preview::hub_for(*page->workspace());
        ASSERT_FALSE(hub.landscape());
        const app::Setting* landscape = app::setting_of(u8("preview.landscape"));
        ASSERT_TRUE(landscape && landscape->set);
        // Goes through the setting's own setter, as the settings page would, and not through the
        // hub. One call has to change both the stored preference and the open preview, whose phone
        // turns to 812 wide by 375 high.
        landscape->set(QVariant(true));
        EXPECT_TRUE(hub.landscape());
        EXPECT_TRUE(prefs.preview_landscape());
        EXPECT_EQ(hub.phone(), QSize(812, 375));
        landscape->set(QVariant(false));
        EXPECT_FALSE(hub.landscape());
    }

    // With no window open nothing is kept or described.
    pages.clear();
    settle();
    EXPECT_FALSE(settings::live_preview_project());
    EXPECT_FALSE(settings::collect_diagnostics_input().preview);
    QDir(roots.support).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
}

TEST_F(WorkbenchPageTest, FailedLoadsShowTheErrorAndGiveTheSessionBack)
{
    // The service refuses: the skeleton shows the error and retries.
    fake.queue("GET", u8("/api/projects/") + a, FakeResponse::json({ { "error", "坏了" } }, 500));
    // The queued 500 answers this first load and is then used up, so the load() further down gets
    // the project's regular answer.
    WorkbenchPage* page = open(a);
    ASSERT_TRUE(spin_until([&] { return page->error().has_value(); }));
    EXPECT_EQ(page->skeleton()->form(), OpeningSkeleton::Form::Error);
    ASSERT_TRUE(page->skeleton()->retry_button());
    page->load();
    // Checked before the event loop runs again: the error has to go as soon as the retry starts,
    // not when the answer arrives.
    EXPECT_NE(page->skeleton()->form(), OpeningSkeleton::Form::Error);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));

    // Panes that cannot be built: nothing half-made stays and the session goes back.
    failing.insert(b);
    WorkbenchPage* broken = open(b);
    ASSERT_TRUE(spin_until([&] { return broken->error().has_value(); }));
    EXPECT_FALSE(broken->ready());
    // The session had loaded before the panes failed, so the page has to hand it back itself. A
    // use left here would keep the project open in the pool with no window showing it.
    EXPECT_EQ(uses(b), 0);
    EXPECT_FALSE(broken->pane(Pane::Editor));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, u8("project_open_fail"));

    // Closed while loading: the session arrives later and goes straight back.
    std::optional<cloud_test::Responder> held;
    // Keeps the responder and does not answer, which holds the load open for as long as the test
    // needs to close the page in the middle of it.
    fake.on_async("GET", u8("/api/projects/") + c,
        [&](const cloud_test::FakeRequest&, cloud_test::Responder respond) { held = respond; });
    open(c);
    ASSERT_TRUE(spin_until([&] { return held.has_value(); }));
    // Destroys the page for C, the last one opened. The answer sent next therefore reaches a load
    // whose page is gone.
    pages.pop_back();
    auto* project = fake.projects().find(uid, c);
    cloud::Json files = cloud::Json::array();
    (*held)(FakeResponse::json({ { "project", project->record }, { "files", files } }));
    // The pool still completes the load, so the session is open. What must not happen is a use
    // being counted for the page that no longer exists.
    ASSERT_TRUE(spin_until([&] { return pool->is_open(c); }));
    settle();
    EXPECT_EQ(uses(c), 0);
}

TEST_F(WorkbenchPageTest, SwitchingKeepsUsesBalanced)
{
    WorkbenchPage* page = open(a);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));

    // B, then C before B arrives: B goes back, C is shown, one switch metric.
    page->switch_to(record(b));
    // No event loop runs between the two calls, so B cannot have arrived yet. The later choice
    // wins, and B's session goes back when it comes.
    page->switch_to(record(c));
    ASSERT_TRUE(spin_until([&] { return !page->switching() && page->project().id() == c; }));
    settle();
    EXPECT_EQ(uses(a), 0);
    EXPECT_EQ(uses(b), 0);
    EXPECT_EQ(uses(c), 1);
    EXPECT_EQ(switch_opens(), 1);

    // E, then back to C (the shown one) before E has loaded: no swap.
    const QString e = add("E");
    page->switch_to(record(e));
    page->switch_to(record(c));
    ASSERT_TRUE(spin_until([&] { return !page->switching(); }));
    settle();
    EXPECT_EQ(page->project().id(), c);
    EXPECT_EQ(uses(e), 0);
    // E was still loaded, although nobody wanted it in the end: its session is open in the pool
    // with no uses, and no swap or switch metric came from it.
    EXPECT_TRUE(pool->is_open(e));
    EXPECT_EQ(uses(c), 1);
    EXPECT_EQ(switch_opens(), 1);

    // A swap whose panes cannot be built keeps C and gives A's session back.
    page->set_composer(u8("draft"));
    failing.insert(a);
    // A was shown before without trouble, but a switch builds panes anew, so it fails now. The
    // swap has to be all or nothing: C stays with its draft text and its single use, and A gets no
    // use.
    page->switch_to(record(a));
    ASSERT_TRUE(spin_until([&] { return !page->switching(); }));
    settle();
    EXPECT_EQ(page->project().id(), c);
    EXPECT_EQ(page->composer(), u8("draft"));
    EXPECT_EQ(uses(a), 0);
    EXPECT_EQ(uses(c), 1);
    failing.clear();

    // A failing target with a newer one chosen meanwhile: the newer one is shown.
    const QString d = add("D");
    // The refused load of D ends after a newer target has been chosen, so its error must neither
    // be shown nor stop the switch to A.
    fake.queue("GET", u8("/api/projects/") + d, FakeResponse::json({ { "error", "坏了" } }, 500));
    page->switch_to(record(d));
    page->switch_to(record(a));
    ASSERT_TRUE(spin_until([&] { return !page->switching(); }));
    settle();
    EXPECT_EQ(page->project().id(), a);
    // A completed swap clears the composer, unlike the failed one above, which kept the draft.
    EXPECT_EQ(page->composer(), QString());
    EXPECT_EQ(uses(a), 1);
    EXPECT_EQ(uses(c), 0);
    // Two switches completed in the whole test, to C and then to A. The replaced, cancelled and
    // failed ones add nothing.
    EXPECT_EQ(switch_opens(), 2);

    pages.clear();
    settle();
    EXPECT_EQ(uses(a), 0);
}

// Saves refused while switching A → B → A: A comes back with its text and the failed state,
// and saves once the service recovers; one switch metric per completed switch.
TEST_F(WorkbenchPageTest, FailedSavesSurviveASwitchAndBack)
{
    // The handler reads this flag at each request, so setting it to false later makes the service
    // recover without installing another handler.
    bool refusing = true;
    fake.on("PUT", u8("/api/projects/") + a + u8("/files"),
        [&](const cloud_test::FakeRequest& request) {
            if (refusing) return FakeResponse::json({ { "error", "坏了" } }, 500);
            // This handler takes the place of the regular route, so an accepted save has to be
            // passed on to the project store, together with the user it belongs to.
            return *fake.projects().handle(request, cloud::Json { { "id", uid.toStdString() } });
        });
    WorkbenchPage* page = open(a);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    const QString path = u8("pages/index/index.wxml");
    page->workspace()->edit(path, u8("<view>unsaved</view>"));
    page->switch_to(record(b));
    ASSERT_TRUE(spin_until([&] { return !page->switching() && page->project().id() == b; }));
    page->switch_to(record(a));
    ASSERT_TRUE(spin_until([&] { return !page->switching() && page->project().id() == a; }));
    EXPECT_EQ(switch_opens(), 2);
    project::ProjectWorkspace* ws = page->workspace();
    EXPECT_EQ(ws->text(path), u8("<view>unsaved</view>"));
    // The pool's own flush on giving A back may still be under way.
    ASSERT_TRUE(spin_until([&] { return !ws->in_flight(); }));
    // The state is read once no request is under way, because a save still running would hide the
    // failure. The text stays in the workspace, so the flush below has something to send.
    EXPECT_EQ(ws->state(), project::SaveState::Failed);
    refusing = false;
    bool saved = false;
    ws->flush([&](bool ok) { saved = ok; });
    ASSERT_TRUE(spin_until([&] { return saved; }));
    EXPECT_EQ(fake.projects().find(uid, a)->files.at(path).bytes, "<view>unsaved</view>");
    EXPECT_EQ(ws->state(), project::SaveState::Saved);
}

// A conflict arises when a remote text arrives for a file whose local edit has not been saved. The
// editor keeps the user's text until the banner is answered, and both answers are tried in turn on
// the same file.
TEST_F(WorkbenchPageTest, ConflictBannerKeepsMineOrTakesTheAiText)
{
    WorkbenchPage* page = open(a);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    auto* editor = qobject_cast<EditorArea*>(page->pane(Pane::Editor));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->current_view());
    QsciScintilla* text_view = editor->current_view()->editor();
    project::ProjectWorkspace* ws = page->workspace();
    const QString path = u8("pages/index/index.wxml");
    text_view->setText(u8("<view>mine</view>"));
    EXPECT_EQ(ws->text(path), u8("<view>mine</view>"));
    ws->apply_remote(path, false, u8("<view>ai</view>"));
    settle();
    EXPECT_TRUE(editor->banner()->isVisible());
    EXPECT_EQ(text_view->text(), u8("<view>mine</view>"));
    editor->banner()->take_remote();
    settle();
    EXPECT_FALSE(editor->banner()->isVisible());
    EXPECT_EQ(text_view->text(), u8("<view>ai</view>"));

    // The second round starts from the text just taken over and makes a new unsaved edit, so the
    // next remote text conflicts again. This time the user's text has to win on the service too,
    // not only in the editor.
    text_view->setText(u8("<view>mine again</view>"));
    ws->apply_remote(path, false, u8("<view>ai 2</view>"));
    settle();
    editor->banner()->keep_mine();
    bool saved = false;
    ws->flush([&](bool ok) { saved = ok; });
    ASSERT_TRUE(spin_until([&] { return saved; }));
    EXPECT_EQ(fake.projects().find(uid, a)->files.at(path).bytes, "<view>mine again</view>");
}

TEST_F(WorkbenchPageTest, RecorderStandInAndMirrorPath)
{
    WorkbenchPage* page = open(a);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    // No result is checked here; the call just has to return with the page still working.
    page->record();
    settle();
    // With local tools off there is no mirror folder at all. With them on, a path stored for the
    // project is used as it stands, and the project's name plays no part.
    prefs.set_local_tools(false);
    EXPECT_FALSE(agent::mirror_path(a, u8("A")));
    prefs.set_local_tools(true);
    prefs.set_mirror_name(a, u8("/srv/mine"));
    EXPECT_EQ(agent::mirror_path(a, u8("A")), u8("/srv/mine"));
}

// Changes made by commands in a local terminal come back to the project and its file tree
// once the command has gone quiet, through the sync the project window wires up.
TEST_F(WorkbenchPageTest, TerminalChangesComeBackToTheProjectAndItsFileTree)
{
    // HOME is moved to the temporary folder before the page opens, so the shell and the local copy
    // of the project stay out of the real home folder. The old value is kept, as the variable
    // belongs to the whole process and later tests need it back.
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", dir.path().toUtf8());
    preview::set_engine_host(&messenger, &textures);
    const QString id = fake.projects().add(uid, u8("T"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
            { u8("pages/index/index.wxml"), { false, "<view/>" } },
            { u8("z"), { false, "gone soon" } } });
    WorkbenchPage* page = open(id);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    project::ProjectWorkspace* workspace = page->workspace();
    ProjectTerminals* terminals = ProjectTerminals::of(workspace);
    ASSERT_TRUE(terminals);
    terminal::TermHub& hub = terminals->hub();
    // Picks the shell on this machine over the cloud one. It has to be set before open(), which
    // starts the session.
    hub.set_cloud(false);
    terminal::TermSession* shell = hub.open();
    ASSERT_TRUE(shell) << hub.reason().toStdString();
    // Waits for the first prompt, because keys sent while the shell is still starting could be
    // lost or end up mixed with its start-up output.
    ASSERT_TRUE(spin_until([&] { return shell->prompts() >= 1; }, 20'000));
    // Typed as the user types: the sync follows the command going quiet.
    for (const QChar c : u8("touch x; echo hi > y; rm z\r"))
        shell->screen().unichar(c.unicode(), 0);
    ASSERT_TRUE(spin_until([&] { return workspace->has_file(u8("y")); }, 20'000))
        << hub.error().toStdString() << "\n"
        << shell->since(0).toStdString();
    // The three commands cover a new empty file, a new file with content and a deletion. The line
    // break in the second text is the one echo adds.
    EXPECT_EQ(workspace->text(u8("x")), QString());
    EXPECT_EQ(workspace->text(u8("y")), u8("hi\n"));
    EXPECT_FALSE(workspace->has_file(u8("z")));
    ASSERT_TRUE(spin_until([&] { return !hub.syncing(); }));
    // The hub reports its result through the same text as its errors, so a success message is
    // expected here, and it is read after the sync has ended.
    EXPECT_EQ(hub.error(), u8("终端改的文件已同步到项目"));
    auto* tree = page->pane(Pane::Side)->findChild<FileTree*>();
    ASSERT_TRUE(tree);
    QStringList rows;
    // The tree may be updated later than the workspace, so the rows are collected again on each
    // try. The list is declared outside so that a failure can print the last rows seen.
    ASSERT_TRUE(spin_until([&] {
        rows.clear();
        for (const project::TreeNode* node : tree->visible_rows())
            rows << node->path;
        return rows.contains(u8("x")) && rows.contains(u8("y")) && !rows.contains(u8("z"));
    })) << rows.join(u' ').toStdString();
    // The service has them after the save that follows.
    ASSERT_TRUE(
        spin_until([&] { return fake.projects().find(uid, id)->files.count(u8("y")); }, 20'000));
    // Ends the terminals while HOME still points to the temporary folder; the old value is put
    // back after that.
    hub.dispose();
    qputenv("HOME", saved_home);
}

// Ctrl+J and the search panel's field work from wherever the keyboard is in the window.
TEST_F(WorkbenchPageTest, KeysReachThePageWhereverTheFocusIs)
{
    WorkbenchPage* page = open(a);
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    // Leaves the window with no focused widget, the hardest case for a shortcut, so that the key
    // press has to be handled by the page itself.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    const bool was_open = page->state().console_open;
    QTest::keyClick(page, Qt::Key_J, Qt::ControlModifier);
    EXPECT_NE(page->state().console_open, was_open);
    QTest::keyClick(page, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(page->state().console_open, was_open);

    page->on_side(SideView::Search);
    auto* search = page->pane(Pane::Side)->findChild<SearchPanel*>();
    ASSERT_TRUE(search);
    EXPECT_TRUE(spin_until([&] { return search->field()->hasFocus(); }));
    // The keys go to whichever widget has the focus and not to the field directly, so the text
    // arrives only if opening the panel really moved the keyboard there.
    QTest::keyClicks(QApplication::focusWidget(), u8("view"));
    EXPECT_EQ(search->field()->text(), u8("view"));
}

// Texts with Chinese characters among the labels, buttons, tips and placeholders shown.
QStringList chinese_texts(QWidget& root)
{
    // One character in the range 4E00 to 9FFF, the main block of Chinese characters, is enough. A
    // text of Latin letters, digits or full-width punctuation alone does not count.
    auto chinese = [](const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
        }
        return false;
    };
    QStringList out;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        // Tests visibility relative to the root, so widgets inside a closed panel are left out
        // even if they are not hidden themselves.
        if (!w->isVisibleTo(&root)) continue;
        QStringList texts { w->toolTip() };
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* line = qobject_cast<QLineEdit*>(w)) texts << line->placeholderText();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) texts << plain->placeholderText();
        for (const QString& text : texts) {
            // The class name goes in front so that a failed comparison shows which kind of widget
            // kept its old text. A widget can add two entries, for instance its label and its
            // tooltip.
            if (chinese(text))
                out << QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(": ")
                        + text;
        }
    }
    return out;
}

// The open project window inside the root view: a change of language reaches it in place,
// and every control Tab reaches shows where the keyboard is.
TEST_F(WorkbenchPageTest, AnOpenProjectWindowChangesLanguageAndMarksItsTabStops)
{
    preview::set_engine_host(&messenger, &textures);
    app::L10n& l10n = app::L10n::instance();
    l10n.choose(u8("zh"));
    // The gate screens are replaced by blank widgets, so the root view can be built without the
    // real login and home screens. The controls under test then come from the project page.
    RootView root(prefs, l10n, nullptr, [](RootView& r) {
        for (GateScreen screen : { GateScreen::Splash, GateScreen::Login, GateScreen::Home })
            r.set_screen_factory(screen, [](RootView&) { return new QWidget; });
    });
    root.resize(1200, 800);
    root.show();
    WorkbenchPage* page = open(a);
    // The fixture gives the page up before the navigator gets it. An empty slot stays in pages, so
    // clearing them in TearDown does not delete the page a second time.
    pages.back().release();
    root.navigator().push(page);
    ASSERT_TRUE(spin_until([&] { return page->ready() && page->isVisible(); }));
    page->set_console_open(true);
    settle();
    // Proves that the search finds Chinese texts to begin with; without this, the empty list
    // expected in English would say nothing.
    ASSERT_FALSE(chinese_texts(*page).isEmpty());

    l10n.choose(u8("en"));
    settle();
    EXPECT_EQ(chinese_texts(*page), QStringList());
    l10n.choose(u8("zh"));
    settle();
    EXPECT_FALSE(chinese_texts(*page).isEmpty());

    // Tab through the window: each stop draws a ring or is marked.
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    QSet<QWidget*> seen;
    for (int step = 0; step < 60; ++step) {
        // The key goes to the focused widget, or to the window while nothing has the focus. The
        // loop ends when the focus is lost or comes back to a widget already seen, and after 60
        // steps at the latest.
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : &root, Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || seen.contains(focused)) break;
        seen.insert(focused);
        SCOPED_TRACE(focused->metaObject()->className());
        // A control passes if it declares its own focus ring or is a code editor or line edit. For
        // others the shared mark has to be visible and point at exactly this widget; a mark left
        // on the previous stop fails.
        const bool own = focused->property(FocusMark::kOwnFocusRing).toBool()
            || focused->inherits("QsciScintillaBase") || focused->inherits("QLineEdit");
        auto* mark = root.findChild<FocusMark*>();
        EXPECT_TRUE(own || (mark && mark->isVisible() && mark->target() == focused));
    }
    // Keeps the loop from passing without having checked much, for example when Tab does not move
    // the focus at all.
    EXPECT_GT(seen.size(), 3);
}

} // namespace
} // namespace zrv::ui::workbench
