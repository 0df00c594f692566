#pragma once

#include "app/core/net/api_error.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::cloud {
class Api;
}

namespace zrv::metrics {

class KeyValueStore;

// The application's lifecycle as metrics sees it. Paused and Hidden mean a minimised or
// hidden window, not a mere loss of focus.
enum class AppLifecycle { Resumed, Inactive, Paused, Hidden, Detached };

// Records usage events and crash reports, keeps them in a queue that survives restarts and
// uploads them in batches. One shared instance made by the application object; UI thread only.
class Metrics final : public QObject {
    Q_OBJECT
public:
    using Json = cloud::Json;
    using Clock = std::function<qint64()>;

    explicit Metrics(cloud::Api& api, QObject* parent = nullptr);
    ~Metrics() override;

    [[nodiscard]] static Metrics* instance();

    // Opens the store, loads the device id and the stored queue and starts the timers.
    void init(KeyValueStore& store);
    void track(const QString& name, Json params = Json::object());
    void crash(const QString& message, const QString& stack);
    void flush();
    // Stores the queue at once, skipping the debounce, and puts it on disk (before the
    // process may end).
    void persist();
    [[nodiscard]] bool enabled() const;
    void set_enabled(bool on);
    void did_change_app_lifecycle_state(AppLifecycle state);

    [[nodiscard]] const QString& device_id() const { return m_device_id; }
    [[nodiscard]] const QString& model() const { return m_model; }
    [[nodiscard]] const std::deque<std::pair<qint64, QString>>& recent() const { return m_recent; }
    // What waits to be sent, oldest first: the batch in flight, then the queue.
    [[nodiscard]] std::vector<Json> pending() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] const QString& session_id() const { return m_session; }

    // The upload body for a batch, keys in the service's order.
    [[nodiscard]] Json upload_body(const std::vector<Json>& events) const;
    // n characters from [a-z0-9], drawn by the system's secure generator.
    [[nodiscard]] static QString random_text(int n);
    // Tests move time by hand.
    void set_clock(Clock clock) { m_clock = std::move(clock); }

private:
    void schedule_save();
    void save_now();
    [[nodiscard]] qint64 now() const { return m_clock(); }
    void read_model();

    cloud::Api& m_api;
    KeyValueStore* m_store { nullptr };
    QString m_device_id;
    QString m_model;
    // The batch being uploaded is kept apart from the queue, so the cap can trim the queue
    // during an upload without dropping or resending what is in flight.
    std::vector<Json> m_in_flight;
    std::deque<Json> m_queue;
    std::deque<std::pair<qint64, QString>> m_recent;
    QString m_session;
    qint64 m_sequence { 0 };
    std::optional<qint64> m_foreground_since;
    std::optional<qint64> m_background_since;
    bool m_ready { false };
    bool m_busy { false };
    QTimer m_save_timer;
    QTimer m_flush_timer;
    Clock m_clock;
};

} // namespace zrv::metrics
