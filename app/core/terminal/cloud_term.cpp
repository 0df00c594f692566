/*
 * Connects a terminal screen to a remote shell over HTTP. Typed text is queued and posted one
 * request at a time, while output comes back on a long-lived stream whose events are decoded and
 * passed to the session. When the stream breaks, it is dropped and reopened after a delay from the
 * last offset, until the session exits or is closed. Callbacks of a stream compare it with
 * m_stream, so one that has been replaced changes nothing.
 */
#include "app/core/terminal/cloud_term.h"

#include "app/core/net/api.h"
#include "app/l10n/l10n.h"

#include <QUrl>

namespace zrv::terminal {

CloudTerm::CloudTerm(int n, QString project_id, QString term_id, cloud::Api& api, QObject* parent)
    : TermSession(n, false, parent)
    , m_api(api)
    , m_project_id(std::move(project_id))
    , m_term_id(std::move(term_id))
{
    connect(&screen(), &TermScreen::typed, this, [this](const QByteArray& bytes) {
        QString const text = QString::fromUtf8(bytes);
        note_input(text, true);
        send(text);
    });
    // Answers the screen generates itself share the input queue but skip note_input, which is for
    // what the user typed.
    connect(&screen(), &TermScreen::reply, this,
        [this](const QByteArray& bytes) { send(QString::fromUtf8(bytes)); });
    m_resize.setSingleShot(true);
    m_resize.setInterval(kResizeDelayMs);
    // Each change restarts the timer, so dragging a window edge posts only the final size, 250 ms
    // after the last change.
    connect(&screen(), &TermScreen::resized, this, [this](int columns, int rows) {
        m_columns = columns;
        m_rows = rows;
        m_resize.start();
    });
    connect(&m_resize, &QTimer::timeout, this, [this] {
        m_api.post(base() + QStringLiteral("/resize"),
            cloud::Json { { "cols", m_columns }, { "rows", m_rows } }, this,
            [](cloud::ApiResult<cloud::Json>) {});
    });
    listen();
}

CloudTerm::~CloudTerm()
{
    drop_stream();
}

QString CloudTerm::base() const
{
    return QStringLiteral("/api/term/") + QString::fromLatin1(QUrl::toPercentEncoding(m_project_id))
        + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(m_term_id));
}

void CloudTerm::send(const QString& text)
{
    m_pending_input += text;
    pump();
}

void CloudTerm::pump()
{
    // Only one request is in flight, which keeps the input in order. Text typed meanwhile gathers
    // in the queue: with "l" on its way, "s" and Enter leave together in the next post.
    if (m_sending || m_pending_input.isEmpty() || exited()) return;
    m_sending = true;
    const QString text = std::exchange(m_pending_input, QString());
    m_api.post(base() + QStringLiteral("/input"), cloud::Json { { "d", text.toStdString() } }, this,
        [this](cloud::ApiResult<cloud::Json> r) {
            if (r.is_error()) {
                notice(QStringLiteral("\r\n\x1b[31m") + app::t("发送失败：") + r.error().message
                    + QStringLiteral("\x1b[0m\r\n"));
            }
            // Cleared before pump(), which would otherwise return at once and leave the queue
            // stuck. A failed batch is reported but not queued again.
            m_sending = false;
            pump();
        });
}

