#include "app/main/ide_main.h"

#include "app/ui/login/cloud_startup.h"
#include "app/ui/shell/root_view.h"
#include "app/ui/shell/window_setup.h"

#include "app/core/app/prefs.h"
#include "app/l10n/l10n.h"

#include "engine/base/log.h"

#include <QApplication>
#include <QObject>

namespace zrv::app {

namespace {
qint64 s_launch_ms = -1;
}

ui::RootView* IdeMain::start(QMainWindow& window, QElapsedTimer launch)
{
    // The root view's first build must already see the stored theme and language.
    Prefs::instance().init();
    L10n::instance().init();
    // The cloud client has loaded the stored session before the gate first decides.
    auto* cloud = new ui::CloudStartup(qApp);
    cloud->init_client();

    ui::init_window(window);
    // The sign-in and home screens are handed over before the root view's first build, so
    // only the screen the gate shows is ever built.
    return ui::show_root_view(
        window, Prefs::instance(), L10n::instance(), [&window, cloud, launch](ui::RootView& root) {
            QObject::connect(&root, &ui::RootView::first_frame, &root, [launch] {
                s_launch_ms = launch.elapsed();
                ZRV_LOG("ide", "启动到第一帧 {} ms", s_launch_ms);
            });
            cloud->attach(root, window, launch);
        });
}

qint64 IdeMain::launch_ms()
{
    return s_launch_ms;
}

} // namespace zrv::app
