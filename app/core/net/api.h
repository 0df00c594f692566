#pragma once

#include "app/core/net/api_error.h"
#include "app/core/net/cookie_rules.h"
#include "app/core/net/net_constants.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zrv::cloud {

class ApiStream;
class ApiTransport;
class CredentialStore;

// The answer of getText: status, the body's bytes as they came (the service's documents are
// UTF-8; their readers take the bytes as they are, on whichever thread they decode) and the
// entity tag (none when the answer had none).
struct TextAnswer {
    int status { 0 };
    QByteArray body;
    std::optional<QString> etag;
};

// What Api::init takes over from an older install that kept the session cookie in the
// preference file: reads the text (empty when none) and removes the key.
struct LegacyCookie {
    std::function<QString()> read;
    std::function<void()> remove;
};

// The IDE's client of the cloud service: JSON over HTTPS under /api/, the session cookie and
// the service's path cookies, gzip uploads and one error type. What goes over the wire is the
// transport's (api_transport.h), made on the first request, so the client itself needs no
// network library. One shared instance, created and destroyed by the application object; UI
// thread only.
class Api final : public QObject {
    Q_OBJECT
public:
    struct Config {
        QUrl base;
        QUrl site;
        // Extra authorities to trust besides the system's, as PEM text (the fake service's
        // test CA).
        QByteArray extra_ca;
        std::chrono::milliseconds connect_timeout { kConnectTimeout };

        // The addresses fixed at build time, overridable through ZORV_CLOUD_BASE,
        // ZORV_CLOUD_SITE and ZORV_CLOUD_CA (a PEM file) for development against a local
        // service.
        static Config from_build();
    };

    using JsonCallback = std::function<void(ApiResult<Json>)>;
    using TextCallback = std::function<void(ApiResult<TextAnswer>)>;
    using StreamCallback = std::function<void(ApiResult<std::shared_ptr<ApiStream>>)>;
    using Translate = std::function<QString(const QString&)>;
    using Timeout = std::chrono::milliseconds;

    explicit Api(Config config, QObject* parent = nullptr);
    ~Api() override;

    // The shared instance, or null before the application made it.
    [[nodiscard]] static Api* instance();

    // Opens the credential store, takes over a cookie left in the preference file and loads
    // the stored session. A store that cannot be reached is dropped: the session then lives
    // in memory only. Calls done when finished.
    void init(
        std::unique_ptr<CredentialStore> store, LegacyCookie legacy, std::function<void()> done);
    // Network failure texts pass through this (the UI language's translation).
    void set_translate(Translate translate) { m_translate = std::move(translate); }

    // Each call completes through its callback, which is skipped when context is given and
    // has been destroyed by then.
    void get(const QString& path, QObject* context, JsonCallback done,
        Timeout timeout = kDefaultTimeout);
    void post(const QString& path, std::optional<Json> body, QObject* context, JsonCallback done,
        Timeout timeout = kDefaultTimeout);
    void put(const QString& path, Json body, QObject* context, JsonCallback done);
    void patch(const QString& path, Json body, QObject* context, JsonCallback done);
    void del(const QString& path, QObject* context, JsonCallback done);
    void post_gz(const QString& path, Json body, QObject* context, JsonCallback done,
        Timeout timeout = kLongTimeout);
    void put_gz(const QString& path, Json body, QObject* context, JsonCallback done,
        Timeout timeout = kLongTimeout);
    void get_text(const QString& path, std::optional<QString> if_none_match, QObject* context,
        TextCallback done, Timeout timeout = kLongTimeout);
    // Completes with the open answer once its head has arrived; the caller reads the body.
    void stream(const QByteArray& method, const QString& path, std::optional<Json> body,
        QObject* context, StreamCallback done, Timeout timeout = kLongTimeout);

    // Runs `done` once a request to the service no longer loads anything on this thread: for
    // an https service after the TLS library has been loaded on a pool thread (once per
    // process), otherwise at once. Skipped when `context` is gone by then.
    void when_ready_to_send(QObject* context, std::function<void()> done) const;

    // Signs out locally: drops the session cookie and its stored entry; path cookies stay.
    void clear_session();

    [[nodiscard]] QUrl uri(const QString& path) const;
    [[nodiscard]] QString base_url(const QString& path) const;
    [[nodiscard]] QString site_url(const QString& path) const;
    [[nodiscard]] const QString& cookie() const { return m_cookie; }
    [[nodiscard]] const PathCookies& path_cookies() const { return m_path_cookies; }
    [[nodiscard]] bool has_store() const { return m_store != nullptr; }

    // Where the session is kept between runs, as far as init() has found out.
    enum class SessionStorage { Unknown, Secure, MemoryOnly };
    [[nodiscard]] SessionStorage session_storage() const { return m_storage; }
    [[nodiscard]] static QString user_agent();

Q_SIGNALS:
    // The session cookie changed (set, replaced or cleared).
    void cookie_changed();
    // init() found out whether the credential store works.
    void session_storage_changed();

public:
    // One request as the operations above describe it (defined in api_transport.h).
    struct Request;

    // What the transport reports back: the cookies of an answer from `url` (its Set-Cookie
    // lines), a 401 to `request`, and texts in the UI language.
    void take_cookies(const QUrl& url, const QList<QByteArray>& set_cookie_lines);
    void on_unauthorized(const Request& request);
    [[nodiscard]] QString tr_text(const char* text) const;
    [[nodiscard]] const Config& config() const { return m_config; }
    [[nodiscard]] const Translate& translate() const { return m_translate; }

private:
    void send(Request request);
    void fail_later(Request request, ApiError error);
    // The transport, made on first use; null when it cannot be made.
    [[nodiscard]] ApiTransport* transport() const;
    void set_cookie(const QString& cookie);

    Config m_config;
    // Made on first use, by a query as well as by a request.
    mutable std::unique_ptr<ApiTransport> m_transport;
    mutable bool m_transport_tried { false };
    std::unique_ptr<CredentialStore> m_store;
    // A store that answered it is unavailable; never used again.
    std::unique_ptr<CredentialStore> m_unused_store;
    SessionStorage m_storage { SessionStorage::Unknown };
    // The stored session has not been read yet (a keyring waiting to be unlocked can take
    // its time): a sign-out then must not remove an entry this run has not even seen.
    bool m_store_read_pending { false };
    bool m_session_touched { false };
    QString m_cookie;
    PathCookies m_path_cookies;
    Translate m_translate;
};

// An open streaming answer: its body arrives through chunk() after start(). Made by the
// transport; owned by whoever reads it; destroying it aborts the transfer.
class ApiStream : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] virtual int status() const = 0;
    [[nodiscard]] virtual QByteArray header(const QByteArray& name) const = 0;
    // Delivers what has arrived so far and everything after it; connect first.
    virtual void start() = 0;
    virtual void abort() = 0;

Q_SIGNALS:
    void chunk(const QByteArray& bytes);
    // The body ended; an error when the connection broke before its end.
    void ended(std::optional<zrv::cloud::ApiError> error);
};

} // namespace zrv::cloud
