/*
 * Tests the native preview from the engine up to the pane: starting an engine from the project's
 * files, replacing it on reload, following visibility and scale, and showing errors. The fixture
 * builds a workspace, a hub over it and a fake engine on the method channel, so the checks read
 * the calls the engine received and the state of the hub. Starts and teardowns finish in later
 * turns of the event loop, which is why the tests wait with spin_until. Teardown state is shared
 * by all engine views, so one has to finish before the next test begins. Error cleaning and phone
 * scaling are checked apart from the fixture.
 */
#include "app/ui/workbench/preview/engine_surface.h"
#include "app/ui/workbench/preview/engine_view.h"
#include "app/ui/workbench/preview/phone_status_bar.h"
#include "app/ui/workbench/preview/preview_controls.h"
#include "app/ui/workbench/preview/preview_fit.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/preview/preview_pane.h"
#include "app/ui/workbench/preview/preview_screen.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/u8.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/preview/preview_net.h"
#include "app/core/project/workspace.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/ide_colors.h"
#include "tests/app/engine_client/fake_engine.h"
#include "tests/support/idle_timers.h"
#include "tests/support/qt_app.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::preview {
namespace {

namespace core = zrv::preview;
using project::FileData;
using project::FileMap;
using testing::spin_until;

// A project, its hub, and the engine channel answered by a recording fake.
class EngineViewTest : public ::testing::Test {
protected:
    // Builds things in the order they depend on each other: preferences, then the workspace, the
    // hub that refers to it, and the fake engine on the messenger that deps points to.
    void SetUp() override
    {
        testing::qt_app();
        // Preferences go to a file in the temporary folder, so a run neither reads nor changes the
        // user's own.
        app::PrefStore::set_path(tmp.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        // Prefs is one instance for the whole process, so the orientation is set here and not left
        // to whatever an earlier test chose.
        app::Prefs::instance().set_preview_landscape(false);
        project::ProjectWorkspace::Options options;
        options.timers = std::make_shared<test_support::IdleTimers>();
        ws = std::make_unique<project::ProjectWorkspace>(
            project::Project(project::Json { { "id", "p1" } }),
            FileMap {
                { u8("app.json"), FileData::of_text(u8(R"({"pages":["pages/index/index"]})")) },
                { u8("pages/index/index.wxml"), FileData::of_text(u8("<view/>")) } },
            options);
        core::PreviewHub::Options hub_options;
        hub_options.root = tmp.filePath(u8("preview"));
        hub = std::make_unique<core::PreviewHub>(*ws, hub_options);
        engine = std::make_unique<testing::FakeEngine>(messenger);
        deps.messenger = &messenger;
        deps.make_surface = engine_surface_factory(textures);
        deps.scale = [] { return 1.0; };
    }
    // Widgets go first because they work on the hub, and the hub goes before the workspace it was
    // built on.
    void TearDown() override
    {
        screen.reset();
        view.reset();
        // Teardowns finish before the next test starts an engine.
        spin_until([] { return !EngineView::teardown_pending(); });
        hub.reset();
        ws.reset();
        // Drops the path into the temporary folder before tmp deletes that folder.
        app::PrefStore::set_path({});
    }

    // Returns before the engine has started, so the caller must wait for the calls it expects. The
    // reference lasts until the view is replaced or reset. A second call would build the new view
    // while the old one still exists, so a test that opens twice resets the view in between.
    EngineView& open()
    {
        view = std::make_unique<EngineView>(*hub, hub->start_route(), deps);
        view->resize(375, 812);
        view->show();
        return *view;
    }

    QTemporaryDir tmp;
    // Members are destroyed in reverse order, so the messenger and the textures, declared here,
    // outlive the engine, the hub and the views that use them.
    toolkit::Messenger messenger;
    toolkit::TextureRegistry textures;
    std::unique_ptr<testing::FakeEngine> engine;
    std::unique_ptr<project::ProjectWorkspace> ws;
    std::unique_ptr<core::PreviewHub> hub;
    EngineViewDeps deps;
    std::unique_ptr<EngineView> view;
    std::unique_ptr<PreviewScreen> screen;
};

TEST_F(EngineViewTest, StartsTheEngineFromThePreviewFolder)
{
    EngineView& v = open();
    ASSERT_TRUE(spin_until([&] { return engine->calls_of(u8("create")).size() == 1; }));
    const QVariantMap create = engine->calls_of(u8("create"))[0].argument_map();
    // The project was given to the workspace as text in memory, so finding app.json on disk shows
    // that it was written out before the engine was told to start.
    EXPECT_TRUE(QFileInfo::exists(create.value(u8("appDir")).toString() + u8("/app.json")))
        << create.value(u8("appDir")).toString().toStdString();
    EXPECT_EQ(create.value(u8("width")).toInt(), 375);
    EXPECT_TRUE(create.value(u8("options")).toString().contains(u8("\"statusBarHeight\":44")))
        << create.value(u8("options")).toString().toStdString();
    EXPECT_EQ(hub->prepared_generation(), 0);
    ASSERT_NE(hub->controller(), nullptr);

    // The first texture completes the start and sends the simulated status bar as safe area.
    ASSERT_TRUE(spin_until([&] { return !engine->calls_of(u8("safeArea")).empty(); }));
    EXPECT_TRUE(v.started());
    EXPECT_EQ(engine->calls_of(u8("safeArea"))[0].argument_map().value(u8("top")).toDouble(), 44.0);

    // Errors become console lines; the first page marks the hub ready and hooks the console.
    engine->send_events({ R"({"type":"error","message":"TypeError: x","stack":"at a"})",
        R"({"type":"crash"})", R"({"type":"page","route":"pages/index/index","depth":1})" });
    // The crash event carries no message, yet it gets an error line of its own, which makes two
    // lines.
    ASSERT_GE(hub->console().size(), 2);
    EXPECT_EQ(hub->console()[0].text, u8("TypeError: x"));
    EXPECT_EQ(hub->console()[0].stack, u8("at a"));
    EXPECT_EQ(hub->console()[1].level, u8("error"));
    EXPECT_TRUE(hub->console()[1].text.contains(u8("crash")));
    EXPECT_TRUE(hub->ready());
    // The hook goes out through the channel, which may answer after this turn of the loop.
    ASSERT_TRUE(spin_until([&] { return !engine->calls_of(u8("eval")).empty(); }));
    const auto evals = engine->calls_of(u8("eval"));
    // The hook has to be the first script evaluated, since later polls read what it collects.
    EXPECT_EQ(evals[0].argument_map().value(u8("code")).toString(), core::console_hook_script());
}

TEST_F(EngineViewTest, EngineLogsStopTheConsoleDrain)
{
    // Returning false leaves a call to the fake's default handling, so creation still succeeds.
    // The hook script is answered with ok, and other scripts get a list holding one drained line.
    engine->answer = [](const toolkit::MethodCall& c, toolkit::MethodResult& r) {
        if (c.method != QLatin1String("eval")) return false;
        r.success(c.argument_map().value(u8("code")).toString() == core::console_hook_script()
                ? QVariant(u8("ok"))
                : QVariant(u8(R"(["[WARN] drained"])")));
        return true;
    };
    open();
    ASSERT_TRUE(spin_until([&] { return engine->calls_of(u8("create")).size() == 1; }));
    engine->send_events({ R"({"type":"page","route":"pages/index/index","depth":1})" });
    // Polls of the hook come in while the engine says nothing itself.
    ASSERT_TRUE(spin_until([&] { return engine->calls_of(u8("eval")).size() >= 2; }, 3000));
    ASSERT_TRUE(spin_until([&] { return !hub->console().isEmpty(); }));
    // The [WARN] prefix becomes the line's level and is taken off the text.
    EXPECT_EQ(hub->console().back().level, u8("warn"));
    EXPECT_EQ(hub->console().back().text, u8("drained"));

    // The engine's own forwarding of a line the hook already drained (its event queued behind
    // the drain's answer) shows it once; the engine's next lines show as they come.
    const auto shown = hub->console().size();
    engine->send_events({ R"({"type":"log","text":"[WARN] drained"})",
        R"({"type":"log","text":"[INFO] from the engine"})" });
    EXPECT_EQ(hub->console().size(), shown + 1);
    EXPECT_EQ(hub->console().back().text, u8("from the engine"));
    // The count is taken after the engine has logged by itself, which is what ends the polling.
    const size_t polls = engine->calls_of(u8("eval")).size();
    // The condition is never true, so this runs the loop for the full 1600 ms, and a poll still
    // scheduled would show up as another eval call.
    spin_until([] { return false; }, 1600);
    EXPECT_EQ(engine->calls_of(u8("eval")).size(), polls);
}

TEST_F(EngineViewTest, FailuresAreCleanedAndTheOneEngineRuleRetriesTwice)
{
    engine->answer = [](const toolkit::MethodCall& c, toolkit::MethodResult& r) {
        if (c.method != QLatin1String("create")) return false;
        r.error(u8("CREATE_FAILED"),
            u8("小程序打不开：读不到 /home/u/.local/share/t/preview/p1/app.json"));
        return true;
    };
    EngineView& v = open();
    ASSERT_TRUE(spin_until([&] { return v.failure().has_value(); }));
    // The view, the hub and the label all carry the cleaned text: the notice up to its colon and
    // the folders before the file name are gone.
    EXPECT_EQ(*v.failure(), u8("读不到 app.json"));
    EXPECT_EQ(hub->error_text(), u8("读不到 app.json"));
    EXPECT_EQ(v.findChild<QLabel*>(u8("engine-failure"))->text(), u8("读不到 app.json"));
    // The surface's own failure is logged before it fails the start.
    EXPECT_TRUE(hub->console().back().text.startsWith(u8("原生引擎启动失败：")));

    const QString busy = u8("同一进程同时只能有一个小程序（先 dispose 上一个）");
    // Each retry shows as one more generation, and it comes later in the loop, hence the wait for
    // two. The third failure finds both retries used and becomes the view's failure, with its text
    // unchanged.
    const int generation = hub->generation();
    v.fail(busy);
    v.fail(busy);
    // The count is static, so it belongs to the engine views as a group and not to the one that
    // failed.
    EXPECT_EQ(EngineView::retries(), 2);
    ASSERT_TRUE(spin_until([&] { return hub->generation() == generation + 2; }, 3000));
    v.fail(busy);
    EXPECT_EQ(*v.failure(), busy);
}

// The failure lies on the phone's white screen: under the dark theme's light text it could
// not be read. Drawn over white, the title and the reason keep a dark ink in either theme.
TEST_F(EngineViewTest, FailureReadsOnTheWhiteScreenInEitherTheme)
{
    engine->answer = [](const toolkit::MethodCall& c, toolkit::MethodResult& r) {
        if (c.method != QLatin1String("create")) return false;
        r.error(u8("CREATE_FAILED"), u8("小程序打不开：app.json 第 2 行有错"));
        return true;
    };
    // Palette and style sheet belong to the whole application, so both are saved here and put back
    // at the end; later tests would otherwise inherit them.
    const QPalette saved = QApplication::palette();
    const QString saved_sheet = qApp->styleSheet();
    // The IDE runs under a style sheet, which changes how labels take their colours.
    qApp->setStyleSheet(QStringLiteral("QLineEdit { padding: 10px; }"));
    for (const IdeColors* colors : { &IdeColors::dark(), &IdeColors::light() }) {
        SCOPED_TRACE(colors == &IdeColors::dark() ? "dark" : "light");
        QPalette themed = saved;
        themed.setColor(QPalette::WindowText, colors->text);
        themed.setColor(QPalette::Text, colors->text);
        QApplication::setPalette(themed);
        EngineView& v = open();
        ASSERT_TRUE(spin_until([&] { return v.failure().has_value(); }));
        for (const char* name : { "engine-failure-title", "engine-failure" }) {
            SCOPED_TRACE(name);
            auto* label = v.findChild<QLabel*>(u8(name));
            ASSERT_NE(label, nullptr);
            QImage shot(label->size(), QImage::Format_RGB32);
            shot.fill(Qt::white);
            // With DrawChildren alone the widget's own background is left out, so the ink lands on
            // the white that fills the image, as it does on the phone's screen.
            label->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            int darkest = 255;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    darkest = std::min(darkest, qGray(shot.pixel(x, y)));
            // The darkest pixel stands for the ink, since smoothed edges are lighter. Pale text on
            // white would keep this value close to 255.
            EXPECT_LT(darkest, 140);
        }
        // The old engine has to be gone before the next theme opens a view, because only one may
        // run at a time.
        view.reset();
        spin_until([] { return !EngineView::teardown_pending(); });
    }
    QApplication::setPalette(saved);
    qApp->setStyleSheet(saved_sheet);
}

TEST_F(EngineViewTest, MissingPluginIsNamed)
{
    // Changed before open(), which hands deps to the view. Without a messenger no engine can be
    // reached, and the view reports that as a failure with its own text.
    deps.messenger = nullptr;
    EngineView& v = open();
    ASSERT_TRUE(spin_until([&] { return v.failure().has_value(); }));
    EXPECT_EQ(*v.failure(), u8("这个版本里没有打进原生引擎"));
}

TEST_F(EngineViewTest, QuickReloadsCreateOnlyAfterTheLastDispose)
{
    screen = std::make_unique<PreviewScreen>(*hub, deps);
    screen->resize(375, 812);
    screen->show();
    hub->reload();
    EXPECT_EQ(screen->key(), u8("engine:1"));
    ASSERT_TRUE(spin_until([&] { return !engine->calls_of(u8("safeArea")).empty(); }));
    hub->reload();
    hub->reload();
    // The number in the key rises with each reload, the skipped one included: three reloads so far
    // give engine:3.
    EXPECT_EQ(screen->key(), u8("engine:3"));
    // The two quick reloads lead to one further create and one dispose, so the view of the middle
    // reload never got an engine.
    ASSERT_TRUE(spin_until([&] { return engine->calls_of(u8("create")).size() == 2; }));
    const QStringList methods = engine->methods();
    const qsizetype second_create = methods.lastIndexOf(u8("create"));
    EXPECT_EQ(methods.count(u8("dispose")), 1);
    EXPECT_LT(methods.indexOf(u8("dispose")), second_create);
}

// The screen stays live while its panel is shown or something drives the hub. Hiding the panel
// during a drive changes nothing yet; undrive then lets it go out of view.
TEST_F(EngineViewTest, ScreenLifecycleFollowsThePanelAndTheAgent)
{
    screen = std::make_unique<PreviewScreen>(*hub, deps);
    screen->resize(375, 812);
    screen->show();
    hub->reload();
    ASSERT_TRUE(spin_until([&] { return !engine->calls_of(u8("safeArea")).empty(); }));
    auto lifecycles = [&] {
        QList<int> out;
        for (const auto& c : engine->calls_of(u8("lifecycle")))
            out << c.argument_map().value(u8("what")).toInt();
        return out;
    };
    hub->drive();
    screen->set_panel_shown(false);
    EXPECT_TRUE(screen->live());
    EXPECT_TRUE(hub->visible());
    hub->undrive();
    EXPECT_FALSE(screen->live());
    EXPECT_FALSE(hub->visible());
    screen->set_panel_shown(true);
    // Two calls in all: 1 when the screen stopped being live and 0 when the panel came back.
    // Hiding the panel during the drive sent none.
    ASSERT_TRUE(spin_until([&] { return lifecycles().size() == 2; }));
    EXPECT_EQ(lifecycles(), QList<int>({ 1, 0 }));
    hub->release();
    EXPECT_EQ(screen->key(), QString());
    EXPECT_EQ(screen->current(), nullptr);
}

// The phone's status bar is drawn at the screen's scale like the page under it, from the
// start and after a refit: at full size over a zoomed-out page it covered the page's
// navigation bar.
TEST_F(EngineViewTest, ThePhoneStatusBarFollowsTheScreensScale)
{
    screen = std::make_unique<PreviewScreen>(*hub, deps);
    const QSizeF phone(375, 812);
    screen->set_fit(phone, 0.5, std::nullopt);
    screen->show();
    hub->reload();
    PhoneStatusBar* bar = nullptr;
    // The bar is looked up inside the condition because it appears only in a later turn of the
    // loop; the same pointer is then used for all the steps.
    ASSERT_TRUE(
        spin_until([&] { return (bar = screen->findChild<PhoneStatusBar*>()) != nullptr; }));
    const int logical = hub->status_bar();
    // With a height of 0 the comparisons below would hold at any scale and test nothing.
    ASSERT_GT(logical, 0);
    struct Step {
        const char* name;
        double scale;
    };
    for (const Step& step : { Step { "Started", 0.5 }, Step { "Full", 1.0 }, Step { "Zoomed", 1.4 },
             Step { "Small", 0.4 } }) {
        SCOPED_TRACE(step.name);
        // The first step keeps the fit set before the engine started, so it checks the size at the
        // start and not a refit.
        if (step.scale != 0.5) screen->set_fit(phone, step.scale, std::nullopt);
        // The product is rounded to whole pixels: a bar of 44 gives 22 at 0.5, 62 at 1.4 (from
        // 61.6) and 18 at 0.4 (from 17.6).
        EXPECT_EQ(bar->height(), qRound(logical * step.scale));
    }
}

// The pane shows the hub's last error through the shared error bar: cut to four lines, the
// fix button hands text and stack on and is absent without an action, closing dismisses it.
TEST_F(EngineViewTest, PaneErrorBarFollowsTheHub)
{
    std::vector<std::pair<QString, QString>> fixed;
    PreviewPane::Actions actions;
    actions.fix
        = [&](const QString& text, const QString& stack) { fixed.emplace_back(text, stack); };
    // Two panes share one hub, one with a fix action and one without, so the same error can be
    // compared in both.
    PreviewPane pane(*hub, actions, nullptr, deps);
    PreviewPane bare(*hub, {}, nullptr, deps);
    pane.resize(420, 900);
    pane.show();
    bare.show();
    auto* bar = pane.findChild<PreviewErrorBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->shown_text(), QString());

