#pragma once

class QWidget;

namespace zrv::metrics {
class Metrics;
}

namespace zrv::app {

// Tells metrics when the main window goes away and comes back: minimised is a pause, hidden
// is hidden, shown or restored is resumed. A mere loss of focus is no pause. The watch lives
// as long as the window; UI thread only.
void watch_window_lifecycle(QWidget& window, metrics::Metrics& metrics);

// Closing the main window, by the window manager or with Ctrl+Q, first runs the quit hooks
// (each for at most 5 seconds), then closes it for real, so the event loop ends only after
// they finished.
void run_quit_hooks_on_close(QWidget& window);

} // namespace zrv::app
