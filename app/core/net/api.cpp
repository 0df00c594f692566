#include "app/core/net/api.h"
#include "app/core/net/api_transport.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/gzip.h"

#include "engine/base/log.h"

#include <QFile>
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

} // namespace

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
        QFile file(QString::fromUtf8(ca));
        if (file.open(QIODevice::ReadOnly)) config.extra_ca = file.readAll();
        ZRV_LOG("cloud", "额外信任 {} 个证书（ZORV_CLOUD_CA）",
            config.extra_ca.count("-----BEGIN CERTIFICATE-----"));
    }
    return config;
}

Api::Api(Config config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_translate([](const QString& text) { return text; })
{
    if (!s_instance) s_instance = this;
}

Api::~Api()
{
    if (s_instance == this) s_instance = nullptr;
}

ApiTransport* Api::transport() const
{
    if (!m_transport_tried) {
        m_transport_tried = true;
        m_transport = make_api_transport(m_config);
    }
    return m_transport.get();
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
                // Set aside rather than dropped: this answer is still being delivered from
                // inside the store, and the system store's end waits for its thread, a wait
                // of milliseconds on a busy machine that the start-up would pay. It goes with
                // this client.
                self->m_unused_store = std::move(self->m_store);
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

void Api::take_cookies(const QUrl& url, const QList<QByteArray>& set_cookie_lines)
{
    // Only the service itself, over https, may set or clear its cookies: an answer from another
    // host or over plain http could otherwise replace or drop the session.
    if (!same_secure_authority(url, m_config.base)) return;
    if (set_cookie_lines.isEmpty()) return;
    const auto cookies = parse_set_cookies(set_cookie_lines);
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

void Api::on_unauthorized(const Request& request)
{
    // A 401 to a request sent before the current session existed (with an older one, or
    // none while the store was still being read) says nothing about the current one.
    if (m_cookie == request.sent_cookie) clear_session();
}

void Api::when_ready_to_send(QObject* context, std::function<void()> done) const
{
    if (ApiTransport* t = transport())
        t->when_ready(m_config.base, context, std::move(done));
    else
        done();
}

void Api::fail_later(Request request, ApiError error)
{
    QTimer::singleShot(0, this, [request = std::move(request), error = std::move(error)]() mutable {
        if (request.has_context && !request.context) return;
        if (request.json_done)
            request.json_done(error);
        else if (request.text_done)
            request.text_done(error);
        else if (request.stream_done)
            request.stream_done(error);
    });
}

void Api::send(Request request)
{
    request.url = uri(request.path);
    if (!request.url.isValid() || request.url.scheme().isEmpty() || request.url.host().isEmpty()) {
        ApiError error { 0, QStringLiteral("无效的地址：%1").arg(request.path), std::nullopt };
        fail_later(std::move(request), std::move(error));
        return;
    }
    ApiTransport* t = transport();
    if (!t) {
        fail_later(std::move(request), ApiError { 0, tr_text(kTextUnreachable), std::nullopt });
        return;
    }

    request.headers.emplace_back("X-IDE", "1");
    request.headers.emplace_back("Accept", "application/json");
    request.sent_cookie = m_cookie;
    if (same_secure_authority(request.url, m_config.base)) {
        QStringList cookies;
        if (!m_cookie.isEmpty()) cookies.append(m_cookie);
        cookies.append(m_path_cookies.matching(request.url.path()));
        if (!cookies.isEmpty())
            request.headers.emplace_back("cookie", cookies.join(QStringLiteral("; ")).toUtf8());
    }

    if (request.body) {
        request.data = QByteArray::fromStdString(
            request.body->dump(-1, ' ', false, Json::error_handler_t::replace));
        request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        if (request.gzip && request.data.size() > kGzipThreshold) {
            if (auto packed = gzip_compress(request.data)) {
                request.data = std::move(*packed);
                request.headers.emplace_back("content-encoding", "gzip");
            }
        }
    }
    t->send(*this, std::move(request));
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

} // namespace zrv::cloud
