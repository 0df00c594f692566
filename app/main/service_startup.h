#pragma once

#include "app/core/net/api.h"

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QMainWindow;
class QSettings;

namespace zrv::cloud {
class CredentialStore;
class Session;
} // namespace zrv::cloud

namespace zrv::app {
class Updater;
}

namespace zrv::ext {
class Extensions;
}

namespace zrv::metrics {
class Metrics;
class SettingsKeyValueStore;
} // namespace zrv::metrics

namespace zrv::ui {
class RootView;
}

namespace zrv::app {

// The cloud client, the login session and the usage metrics of one run of the IDE: makes
// the three shared instances, loads the stored session at start-up and then ties them to the
// root view's gate and to the window. Made once by the IDE's entry and parented to the
// application; UI thread only.
class ServiceStartup : public QObject {
    Q_OBJECT
public:
    // The longest the start-up waits for the credential store (a keyring that asks to be
    // unlocked). A later answer still brings the stored session in.
    static constexpr std::chrono::milliseconds kClientInitWait { 5'000 };

    explicit ServiceStartup(QObject* parent = nullptr);
    // Tests point the client elsewhere.
    ServiceStartup(cloud::Api::Config config, QObject* parent);
    ~ServiceStartup() override;

    // The client's share of the start-up: opens the credential store, takes over a cookie an
    // older install left in the settings file and loads the stored session. `done` runs once,
    // on the event loop, when that has finished or the wait is over, whichever comes first.
    void init_client(std::function<void()> done);
    void init_client(std::unique_ptr<cloud::CredentialStore> store, std::function<void()> done,
        std::chrono::milliseconds wait = kClientInitWait);
    // Reads the stored metrics (device id, queued events); once, whenever it comes first:
    // called while the start-up waits for its other pieces, or by attach.
    void init_metrics();
    // After the root view exists: metrics, the "open" event, the gate and the window's
    // lifecycle; the session check starts once the first frame is painted.
    void attach(ui::RootView& root, QMainWindow& window, QElapsedTimer launch);

    [[nodiscard]] cloud::Api& api() { return *m_api; }
    [[nodiscard]] cloud::Session& session() { return *m_session; }
    [[nodiscard]] metrics::Metrics& metrics() { return *m_metrics; }

private:
    void update_gate();
    void start_session_check();
    void send_session_check();
    void on_late_client_init();

    cloud::Api* m_api;
    cloud::Session* m_session;
    metrics::Metrics* m_metrics;
    ext::Extensions* m_extensions;
    app::Updater* m_updater;
    std::unique_ptr<metrics::SettingsKeyValueStore> m_metrics_store;
    std::unique_ptr<QSettings> m_settings;
    ui::RootView* m_root { nullptr };
    bool m_session_check_asked { false };
    bool m_session_check_started { false };
    bool m_session_checked_without_cookie { false };
};

} // namespace zrv::app
