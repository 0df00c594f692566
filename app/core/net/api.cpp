#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/gzip.h"
#include "app/core/net/json_reader.h"
#include "app/core/net/tls_warm_up.h"

#include "engine/base/log.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QTimer>

#ifndef TOBRIN_API_BASE
#define TOBRIN_API_BASE "https://cloud.tobrin.dev"
#endif
#ifndef TOBRIN_SITE_URL
#define TOBRIN_SITE_URL "https://tobrin.dev"
#endif

namespace zrv::cloud {

namespace {

Api* s_instance = nullptr;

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

} // namespace

struct Api::Request {
    enum class Kind { Json, Text, Stream };
    Kind kind { Kind::Json };
    QByteArray method;
    QString path;
    std::optional<Json> body;
    bool gzip { false };
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    Timeout timeout { kDefaultTimeout };
    QPointer<QObject> context;
    bool has_context { false };
    JsonCallback json_done;
    TextCallback text_done;
    StreamCallback stream_done;
    std::optional<QString> if_none_match;
    // The session cookie as it was when the request went out.
    QString sent_cookie;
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
            [this] { m_connect_timer.start(m_api.m_config.connect_timeout); });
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
        m_api.take_cookies(*m_reply);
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
        auto stream = std::make_shared<ApiStream>(reply, m_api.m_translate);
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
        // A 401 to a request sent before the current session existed (with an older one, or
        // none while the store was still being read) says nothing about the current one.
        if (status == 401 && m_api.m_cookie == m_request.sent_cookie) m_api.clear_session();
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

Api::Config Api::Config::from_build()
{
    Config config;
    config.base = QUrl(QStringLiteral(TOBRIN_API_BASE));
    config.site = QUrl(QStringLiteral(TOBRIN_SITE_URL));
    if (const QByteArray base = qgetenv("ZORV_CLOUD_BASE"); !base.isEmpty())
        config.base = QUrl(QString::fromUtf8(base));
    if (const QByteArray site = qgetenv("ZORV_CLOUD_SITE"); !site.isEmpty())
        config.site = QUrl(QString::fromUtf8(site));
    if (const QByteArray ca = qgetenv("ZORV_CLOUD_CA"); !ca.isEmpty()) {
        config.extra_ca = QSslCertificate::fromPath(QString::fromUtf8(ca));
        ZRV_LOG("cloud", "额外信任 {} 个证书（ZORV_CLOUD_CA）", config.extra_ca.size());
    }
    return config;
}

Api::Api(Config config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_network(new QNetworkAccessManager(this))
    , m_translate([](const QString& text) { return text; })
{
    if (!s_instance) s_instance = this;
}

Api::~Api()
{
    if (s_instance == this) s_instance = nullptr;
}

Api* Api::instance()
{
    return s_instance;
}

QString Api::user_agent()
{
    // The OS label of the Linux build: the windowing system and the CPU, as browsers write it.
    const QString arch = QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64")
        ? QStringLiteral("x86_64")
        : QSysInfo::currentCpuArchitecture();
    return QStringLiteral("TobrinIDE/%1 (X11; Linux %2)").arg(QLatin1String(kAppVersion), arch);
}

void Api::init(
    std::unique_ptr<CredentialStore> store, LegacyCookie legacy, std::function<void()> done)
{
    m_store = std::move(store);
    if (!m_store) {
        m_storage = SessionStorage::MemoryOnly;
        Q_EMIT session_storage_changed();
        done();
        return;
    }
    m_store_read_pending = true;
    // The store may answer long after the start-up stopped waiting for it: everything the
    // answer touches is reached through this guard or owned by the callback itself.
    QPointer<Api> self(this);
    m_store->read(QString::fromLatin1(kCookieKey),
        [self, legacy = std::move(legacy), done = std::move(done)](CredentialRead found) {
            if (!self) {
                done();
                return;
            }
            self->m_store_read_pending = false;
            const QString old = legacy.read ? legacy.read() : QString();
            // A session set or cleared in this run while the store was being read is newer
            // than the stored one; its write or removal is queued behind this read, so the
            // store ends in agreement with memory.
            const bool keep_current = self->m_session_touched;
            switch (found.status) {
            case CredentialRead::Status::Found:
                if (!keep_current) self->m_cookie = found.value;
                self->m_storage = SessionStorage::Secure;
                break;
            case CredentialRead::Status::Missing:
                if (!old.isEmpty() && !keep_current) {
                    self->m_store->write(QString::fromLatin1(kCookieKey), old);
                    self->m_cookie = old;
                }
                self->m_storage = SessionStorage::Secure;
                break;
            case CredentialRead::Status::Unavailable:
                // No secure store: the session lives in memory only. A cookie left in clear in
                // the preference file is still taken over and removed from it.
                // Dropped on the next turn of the loop: this answer is still being delivered
                // from inside the store.
                QTimer::singleShot(
                    0, [dead = std::shared_ptr<CredentialStore>(std::move(self->m_store))] {});
                if (!old.isEmpty() && !keep_current) self->m_cookie = old;
                self->m_storage = SessionStorage::MemoryOnly;
                break;
            }
            if (!old.isEmpty() && legacy.remove) legacy.remove();
            Q_EMIT self->session_storage_changed();
            if (!self->m_cookie.isEmpty() && !keep_current) Q_EMIT self->cookie_changed();
            done();
        });
}

QUrl Api::uri(const QString& path) const
{
    if (path.startsWith(QLatin1String("http"))) return QUrl(path);
    QString base = m_config.base.toString();
    if (base.endsWith(u'/')) base.chop(1);
    return QUrl(base + path);
}

QString Api::base_url(const QString& path) const
{
    QString base = m_config.base.toString();
    if (base.endsWith(u'/')) base.chop(1);
    return base + path;
}

QString Api::site_url(const QString& path) const
{
    QString site = m_config.site.toString();
    if (site.endsWith(u'/')) site.chop(1);
    return site + path;
}

QString Api::tr_text(const char* text) const
{
    return m_translate(QString::fromUtf8(text));
}

void Api::set_cookie(const QString& cookie)
{
    if (cookie == m_cookie && !cookie.isEmpty()) return;
    const bool changed = cookie != m_cookie;
    m_cookie = cookie;
    // Clearing a session this run never had (a 401 on a request sent while the store was
    // still being read) leaves the stored one alone.
    const bool nothing_to_clear = cookie.isEmpty() && !changed && m_store_read_pending;
    if (m_store && !nothing_to_clear) {
        if (cookie.isEmpty())
            m_store->remove(QString::fromLatin1(kCookieKey));
        else
            m_store->write(QString::fromLatin1(kCookieKey), cookie);
    }
    if (changed && m_store_read_pending) m_session_touched = true;
    if (changed) Q_EMIT cookie_changed();
}

void Api::clear_session()
{
    set_cookie(QString());
}

void Api::take_cookies(QNetworkReply& reply)
{
    // Only the service itself, over https, may set or clear its cookies: an answer from another
    // host or over plain http could otherwise replace or drop the session.
    if (!same_secure_authority(reply.url(), m_config.base)) return;
    QList<QByteArray> lines;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) lines.append(value.split('\n'));
    }
    if (lines.isEmpty()) return;
    const auto cookies = parse_set_cookies(lines);
    if (!cookies) {
        ZRV_LOG("cloud", "无法解析服务端的 Set-Cookie，本次不取任何 cookie");
        return;
    }
    for (const SetCookie& c : *cookies) {
        if (c.name == QLatin1String(kSessionCookieName)) {
            set_cookie(c.is_live() ? c.name + u'=' + c.value : QString());
            continue;
        }
        if (!c.path || c.path->isEmpty() || *c.path == QLatin1String("/")) continue;
        if (c.is_live())
            m_path_cookies.set(*c.path, c.name + u'=' + c.value);
        else
            m_path_cookies.remove(*c.path);
    }
}

