#include "app/ui/shell/window_setup.h"

#include "app/ui/shell/root_view.h"

#include "app/ui/kit/blocks.h"

#include "app/l10n/l10n.h"

#include <QApplication>
#include <QMainWindow>

namespace zrv::ui {

void set_window_limits(QMainWindow& window)
{
    window.setMinimumSize(480, 560);
}

void init_window(QMainWindow& window)
{
    set_window_limits(window);
    window.setWindowTitle(app::t("Tobrin IDE"));
    // The mark for every window of the application; set while the main window is the only
    // one, so no other window is told about the change.
    QApplication::setWindowIcon(BrandMark::icon());
}

RootView* show_root_view(QMainWindow& window, app::Prefs& prefs, app::L10n& l10n,
    const std::function<void(RootView&)>& prepare)
{
    auto* root = new RootView(prefs, l10n, &window, prepare);
    window.setCentralWidget(root);
    return root;
}

} // namespace zrv::ui