    hub->log(core::ConsoleLine { u8("error"), u8("a\nb\nc\nd\ne\nf"), u8("at g") });
    EXPECT_EQ(bar->shown_text(), u8("a\nb\nc\nd…"));
    {
        SCOPED_TRACE("the floating form lies over the page's bottom and covers it");
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette white = page.palette();
        white.setColor(QPalette::Window, Qt::white);
        page.setPalette(white);
        page.resize(300, 100);
        PreviewErrorBar over(*hub, true, {}, &page);
        over.setGeometry(0, 60, 300, 40);
        page.show();
        ASSERT_TRUE(over.isVisible());
        const QImage shot = page.grab().toImage();
        // The bar starts at row 60, so row 30 lies above it and row 80 inside it. White above and
        // another colour inside shows that the bar paints its own background.
        EXPECT_EQ(shot.pixelColor(2, 30), QColor(Qt::white));
        EXPECT_NE(shot.pixelColor(2, 80), QColor(Qt::white));
    }
    {
        SCOPED_TRACE("a long line wraps into the lines it has, not cut at the edge");
        hub->log(core::ConsoleLine { u8("error"),
            u8("原生引擎启动失败：the native engine failed to start because app.json could not "
               "be read at line 2, column 33: unexpected ']' in the pages list"),
            QString() });
        QWidget page;
        page.resize(300, 100);
        PreviewErrorBar narrow(*hub, true, {}, &page);
        narrow.setGeometry(0, 40, 300, 60);
        page.show();
        QApplication::processEvents();
        const QStringList lines = narrow.shown_text().split(u'\n');
        ASSERT_EQ(lines.size(), 2) << narrow.shown_text().toStdString();
        EXPECT_TRUE(lines[0].startsWith(u8("原生引擎启动失败：")));
        EXPECT_TRUE(lines[1].endsWith(u8("…")));
        QLabel* label = nullptr;
        // Finds the label by its text, so that the widths below are measured with the font it
        // really uses.
        for (QLabel* each : narrow.findChildren<QLabel*>())
            if (each->text() == narrow.shown_text()) label = each;
        ASSERT_NE(label, nullptr);
        for (const QString& line : lines)
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width());
        // Makes the six-line error the hub's last one again, since the checks after this block
        // expect it.
        hub->log(core::ConsoleLine { u8("error"), u8("a\nb\nc\nd\ne\nf"), u8("at g") });
    }
    auto* fix = bar->findChild<Btn*>(u8("preview-error-fix"));
    ASSERT_NE(fix, nullptr);
    // isVisibleTo asks whether the button would show if the bar did, so the answer does not depend
    // on the bar being on screen at that moment.
    EXPECT_TRUE(fix->isVisibleTo(bar));
    QTest::mouseClick(fix, Qt::LeftButton);
    ASSERT_EQ(fixed.size(), 1U);
    // The action gets all six lines and the stack, not the four lines that the bar shows.
    EXPECT_EQ(fixed[0], std::make_pair(u8("a\nb\nc\nd\ne\nf"), u8("at g")));