void Api::when_ready_to_send(QObject* context, std::function<void()> done) const
{
    if (m_config.base.scheme() == QLatin1String("https"))
        TlsWarmUp::when_loaded(context, std::move(done));
    else
        done();
}

void Api::send(Request request)
{
    const QUrl url = uri(request.path);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        ApiError error { 0, QStringLiteral("无效的地址：%1").arg(request.path), std::nullopt };
        QTimer::singleShot(
            0, this, [request = std::move(request), error = std::move(error)]() mutable {
                if (request.has_context && !request.context) return;
                if (request.json_done)
                    request.json_done(error);
                else if (request.text_done)
                    request.text_done(error);
                else if (request.stream_done)
                    request.stream_done(error);
            });
        return;
    }

    QNetworkRequest req(url);
    // Cookies are ours to scope (see take_cookies): Qt's jar neither sends nor stores any.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Redirects stay on the same origin, so the cookie header never follows one elsewhere.
    req.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
        static_cast<int>(kKeepAliveIdle.count()));
    req.setHeader(QNetworkRequest::UserAgentHeader, user_agent());
    if (!m_config.extra_ca.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_config.extra_ca);
        req.setSslConfiguration(ssl);
    }
    req.setRawHeader("X-IDE", "1");
    req.setRawHeader("Accept", "application/json");
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);

    request.sent_cookie = m_cookie;
    if (same_secure_authority(url, m_config.base)) {
        QStringList cookies;
        if (!m_cookie.isEmpty()) cookies.append(m_cookie);
        cookies.append(m_path_cookies.matching(url.path()));
        if (!cookies.isEmpty())
            req.setRawHeader("cookie", cookies.join(QStringLiteral("; ")).toUtf8());
    }

    QByteArray data;
    if (request.body) {
        data = QByteArray::fromStdString(
            request.body->dump(-1, ' ', false, Json::error_handler_t::replace));
        req.setRawHeader("Content-Type", "application/json; charset=utf-8");
        if (request.gzip && data.size() > kGzipThreshold) {
            if (auto packed = gzip_compress(data)) {
                data = std::move(*packed);
                req.setRawHeader("content-encoding", "gzip");
            }
        }
    }

    QNetworkReply* reply = request.body ? m_network->sendCustomRequest(req, request.method, data)
                                        : m_network->sendCustomRequest(req, request.method);
    new PendingRequest(*this, reply, std::move(request));
}

