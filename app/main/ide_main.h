#pragma once

#include <QElapsedTimer>

#include <functional>

class QMainWindow;

namespace zrv::ui {
class RootView;
}

namespace zrv::app {

// The IDE program's entry, run by the runner once the main window exists: prepares the
// shared services side by side, readies the window and shows the root view. `launch`
// started when the process did; the time to the first painted frame is kept in
// launch_ms(). UI thread only.
class IdeMain {
public:
    using Shown = std::function<void(ui::RootView&)>;

    // Returns at once; `shown` runs on the event loop once the root view is in the window.
    static void start(QMainWindow& window, QElapsedTimer launch, Shown shown);

    // After the event loop has ended, while the application object still exists: removes
    // the root view and the services. The cloud client's network thread then ends while Qt
    // can still close its connections (it complains after the application is gone).
    static void stop(QMainWindow& window);

    // Milliseconds from launch to the root view's first frame; -1 until it was painted.
    [[nodiscard]] static qint64 launch_ms();
};

} // namespace zrv::app
