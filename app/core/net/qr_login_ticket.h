#pragma once

#include "app/core/net/api_error.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

namespace zrv::cloud {

class Api;
class Session;

enum class QrState { Loading, Pending, Scanned, Confirmed, Rejected, Expired, Error };

// One attempt to sign in by scanning a rotating QR code with the phone app: asks the service
// for tickets, keeps the code fresh, long-polls the status and hands the user to the session.
// Owned by the QR panel; UI thread only.
class QrLoginTicket final : public QObject {
    Q_OBJECT
public:
    // The waits of a run; tests shorten them.
    struct Timing {
        std::chrono::milliseconds status_poll { 40'000 };
        std::chrono::milliseconds confirm_delay { 700 };
        std::chrono::milliseconds refresh_retry { 2'000 };
        std::chrono::milliseconds rotate_slack { 60 };
    };
    static constexpr int kTicketsPerRun = 5;
    static constexpr int kDefaultPeriodMs = 10'000;

    QrLoginTicket(Api& api, Session& session, QObject* parent = nullptr);
    QrLoginTicket(Api& api, Session& session, Timing timing, QObject* parent = nullptr);
    ~QrLoginTicket() override;

    [[nodiscard]] QrState state() const { return m_state; }
    [[nodiscard]] const std::optional<QString>& id() const { return m_id; }
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const QString& initial() const { return m_initial; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const QStringList& modules() const { return m_modules; }
    [[nodiscard]] int period_ms() const { return m_period_ms; }
    [[nodiscard]] const std::optional<QDateTime>& rotate_at() const { return m_rotate_at; }
    [[nodiscard]] int generation() const { return m_generation; }
    [[nodiscard]] bool disposed() const { return m_disposed; }
    [[nodiscard]] bool refreshing() const { return m_rotation.isActive() || m_refresh_in_flight; }

    // Begins a new run; any earlier run and code refresh stop at their next check.
    void start();
    // Ends every run and refresh at their next check; the state stays.
    void stop();
    // Stops for good: no state change is stored and nobody is notified afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void request_ticket(int generation, int tickets_used);
    void poll_status(int generation, int tickets_used, const QString& seen);
    void on_status(int generation, int tickets_used, const Json& answer);
    void start_refresh(int generation);
    void refresh_code(int generation, const QString& ticket);
    void cancel_rotation();
    void fail(int generation, const ApiError& error);
    void set_state(QrState state);
    [[nodiscard]] bool current(int generation) const
    {
        return generation == m_generation && !m_disposed;
    }

    Api& m_api;
    Session& m_session;
    Timing m_timing;
    QrState m_state { QrState::Loading };
    std::optional<QString> m_id;
    QString m_name;
    QString m_initial { QStringLiteral("?") };
    std::optional<QString> m_error;
    QStringList m_modules;
    int m_period_ms { kDefaultPeriodMs };
    std::optional<QDateTime> m_rotate_at;
    int m_generation { 0 };
    // Each refresh chain gets its own number, so cancelling the rotation also ends a refresh
    // whose fetch is still in flight.
    int m_chain { 0 };
    bool m_refresh_in_flight { false };
    QTimer m_rotation;
    bool m_disposed { false };
};

} // namespace zrv::cloud
