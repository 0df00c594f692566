/*
 * Runs a QR sign-in as a chain of callbacks. Once a ticket is obtained, two loops go on side by
 * side: one long-polls its status, the other fetches a fresh code whenever the last one runs out.
 * An expired ticket leads back to a new request until the run has used up its share. Callbacks
 * carry the generation they started with, and code fetches a chain number too, so answers for an
 * ended run or refresh are dropped on arrival.
 */
#include "app/core/net/qr_login_ticket.h"
#include "app/core/net/api.h"
#include "app/core/net/cloud_replies.h"
#include "app/core/net/session.h"

#include <QUrl>

#include <algorithm>

namespace zrv::cloud {

namespace {

// Longer waits than this are the service's mistake; the code is fetched again after it.
constexpr qint64 kMaxRotateMs = 3'600'000;

// An id with a slash must stay one path segment: "a/b" becomes "a%2Fb".
QString path_id(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace

QrLoginTicket::QrLoginTicket(Api& api, Session& session, QObject* parent)
    : QrLoginTicket(api, session, Timing {}, parent)
{
}

QrLoginTicket::QrLoginTicket(Api& api, Session& session, Timing timing, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_session(session)
    , m_timing(timing)
{
    m_rotation.setSingleShot(true);
}

QrLoginTicket::~QrLoginTicket()
{
    m_disposed = true;
}

void QrLoginTicket::start()
{
    ++m_generation;
    cancel_rotation();
    request_ticket(m_generation, 0);
}

void QrLoginTicket::stop()
{
    ++m_generation;
    cancel_rotation();
}

void QrLoginTicket::dispose()
{
    m_disposed = true;
    stop();
}

void QrLoginTicket::set_state(QrState state)
{
    if (m_disposed) return;
    m_state = state;
    Q_EMIT changed();
}

void QrLoginTicket::cancel_rotation()
{
    m_rotation.stop();
    m_rotation.disconnect();
    // A fetch in flight is not called back, so its chain number is made stale instead. Its
    // callback then returns before touching the in-flight flag, which is why the flag is cleared
    // here.
    ++m_chain;
    m_refresh_in_flight = false;
}

void QrLoginTicket::fail(int generation, const ApiError& error)
{
    if (generation != m_generation) return;
    cancel_rotation();
    m_error = error.message;
    set_state(QrState::Error);
}

// tickets_used counts the tickets already obtained in this run: calls with 0 to 4 post a request,
// a call with 5 ends in Expired.
void QrLoginTicket::request_ticket(int generation, int tickets_used)
{
    if (!current(generation)) return;
    if (tickets_used >= kTicketsPerRun) {
        cancel_rotation();
        set_state(QrState::Expired);
        return;
    }
    m_modules.clear();
    set_state(QrState::Loading);
    m_api.post(QStringLiteral("/api/auth/qr"), Json::object(), this,
        [this, generation, tickets_used](ApiResult<Json> answer) {
            if (answer.is_error()) {
                fail(generation, answer.error());
                return;
            }
            if (!current(generation)) return;
            m_id = qr_ticket_id(answer.value());
            set_state(QrState::Pending);
            // After an expired ticket its refresh chain may still be running; it has to end before
            // the new ticket's chain starts.
            cancel_rotation();
            start_refresh(generation);
            poll_status(generation, tickets_used + 1, QStringLiteral("pending"));
        });
}

void QrLoginTicket::poll_status(int generation, int tickets_used, const QString& seen)
{
    // Both values go into one arg call because an encoded id may itself hold "%2", as in "a%2Fb",
    // which a second chained call would take for a place marker.
    const QString path = QStringLiteral("/api/auth/qr/%1/status?seen=%2")
                             .arg(path_id(m_id.value_or(QString())),
                                 QString::fromLatin1(QUrl::toPercentEncoding(seen)));
    m_api.get(
        path, this,
        [this, generation, tickets_used](ApiResult<Json> answer) {
            if (answer.is_error()) {
                fail(generation, answer.error());
                return;
            }
            if (!current(generation)) return;
            on_status(generation, tickets_used, answer.value());
        },
        m_timing.status_poll);
}

void QrLoginTicket::on_status(int generation, int tickets_used, const Json& answer)
{
    const QrStatusAnswer read = read_qr_status(answer);
    const QString& status = read.status;
    if (status == QLatin1String("confirmed")) {
        cancel_rotation();
        set_state(QrState::Confirmed);
        // The hand-over outlives the ticket: closing the panel in this short pause must not
        // lose a sign-in the phone already confirmed.
        Session* session = &m_session;
        QTimer::singleShot(m_timing.confirm_delay, session,
            [session, user = read.user] { session->set_user(user); });
        return;
    }
    if (status == QLatin1String("rejected")) {
        cancel_rotation();
        set_state(QrState::Rejected);
        return;
    }
    if (status == QLatin1String("scanned")) {
        cancel_rotation();
        m_name = read.name;
        m_initial = read.initial;
        set_state(QrState::Scanned);
    } else if (status == QLatin1String("expired")) {
        request_ticket(generation, tickets_used);
        return;
    } else if (m_state != QrState::Pending) {
        // The phone's scan no longer stands, so the code comes back. Pending is set first, as
        // refresh answers are ignored in other states; if already Pending, the running chain is
        // left alone.
        set_state(QrState::Pending);
        cancel_rotation();
        start_refresh(generation);
    }
    poll_status(generation, tickets_used, status);
}

void QrLoginTicket::start_refresh(int generation)
{
    refresh_code(generation, m_id.value_or(QString()));
}

void QrLoginTicket::refresh_code(int generation, const QString& ticket)
{
    const int chain = m_chain;
    m_refresh_in_flight = true;
    m_api.get(QStringLiteral("/api/auth/qr/%1/code").arg(path_id(ticket)), this,
        [this, generation, chain, ticket](ApiResult<Json> answer) {
            // Checked before the flag is cleared, since the flag may by now belong to a newer
            // chain.
            if (chain != m_chain) return;
            m_refresh_in_flight = false;
            if (!current(generation)) return;
            std::chrono::milliseconds delay = m_timing.refresh_retry;
            if (answer.is_ok()) {
                if (m_state != QrState::Pending) return;
                QrCodeAnswer code = read_qr_code(answer.value());
                // No retry here: the status poll is left to learn of the expiry and ask for the
                // next ticket.
                if (code.expired) return;
                m_modules = std::move(code.modules);
                m_period_ms = code.period_ms;
                const qint64 rotate_in = code.rotate_in_ms;
                m_rotate_at = QDateTime::currentDateTime().addMSecs(
                    std::clamp<qint64>(rotate_in, -kMaxRotateMs, kMaxRotateMs));
                if (!m_disposed) Q_EMIT changed();
                // With rotate_in at 4000 and the default slack the next fetch comes after 4060 ms;
                // with -500 the deadline lies in the past and the wait is just the 60 ms slack.
                delay = std::chrono::milliseconds(std::clamp<qint64>(rotate_in, 0, kMaxRotateMs))
                    + m_timing.rotate_slack;
            }
            // A failed fetch keeps the code on screen and tries again shortly.
            if (!current(generation) || m_state != QrState::Pending) return;
            // Without this each round would add a connection, and one timeout would start several
            // fetches.
            m_rotation.disconnect();
            connect(&m_rotation, &QTimer::timeout, this,
                [this, generation, ticket] { refresh_code(generation, ticket); });
            m_rotation.start(delay);
        });
}

} // namespace zrv::cloud
