#include "app/main/ide_main.h"
#include "app/main/crash_hooks.h"
#include "app/main/font_warm_up.h"
#include "app/main/service_startup.h"
#include "app/main/start_font_matches.h"

#include "app/ui/kit/blocks.h"
#include "app/ui/login/login_constants.h"
#include "app/ui/shell/root_view.h"
#include "app/ui/shell/window_setup.h"
#include "app/ui/theme/app_theme.h"

#include "app/core/app/prefs.h"
#include "app/l10n/l10n.h"

#include "engine/base/log.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QThreadPool>

#include <memory>

namespace zrv::app {

namespace {

qint64 s_launch_ms = -1;
QPointer<ServiceStartup> s_services;

// Counts the start-up's parallel pieces down; the last one to finish runs the rest.
class Join {
public:
    Join(int pieces, std::function<void()> then)
        : m_left(pieces)
        , m_then(std::move(then))
    {
    }
    void piece_done()
    {
        if (--m_left == 0) std::exchange(m_then, nullptr)();
    }

private:
    int m_left;
    std::function<void()> m_then;
};

} // namespace

void IdeMain::start(QMainWindow& window, QElapsedTimer launch, Shown shown)
{
    // This start's figure, not an earlier start's in the same process.
    s_launch_ms = -1;
    auto* services = new ServiceStartup(qApp);
    s_services = services;
    // Before anything else can fail: errors from here on are reported.
    install_crash_hooks(services->metrics());

    QPointer<QMainWindow> target(&window);
    auto join = std::make_shared<Join>(4, [target, services, launch, shown = std::move(shown)] {
        if (!target) return;
        ui::init_window(*target);
        // The sign-in and home screens are handed over before the root view's first build,
        // so only the screen the gate shows is ever built.
        ui::RootView* root = ui::show_root_view(*target, Prefs::instance(), L10n::instance(),
            [target, services, launch](ui::RootView& root) {
                QObject::connect(&root, &ui::RootView::first_frame, &root, [launch] {
                    s_launch_ms = launch.elapsed();
                    StartFontMatches::finish();
                    ZRV_LOG("ide", "启动到第一帧 {} ms", s_launch_ms);
                });
                services->attach(root, *target, launch);
            });
        if (shown) shown(*root);
    });

    // The four start side by side: the credential store answers over D-Bus on this thread's
    // event loop while the English table is read on a pool thread, the font database is
    // filled on the font thread and the preferences load here. The root view's first build
    // then already has the stored theme, font size and language, and its fonts.
    services->init_client([join] { join->piece_done(); });
    QThreadPool::globalInstance()->start([join] {
        (void)L10n::english_table();
        QMetaObject::invokeMethod(
            qApp, [join] { join->piece_done(); }, Qt::QueuedConnection);
    });
    // The marks of the gate's screens and the icon are drawn on the pool too, outside the
    // join: their antialiased fills would make this thread wait for Qt's painting threads,
    // and a mark not drawn in time is drawn where it is shown.
    QThreadPool::globalInstance()->start([ratio = qApp->devicePixelRatio()] {
        ui::BrandMark::prepare({ ui::kLoginMarkSize, ui::RootView::kSplashMarkSize }, ratio);
        ui::BrandMark::prepare({ ui::BrandMark::kIconSide }, 1.0);
    });
    FontWarmUp::when_filled([join] {
        // Done already where the runner had the font thread do it after the listing.
        ui::prepare_ui_fonts();
        join->piece_done();
    });
    Prefs::instance().init();
    L10n::instance().init();
    // While the other pieces run: what the first screen's build needs that asks for no font.
    ui::prepare_theme(ui::colors_for(Prefs::instance().theme_mode()));
    services->init_metrics();
    join->piece_done();
}

void IdeMain::stop(QMainWindow& window)
{
    // The font thread answers through the application object, which outlives this call.
    FontWarmUp::wait();
    // Screens first: they hold references to the services. Deleted where they are: taking
    // them out of the window first would restyle every widget for a parentless tree.
    delete window.centralWidget();
    delete s_services.data();
}

qint64 IdeMain::launch_ms()
{
    return s_launch_ms;
}

} // namespace zrv::app
