#pragma once

#include <QObject>

#include <functional>

namespace zrv::cloud {

// Loads the TLS library and its configuration (the system's authorities among them) on a
// pool thread, once per process. The first https request would otherwise do it on the UI
// thread, which then stands still for the load. UI thread only.
class TlsWarmUp {
public:
    // Starts the load if it has not started yet and runs `done` on the event loop once it
    // has finished; at once when it already has. Skipped when `context` is gone by then.
    static void when_loaded(QObject* context, std::function<void()> done);
    [[nodiscard]] static bool loaded();
};

} // namespace zrv::cloud
