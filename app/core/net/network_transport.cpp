// The cloud client's transport over Qt Network: one QNetworkAccessManager, the time-outs of
// each exchange, and the sorting of failures into the few texts the user sees.
#include "app/core/net/api_transport.h"
#include "app/core/net/json_reader.h"
#include "app/core/net/tls_warm_up.h"

#include "engine/base/log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace zrv::cloud {

namespace {

enum class Failure { None, TooSlow, Unreachable, TlsFailed, Interrupted };

const char* failure_text(Failure failure)
{
    switch (failure) {
    case Failure::TooSlow:
        return kTextTooSlow;
    case Failure::Unreachable:
        return kTextUnreachable;
    case Failure::TlsFailed:
        return kTextTlsFailed;
    case Failure::None:
    case Failure::Interrupted:
        break;
    }
    return kTextInterrupted;
}

// Sorts a reply's error into the four network failures; None when the exchange itself
// worked and only the HTTP status says something (Qt reports 4xx and 5xx as errors too,
// 400 among its protocol errors and 407 among its proxy errors).
Failure classify(QNetworkReply::NetworkError error, int http_status)
{
    const int code = static_cast<int>(error);
    if (http_status >= 400) {
        const bool status_error = (code >= 201 && code < 300) || (code >= 401 && code < 500)
            || error == QNetworkReply::ProtocolInvalidOperationError
            || error == QNetworkReply::ProxyAuthenticationRequiredError;
        if (status_error) return Failure::None;
    }
    switch (error) {
    case QNetworkReply::NoError:
        return Failure::None;
    case QNetworkReply::TimeoutError:
        return Failure::TooSlow;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return Failure::Unreachable;
    case QNetworkReply::SslHandshakeFailedError:
        return Failure::TlsFailed;
    default:
        break;
    }
    if ((code >= 1 && code < 200) || (code >= 301 && code < 400)) return Failure::Interrupted;
    return Failure::None;
}

std::string_view view(const QByteArray& bytes)
{
    return { bytes.constData(), static_cast<size_t>(bytes.size()) };
}

QString header_text(const QNetworkReply& reply, const char* name)
{
    const QByteArray value = reply.rawHeader(name);
    return QString::fromUtf8(value);
}

void take_cookies(Api& api, const QNetworkReply& reply)
{
    QList<QByteArray> lines;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) lines.append(value.split('\n'));
    }
    if (!lines.isEmpty()) api.take_cookies(reply.url(), lines);
}

// The open answer of a streaming request, read straight from its reply.
class ReplyStream final : public ApiStream {
public:
    ReplyStream(QNetworkReply* reply, Api::Translate translate);
    ~ReplyStream() override;

    [[nodiscard]] int status() const override { return m_status; }
    [[nodiscard]] QByteArray header(const QByteArray& name) const override;
    void start() override;
    void abort() override;

private:
    void drain();
    void finish();

    QPointer<QNetworkReply> m_reply;
    Api::Translate m_translate;
    int m_status { 0 };
    bool m_started { false };
    bool m_ended { false };
};

// One request in flight: watches the reply with the connect, head and body time-outs and
// completes the caller's callback once. Child of its reply.
class PendingRequest final : public QObject {
public:
    PendingRequest(Api& api, QNetworkReply* reply, Api::Request request)
        : QObject(reply)
        , m_api(api)
        , m_reply(reply)
        , m_request(std::move(request))
    {
        m_head_timer.setSingleShot(true);
        m_connect_timer.setSingleShot(true);
        m_body_timer.setSingleShot(true);
        connect(&m_head_timer, &QTimer::timeout, this, [this] { give_up(Failure::TooSlow); });
        connect(&m_body_timer, &QTimer::timeout, this, [this] { give_up(Failure::TooSlow); });
        connect(
            &m_connect_timer, &QTimer::timeout, this, [this] { give_up(Failure::Unreachable); });
        connect(reply, &QNetworkReply::socketStartedConnecting, this,
            [this] { m_connect_timer.start(m_api.config().connect_timeout); });
        connect(reply, &QNetworkReply::encrypted, this, [this] { m_connect_timer.stop(); });
        connect(reply, &QNetworkReply::requestSent, this, [this] { m_connect_timer.stop(); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { on_head(); });
        // A followed redirect has a head of its own; the final answer's cookies count too.
        connect(reply, &QNetworkReply::redirected, this, [this] { m_head_seen = false; });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            // Bodies other than streams must keep moving: a server that stalls after the
            // head would otherwise hold a save or an upload forever.
            if (m_head_seen) m_body_timer.start(m_request.timeout);
        });
        connect(reply, &QNetworkReply::finished, this, [this] { on_finished(); });
        // Nobody waits for the answer any more: end the exchange instead of letting it run
        // to its time-out (a cancelled sign-in must not sign in after all).
        if (m_request.has_context && m_request.context)
            connect(m_request.context, &QObject::destroyed, this, [this] {
                m_context_gone = true;
                give_up(Failure::Interrupted);
            });
        m_head_timer.start(m_request.timeout);
    }

