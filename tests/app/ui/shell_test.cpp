/*
 * Tests the window shell: which gate screen is chosen, when the root view rebuilds, how a theme
 * change fades, and how the title bars behave. show_root_view puts a RootView into a main window;
 * later changes to the theme, the language, the session state or a notifying preference then
 * replace the screen held by its navigator. The tests see this through rebuild_count(), counters
 * inside the screen factories, and widgets found by object name. Preferences belong to the
 * fixture, while the language object is shared by the whole process.
 */
#include "app/ui/chrome/chrome.h"
#include "app/ui/kit/seg.h"
#include "app/ui/shell/root_view.h"
#include "app/ui/shell/window_setup.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/l10n/l10n.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <optional>

using namespace zrv;

namespace {

// While the session is still loading, a cookie means there is a login worth waiting for, so the
// splash stays; without one the login screen comes at once. After loading, only signed_in counts:
// the NobodySignedIn row has a cookie and still gets the login screen.
TEST(GateScreen, DecidesBetweenSplashLoginAndHome)
{
    struct Case {
        const char* name;
        bool loaded, cookie, signed_in;
        ui::GateScreen expected;
    };
    const Case cases[] = {
        { "CheckingWithCookie", false, true, false, ui::GateScreen::Splash },
        { "CheckingWithoutCookie", false, false, false, ui::GateScreen::Login },
        { "NobodySignedIn", true, true, false, ui::GateScreen::Login },
        { "SignedIn", true, true, true, ui::GateScreen::Home },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::decide_gate_screen(c.loaded, c.cookie, c.signed_in), c.expected);
    }
}

// Member order matters: app comes first because a QMainWindow cannot be constructed without a
// QApplication, and window comes last so that it is destroyed before the prefs its root view was
// given.
struct RootViewTest : ::testing::Test {
    QApplication& app = zrv::testing::qt_app();
    QTemporaryDir dir;
    app::Prefs prefs;
    // t() reads the process-wide instance.
    app::L10n& l10n = app::L10n::instance();
    QMainWindow window;

    void SetUp() override
    {
        // Set before prefs.init(), so that the preferences start from an empty directory and not
        // from values another test stored.
        app::PrefStore::set_path(dir.filePath(QStringLiteral("prefs.ini")));
        prefs.init();
        // Repeated for each test because the shared instance outlives the fixture and one test
        // below switches it to English.
        l10n.init(QLocale(QStringLiteral("zh_CN")));
        ui::init_window(window);
    }
    void TearDown() override { app::PrefStore::set_path({}); }

    // Collects labels at any depth, hidden ones included. Call it again after a rebuild, since the
    // labels found earlier belong to the replaced screen.
    QStringList label_texts(QWidget& root)
    {
        QStringList texts;
        for (QLabel* label : root.findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }
};

// No events are processed between a change and its expectations, so the rebuild has to happen
// inside the setter call itself.
TEST_F(RootViewTest, ThemeAndLanguageChangesRebuildAtOnce)
{
    ui::RootView* root = ui::show_root_view(window, prefs, l10n);
    window.show();
    EXPECT_EQ(window.minimumSize(), QSize(480, 560));
    EXPECT_TRUE(ui::IdeTheme::ide(root).is_dark);
    EXPECT_TRUE(label_texts(*root).contains(QStringLiteral("一句话做出小程序和小游戏")));

    prefs.set_theme(app::ThemeMode::Light);
    EXPECT_EQ(root->rebuild_count(), 1);
    // Read from the navigator's current page, so it is the rebuilt screen that must be light and
    // not only the root around it.
    EXPECT_FALSE(ui::IdeTheme::ide(root->navigator().currentWidget()).is_dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), ui::IdeColors::light().bg);

    l10n.choose(QStringLiteral("en"));
    EXPECT_EQ(root->rebuild_count(), 2);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tobrin IDE"));
    EXPECT_TRUE(label_texts(*root).contains(
        QStringLiteral("Build mini programs and games from one sentence")));

    // A quiet preference does not rebuild.
    prefs.set_preview_open(false);
    EXPECT_EQ(root->rebuild_count(), 2);
    // A notifying one does.
    prefs.set_local_tools(false);
    EXPECT_EQ(root->rebuild_count(), 3);
}

