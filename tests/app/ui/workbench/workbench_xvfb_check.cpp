// The project window in a real X server, opened from the home page against the fake service:
// the opening skeleton (narrow, wide, failed, retried) and both modes' layouts at every
// width boundary, each written as a PNG and held against its committed golden (a small share
// of pixels may differ) and a few probe points.

#include "app/core/agent/local_mirror.h"
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/pty.h"
#include "app/core/terminal/term_hub.h"
#include "app/core/terminal/term_session.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/home/home_page.h"
#include "app/ui/home/home_screen.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/shell/root_view.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/file_tree.h"
#include "app/ui/workbench/opening_skeleton.h"
#include "app/ui/workbench/preview/console_panel.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/publish_dialog.h"
#include "app/ui/workbench/share_dialog.h"
#include "app/ui/workbench/terminal/project_terminals.h"
#include "app/ui/workbench/terminal/terminal_view.h"
#include "app/ui/workbench/versions_panel.h"
#include "app/ui/workbench/workbench_bars.h"
#include "app/ui/workbench/workbench_page.h"
#include "tests/app/ui/golden_shot.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/fake_market.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/cloud_fake/project_versions.h"
#include "tests/support/qt_app.h"
#include "tests/support/x_server.h"
#include "toolkit/messenger.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::ui::workbench {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

// Runs three scenarios on real widgets, with CloudFake answering the network calls. Each scenario
// starts its X server, asks for the application, points the preference store into a temporary
// folder, fixes the language to Chinese and signs in before any window exists. Work that finishes
// later is waited for by running the event loop until a condition holds, and the picture is then
// grabbed and passed to check_shot. Preferences and language are process-wide singletons, so what
// one scenario leaves in them is visible to the next, and the preference path is cleared at the
// end of each.
QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

using zrv::testing::XServer;

// Writes the shot, and checks it against the golden; ZORV_UPDATE_GOLDENS=1 (or a missing
// golden) writes the golden instead.
void check_shot(const QImage& image, const QString& name, const QString& out_dir)
{
    // Saved before the comparison, so the picture is on disk even when the golden check fails.
    image.save(out_dir + u'/' + name + QStringLiteral(".png"));
    // The two-argument form of arg fills both places in one pass, so a percent sign inside a name
    // is never expanded again. The name "ide_719" gives "workbench/ide_719.png".
    zrv::testing::expect_golden(image, QStringLiteral("%1/%2.png").arg(u"workbench", name));
}

