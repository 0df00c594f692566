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
#include "app/ui/workbench/file_tree.h"
#include "app/ui/workbench/quick_open.h"
#include "app/ui/workbench/search_panel.h"
#include "app/ui/workbench/workbench_page.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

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

QString golden_dir()
{
    return QStringLiteral(ZRV_FIXTURES_DIR "/editor_nav");
}

// Share of pixels whose channels differ by more than 24 from the golden's.
double differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 off = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (std::abs(qRed(p[col]) - qRed(q[col])) > 24
                || std::abs(qGreen(p[col]) - qGreen(q[col])) > 24
                || std::abs(qBlue(p[col]) - qBlue(q[col])) > 24)
                ++off;
        }
    }
    return static_cast<double>(off) / (static_cast<double>(x.width()) * x.height());
}

// Writes the shot and holds it against the golden; ZORV_UPDATE_GOLDENS=1 (or a missing golden)
// writes the golden instead.
void check_shot(const QImage& image, const QString& name, const QString& out_dir)
{
    image.save(out_dir + u'/' + name + QStringLiteral(".png"));
    const QString golden = golden_dir() + u'/' + name + QStringLiteral(".png");
    if (qEnvironmentVariableIntValue("ZORV_UPDATE_GOLDENS") == 1 || !QFile::exists(golden)) {
        QDir().mkpath(golden_dir());
        image.save(golden);
        return;
    }
    EXPECT_LT(differing(image, QImage(golden)), 0.01) << name.toStdString();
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
        IdeTheme::install(window, *colors);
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

} // namespace
} // namespace zrv::ui::workbench