// A theme change on screen lays the old look over the new one and fades it out; the new theme
// is in place underneath at once. A change before the first paint has nothing to fade.
TEST_F(RootViewTest, ThemeChangesCrossFadeFromTheOldLook)
{
    ui::RootView* root = ui::show_root_view(window, prefs, l10n);
    EXPECT_EQ(ui::IdeTheme::ide(root).is_dark, true);
    prefs.set_theme(app::ThemeMode::Light);
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("theme-fade")));

    // The spy has to exist before show(), or the first frame could be painted unnoticed and the
    // wait would run out.
    QSignalSpy painted(root, &ui::RootView::first_frame);
    window.show();
    ASSERT_TRUE(painted.wait(5000));
    prefs.set_theme(app::ThemeMode::Dark);
    QWidget* fade = root->findChild<QWidget*>(QStringLiteral("theme-fade"));
    ASSERT_TRUE(fade);
    // The fade covers the whole root but lets mouse events through, so the new screen can be used
    // while the old look is still vanishing.
    EXPECT_EQ(fade->geometry(), root->rect());
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(ui::IdeTheme::ide(root->navigator().currentWidget()).is_dark);
    // The fade shows the light look the window had, above the dark one.
    const QImage shot = fade->grab().toImage();
    // Samples near the bottom left corner, where only background is expected: an image 560 pixels
    // high is read at x 2, y 558.
    EXPECT_EQ(shot.pixelColor(2, shot.height() - 2), ui::IdeColors::light().bg);

    // Another switch replaces the running fade rather than stacking a second one.
    prefs.set_theme(app::ThemeMode::Light);
    // Counted straight after the switch, so the earlier fade must already have left the root's
    // children; a deletion left for later would make this 2.
    EXPECT_EQ(root->findChildren<QWidget*>(QStringLiteral("theme-fade")).size(), 1);
    // A QPointer turns null only when its object is destroyed, so the wait shows that the finished
    // fade is deleted and not merely hidden.
    QPointer<QWidget> last = root->findChild<QWidget*>(QStringLiteral("theme-fade"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return last.isNull(); }, 5000));
}

// The callback given to show_root_view runs before the first build. Session state and factories
// set there decide the first screen, so no page is built just to be thrown away.
TEST_F(RootViewTest, ScreensHandedOverBeforeTheFirstBuildAreTheOnlyOnesBuilt)
{
    struct Case {
        const char* name;
        // Session state told during the hand-over, if any.
        std::optional<std::array<bool, 3>> state;
        ui::GateScreen shown;
    };
    const Case cases[] = {
        { "NoStateYet", std::nullopt, ui::GateScreen::Login },
        { "StoredLoginBeingChecked", std::array { false, true, false }, ui::GateScreen::Splash },
        { "SignedIn", std::array { true, true, true }, ui::GateScreen::Home },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMainWindow host;
        // Indexed by the GateScreen value, which therefore has to stay within 0 to 2.
        int made[3] = {};
        ui::RootView* root = ui::show_root_view(host, prefs, l10n, [&](ui::RootView& view) {
            // The three values are loaded, cookie and signed_in, in that order. A row without them
            // ends on the login screen, as decide_gate_screen gives for three false values.
            if (c.state) view.set_session_state((*c.state)[0], (*c.state)[1], (*c.state)[2]);
            for (auto screen :
                { ui::GateScreen::Splash, ui::GateScreen::Login, ui::GateScreen::Home })
                view.set_screen_factory(screen, [&made, screen](ui::RootView&) {
                    ++made[static_cast<int>(screen)];
                    return new QLabel(QStringLiteral("given"));
                });
            // Nothing is built while the screens are being handed over.
            EXPECT_EQ(view.navigator().count(), 0);
        });
        const int shown = static_cast<int>(c.shown);
        EXPECT_EQ(root->gate_screen(), c.shown);
        // A total of 1 together with 1 for the shown screen means that the other two factories
        // were never called.
        EXPECT_EQ(made[0] + made[1] + made[2], 1);
        EXPECT_EQ(made[shown], 1);
        // The stand-in page was never built.
        EXPECT_FALSE(root->findChild<ui::Seg*>(QStringLiteral("theme-seg")));
        EXPECT_EQ(root->navigator().count(), 1);

        // A theme switch still rebuilds the given screen at once.
        prefs.set_theme(prefs.theme_mode() == app::ThemeMode::Light ? app::ThemeMode::Dark
                                                                    : app::ThemeMode::Light);
        EXPECT_EQ(made[shown], 2);
        EXPECT_EQ(made[0] + made[1] + made[2], 2);
    }
}