    auto* bare_bar = bare.findChild<PreviewErrorBar*>();
    ASSERT_NE(bare_bar, nullptr);
    EXPECT_FALSE(bare_bar->findChild<Btn*>(u8("preview-error-fix"))->isVisibleTo(bare_bar));

    hub->dismiss_error();
    // The error is dismissed in the hub, so the bars of both panes become empty together.
    EXPECT_EQ(bar->shown_text(), QString());
    EXPECT_EQ(bare_bar->shown_text(), QString());
    // The count stays until the console is cleared.
    EXPECT_TRUE(pane.findChild<PreviewErrorCount*>()->isVisibleTo(&pane));
}

// The window hands its open time and whether the session was new to the workspace's hub;
// a preview that is already up has no first frame left to time.
TEST_F(EngineViewTest, WindowOpenTimesTheFirstReadyFrame)
{
    // Lies 300 ms in the past, so it cannot be mistaken for a time taken inside note_opened.
    const QDateTime began = QDateTime::currentDateTime().addMSecs(-300);
    note_opened(*ws, began, true);
    // The workspace keeps one hub, as the address check below confirms, so what note_opened stored
    // is there for whoever asks for the hub later.
    core::PreviewHub& shared = hub_for(*ws);
    EXPECT_TRUE(shared.first_open());
    EXPECT_EQ(shared.opened_at(), began);

    note_opened(*ws, began, false);
    EXPECT_EQ(&hub_for(*ws), &shared);
    EXPECT_FALSE(shared.first_open());

    shared.mark_ready();
    // Becoming ready uses up the open time, and the next note_opened does not set it again.
    EXPECT_FALSE(shared.opened_at().has_value());
    note_opened(*ws, QDateTime::currentDateTime(), false);
    EXPECT_FALSE(shared.opened_at().has_value());
    EXPECT_FALSE(shared.first_open());
}