private:
    void give_up(Failure failure)
    {
        if (m_failure != Failure::None || !m_reply) return;
        m_failure = failure;
        m_reply->abort();
    }

    void on_head()
    {
        if (m_head_seen || !m_reply) return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;
        m_head_seen = true;
        m_head_timer.stop();
        m_connect_timer.stop();
        take_cookies(m_api, *m_reply);
        const int code = status.toInt();
        if (m_request.kind == Api::Request::Kind::Stream && code < 400) {
            hand_over_stream(code);
            return;
        }
        m_body_timer.start(m_request.timeout);
    }

    void hand_over_stream(int)
    {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        auto done = std::move(m_request.stream_done);
        const bool has_context = m_request.has_context;
        const bool gone = has_context_gone();
        std::shared_ptr<ApiStream> stream = std::make_shared<ReplyStream>(reply, m_api.translate());
        // The reply now belongs to the stream; this watcher goes away with nothing left to do.
        setParent(nullptr);
        deleteLater();
        if (has_context && gone) return;
        done(std::move(stream));
    }

    void on_finished()
    {
        if (!m_reply) return;
        m_head_timer.stop();
        m_connect_timer.stop();
        m_body_timer.stop();
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->deleteLater();

        Failure failure = m_failure;
        if (failure == Failure::None)
            failure = classify(
                reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        if (failure == Failure::None && !m_head_seen) {
            // Finished without a readable head: the server closed before answering.
            on_head();
            if (!m_head_seen) failure = Failure::Interrupted;
        }
        if (failure != Failure::None) {
            fail(ApiError { 0, m_api.tr_text(failure_text(failure)), std::nullopt });
            return;
        }

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->readAll();
        if (status >= 400) {
            fail(http_error(status, bytes));
            return;
        }
        if (has_context_gone()) return;
        switch (m_request.kind) {
        case Api::Request::Kind::Json:
            m_request.json_done(read_json(view(bytes), m_api.tr_text(kTextUnreadable)));
            break;
        case Api::Request::Kind::Text: {
            TextAnswer answer;
            answer.status = status;
            const QString etag = header_text(*reply, "etag");
            if (status == 304) {
                answer.etag
                    = reply->hasRawHeader("etag") ? std::optional(etag) : m_request.if_none_match;
            } else {
                answer.body = bytes;
                if (reply->hasRawHeader("etag")) answer.etag = etag;
            }
            m_request.text_done(std::move(answer));
            break;
        }
        case Api::Request::Kind::Stream:
            // Only reached for a status below 400 whose head never came separately.
            m_request.stream_done(ApiError { 0, m_api.tr_text(kTextInterrupted), std::nullopt });
            break;
        }
    }

    ApiError http_error(int status, const QByteArray& bytes)
    {
        ApiError error;
        error.status = status;
        // An error body nested too deep is dropped; the status still says what happened.
        auto read = read_json(view(bytes), QString());
        const Json decoded = read.is_ok() ? read.release_value() : Json(nullptr);
        if (decoded.is_object()) error.body = decoded;
        const auto* text
            = decoded.is_object() && decoded.contains("error") && decoded["error"].is_string()
            ? decoded["error"].get_ptr<const std::string*>()
            : nullptr;
        error.message
            = text ? QString::fromStdString(*text) : QStringLiteral("HTTP %1").arg(status);
        if (status == 401) m_api.on_unauthorized(m_request);
        return error;
    }

    [[nodiscard]] bool has_context_gone() const
    {
        return m_request.has_context && (m_context_gone || !m_request.context);
    }

    void fail(ApiError error)
    {
        if (has_context_gone()) return;
        switch (m_request.kind) {
        case Api::Request::Kind::Json:
            m_request.json_done(std::move(error));
            break;
        case Api::Request::Kind::Text:
            m_request.text_done(std::move(error));
            break;
        case Api::Request::Kind::Stream:
            m_request.stream_done(std::move(error));
            break;
        }
    }

    Api& m_api;
    QPointer<QNetworkReply> m_reply;
    Api::Request m_request;
    QTimer m_head_timer;
    QTimer m_connect_timer;
    QTimer m_body_timer;
    Failure m_failure { Failure::None };
    bool m_head_seen { false };
    bool m_context_gone { false };
};