TEST_F(RootViewTest, TheThemeSwitchOnTheFirstPageWritesThePreference)
{
    ui::RootView* root = ui::show_root_view(window, prefs, l10n);
    auto* seg = root->findChild<ui::Seg*>(QStringLiteral("theme-seg"));
    ASSERT_TRUE(seg);
    seg->show();
    // What a click on "light" does.
    seg->resize(seg->sizeHint());
    // Segment 0 is the light choice. Its rectangle is in the control's own coordinates, so the
    // size set above is needed for the centre to be a point inside the control.
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segment_rect(0).center());
    EXPECT_EQ(prefs.theme_mode(), app::ThemeMode::Light);
}

// The Home factory is registered after the first build here, unlike the hand-over above. It must
// not run for the splash and must run exactly once when the sign-in is reported.
TEST_F(RootViewTest, GateSwitchesScreensAndTheAppBarShowsBackOnlyWhenItCanPop)
{
    ui::RootView* root = ui::show_root_view(window, prefs, l10n);
    window.show();
    int made = 0;
    root->set_screen_factory(ui::GateScreen::Home, [&](ui::RootView&) {
        ++made;
        return new QLabel(QStringLiteral("home"));
    });
    root->set_session_state(false, true, false);
    EXPECT_EQ(root->gate_screen(), ui::GateScreen::Splash);
    root->set_session_state(true, true, true);
    EXPECT_EQ(root->gate_screen(), ui::GateScreen::Home);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(ui::ProbeHooks::nav(), &root->navigator());
    EXPECT_FALSE(root->navigator().can_pop());

    auto* page = new ui::IdeAppBar(QStringLiteral("Settings"));
    // The bar itself serves as the pushed page. With the home screen below it there is something
    // to return to, so it shows a back button.
    root->navigator().push(page);
    page->show();
    EXPECT_TRUE(page->shows_back_button());
    auto* first = new ui::IdeAppBar(QStringLiteral("First"));
    // reset() leaves this page alone on the navigator, so the back button goes and pop() refuses.
    // The earlier page is not touched from here on, because the navigator may have disposed of it.
    root->navigator().reset(first);
    first->show();
    EXPECT_FALSE(first->shows_back_button());
    EXPECT_FALSE(root->navigator().pop());
    EXPECT_FALSE(ui::ProbeHooks::shot_png(1).isEmpty());
}

TEST(IdeAppBar, ALongTitleIsElidedAndShownWholeOnceItFits)
{
    zrv::testing::qt_app();
    const QString title
        = QStringLiteral("一个名字非常非常长的项目，长到标题栏放不下它的全部文字 — Settings");
    ui::IdeAppBar bar(title);
    bar.resize(260, ui::ChromeBar::kHeight);
    bar.show();
    QCoreApplication::processEvents();
    const QString narrow = bar.shown_title();
    // U+2026 is the ellipsis. With that one character chopped off, the rest must be a prefix of
    // the full title, which shows that the text was cut at its end and not in the middle.
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
    EXPECT_TRUE(title.startsWith(narrow.chopped(1)));
    bar.resize(1600, ui::ChromeBar::kHeight);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.shown_title(), title);
    // Read back without processing events, so set_title has to refresh the shown text itself.
    bar.set_title(QStringLiteral("Short"));
    EXPECT_EQ(bar.shown_title(), QStringLiteral("Short"));
}

// The double clicks are sent to area, the content handed to the bar, and not to the bar itself, so
// this also covers clicks that land on a widget inside it. The same gesture has to work in both
// directions.
TEST(ChromeBar, DoubleClickOnTheBarMaximisesAndRestores)
{
    zrv::testing::qt_app();
    QWidget window;
    auto* area = new QWidget;
    auto* bar = new ui::ChromeBar(area, &window);
    window.resize(600, 400);
    bar->resize(600, ui::ChromeBar::kHeight);
    window.show();
    EXPECT_EQ(bar->height(), 40);
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(window.isMaximized());
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(window.isMaximized());
}

} // namespace
