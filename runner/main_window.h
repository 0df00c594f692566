#pragma once

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <thread>

class QToolBar;

namespace zrv::toolkit {
class PluginRegistry;
}

namespace zrv::runner {

// The main window's first frame inside the screen's visible area: min(visible − 40, 1440)
// wide and min(visible − 40, 900) high, centred.
[[nodiscard]] QRect main_window_frame(const QRect& visible);

// The runner's only window: sized to the screen and centred, with the plugins of the
// toolkit layer registered on its registry. The IDE program fills its content. Owned by
// main(); UI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    [[nodiscard]] toolkit::PluginRegistry& plugins() const { return *m_plugins; }
    // The window's tool bar, an anchor for actions added later (the window manager draws the
    // title bar on Linux; the IDE's own bar sits below it). Hidden until given actions.
    [[nodiscard]] QToolBar* toolbar();
    // Before the window is first shown, while the start waits for its fonts: makes the native
    // window (unmapped, so nothing appears) and its backing store at the window's size, and
    // has a thread of its own fault the store's pages in. The first frame then paints into
    // memory the kernel has already handed over, instead of taking a fault per page (over a
    // thousand on a 1400 x 900 screen) on the UI thread. Does nothing once the window is shown.
    void prepare_first_frame();

private:
    void register_plugins();

    std::unique_ptr<toolkit::PluginRegistry> m_plugins;
    QPointer<QToolBar> m_toolbar;
    std::thread m_fault_in;
};

} // namespace zrv::runner