ReplyStream::ReplyStream(QNetworkReply* reply, Api::Translate translate)
    : m_reply(reply)
    , m_translate(std::move(translate))
{
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The reply stays its manager's child: a stream held past its client (a release queued
    // as the process ends) finds it gone with the manager, rather than a reply whose
    // manager and connections were freed under it.
    connect(reply, &QNetworkReply::readyRead, this, [this] { drain(); });
    connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
}

ReplyStream::~ReplyStream()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QByteArray ReplyStream::header(const QByteArray& name) const
{
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

void ReplyStream::start()
{
    if (m_started) return;
    m_started = true;
    drain();
    if (m_reply && m_reply->isFinished()) finish();
}

void ReplyStream::abort()
{
    if (m_reply && !m_reply->isFinished()) m_reply->abort();
}

void ReplyStream::drain()
{
    if (!m_started || !m_reply) return;
    const QByteArray bytes = m_reply->readAll();
    if (!bytes.isEmpty()) Q_EMIT chunk(bytes);
}

void ReplyStream::finish()
{
    if (!m_started || m_ended || !m_reply) return;
    drain();
    m_ended = true;
    const Failure failure = classify(m_reply->error(), 0);
    if (failure == Failure::None)
        Q_EMIT ended(std::nullopt);
    else
        Q_EMIT ended(
            ApiError { 0, m_translate(QString::fromUtf8(failure_text(failure))), std::nullopt });
}

// Sends over one QNetworkAccessManager; its replies (and the watchers hanging off them) go
// with it.
class NetworkTransport final : public ApiTransport {
public:
    explicit NetworkTransport(const Api::Config& config)
    {
        if (config.extra_ca.isEmpty()) return;
        m_ssl = QSslConfiguration::defaultConfiguration();
        m_ssl->addCaCertificates(QSslCertificate::fromData(config.extra_ca));
    }

    void send(Api& api, Api::Request request) override
    {
        QNetworkRequest req(request.url);
        // Cookies are the client's to scope (Api::take_cookies): Qt's jar neither sends nor
        // stores any.
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // Redirects stay on the same origin, so the cookie header never follows one elsewhere.
        req.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        req.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
            static_cast<int>(kKeepAliveIdle.count()));
        req.setHeader(QNetworkRequest::UserAgentHeader, Api::user_agent());
        if (m_ssl) req.setSslConfiguration(*m_ssl);
        for (const auto& [name, value] : request.headers)
            req.setRawHeader(name, value);

        QNetworkReply* reply = request.body
            ? m_network.sendCustomRequest(req, request.method, request.data)
            : m_network.sendCustomRequest(req, request.method);
        new PendingRequest(api, reply, std::move(request));
    }

    void when_ready(const QUrl& base, QObject* context, std::function<void()> done) override
    {
        if (base.scheme() == QLatin1String("https"))
            TlsWarmUp::when_loaded(context, std::move(done));
        else
            done();
    }

private:
    QNetworkAccessManager m_network;
    std::optional<QSslConfiguration> m_ssl;
};

} // namespace

std::unique_ptr<ApiTransport> make_network_transport(const Api::Config& config)
{
    return std::make_unique<NetworkTransport>(config);
}

} // namespace zrv::cloud
