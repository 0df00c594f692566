// The file tree, quick open and search panel of a project window in a real X server, opened
// from the home page against the fake service over a generated 5,000-file project, driven by
// xdotool's pointer and keys; and shots of the tree (with an unsaved file) and of quick open in
// both themes, held against their committed goldens.

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"
#include "app/ui/home/home_page.h"
#include "app/ui/home/home_screen.h"
#include "app/ui/shell/root_view.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/editor_area.h"
#include "app/ui/workbench/file_tree.h"
#include "app/ui/workbench/quick_open.h"
#include "app/ui/workbench/search_panel.h"
#include "app/ui/workbench/splitter.h"
#include "app/ui/workbench/workbench_page.h"
#include "tests/app/ui/golden_shot.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::workbench {
namespace {

using cloud_test::CloudFake;
using zrv::testing::spin_until;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// Writes the shot and holds it against the golden; ZORV_UPDATE_GOLDENS=1 (or a missing golden)
// writes the golden instead.
void check_shot(const QImage& image, const QString& name, const QString& out_dir)
{
    image.save(out_dir + u'/' + name + QStringLiteral(".png"));
    zrv::testing::expect_golden(image, QStringLiteral("%1/%2.png").arg(u"editor_nav", name));
}

// Runs xdotool with the arguments while the event loop keeps going.
bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(u8("xdotool"), args);
    if (!p.waitForStarted(5000)) return false;
    spin_until([&] { return p.state() == QProcess::NotRunning; }, 10'000);
    spin_until([] { return false; }, 60);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One X server for the whole binary: Qt stays connected to the display it first opened.
bool start_x()
{
    static zrv::testing::XServer server;
    static const bool started = server.start();
    return started;
}

bool click_at(QPoint global)
{
    return xdotool({ u8("mousemove"), QString::number(global.x()), QString::number(global.y()),
        u8("click"), u8("1") });
}

// The generated project: 1,250 pages of four files each, every line different; line 37 of
// page 777's script holds the one "needle-word", at column 8.
std::map<QString, cloud_test::FakeProjectStore::File> generated_project()
{
    std::map<QString, cloud_test::FakeProjectStore::File> files;
    QByteArray pages = "[";
    for (int i = 0; i < 1250; ++i) {
        const QByteArray page = "pages/p" + QByteArray::number(i) + "/p" + QByteArray::number(i);
        if (i) pages += ',';
        pages += '"' + page + '"';
        for (const char* ext : { ".js", ".wxml", ".wxss", ".json" }) {
            QByteArray text;
            for (int line = 1; line <= 60; ++line) {
                if (i == 777 && line == 37 && QByteArray(ext) == ".js")
                    text += "  const needle-word = 1\n";
                else
                    text += "  data line " + QByteArray::number(line) + " of " + page + ext + "\n";
            }
            files[QString::fromUtf8(page + ext)] = { false, text };
        }
    }
    files[u8("app.json")] = { false, "{\"pages\":" + pages + "]}" };
    files[u8("app.js")] = { false, "App({})\n" };
    return files;
}

TEST(EditorNavOnScreen, TreeQuickOpenAndSearchOverFiveThousandFiles)
{
    if (!start_x()) GTEST_SKIP() << "Xvfb could not start";
    zrv::testing::qt_app();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir dir;
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_EDITOR_NAV_SHOTS", shots_dir.path());
    qputenv("HOME", dir.path().toUtf8());
    app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    auto& prefs = app::Prefs::instance();
    prefs.init(app::PrefStore::path());
    auto& l10n = app::L10n::instance();
    l10n.init(QLocale(u8("zh_CN")));
    l10n.choose(QStringLiteral("zh"));
    prefs.set_theme(app::ThemeMode::Dark);

    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString id = fake.projects().add(uid, u8("大项目"), u8("blank"), generated_project());
    cloud::Api::Config config;
    config.base = fake.base();
    config.site = QUrl(u8("https://site.example"));
    config.extra_ca = CloudFake::test_ca();
    cloud::Api api(config);
    bool ready = false;
    api.init(std::make_unique<cloud::MemoryCredentialStore>(), {}, [&] { ready = true; });
    ASSERT_TRUE(spin_until([&] { return ready; }));
    cloud::Session session(api);
    bool signed_in = false;
    session.login(u8("ann@example.com"), u8("secret-pass"), nullptr,
        [&](cloud::ApiVoid r) { signed_in = r.is_ok(); });
    ASSERT_TRUE(spin_until([&] { return signed_in; }));
    RootView root(prefs, l10n, nullptr, [&](RootView& r) {
        r.set_screen_factory(
            GateScreen::Home, [&](RootView&) { return home::make_home_screen(api, session); });
        r.set_session_state(true, true, true);
    });
    root.resize(1200, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    home::HomePage* home = nullptr;
    ASSERT_TRUE(spin_until([&] { return (home = root.findChild<home::HomePage*>()) != nullptr; }));
    home->open_project(project::Project(fake.projects().find(uid, id)->record), u8("ide"));
    WorkbenchPage* page = nullptr;
    ASSERT_TRUE(spin_until(
        [&] { return (page = root.findChild<WorkbenchPage*>()) && page->ready(); }, 30'000));
    project::ProjectWorkspace& ws = *page->workspace();
    ASSERT_EQ(ws.files().size(), 5002u);
    spin_until([] { return false; }, 300);

    // The tree: "collapse all" from its header, then a click on a top-level file opens it.
    auto* tree = page->findChild<FileTree*>();
    ASSERT_TRUE(tree && tree->isVisible());
    QWidget* collapse = nullptr;
    for (QWidget* w : tree->findChildren<QWidget*>()) {
        if (w->toolTip() == u8("全部收起")) collapse = w;
    }
    ASSERT_TRUE(collapse);
    ASSERT_TRUE(click_at(collapse->mapToGlobal(collapse->rect().center())));
    ASSERT_TRUE(spin_until([&] { return tree->visible_rows().size() == 3; }));
    // pages, app.js, app.json
    auto row_point = [&](int index) {
        QWidget* rows = reinterpret_cast<QWidget*>(tree->rows_view());
        return rows->mapToGlobal(QPoint(60, index * FileTree::kRowHeight + 12));
    };
    ASSERT_TRUE(click_at(row_point(1)));
    ASSERT_TRUE(spin_until([&] { return ws.current() == u8("app.js"); }));
    ASSERT_TRUE(click_at(row_point(0)));
    ASSERT_TRUE(spin_until([&] { return tree->visible_rows().size() == 1253; }));

    // Quick open: Ctrl+P, letters in order, Enter opens the best match.
    ASSERT_TRUE(xdotool({ u8("key"), u8("ctrl+p") }));
    QuickOpen* quick = nullptr;
    ASSERT_TRUE(spin_until([&] {
        quick = page->window()->findChild<QuickOpen*>();
        return quick && quick->isVisible();
    }));
    ASSERT_TRUE(xdotool({ u8("type"), u8("p777js") }));
    ASSERT_TRUE(spin_until([&] { return quick->field()->text() == u8("p777js"); }));
    const QStringList ranked = quick_matches(ws.files(), ws.tabs(), u8("p777js"));
    ASSERT_FALSE(ranked.isEmpty());
    EXPECT_EQ(ranked.first(), u8("pages/p777/p777.js"));
    EXPECT_EQ(quick->matches(), ranked);
    ASSERT_TRUE(xdotool({ u8("key"), u8("Down"), u8("Up"), u8("Return") }));
    ASSERT_TRUE(spin_until([&] { return ws.current() == u8("pages/p777/p777.js"); }));

    // Search: a common word stops at 300 hits; the single needle is found and a click on it
    // selects it in the editor.
    page->on_side(SideView::Search);
    auto* search = page->findChild<SearchPanel*>();
    ASSERT_TRUE(spin_until([&] { return search && search->isVisible(); }));
    ASSERT_TRUE(click_at(search->field()->mapToGlobal(search->field()->rect().center())));
    ASSERT_TRUE(xdotool({ u8("type"), u8("DATA") }));
    ASSERT_TRUE(
        spin_until([&] { return search->idle() && search->shown_query() == u8("DATA"); }, 20'000));
    EXPECT_EQ(search->hits().size(), 300u);
    EXPECT_EQ(search->summary()->text(), u8("300 处，5 个文件"));
    search->field()->clear();
    ASSERT_TRUE(xdotool({ u8("type"), u8("Needle-Word") }));
    ASSERT_TRUE(spin_until(
        [&] { return search->idle() && search->shown_query() == u8("Needle-Word"); }, 20'000));
    ASSERT_EQ(search->hits().size(), 1u);
    EXPECT_EQ(search->hits()[0].path, u8("pages/p777/p777.js"));
    EXPECT_EQ(search->hits()[0].line, 37);
    EXPECT_EQ(search->hits()[0].col, 8);
    // The hit row sits under its path line.
    QWidget* list = reinterpret_cast<QWidget*>(search->list());
    ASSERT_TRUE(click_at(list->mapToGlobal(QPoint(80, 34))));
    ASSERT_TRUE(spin_until([&] { return search->picked() == u8("pages/p777/p777.js:37:8"); }));
    EditorDoc* doc = nullptr;
    ASSERT_TRUE(spin_until([&] {
        doc = page->editors() ? page->editors()->existing(u8("pages/p777/p777.js")) : nullptr;
        return doc && doc->has_selection();
    }));
    EXPECT_EQ(doc->selection().start(), (TextPos { 36, 8 }));
    EXPECT_EQ(doc->selected_text(), u8("needle-word"));
    app::PrefStore::set_path({});
}

// The tree with the current file, an unsaved file and a collapsed folder, and quick open over
// the same files, in each theme.
TEST(EditorNavOnScreen, ShotsOfTheTreeAndQuickOpen)
{
    if (!start_x()) GTEST_SKIP() << "Xvfb could not start";
    zrv::testing::qt_app();
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_EDITOR_NAV_SHOTS", shots_dir.path());
    project::FileMap files;
    for (const char* path :
        { "app.js", "app.json", "app.wxss", "pages/index/index.js", "pages/index/index.json",
            "pages/index/index.wxml", "pages/index/index.wxss", "pages/logs/logs.js",
            "utils/util.js", "images/logo.png", "README.md", "components/card/card.wxml" })
        files[u8(path)] = project::FileData::of_text(u8(path));
    for (const auto& [name, colors] :
        { std::pair { "dark", &IdeColors::dark() }, std::pair { "light", &IdeColors::light() } }) {
        SCOPED_TRACE(name);
        project::ProjectWorkspace ws(project::Project(project::Json { { "id", "p" } }), files, {});
        ws.open(u8("pages/index/index.wxml"));
        ws.edit(u8("pages/index/index.js"), u8("changed"));
        QWidget window;
        // The application's whole theme, as the IDE sets it, so the shots do not depend on
        // what an earlier test left in the application.
        apply_theme(window, *colors);
        window.resize(560, 520);
        auto* tree = new FileTree(ws, {}, &window);
        tree->setGeometry(0, 0, 260, 520);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        tree->collapse(u8("components"));
        spin_until([] { return false; }, 100);
        const QImage tree_shot = tree->grab().toImage();
        check_shot(tree_shot, QStringLiteral("tree_%1").arg(u8(name)), shots);
        // Probe: the current file's row carries the accent tint.
        EXPECT_NE(tree_shot.pixelColor(200, FileTree::kHeaderHeight + 7 * FileTree::kRowHeight + 4),
            colors->panel);

        QuickOpen* quick = show_quick_open(&window, ws, [](std::optional<QString>) {});
        QTest::keyClicks(quick->field(), u8("ix"));
        spin_until([] { return false; }, 100);
        check_shot(window.grab().toImage(), QStringLiteral("quick_open_%1").arg(u8(name)), shots);
        EXPECT_EQ(quick->matches().first(), u8("pages/index/index.js"));
        quick->dismiss();
    }
}

// A signed-in home page over the fake service, and the project window it opens in the IDE
// layout.
class OpenedProject {
public:
    bool open(const QString& name, std::map<QString, cloud_test::FakeProjectStore::File> files)
    {
        qputenv("HOME", m_dir.path().toUtf8());
        app::PrefStore::set_path(m_dir.filePath(u8("prefs.ini")));
        auto& prefs = app::Prefs::instance();
        prefs.init(app::PrefStore::path());
        auto& l10n = app::L10n::instance();
        l10n.init(QLocale(u8("zh_CN")));
        l10n.choose(QStringLiteral("zh"));
        prefs.set_theme(app::ThemeMode::Dark);
        if (!m_fake.start()) return false;
        m_fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
        const QString uid = m_fake.user_id(u8("ann@example.com"));
        const QString id = m_fake.projects().add(uid, name, u8("blank"), std::move(files));
        cloud::Api::Config config;
        config.base = m_fake.base();
        config.site = QUrl(u8("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        m_api = std::make_unique<cloud::Api>(config);
        bool ready = false;
        m_api->init(std::make_unique<cloud::MemoryCredentialStore>(), {}, [&] { ready = true; });
        if (!spin_until([&] { return ready; })) return false;
        m_session = std::make_unique<cloud::Session>(*m_api);
        bool signed_in = false;
        m_session->login(u8("ann@example.com"), u8("secret-pass"), nullptr,
            [&](cloud::ApiVoid r) { signed_in = r.is_ok(); });
        if (!spin_until([&] { return signed_in; })) return false;
        m_root = std::make_unique<RootView>(prefs, l10n, nullptr, [this](RootView& r) {
            r.set_screen_factory(GateScreen::Home,
                [this](RootView&) { return home::make_home_screen(*m_api, *m_session); });
            r.set_session_state(true, true, true);
        });
        m_root->resize(1200, 800);
        m_root->show();
        if (!QTest::qWaitForWindowExposed(m_root.get())) return false;
        home::HomePage* home = nullptr;
        if (!spin_until([&] { return (home = m_root->findChild<home::HomePage*>()) != nullptr; }))
            return false;
        home->open_project(project::Project(m_fake.projects().find(uid, id)->record), u8("ide"));
        return spin_until(
            [&] { return (page = m_root->findChild<WorkbenchPage*>()) && page->ready(); }, 30'000);
    }
    ~OpenedProject()
    {
        m_root.reset();
        app::PrefStore::set_path({});
    }

    WorkbenchPage* page { nullptr };

private:
    QTemporaryDir m_dir;
    CloudFake m_fake;
    std::unique_ptr<cloud::Api> m_api;
    std::unique_ptr<cloud::Session> m_session;
    std::unique_ptr<RootView> m_root;
};

// Drags with the real pointer from one point by an offset, in steps as a hand would.
bool drag(QPoint from, QPoint by)
{
    QStringList args { u8("mousemove"), QString::number(from.x()), QString::number(from.y()),
        u8("mousedown"), u8("1") };
    for (int step = 1; step <= 8; ++step) {
        args << u8("mousemove") << QString::number(from.x() + by.x() * step / 8)
             << QString::number(from.y() + by.y() * step / 8);
    }
    args << u8("mouseup") << u8("1");
    return xdotool(args);
}

// Six open files in the tab strip with five editors kept, the sashes beside the editor
// dragged until it leaves and back, and a picture's tab.
TEST(EditorNavOnScreen, SixTabsSashesAndThePictureTab)
{
    if (!start_x()) GTEST_SKIP() << "Xvfb could not start";
    zrv::testing::qt_app();
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_EDITOR_NAV_SHOTS", shots_dir.path());
    std::map<QString, cloud_test::FakeProjectStore::File> files;
    for (int i = 1; i <= 6; ++i) {
        QByteArray text;
        for (int line = 1; line <= 80; ++line)
            text += "const v" + QByteArray::number(line) + " = " + QByteArray::number(i) + "\n";
        files[QStringLiteral("f%1.js").arg(i)] = { false, text };
    }
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(QColor(0xE0, 0x30, 0x30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    files[u8("logo.png")] = { true, png };
    files[u8("app.json")] = { false, "{\"pages\":[]}" };
    OpenedProject opened;
    ASSERT_TRUE(opened.open(u8("六个文件"), std::move(files)));
    WorkbenchPage& page = *opened.page;
    project::ProjectWorkspace& ws = *page.workspace();
    auto* area = page.findChild<EditorArea*>();
    ASSERT_TRUE(area);

    // Six tabs; clicks on them switch files, the five most recent keep their editors.
    for (const QString& tab : ws.tabs())
        ws.close(tab);
    for (int i = 1; i <= 6; ++i)
        ws.open(QStringLiteral("f%1.js").arg(i));
    ASSERT_TRUE(spin_until([&] { return area->tabs().size() == 6; }));
    spin_until([] { return false; }, 200);
    EditorTab* first = area->tabs().first();
    ASSERT_TRUE(click_at(first->mapToGlobal(QPoint(30, 17))));
    ASSERT_TRUE(spin_until([&] { return ws.current() == u8("f1.js"); }));
    EXPECT_EQ(area->live_views(), EditorArea::kKeptViews);
    EXPECT_FALSE(area->kept().contains(u8("f2.js")));
    // A middle click closes a tab that is not current.
    EditorTab* third = area->tabs().at(2);
    ASSERT_TRUE(xdotool({ u8("mousemove"), QString::number(third->mapToGlobal(QPoint(30, 17)).x()),
        QString::number(third->mapToGlobal(QPoint(30, 17)).y()), u8("click"), u8("2") }));
    ASSERT_TRUE(spin_until([&] { return ws.tabs().size() == 5; }));
    EXPECT_FALSE(ws.tabs().contains(u8("f3.js")));
    EXPECT_EQ(ws.current(), u8("f1.js"));

    // Typing leaves a caret and text that must survive the editor leaving.
    EditorDoc& doc = page.editors()->of(u8("f1.js"));
    doc.set_selection({ { 40, 6 }, { 40, 6 } });
    ASSERT_TRUE(click_at(area->current_view()->editor()->mapToGlobal(QPoint(200, 100))));
    doc.set_selection({ { 40, 6 }, { 40, 6 } });
    ASSERT_TRUE(xdotool({ u8("type"), u8("xyz") }));
    ASSERT_TRUE(spin_until([&] { return doc.line(40).startsWith(u8("const xyzv41")); }));

    // The side bar's sash and then the AI panel's, dragged towards the editor until it is
    // too narrow to show; dragged back, it returns with its text and caret.
    page.toggle_ai();
    spin_until([] { return false; }, 300);
    Sash* side = page.sash(Pane::SideSash);
    Sash* ai = page.sash(Pane::AiSash);
    ASSERT_TRUE(side && side->isVisible() && ai && ai->isVisible());
    const double side_before = page.state().side_w;
    ASSERT_TRUE(drag(side->mapToGlobal(side->rect().center()), QPoint(300, 0)));
    ASSERT_TRUE(spin_until([&] { return page.state().side_w > side_before + 100; }));
    ASSERT_TRUE(drag(ai->mapToGlobal(ai->rect().center()), QPoint(-400, 0)));
    ASSERT_TRUE(spin_until([&] { return area->body_kind() == u8("none"); }))
        << area->width() << "x" << area->height();
    EXPECT_EQ(area->live_views(), 0);
    EXPECT_GT(app::Prefs::instance().layout(u8("side")), side_before + 100);
    ASSERT_TRUE(drag(ai->mapToGlobal(ai->rect().center()), QPoint(400, 0)));
    ASSERT_TRUE(drag(side->mapToGlobal(side->rect().center()), QPoint(-300, 0)));
    ASSERT_TRUE(spin_until([&] { return area->body_kind() == u8("editor"); }))
        << area->width() << "x" << area->height();
    ASSERT_TRUE(area->current_view());
    EXPECT_EQ(area->current_view()->doc(), &doc);
    EXPECT_TRUE(doc.line(40).startsWith(u8("const xyzv41")));
    EXPECT_EQ(doc.selection().caret, (TextPos { 40, 9 }));
    page.toggle_ai();

    // The picture's tab, in each theme.
    ws.open(u8("logo.png"));
    ASSERT_TRUE(spin_until([&] { return area->body_kind() == u8("image"); }));
    EXPECT_EQ(area->image_caption(),
        QStringLiteral("logo.png · %1 KB").arg(png.size() / 1024.0, 0, 'f', 1));
    for (const auto& [name, mode] : { std::pair { "dark", app::ThemeMode::Dark },
             std::pair { "light", app::ThemeMode::Light } }) {
        SCOPED_TRACE(name);
        app::Prefs::instance().set_theme(mode);
        spin_until([] { return false; }, 300);
        const QImage shot = area->grab().toImage();
        check_shot(shot, QStringLiteral("image_tab_%1").arg(u8(name)), shots);
        // Probes: the picture sits in the middle of the body; the strip keeps the theme's panel.
        const QColor middle = shot.pixelColor(shot.width() / 2, 35 + (shot.height() - 35) / 2 - 10);
        EXPECT_EQ(middle, QColor(0xE0, 0x30, 0x30));
        EXPECT_EQ(shot.pixelColor(shot.width() - 5, 5), IdeTheme::ide(area).panel);
    }
    app::Prefs::instance().set_theme(app::ThemeMode::Dark);
}

} // namespace
} // namespace zrv::ui::workbench