void CloudTerm::listen()
{
    if (m_closed || exited()) return;
    // A half-read event from the broken connection must not run into the first bytes of the new
    // one. The server sends it again, as the offset never passed it.
    m_reader = TermStreamReader();
    m_api.stream("GET", base() + QStringLiteral("/stream?from=") + QString::number(m_offset),
        std::nullopt, this, [this](cloud::ApiResult<std::shared_ptr<cloud::ApiStream>> opened) {
            if (opened.is_error()) {
                int const status = opened.error().status;
                // These two statuses end the session; any other failure, such as a 500, is retried
                // after a second.
                if (status == 404 || status == 403) {
                    end(opened.error().message);
                    return;
                }
                retry_later();
                return;
            }
            m_stream = opened.release_value();
            // A raw pointer serves for comparing identity; capturing the shared one in the
            // stream's own connections would keep it alive.
            cloud::ApiStream* stream = m_stream.get();
            connect(
                stream, &cloud::ApiStream::chunk, this, [this, stream](const QByteArray& bytes) {
                    TermStreamReader::Fed const fed = m_reader.feed(bytes);
                    for (TermStreamEvent const& event : fed.events) {
                        // Handling an event may end the session and drop the stream, so this is
                        // checked before each one and the rest of the batch is left.
                        if (m_stream.get() != stream || exited()) return;
                        // The offset moves only with an event handled, so a cut between its id
                        // and its end resumes before it.
                        if (event.id) m_offset = *event.id;
                        handle(event);
                    }
                    if (fed.malformed && m_stream.get() == stream) {
                        drop_stream();
                        retry_later();
                    }
                });
            connect(stream, &cloud::ApiStream::ended, this,
                [this, stream](std::optional<cloud::ApiError>) {
                    if (m_stream.get() != stream) return;
                    drop_stream();
                    retry_later();
                });
            stream->start();
        });
}

void CloudTerm::drop_stream()
{
    if (!m_stream) return;
    // m_stream is emptied and the signals disconnected before the abort, so an ended signal raised
    // by it cannot schedule another retry.
    std::shared_ptr<cloud::ApiStream> stream = std::move(m_stream);
    disconnect(stream.get(), nullptr, this, nullptr);
    stream->abort();
    // Released after the signal that may be running on it.
    QTimer::singleShot(0, [stream] {});
}

void CloudTerm::retry_later()
{
    if (m_closed || exited()) return;
    QTimer::singleShot(kRetryMs, this, &CloudTerm::listen);
}

void CloudTerm::handle(const TermStreamEvent& event)
{
    if (event.name.isEmpty() || event.data.isEmpty()) return;
    // With exceptions turned off, bad JSON yields a discarded value, and the event is skipped.
    cloud::Json const data = cloud::Json::parse(event.data.toStdString(), nullptr, false);
    if (data.is_discarded() || !data.is_object()) return;
    if (event.name == QLatin1String("out")) {
        const auto it = data.find("d");
        if (it == data.end() || !it->is_string()) return;
        const QByteArray bytes
            = QByteArray::fromBase64(QByteArray::fromStdString(it->get<std::string>()));
        // A character may be split between two events.
        on_output(m_output_decoder.decode(bytes), bytes);
    } else if (event.name == QLatin1String("exit")) {
        // The code may be a string or a number: 130 is dumped as "130", and a missing one leaves
        // the text empty.
        const auto it = data.find("code");
        const QString code = it == data.end() ? QString()
            : it->is_string()                 ? QString::fromStdString(it->get<std::string>())
                                              : QString::fromStdString(it->dump());
        end(app::t("（shell 已退出，代码 {code}）", { { "code", code } }));
    } else if (event.name == QLatin1String("gone")) {
        end(app::t("（这个终端已经关了：闲置太久或执行机重启）"));
    }
}

void CloudTerm::end(const QString& text)
{
    if (exited()) return;
    notice(QStringLiteral("\r\n\x1b[90m") + text + QStringLiteral("\x1b[0m\r\n"));
    ended();
    drop_stream();
    if (on_settled) on_settled();
}

void CloudTerm::close()
{
    // Read before the base class closes, which may change it: a shell that already ended needs no
    // delete request.
    const bool had_ended = exited();
    m_closed = true;
    TermSession::close();
    drop_stream();
    m_resize.stop();
    if (!had_ended) m_api.del(base(), nullptr, [](cloud::ApiResult<cloud::Json>) {});
}

} // namespace zrv::terminal