// Three things are cut: the ChannelFailure wrapper with its code, the preview folder before a file
// name, and the leading notice with either kind of colon. Text that is only a folder path stays
// whole, as nothing would be left of it.
TEST(EngineErrorText, CleansEngineErrors)
{
    struct Case {
        const char* name;
        const char* text;
        const char* cleaned;
    };
    const Case cases[] = {
        { "wrapper", "ChannelFailure(CREATE_FAILED, app.json 缺少 pages)", "app.json 缺少 pages" },
        { "wrapper over lines", "ChannelFailure(E, line1\nline2)", "line1\nline2" },
        { "preview path", "读不到 /home/u/.local/share/Tobrin/preview/p_1/app.json",
            "读不到 app.json" },
        { "only a path", "/home/u/.local/share/Tobrin/preview/p1/",
            "/home/u/.local/share/Tobrin/preview/p1/" },
        { "leading notice", "小程序打不开：页面不存在", "页面不存在" },
        { "plain colon notice", "小程序打不开: x", "x" },
        { "untouched", "TypeError: a is undefined", "TypeError: a is undefined" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client::clean_engine_error(u8(c.text)), u8(c.cleaned));
    }
}

// The scale is the smaller of the two ratios, held between 0.2 and 1. The cases agree with 40
// taken off the height and 44 off the width: (446 - 40) / 812 = 0.5 and (231.5 - 44) / 375 = 0.5.
// At a width of 100 the ratio would be about 0.15, so the floor applies.
TEST(PhoneFit, ScalesThePhoneIntoThePane)
{
    struct Case {
        const char* name;
        QSizeF available;
        QSize phone;
        double scale;
    };
    const Case cases[] = {
        { "roomy", { 1000, 1000 }, { 375, 812 }, 1.0 },
        { "by height", { 1000, 446 }, { 375, 812 }, 0.5 },
        { "by width", { 231.5, 2000 }, { 375, 812 }, 0.5 },
        { "landscape", { 450, 2000 }, { 812, 375 }, 0.5 },
        { "floor", { 100, 2000 }, { 375, 812 }, 0.2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(phone_scale(c.available, c.phone), c.scale);
    }
    EXPECT_FALSE(shows_collapse(719));
    EXPECT_TRUE(shows_collapse(720));
    // A pane of 700 by 701 starts with the console open. A width of 720, or a height of 700, is
    // enough to keep it closed.
    EXPECT_TRUE(console_starts_open({ 700, 701 }));
    EXPECT_FALSE(console_starts_open({ 720, 900 }));
    EXPECT_FALSE(console_starts_open({ 600, 700 }));
}

} // namespace
} // namespace zrv::ui::preview
