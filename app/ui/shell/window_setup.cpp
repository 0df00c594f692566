#include "app/ui/shell/window_setup.h"

#include "app/ui/shell/root_view.h"

#include "app/l10n/l10n.h"

#include <QMainWindow>

namespace zrv::ui {

void init_window(QMainWindow& window)
{
    window.setMinimumSize(480, 560);
    window.setWindowTitle(app::t("Tobrin IDE"));
}

RootView* show_root_view(QMainWindow& window, app::Prefs& prefs, app::L10n& l10n,
    const std::function<void(RootView&)>& prepare)
{
    auto* root = new RootView(prefs, l10n, nullptr, prepare);
    window.setCentralWidget(root);
    return root;
}

} // namespace zrv::ui