TEST(WorkbenchOnScreen, OpensFromTheHomePageInBothModes)
{
    // The server must be up before the application object is created, because Qt connects to its
    // display at that moment. Being the first local, it is also destroyed last, after the windows
    // that draw on it.
    XServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    zrv::testing::qt_app();
    // Another platform plugin, such as offscreen, would draw without the X server and leave this
    // scenario checking something else.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    QTemporaryDir dir;
    QTemporaryDir shots_dir;
    // With the variable set, the pictures stay in that folder; otherwise they go to a temporary
    // one that is removed when the test ends.
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    qputenv("HOME", dir.path().toUtf8());
    // The path has to be set first, since init below is given whatever path() returns.
    app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    auto& prefs = app::Prefs::instance();
    prefs.init(app::PrefStore::path());
    auto& l10n = app::L10n::instance();
    l10n.init(QLocale(u8("zh_CN")));
    // The language is chosen explicitly because the goldens contain rendered text, which must not
    // follow the machine's locale.
    l10n.choose(QStringLiteral("zh"));
    prefs.set_theme(app::ThemeMode::Dark);

    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString id = fake.projects().add(uid, u8("小店"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
            { u8("pages/index/index.wxml"), { false, "<view class=\"shop\">你好</view>" } },
            { u8("pages/index/index.js"), { false, "Page({})" } } });
    cloud::Api::Config config;
    config.base = fake.base();
    config.site = QUrl(u8("https://site.example"));
    config.extra_ca = CloudFake::test_ca();
    cloud::Api api(config);
    bool ready = false;
    // Start-up finishes through a callback, so the event loop has to run until the flag turns
    // true. The session is built only after that.
    api.init(std::make_unique<cloud::MemoryCredentialStore>(), {}, [&] { ready = true; });
    ASSERT_TRUE(spin_until([&] { return ready; }));
    cloud::Session session(api);
    bool signed_in = false;
    // Only a successful result sets the flag, so a refused login shows up as a timeout of the wait
    // below.
    session.login(u8("ann@example.com"), u8("secret-pass"), nullptr,
        [&](cloud::ApiVoid r) { signed_in = r.is_ok(); });
    ASSERT_TRUE(spin_until([&] { return signed_in; }));

    // The factory is registered before the session state is set, so the home screen can be built
    // as soon as that state calls for it. The lambdas hold api and session by reference; both are
    // declared earlier and therefore outlive the window.
    ui::RootView root(prefs, l10n, nullptr, [&](ui::RootView& r) {
        r.set_screen_factory(ui::GateScreen::Home,
            [&](ui::RootView&) { return ui::home::make_home_screen(api, session); });
        r.set_session_state(true, true, true);
    });
    root.resize(1200, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    home::HomePage* home = nullptr;
    ASSERT_TRUE(spin_until([&] { return (home = root.findChild<home::HomePage*>()) != nullptr; }));
    const project::Project record(fake.projects().find(uid, id)->record);
    const IdeColors& dark = ui::colors_for(app::ThemeMode::Dark);
    // The condition is never true, so this simply runs the event loop for the full 150 ms, letting
    // pending layout and paint work finish. The false result is expected and ignored.
    auto settle = [] { spin_until([] { return false; }, 150); };
    auto page_shot = [&](WorkbenchPage* page) { return page->grab().toImage(); };

    // The skeleton, held while the project document is on its way.
    std::optional<cloud_test::Responder> held;
    // The first request is parked in held and gets no answer. The optional is never emptied
    // afterwards, so it also marks that the first request has passed: any later one goes straight
    // to the project store and is answered normally.
    fake.on_async("GET", u8("/api/projects/") + id,
        [&](const cloud_test::FakeRequest& request, cloud_test::Responder respond) {
            if (held)
                return respond(
                    *fake.projects().handle(request, cloud::Json { { "id", uid.toStdString() } }));
            held = respond;
        });
    // The mode is named here, so this opening does not depend on a stored one; the reopening at
    // the end leaves it out on purpose.
    home->open_project(record, u8("ide"));
    WorkbenchPage* page = nullptr;
    ASSERT_TRUE(
        spin_until([&] { return (page = root.findChild<WorkbenchPage*>()) && page->isVisible(); }));
    // The responder is called through held further down, so the request must have reached the fake
    // before going on.
    ASSERT_TRUE(spin_until([&] { return held.has_value(); }));
    // The two widths lie on either side of 900: 800 expects the centred form and 1200 the IDE
    // form.
    for (int width : { 800, 1200 }) {
        root.resize(width, 800);
        const auto form = width < 900 ? OpeningSkeleton::Form::Center : OpeningSkeleton::Form::Ide;
        // A loaded machine may take longer than the settling pause to lay the new width out.
        spin_until([&] { return page->skeleton()->form() == form; });
        settle();
        // The wait above ignores its result, so this is the check that reports a form that never
        // arrived.
        EXPECT_EQ(page->skeleton()->form(), form);
        const QImage image = page_shot(page);
        check_shot(image, QStringLiteral("skeleton_ide_%1").arg(width), shots);
        // The golden tolerates a few differing pixels; this probe does not. It wants the exact
        // panel colour 10 pixels from the left and 20 above the bottom, and only the wide form is
        // checked for it.
        if (width == 1200) {
            EXPECT_EQ(image.pixelColor(10, image.height() - 20), dark.panel)
                << "activity-bar outline";
        }
    }
    // A refused load shows the error; retry goes back to loading.
    (*held)(FakeResponse::json({ { "error", "服务器开小差了" } }, 500));
    ASSERT_TRUE(spin_until([&] { return page->error().has_value(); }, 20'000));
    settle();
    check_shot(page_shot(page), QStringLiteral("skeleton_error"), shots);
    // Since held is still set, this request is answered from the store at once and the page can
    // become ready.
    page->load();
    ASSERT_TRUE(spin_until([&] { return page->ready(); }));

    // IDE layouts at each boundary.
    for (int width : { 719, 720, 999, 1000, 1099, 1100 }) {
        root.resize(width, 800);
        // The page learns its new width through events, not within resize itself. A timeout is
        // left to the assertion below, which prints both widths.
        spin_until([&] { return page->state().width == width; });
        settle();
        ASSERT_EQ(page->state().width, width);
        const QImage image = page_shot(page);
        check_shot(image, QStringLiteral("ide_%1").arg(width), shots);
        EXPECT_EQ(image.pixelColor(10, 300), dark.panel) << width << ": activity bar";
    }
    page->toggle_ai();
    for (int width : { 1099, 1100 }) {
        root.resize(width, 800);
        settle();
        check_shot(page_shot(page), QStringLiteral("ide_ai_%1").arg(width), shots);
    }
    // Toggled back so that the agent shots start from the same state as the plain IDE ones.
    page->toggle_ai();

    // Agent mode at its boundaries, then back to the list and in again without a mode: the
    // stored mode, sizes and open panes come back.
    page->set_mode(true);
    // Again pairs around the boundaries 860, 900 and 1180.
    for (int width : { 859, 860, 899, 900, 1179, 1180 }) {
        root.resize(width, 800);
        settle();
        check_shot(page_shot(page), QStringLiteral("agent_%1").arg(width), shots);
    }
    // Opened only after the last agent shot, so the goldens above are unaffected while the
    // reopened page has a pane state to bring back.
    page->set_console_open(true);
    root.resize(1200, 800);
    page->options().on_back();
    ASSERT_TRUE(spin_until([&] {
        // Objects given to deleteLater may wait for an outer event loop, so their deletion is
        // forced here. Waiting for the old page to vanish also ensures that the page found after
        // reopening is a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return root.findChild<WorkbenchPage*>() == nullptr;
    }));
    // Flushing writes pending values out, and the init that follows reads the file again. The
    // reopened page therefore gets what was really stored, not what was still in memory; in the
    // other order the pending values could be lost.
    prefs.flush();
    prefs.init(app::PrefStore::path());
    // The home page may have been rebuilt meanwhile.
    ASSERT_TRUE(spin_until([&] { return (home = root.findChild<home::HomePage*>()) != nullptr; }));
    home->open_project(record);
    ASSERT_TRUE(
        spin_until([&] { return (page = root.findChild<WorkbenchPage*>()) && page->ready(); }));
    EXPECT_TRUE(page->state().agent);
    EXPECT_TRUE(page->state().console_open);
    // The singleton outlives this test's temporary folder, so it must not keep a path into it.
    app::PrefStore::set_path({});
}

// The project window under a real X server, from the home page against the fake service, as
// a user drives it: the terminal panel opened with Ctrl+J and its tab, commands typed into
// the terminal whose file changes reach the file tree and the service, a megabyte pasted
// into a program reading it, and the language changed while the project is open.
TEST(WorkbenchOnScreen, TerminalSyncsBackTakesALargePasteAndTheWindowChangesLanguage)
{
    XServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    zrv::testing::qt_app();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    QTemporaryDir dir;
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    const QByteArray saved_home = qgetenv("HOME");
    // A shell that inherits this finds no personal start-up files, which could change its prompt
    // or output. The previous value is put back at the end.
    qputenv("HOME", dir.path().toUtf8());
    app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    auto& prefs = app::Prefs::instance();
    prefs.init(app::PrefStore::path());
    auto& l10n = app::L10n::instance();
    l10n.init(QLocale(u8("zh_CN")));
    l10n.choose(QStringLiteral("zh"));
    prefs.set_theme(app::ThemeMode::Dark);
    // An engine channel nobody answers: the preview and its debug panel are built.
    toolkit::Messenger messenger;
    toolkit::TextureRegistry textures;
    // Only addresses are handed over, so both objects must stay alive until the host is cleared at
    // the end. They are declared before the window and thus outlive it too.
    preview::set_engine_host(&messenger, &textures);

    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    // The name and contents are plain Latin text, so the later search for Chinese characters finds
    // only the interface's own words. The file z is there to be deleted from the terminal.
    const QString id = fake.projects().add(uid, u8("Shop"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
            { u8("pages/index/index.wxml"), { false, "<view class=\"shop\">hi</view>" } },
            { u8("pages/index/index.js"), { false, "Page({})" } },
            { u8("z"), { false, "gone soon" } } });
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

    ui::RootView root(prefs, l10n, nullptr, [&](ui::RootView& r) {
        r.set_screen_factory(ui::GateScreen::Home,
            [&](ui::RootView&) { return ui::home::make_home_screen(api, session); });
        r.set_session_state(true, true, true);
    });
    root.resize(1200, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    root.activateWindow();
    // Qt matches shortcuts only in the active window, so Ctrl+J would be lost if sent before
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    home::HomePage* home = nullptr;
    ASSERT_TRUE(spin_until([&] { return (home = root.findChild<home::HomePage*>()) != nullptr; }));
    home->open_project(project::Project(fake.projects().find(uid, id)->record), u8("ide"));
    WorkbenchPage* page = nullptr;
    ASSERT_TRUE(
        spin_until([&] { return (page = root.findChild<WorkbenchPage*>()) && page->ready(); }));

    // Ctrl+J, then the terminal tab: a local terminal in the project's folder.
    QTest::keyClick(&root, Qt::Key_J, Qt::ControlModifier);
    ASSERT_TRUE(spin_until([&] { return page->state().console_open; }));
    auto* panel = page->pane(Pane::Console)->findChild<preview::ConsolePanel*>();
    ASSERT_TRUE(panel);
    panel->set_tab(u8("terminal"));
    terminal::TerminalView* view = nullptr;
    // The view is looked up again on each turn, since it may be built only after the tab has been
    // switched.
    ASSERT_TRUE(spin_until([&] {
        view = page->findChild<terminal::TerminalView*>();
        return view && view->isVisible();
    }));
    terminal::TermHub& hub = ProjectTerminals::of(page->workspace())->hub();
    // The cast gives null for any other kind of session, so the assertion also proves that the
    // terminal is a local one.
    auto* shell = qobject_cast<terminal::LocalTerm*>(hub.current());
    ASSERT_TRUE(shell);
    // The first prompt shows that the shell has started and is ready for a command.
    ASSERT_TRUE(spin_until([&] { return shell->prompts() >= 1; }, 20'000));
    view->setFocus();

    // Commands typed into the terminal's copy of the project come back to it.
    QTest::keyClicks(view, u8("touch x; echo hi > y; rm z"));
    QTest::keyClick(view, Qt::Key_Return);
    auto* tree = page->pane(Pane::Side)->findChild<FileTree*>();
    ASSERT_TRUE(tree);
    auto rows = [&] {
        QStringList out;
        for (const project::TreeNode* node : tree->visible_rows())
            out << node->path;
        return out;
    };
    // The tree is waited for before the service, which tells a change that never reached the
    // window from one that was never uploaded. On failure the rows and the whole terminal output
    // are printed.
    ASSERT_TRUE(spin_until(
        [&] {
            const QStringList shown = rows();
            return shown.contains(u8("x")) && shown.contains(u8("y")) && !shown.contains(u8("z"));
        },
        20'000))
        << rows().join(u' ').toStdString() << "\n"
        << shell->since(0).toStdString();
    ASSERT_TRUE(spin_until(
        [&] {
            // The project is looked up afresh each time, so no reference into the store is kept
            // while the event loop runs.
            const auto& files = fake.projects().find(uid, id)->files;
            return files.count(u8("y")) && files.count(u8("x")) && !files.count(u8("z"));
        },
        20'000));
    // The newline is the one echo adds; the bytes must arrive unchanged.
    EXPECT_EQ(fake.projects().find(uid, id)->files.at(u8("y")).bytes, QByteArray("hi\n"));
    // The service holding the files is not yet the window knowing it: the shots wait for the
    // sync to end and for the project's save to come back, so the bar shows it saved.
    auto saved
        = [&] { return !hub.syncing() && page->workspace()->state() == project::SaveState::Saved; };
    ASSERT_TRUE(spin_until(saved, 20'000))
        << "save state " << int(page->workspace()->state()) << ", syncing " << hub.syncing();
    check_shot(page->grab().toImage(), QStringLiteral("terminal_synced"), shots);

    // A megabyte pasted into a program that reads it slowly arrives whole.
    QByteArray pasted;
    // Each line is 8 digits, 91 letters and a newline, 100 bytes in all. The loop stops at the
    // first size of at least 1,048,576, which is 10,486 lines or 1,048,600 bytes. The running
    // number makes a lost, repeated or swapped piece visible, and the short lines stay below the
    // length limit of a terminal's line mode.
    for (int i = 0; pasted.size() < 1024 * 1024; ++i)
        pasted += QByteArray::number(i).rightJustified(8, '0') + QByteArray(91, 'x') + '\n';
    // Marks the output position before the command, so that mode switches printed for earlier
    // commands are not mistaken for this one's.
    const qint64 before_cat = shell->total();
    QTest::keyClicks(view, u8("cat > f"));
    QTest::keyClick(view, Qt::Key_Return);
    const pid_t shell_pid = shell->pty()->pid();
    // cat runs, and the shell's switch out of bracketed pasting has been read.
    ASSERT_TRUE(spin_until([&] {
        // An interactive shell runs a command in its own process group, so a foreground group
        // other than the shell's means cat is in front. A value of zero or less is no usable
        // group.
        const pid_t fg = shell->pty()->foreground_group();
        // Pasting while the mode is still on would wrap the text in marker sequences, and cat
        // would write them into the file. A shell that never switched the mode on will not switch
        // it off either, so then there is nothing to wait for.
        const bool bracketing = shell->since(0).contains(u8("\x1b[?2004h"));
        return fg > 0 && fg != shell_pid
            && (!bracketing || shell->since(before_cat).contains(u8("\x1b[?2004l")));
    }));
    QApplication::clipboard()->setText(QString::fromLatin1(pasted));
    // Plain Ctrl+V is a control character meant for the program in the terminal, so pasting uses
    // Shift as well.
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // End of input may follow only when the whole paste has left the queue; otherwise cat could
    // finish with part of it.
    ASSERT_TRUE(spin_until([&] { return shell->pty()->queued() == 0; }, 60'000));
    // Counted before cat is ended, so that one more prompt means the shell is back in front.
    const int prompts = shell->prompts();
    // The pasted text ends with a newline, so one Ctrl+D at the start of an empty line means end
    // of file. In the middle of a line it would only hand over the partial line.
    QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(spin_until([&] { return shell->prompts() > prompts; }, 60'000));
    // The file is read from the terminal's local folder, so this check does not depend on the sync
    // having finished. Without a current session the name is empty and the open below fails.
    QFile made(hub.current()
            ? ProjectTerminals::of(page->workspace())->mirror().dir(false).value_or(QString())
                + u8("/f")
            : QString());
    ASSERT_TRUE(made.open(QIODevice::ReadOnly)) << made.fileName().toStdString();
    const QByteArray arrived = made.readAll();
    EXPECT_EQ(arrived.size(), pasted.size());
    // Compared as a plain truth value, so a mismatch does not print two megabytes; the size check
    // above gives the useful number.
    EXPECT_TRUE(arrived == pasted);

    // The language changes with the project open: labels, buttons, tips and the panel's
    // tabs, the project's own names apart.
    auto chinese_shown = [&] {
        auto chinese = [](const QString& text) {
            for (const QChar c : text) {
                // This is the main block of Chinese characters; 终, U+7EC8, lies inside it. One
                // such character is enough, while full-width punctuation such as U+FF0C does not
                // count.
                if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
            }
            return false;
        };
        QStringList out;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            // Each visible widget gives its tip; only labels, buttons and pill toggles add their
            // text as well.
            QStringList texts { w->toolTip() };
            if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
            if (auto* button = qobject_cast<Btn*>(w)) texts << button->label();
            if (auto* pill = qobject_cast<PillToggle*>(w)) texts << pill->label();
            for (const QString& text : texts) {
                if (chinese(text)) out << text;
            }
        }
        for (const QString& label : panel->tab_labels()) {
            if (chinese(label)) out << label;
        }
        return out;
    };
    // Chinese must be found before the switch, or an empty list after it would prove nothing.
    ASSERT_FALSE(chinese_shown().isEmpty());
    l10n.choose(QStringLiteral("en"));
    spin_until([] { return false; }, 150);
    // Comparing with an empty list, not just testing for emptiness, makes a failure print the
    // texts left untranslated.
    EXPECT_EQ(chinese_shown(), QStringList());
    EXPECT_TRUE(panel->tab_labels().contains(u8("Terminal")))
        << panel->tab_labels().join(u' ').toStdString();
    // The terminal's sync after cat may still be running on a slow machine; the shot shows
    // the window once it is in sync and saved, as the one before.
    ASSERT_TRUE(spin_until(saved, 20'000))
        << "save state " << int(page->workspace()->state()) << ", syncing " << hub.syncing();
    zrv::testing::settle();
    check_shot(page->grab().toImage(), QStringLiteral("terminal_english"), shots);
    l10n.choose(QStringLiteral("zh"));

    // The hub was reached through the page's workspace, so it is disposed of while the page still
    // exists. Then the page is replaced and the loop runs briefly for what is left, and only after
    // that is the engine host cleared.
    hub.dispose();
    root.navigator().reset(new QWidget);
    spin_until([] { return false; }, 50);
    preview::set_engine_host(nullptr, nullptr);
    app::PrefStore::set_path({});
    qputenv("HOME", saved_home);
}

// The versions view, the share dialog and the publish dialog over fixed data, in both themes,
// held against their goldens.
TEST(WorkbenchOnScreen, VersionsShareAndPublishMatchTheirGoldens)
{
    XServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not start";
    zrv::testing::qt_app();
    QTemporaryDir dir;
    QTemporaryDir shots_dir;
    const QString shots = qEnvironmentVariable("ZORV_WORKBENCH_SHOTS", shots_dir.path());
    app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
    app::Prefs::instance().init(app::PrefStore::path());
    auto& l10n = app::L10n::instance();
    l10n.init(QLocale(u8("zh_CN")));
    l10n.choose(QStringLiteral("zh"));

    CloudFake fake;
    ASSERT_TRUE(fake.start());
    fake.add_user(u8("ann@example.com"), u8("secret-pass"), u8("Ann"));
    const QString uid = fake.user_id(u8("ann@example.com"));
    const QString id = fake.projects().add(uid, u8("小店"), u8("blank"),
        { { u8("app.json"), { false, "{}" } },
            { u8("pages/index/index.js"), { false, "Page({})\n" } },
            { u8("old.txt"), { false, "old\n" } } });
    // The returned id is kept because the panel is later told by id which version to expand.
    const qint64 ai = fake.projects().record_version(uid, id, u8("ai"), u8("加了购物车页面"),
        { { u8("pages/cart/cart.wxml"), cloud_test::FakeProjectStore::File { false, "<view/>\n" } },
            { u8("pages/index/index.js"),
                cloud_test::FakeProjectStore::File { false, "Page({ data: {} })\n" } } });
    // An empty optional in place of a file records its deletion.
    fake.projects().record_version(
        uid, id, u8("auto"), u8("自动保存"), { { u8("old.txt"), std::nullopt } });
    // Changed directly in the project's files with no version recorded for it, unlike the two
    // changes above.
    fake.projects().find(uid, id)->files[u8("app.json")] = { false, "{\"pages\":[]}" };
    // The three links differ in what their rows must show: one with a password, an expiry and
    // views, one marked expired, and one with no expiry and zero views.
    fake.projects().find(uid, id)->history->shares = {
        { { "token", "a" }, { "url", "https://svc.example/s/a" }, { "hasPass", true },
            { "expires", "2030-01-02T10:00:00" }, { "views", 12 },
            { "created", "2024-06-05T09:07:00" } },
        { { "token", "b" }, { "url", "https://svc.example/s/b" }, { "expired", true },
            { "expires", "2024-01-02T10:00:00" }, { "created", "2024-01-01T08:00:00" } },
        { { "token", "c" }, { "url", "https://svc.example/s/c" }, { "views", 0 },
            { "created", "2024-07-01T12:30:00" } },
    };
    // The price is given in cents, so 1250 stands for 12.50.
    fake.market().add(uid, id,
        { { "title", "小店" }, { "summary", "一家卖咖啡的小店" }, { "category", "电商购物" },
            { "priceCents", 1250 } },
        cloud_test::FakeMarket::Review::PendingDraft);
    auto api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
    ASSERT_TRUE(api);
    project::FileMap files;
    for (const auto& [path, file] : fake.projects().find(uid, id)->files)
        files[path] = project::FileData::of_text(QString::fromUtf8(file.bytes));
    project::ProjectWorkspace::Options options;
    // The workspace gets a bare pointer, so the client must outlive it; being declared earlier, it
    // does.
    options.api = api.get();
    project::ProjectWorkspace workspace(
        project::Project(fake.projects().find(uid, id)->record), files, options);

    for (const auto mode : { app::ThemeMode::Dark, app::ThemeMode::Light }) {
        const QString theme = mode == app::ThemeMode::Dark ? u8("dark") : u8("light");
        SCOPED_TRACE(theme.toStdString());
        // A new window for each theme, so nothing styled for the dark round carries over into the
        // light one.
        QWidget window;
        prepare_ui_fonts();
        apply_theme(window, colors_for(mode));
        window.resize(900, 700);
        new ToastHost(window);
        auto* panel = new VersionsPanel(workspace, {}, &window);
        panel->setGeometry(0, 0, 280, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A list alone is not enough: the panel must also have stopped loading, or the shot could
        // catch it halfway.
        ASSERT_TRUE(spin_until([&] { return panel->list().has_value() && !panel->loading(); }));
        panel->toggle(ai);
        spin_until([] { return false; }, 150);
        // The panel is grabbed by itself, 280 by 700, whereas the dialogs below are shot with the
        // whole window around them.
        check_shot(panel->grab().toImage(), u8("versions_") + theme, shots);

        auto* share = show_share_dialog(&window, workspace);
        // Three rows for the three links set up above.
        ASSERT_TRUE(spin_until([&] { return share->rows().size() == 3; }));
        spin_until([] { return false; }, 150);
        check_shot(window.grab().toImage(), u8("share_") + theme, shots);
        // Closed and given a moment to go away, so that it does not appear in the publish shot.
        share->close();
        spin_until([] { return false; }, 50);

        auto* publish = show_publish_dialog(&window, workspace, nullptr);
        ASSERT_TRUE(spin_until([&] { return publish->info().has_value(); }));
        spin_until([] { return false; }, 150);
        check_shot(window.grab().toImage(), u8("publish_") + theme, shots);
        publish->close();
        spin_until([] { return false; }, 50);
    }
    app::PrefStore::set_path({});
}

} // namespace
} // namespace zrv::ui::workbench
