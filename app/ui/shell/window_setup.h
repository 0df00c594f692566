#pragma once

#include <functional>

class QMainWindow;

namespace zrv::app {
class L10n;
class Prefs;
} // namespace zrv::app

namespace zrv::ui {

class RootView;

// The window's minimum size of 480 × 560. Set before the native window is made: a platform
// that takes no size hints (the offscreen one) complains at each change after that.
void set_window_limits(QMainWindow&);

// Readies the window for the IDE: its minimum size (unchanged where already set), its title
// and its icon.
void init_window(QMainWindow&);

// Puts a new root view into the window as its content and returns it (owned by the window).
// `prepare` runs on the new view before its first screen is built (screen factories,
// session state, connections that must precede the first frame).
RootView* show_root_view(
    QMainWindow&, app::Prefs&, app::L10n&, const std::function<void(RootView&)>& prepare = {});

} // namespace zrv::ui
