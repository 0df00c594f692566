#pragma once

namespace zrv::metrics {
class Metrics;
}

namespace zrv::app {

// Reports Qt's critical and fatal messages and uncaught C++ exceptions (std::terminate) to
// metrics as "crash" events; handlers installed before still run. A crash on a worker
// thread is handed to the UI thread, and a dying worker waits briefly until the report is
// on disk. Installed once by the IDE's entry; `metrics` must outlive the hooks or be
// destroyed on the UI thread (the hooks then go quiet).
void install_crash_hooks(metrics::Metrics& metrics);

} // namespace zrv::app
