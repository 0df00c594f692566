#include "runner/main_window.h"

#include "engine/base/log.h"
#include "plugin/engine_host.h"
#include "runner/sandbox_migration.h"
#include "runner/workbench_module.h"
#include "toolkit/plugin_registry.h"

#include "app/core/app/pref_store.h"
#include "app/main/font_warm_up.h"
#include "app/main/ide_main.h"
#include "app/ui/shell/root_view.h"
#include "app/ui/shell/window_setup.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>

#include <cstdio>

#include <malloc.h>

int main(int argc, char** argv)
{
    QElapsedTimer launch;
    launch.start();
    // The start's threads (fontconfig's load and Qt's font listing above all) allocate a
    // megabyte or so each in small pieces. The C library grows a heap by what the next block
    // needs, a page or two at a time, and each step of a thread's heap is a call into the
    // kernel that holds the address space against every other thread's page faults: taken a
    // megabyte at a time, the start's threads make a few such calls instead of hundreds.
    // Nothing is touched ahead of use, so nothing more becomes resident. (Like the engine's
    // heap settings, this also stops the C library from moving its mapping threshold.)
    (void)mallopt(M_TOP_PAD, 1 << 20);
    // Alongside the platform's set-up in QApplication and the window's construction.
    zrv::app::FontWarmUp::start(&zrv::ui::prepare_default_family);

    // The preview's browser views (Qt WebEngine, loaded with the project window) share GL
    // contexts with the window; Qt needs to know before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The listing is the start's longest piece: it runs beside the window's construction, and
    // the UI's font families are looked up on its thread after it.
    zrv::app::FontWarmUp::fill_database(&zrv::ui::prepare_ui_fonts);
    QApplication::setApplicationName(QStringLiteral("tobrin-ide"));
    QApplication::setOrganizationName(QStringLiteral("tobrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tobrin IDE"));
    // Closing the last window quits.
    QApplication::setQuitOnLastWindowClosed(true);

    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption prefs_option(QStringLiteral("prefs"),
        QStringLiteral("Settings file to use instead of the default."), QStringLiteral("file"));
    const QCommandLineOption quit_after_frame(QStringLiteral("quit-after-first-frame"),
        QStringLiteral(
            "Print the launch time and quit once the first frame is painted (benchmarks)."));
    options.addOption(prefs_option);
    options.addOption(quit_after_frame);
    options.process(app);
    if (options.isSet(prefs_option)) zrv::app::PrefStore::set_path(options.value(prefs_option));

    zrv::runner::migrate_sandbox_prefs(
        zrv::runner::old_sandbox_store_path(), zrv::app::PrefStore::path());

    zrv::runner::MainWindow window;
    // Before the native window exists (it is made early, for the first frame).
    zrv::ui::set_window_limits(window);
    // The preview reaches the engine plugin through the window's channels and textures.
    zrv::runner::set_workbench_host({ &window.plugins().messenger(), &window.plugins().textures(),
        &zrv::plugin::EngineHost::ticks_total });
    // The on-screen tests' probe lives in the workbench: it runs from the start when asked for.
    if (qEnvironmentVariableIsSet("ZORV_PREVIEW_PROBE")) {
        if (auto loaded = zrv::runner::load_workbench(); !loaded)
            ZRV_LOG("runner", "{}", loaded.error().message);
    }
    const bool quit_after_first_frame = options.isSet(quit_after_frame);
    // The window appears once the root view is in it, so its first paint is the IDE's.
    zrv::app::IdeMain::start(
        window, launch, [&window, quit_after_first_frame](zrv::ui::RootView& root) {
            if (quit_after_first_frame) {
                // Reported as the frame is signalled; the quit waits for the event loop.
                QObject::connect(&root, &zrv::ui::RootView::first_frame, qApp, [] {
                    std::printf("first-frame-ms %lld\n",
                        static_cast<long long>(zrv::app::IdeMain::launch_ms()));
                    std::fflush(stdout);
                    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                });
            }
            window.show();
        });
    // While the start's pieces run; the window is shown once they are all done.
    window.prepare_first_frame();
    const int code = QApplication::exec();
    zrv::app::IdeMain::stop(window);
    return code;
}
