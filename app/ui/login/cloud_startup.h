#pragma once

#include "app/core/net/api.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class QMainWindow;
class QSettings;

namespace zrv::cloud {
class CredentialStore;
class Session;
} // namespace zrv::cloud

namespace zrv::metrics {
class Metrics;
class SettingsKeyValueStore;
} // namespace zrv::metrics

namespace zrv::ui {

class RootView;

// Brings the cloud client, the login session and the usage metrics into the IDE's start-up
// and ties the root view's gate to the session. Owns the three shared instances; made once
// by the IDE's entry and parented to the application. UI thread only.
class CloudStartup : public QObject {
    Q_OBJECT
public:
    explicit CloudStartup(QObject* parent = nullptr);
    // Tests point the client elsewhere.
    CloudStartup(cloud::Api::Config config, QObject* parent);
    ~CloudStartup() override;

    // The entry's share of the parallel service set-up: opens the credential store, takes
    // over a cookie an older install left in the settings file and loads the stored session.
    // Returns once done (at most a few seconds, should the store hang).
    void init_client();
    // The same with a given credential store (tests).
    void init_client(std::unique_ptr<cloud::CredentialStore> store);
    // After the root view exists: metrics, crash hooks, the "open" event, the gate, the
    // window's lifecycle; the session check starts once the first frame is painted.
    void attach(RootView& root, QMainWindow& window, QElapsedTimer launch);

    [[nodiscard]] cloud::Api& api() { return *m_api; }
    [[nodiscard]] cloud::Session& session() { return *m_session; }
    [[nodiscard]] metrics::Metrics& metrics() { return *m_metrics; }

private:
    void update_gate();
    void start_session_check();

    cloud::Api* m_api;
    cloud::Session* m_session;
    metrics::Metrics* m_metrics;
    std::unique_ptr<metrics::SettingsKeyValueStore> m_metrics_store;
    std::unique_ptr<QSettings> m_settings;
    RootView* m_root { nullptr };
    bool m_session_check_started { false };
};

// Installs the crash hooks: Qt's critical and fatal messages and uncaught C++ exceptions
// are reported to metrics as "crash" events; earlier handlers still run.
void install_crash_hooks(metrics::Metrics& metrics);

// Maps the window's minimise, hide and restore to the metrics lifecycle; focus changes are
// not a pause.
void watch_window_lifecycle(QMainWindow& window, metrics::Metrics& metrics);

} // namespace zrv::ui