namespace {

Api::Request json_request(QByteArray method, const QString& path, QObject* context,
    Api::JsonCallback done, Api::Timeout timeout)
{
    Api::Request r;
    r.method = std::move(method);
    r.path = path;
    r.context = context;
    r.has_context = context != nullptr;
    r.json_done = std::move(done);
    r.timeout = timeout;
    return r;
}

} // namespace

void Api::get(const QString& path, QObject* context, JsonCallback done, Timeout timeout)
{
    send(json_request("GET", path, context, std::move(done), timeout));
}

void Api::post(const QString& path, std::optional<Json> body, QObject* context, JsonCallback done,
    Timeout timeout)
{
    auto r = json_request("POST", path, context, std::move(done), timeout);
    r.body = body ? std::move(*body) : Json::object();
    send(std::move(r));
}

void Api::put(const QString& path, Json body, QObject* context, JsonCallback done)
{
    auto r = json_request("PUT", path, context, std::move(done), kDefaultTimeout);
    r.body = std::move(body);
    send(std::move(r));
}

void Api::patch(const QString& path, Json body, QObject* context, JsonCallback done)
{
    auto r = json_request("PATCH", path, context, std::move(done), kDefaultTimeout);
    r.body = std::move(body);
    send(std::move(r));
}

void Api::del(const QString& path, QObject* context, JsonCallback done)
{
    send(json_request("DELETE", path, context, std::move(done), kDefaultTimeout));
}

void Api::post_gz(
    const QString& path, Json body, QObject* context, JsonCallback done, Timeout timeout)
{
    auto r = json_request("POST", path, context, std::move(done), timeout);
    r.body = std::move(body);
    r.gzip = true;
    send(std::move(r));
}

void Api::put_gz(
    const QString& path, Json body, QObject* context, JsonCallback done, Timeout timeout)
{
    auto r = json_request("PUT", path, context, std::move(done), timeout);
    r.body = std::move(body);
    r.gzip = true;
    send(std::move(r));
}

void Api::get_text(const QString& path, std::optional<QString> if_none_match, QObject* context,
    TextCallback done, Timeout timeout)
{
    Request r;
    r.kind = Request::Kind::Text;
    r.method = "GET";
    r.path = path;
    r.context = context;
    r.has_context = context != nullptr;
    r.text_done = std::move(done);
    r.timeout = timeout;
    if (if_none_match) {
        r.headers.emplace_back("if-none-match", if_none_match->toUtf8());
        r.if_none_match = std::move(if_none_match);
    }
    send(std::move(r));
}

void Api::stream(const QByteArray& method, const QString& path, std::optional<Json> body,
    QObject* context, StreamCallback done, Timeout timeout)
{
    Request r;
    r.kind = Request::Kind::Stream;
    r.method = method;
    r.path = path;
    r.body = std::move(body);
    r.context = context;
    r.has_context = context != nullptr;
    r.stream_done = std::move(done);
    r.timeout = timeout;
    send(std::move(r));
}

ApiStream::ApiStream(QNetworkReply* reply, Api::Translate translate)
    : m_reply(reply)
    , m_translate(std::move(translate))
{
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->setParent(this);
    connect(reply, &QNetworkReply::readyRead, this, [this] { drain(); });
    connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
}

ApiStream::~ApiStream()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QByteArray ApiStream::header(const QByteArray& name) const
{
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

void ApiStream::start()
{
    if (m_started) return;
    m_started = true;
    drain();
    if (m_reply && m_reply->isFinished()) finish();
}

void ApiStream::abort()
{
    if (m_reply && !m_reply->isFinished()) m_reply->abort();
}

void ApiStream::drain()
{
    if (!m_started || !m_reply) return;
    const QByteArray bytes = m_reply->readAll();
    if (!bytes.isEmpty()) Q_EMIT chunk(bytes);
}

void ApiStream::finish()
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

} // namespace zrv::cloud
