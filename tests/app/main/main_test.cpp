#include "app/main/crash_hooks.h"
#include "app/main/ide_main.h"
#include "app/main/window_lifecycle.h"

#include "app/ui/shell/root_view.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/quit_hooks.h"
#include "app/core/metrics/metrics.h"
#include "app/core/metrics/settings_key_value_store.h"
#include "app/core/net/api.h"

#include "tests/support/qt_app.h"

#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace zrv::app {
namespace {

using zrv::testing::spin_until;

// The settings file the crashing child writes and the parent reads back.
QString crash_prefs_path()
{
    return qEnvironmentVariable("TOBRIN_TEST_CRASH_PREFS");
}

// In the child: a worker thread throws out of its body, which ends the process through
// std::terminate while the UI thread keeps its event loop turning.
[[noreturn]] void crash_on_a_worker()
{
    cloud::Api::Config config;
    config.base = QUrl(QStringLiteral("https://127.0.0.1:9"));
    auto* api = new cloud::Api(config);
    auto* metrics = new metrics::Metrics(*api);
    auto* store = new metrics::SettingsKeyValueStore(PrefStore::open(crash_prefs_path()));
    metrics->init(*store);
    install_crash_hooks(*metrics);
    std::thread worker([] { throw std::runtime_error("worker went wrong"); });
    for (;;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(CrashHooks, CrashOnAWorkerThreadIsOnDiskBeforeTheProcessEnds)
{
    zrv::testing::qt_app();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the top: it must find the parent's file.
    QTemporaryDir dir;
    if (crash_prefs_path().isEmpty())
        qputenv("TOBRIN_TEST_CRASH_PREFS", dir.filePath(QStringLiteral("prefs.ini")).toUtf8());
    const QString path = crash_prefs_path();
    EXPECT_DEATH(crash_on_a_worker(), "");
    qunsetenv("TOBRIN_TEST_CRASH_PREFS");

    const QString queue = PrefStore::open(path)->value(QStringLiteral("metrics:q")).toString();
    const auto events = cloud::Json::parse(queue.toStdString(), nullptr, false);
    ASSERT_TRUE(events.is_array()) << queue.toStdString();
    bool found = false;
    for (const auto& event : events) {
        found |= event.value("n", "") == "crash"
            && event["p"].value("message", "") == "worker went wrong";
    }
    EXPECT_TRUE(found) << queue.toStdString();
}

} // namespace
} // namespace zrv::app

namespace zrv::app {
namespace {

QStringList s_messages;
QtMessageHandler s_chained = nullptr;

void keep_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    s_messages.append(message);
    if (s_chained) s_chained(type, context, message);
}

// Ctrl+Q closes the window as the window manager does: the quit hooks run first.
TEST(QuitOnClose, ControlQRunsTheHooksThenClosesTheWindow)
{
    zrv::testing::qt_app();
    QWidget window;
    run_quit_hooks_on_close(window);
    bool hooked = false;
    const int hook = QuitHooks::instance().add([&](std::function<void()> done) {
        hooked = true;
        done();
    });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // To the window, as the window system sends it, so the shortcut map sees it.
    QTest::keyClick(window.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(spin_until([&] { return !window.isVisible(); }, 5'000));
    EXPECT_TRUE(hooked);
    QuitHooks::instance().remove(hook);
}

// The whole entry as the runner runs it: services side by side, then the window, then a quit
// by closing it. One per process: the entry makes the application's shared instances.
TEST(IdeStart, ShowsTheWindowWithItsIconAndQuitsQuietly)
{
    QApplication& app = zrv::testing::qt_app();
    QTemporaryDir dir;
    PrefStore::set_path(dir.filePath(QStringLiteral("prefs.ini")));
    // Nothing listens there: the session check fails fast.
    qputenv("ZORV_CLOUD_BASE", "https://127.0.0.1:9");
    s_chained = qInstallMessageHandler(keep_message);

    QMainWindow window;
    ui::RootView* shown = nullptr;
    QElapsedTimer launch;
    launch.start();
    IdeMain::start(window, launch, [&](ui::RootView& root) {
        shown = &root;
        window.show();
    });
    // The entry returns before the services are ready: nothing is shown yet.
    EXPECT_EQ(shown, nullptr);
    ASSERT_TRUE(spin_until([&] { return IdeMain::launch_ms() >= 0; }, 10'000));
    EXPECT_EQ(window.centralWidget(), shown);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    app.setQuitOnLastWindowClosed(true);
    QTimer::singleShot(100, &window, &QWidget::close);
    QTimer::singleShot(5'000, &app, &QCoreApplication::quit);
    QApplication::exec();
    // Quitting tears the services down while the application still exists, so the client's
    // network thread closes its connections with Qt still there to do it.
    IdeMain::stop(window);
    EXPECT_EQ(window.centralWidget(), nullptr);
    EXPECT_EQ(cloud::Api::instance(), nullptr);
    spin_until([] { return false; }, 300);
    qInstallMessageHandler(s_chained);
    for (const QString& message : s_messages)
        EXPECT_FALSE(message.contains(QLatin1String("nullptr"))) << message.toStdString();
    PrefStore::set_path({});
}

} // namespace
} // namespace zrv::app
