#pragma once

#include "app/core/preview/lan_debug_server.h"

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zrv::cloud {
class Api;
}

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::preview {

class PreviewHub;

// One log record a phone sent. Plain value; any thread.
struct DevLog {
    // "debug", "info", "warn", "error" or "log".
    QString level;
    // "console", "error", "network", "lifecycle", "perf" or "system".
    QString category;
    QString text;
    std::optional<QString> stack;
    // The record's "data" when it is a JSON object.
    std::shared_ptr<const nlohmann::ordered_json> data;
    // Milliseconds since the epoch the phone stamped it with.
    std::optional<qint64> timestamp;
    // When it happened, in local time (the receipt when the phone did not say).
    QDateTime time;
};

// The longest text or stack a device log keeps, in characters (code points); longer ones are
// cut there and end in "…".
inline constexpr int kDevLogClip = 8192;
inline constexpr int kMaxDevLogs = 5000;

// A text cut to kDevLogClip code points plus "…"; a shorter one unchanged.
[[nodiscard]] QString clip_dev_text(const QString& text);
// A record as the phone sent it (a JSON object), received at `received`.
[[nodiscard]] DevLog make_dev_log(const nlohmann::ordered_json& record, const QDateTime& received);
// The shown label of a log category ("报错" for "error"); unknown texts stay as they are.
[[nodiscard]] QString dev_log_cat(const QString& category);

// One real-device debugging session of the open project: a session on the cloud service, the
// LAN server beside it when the machine has a LAN address, the QR payload the phone app scans,
// and what the phone reports over either road (who it is, its code fetches, its logs). Logs
// are kept here and mirrored into the preview console. Made by the project window with the
// workspace and its preview hub, disposed with the project; UI thread only.
class DeviceDebug final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The cloud service; none fails every start.
        cloud::Api* api { nullptr };
        // The LAN address offered to the phone; by default the best of the machine's
        // interfaces (none: the session runs over the service alone).
        std::function<std::optional<QString>()> lan_address;
        LanDebugServer::Options lan;
        int poll_ms { 2000 };
        // Local time now (the real clock by default).
        std::function<QDateTime()> now;
    };

    DeviceDebug(project::ProjectWorkspace& workspace, PreviewHub& hub, Options options,
        QObject* parent = nullptr);
    ~DeviceDebug() override;

    // Opens a session (a no-op while one is starting); `done` runs when the start has ended,
    // whatever its outcome.
    void start(std::function<void()> done = {});
    void stop();
    void again(std::function<void()> done = {});
    void clear_logs();
    // No further notifications; the session is stopped and polling ends.
    void dispose();

    [[nodiscard]] project::ProjectWorkspace& workspace() const { return m_workspace; }
    [[nodiscard]] bool starting() const { return m_starting; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool expired() const { return m_expired; }
    [[nodiscard]] const std::optional<QString>& token() const { return m_token; }
    [[nodiscard]] const std::optional<QString>& session_url() const { return m_session_url; }
    [[nodiscard]] const std::optional<QString>& lan_url() const { return m_lan_url; }
    [[nodiscard]] const QDateTime& expires() const { return m_expires; }
    [[nodiscard]] const std::optional<QString>& device_name() const { return m_device_name; }
    [[nodiscard]] const std::optional<QString>& platform() const { return m_platform; }
    [[nodiscard]] const std::optional<QString>& app_version() const { return m_app_version; }
    [[nodiscard]] const nlohmann::ordered_json& device_info() const { return *m_device_info; }
    [[nodiscard]] int pulls() const { return m_pulls; }
    [[nodiscard]] const std::optional<QDateTime>& last_seen() const { return m_last_seen; }
    [[nodiscard]] const std::optional<QDateTime>& last_lan_contact() const { return m_last_lan; }
    [[nodiscard]] bool cloud_online() const { return m_cloud_online; }
    [[nodiscard]] const std::deque<DevLog>& logs() const { return m_logs; }
    [[nodiscard]] qint64 received() const { return m_received; }
    [[nodiscard]] qint64 cloud_cursor() const { return m_cursor; }
    [[nodiscard]] LanDebugServer* lan_server() const { return m_lan; }
    [[nodiscard]] bool disposed() const { return m_disposed; }

    // "lan" while the LAN was heard from less than 40 s ago, else "cloud" while the service
    // says the phone is online, else empty.
    [[nodiscard]] QString link() const;
    [[nodiscard]] bool online() const { return !link().isEmpty(); }
    // What the QR code carries: the session URL alone without a LAN server, else the
    // "tobrin://debug" link naming both.
    [[nodiscard]] QString qr_payload() const;

Q_SIGNALS:
    void changed();

private:
    void notify();
    void start_lan();
    void hello(const nlohmann::ordered_json& map, bool lan);
    void add_logs(std::vector<nlohmann::ordered_json> records, int dropped);
    void schedule_poll(int ms);
    void poll_cloud();
    void close_local();
    [[nodiscard]] QDateTime now() const;

    project::ProjectWorkspace& m_workspace;
    QPointer<PreviewHub> m_hub;
    Options m_options;
    bool m_starting { false };
    std::optional<QString> m_error;
    bool m_expired { false };
    std::optional<QString> m_token;
    std::optional<QString> m_session_url;
    std::optional<QString> m_lan_url;
    QDateTime m_expires;
    std::optional<QString> m_device_name;
    std::optional<QString> m_platform;
    std::optional<QString> m_app_version;
    std::unique_ptr<nlohmann::ordered_json> m_device_info;
    int m_pulls { 0 };
    std::optional<QDateTime> m_last_seen;
    std::optional<QDateTime> m_last_lan;
    bool m_cloud_online { false };
    QString m_signature;
    std::deque<DevLog> m_logs;
    qint64 m_received { 0 };
    qint64 m_cursor { 0 };
    LanDebugServer* m_lan { nullptr };
    QTimer* m_poll { nullptr };
    bool m_disposed { false };
};

} // namespace zrv::preview
