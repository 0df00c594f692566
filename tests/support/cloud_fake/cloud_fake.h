#pragma once

#include "app/core/net/api.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace zrv::cloud_test {

class FakeAiService;
class FakeDebugSessions;
class FakeExtMarket;
class FakeLiveStream;
class FakeMarket;
class FakePluginLibrary;
class FakeProjectStore;
class FakeTermService;
using Json = nlohmann::ordered_json;

// One request as the fake service received it; the body is already un-gzipped.
struct FakeRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    std::map<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray raw_body;
    QByteArray body;
    bool gzipped { false };

    [[nodiscard]] QByteArray header(const QByteArray& name) const;
    [[nodiscard]] Json json() const;
    // The value of one cookie of the request's cookie header, none when absent.
    [[nodiscard]] std::optional<QString> cookie(const QString& name) const;
};

// What the fake answers, and how badly it behaves while doing so.
struct FakeResponse {
    enum class Cut { None, BeforeHead, AfterHead };

    int status { 200 };
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int head_delay_ms { 0 };
    Cut cut { Cut::None };
    // Sends the head and half the body, then goes silent (the connection stays open).
    bool stall_body { false };
    // A streamed answer (chunked): these pieces, one every chunk_interval_ms, then the end.
    std::vector<QByteArray> chunks;
    int chunk_interval_ms { 0 };
    // A streamed answer that stays open: after the head, `live` gets the open end and writes
    // to it whenever it likes (the terminal model's output streams).
    std::function<void(std::shared_ptr<FakeLiveStream>)> live;

    static FakeResponse json(const Json& value, int status = 200);
    static FakeResponse html(int status, const QByteArray& page);
    static FakeResponse text(int status, const QByteArray& body);
    FakeResponse& with_header(QByteArray name, QByteArray value);
    FakeResponse& with_cookie(const QByteArray& set_cookie)
    {
        return with_header("Set-Cookie", set_cookie);
    }
};

// The open end of a streamed answer (chunked): pieces go out as they are written, until
// end() or cut(). Test thread only.
class FakeLiveStream {
public:
    explicit FakeLiveStream(QTcpSocket* socket);
    ~FakeLiveStream();
    FakeLiveStream(const FakeLiveStream&) = delete;
    FakeLiveStream& operator=(const FakeLiveStream&) = delete;

    [[nodiscard]] bool open() const;
    void write(const QByteArray& piece);
    // The last chunk: the answer is complete.
    void end();
    // Drops the connection in the middle of the answer.
    void cut();

private:
    QPointer<QTcpSocket> m_socket;
};

// Answers a request later (long polls); call it once.
using Responder = std::function<void(FakeResponse)>;
using Handler = std::function<FakeResponse(const FakeRequest&)>;
using AsyncHandler = std::function<void(const FakeRequest&, Responder)>;

// A loopback HTTPS stand-in for the cloud service, speaking its paths and JSON shapes, with a
// small account and QR-ticket model. Tests script it per route: queued answers first, then a
// handler, then the built-in model. Runs on the test's thread and event loop.
class CloudFake final : public QObject {
    Q_OBJECT
public:
    struct QrTicket {
        QString id;
        QString status { QStringLiteral("pending") };
        Json extra = Json::object(); // name, initial, user added to the status answer
        int codes_served { 0 };
        std::vector<Responder> waiting;
    };

    enum class Transport { Tls, Plain };

    explicit CloudFake(Transport transport = Transport::Tls);
    ~CloudFake() override;

    // Listens on 127.0.0.1 at a free port, with the test certificate unless plain.
    [[nodiscard]] bool start(quint16 port = 0);
    [[nodiscard]] QUrl base() const;
    [[nodiscard]] quint16 port() const;
    // The authority that signed the fake's certificate (PEM); clients add it to their trusted
    // set.
    [[nodiscard]] static QByteArray test_ca();
    [[nodiscard]] static QString test_ca_path();

    void on(const QByteArray& method, const QString& path, Handler handler);
    void on_async(const QByteArray& method, const QString& path, AsyncHandler handler);
    // The next answers for a route, used up in order before any handler.
    void queue(const QByteArray& method, const QString& path, FakeResponse response);

    // Route gates for tests that end a client mid-request. hold_next: the next n requests of
    // the route wait unanswered until release_held answers them through the route as usual.
    // cut_next: the next n requests go through the route as usual (the model applies them) and
    // then lose their answer: the connection drops before the head.
    void hold_next(const QByteArray& method, const QString& path, int n = 1);
    void cut_next(const QByteArray& method, const QString& path, int n = 1);
    [[nodiscard]] int held_count(const QByteArray& method, const QString& path) const;
    void release_held(const QByteArray& method, const QString& path);

    [[nodiscard]] const std::vector<FakeRequest>& requests() const { return m_requests; }
    [[nodiscard]] std::vector<FakeRequest> requests_to(const QString& path) const;
    [[nodiscard]] int count(const QString& path) const
    {
        return static_cast<int>(requests_to(path).size());
    }
    void clear_requests() { m_requests.clear(); }

    // The account model.
    Json add_user(const QString& email, const QString& password, const QString& name = {});
    // A session token the fake accepts for this user; "ide_session=<token>" signs in.
    QString issue_session(const QString& email);
    void add_session(const QString& token, const QString& email) { m_sessions[token] = email; }
    void drop_sessions() { m_sessions.clear(); }

    // The QR ticket model. Status polls are held while the status equals "seen", up to
    // qr_hold_ms; setting a status answers the held polls.
    [[nodiscard]] std::vector<QString> qr_ids() const;
    [[nodiscard]] QrTicket* qr_ticket(const QString& id);
    void qr_set_status(const QString& id, const QString& status, Json extra = Json::object());
    // Confirms the ticket for this user: the answer carries the user record and its cookie.
    void qr_confirm(const QString& id, const QString& email);
    void set_qr_hold_ms(int ms) { m_qr_hold_ms = ms; }
    void set_qr_timing(int period_ms, int rotate_in_ms)
    {
        m_qr_period_ms = period_ms;
        m_qr_rotate_in_ms = rotate_in_ms;
    }

    // The next n code fetches of any ticket answer with an HTML 502.
    void fail_next_codes(int n) { m_code_failures = n; }

    // Usage-metrics batches received at /api/app/events.
    [[nodiscard]] const std::vector<Json>& event_batches() const { return m_event_batches; }

    // The answer of "/api/ai/tools": built-in web tools and the cloud Python sandbox off
    // unless a test sets another.
    void set_ai_tools(Json answer) { m_ai_tools = std::move(answer); }
    // Feedback bodies received at "/api/feedback", in order; each becomes a ticket of its
    // sender, listed newest first by "/api/feedback/mine".
    [[nodiscard]] const std::vector<Json>& feedback_posts() const { return m_feedback_posts; }

    // The per-user project store behind the project, folder and chat-list routes.
    [[nodiscard]] FakeProjectStore& projects() { return *m_projects; }
    // The terminal model behind "/api/term": a real bash per terminal in a folder of the
    // project's files.
    [[nodiscard]] FakeTermService& terms() { return *m_terms; }
    // The AI side: models, chat threads and the scripted chat stream (ai_service.h).
    [[nodiscard]] FakeAiService& ai() { return *m_ai; }
    // The extension market and each user's installation behind "/api/ext/".
    [[nodiscard]] FakeExtMarket& ext() { return *m_ext; }
    // The release "/api/app/release" offers for a platform key (its "build", "version",
    // "url", "sha256", ...), to builds older than it; none set means up to date.
    void set_release(const QString& platform, Json release)
    {
        m_releases[platform] = std::move(release);
    }
    // The device-debugging sessions behind "/api/debug/" and their relay (debug_sessions.h).
    [[nodiscard]] FakeDebugSessions& debug() { return *m_debug; }
    // The market behind "/api/market" (fake_market.h).
    [[nodiscard]] FakeMarket& market() { return *m_market; }
    // The mini games' plugin library behind "/api/projects/<id>/plugins/..." (plugin_library.h).
    [[nodiscard]] FakePluginLibrary& plugins() { return *m_plugins; }
    // The id of the account with this e-mail (empty when unknown).
    [[nodiscard]] QString user_id(const QString& email) const;

private:
    struct Connection;
    void on_connection();
    void on_ready(Connection& connection);
    void dispatch(Connection& connection, FakeRequest request);
    void route(const FakeRequest& request, Responder respond);
    bool gate(const FakeRequest& request, Responder& respond);
    void send(QTcpSocket* socket, FakeResponse response);
    void write_now(QTcpSocket* socket, const FakeResponse& response);
    void builtin(const FakeRequest& request, Responder respond);
    std::optional<Json> user_of(const FakeRequest& request);
    FakeResponse signed_in(const QString& email);
    void answer_qr_status(QrTicket& ticket);
    FakeResponse qr_status_response(const QrTicket& ticket);

    Transport m_transport;
    QTcpServer* m_server { nullptr };
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<FakeRequest> m_requests;
    std::map<std::pair<QByteArray, QString>, std::deque<FakeResponse>> m_queued;
    std::map<std::pair<QByteArray, QString>, Handler> m_handlers;
    std::map<std::pair<QByteArray, QString>, AsyncHandler> m_async_handlers;
    struct Gate {
        int hold { 0 };
        int cut { 0 };
        std::vector<std::pair<FakeRequest, Responder>> held;
    };
    std::map<std::pair<QByteArray, QString>, Gate> m_gates;

    struct Account {
        QString password;
        Json record;
    };
    std::map<QString, Account> m_users;
    std::map<QString, QString> m_sessions; // token → email
    std::vector<std::unique_ptr<QrTicket>> m_tickets;
    int m_qr_hold_ms { 25'000 };
    int m_qr_period_ms { 10'000 };
    int m_qr_rotate_in_ms { 10'000 };
    int m_next_id { 1 };
    int m_code_failures { 0 };
    std::vector<Json> m_event_batches;
    Json m_ai_tools = Json { { "mcp",
                                 Json::array({ Json { { "name", "web" }, { "builtin", true },
                                     { "tools", Json::array({ "fetch", "http" }) } } }) },
        { "python", false } };
    std::vector<Json> m_feedback_posts;
    std::map<QString, std::vector<Json>> m_tickets_of; // e-mail → tickets, oldest first
    std::unique_ptr<FakeProjectStore> m_projects;
    std::unique_ptr<FakeTermService> m_terms;
    std::unique_ptr<FakeExtMarket> m_ext;
    std::unique_ptr<FakeDebugSessions> m_debug;
    std::unique_ptr<FakeAiService> m_ai;
    std::map<QString, Json> m_releases;
    std::unique_ptr<FakeMarket> m_market;
    std::unique_ptr<FakePluginLibrary> m_plugins;
};

std::optional<FakeResponse> release_answer(
    const FakeRequest& request, const std::map<QString, Json>& releases);

// Runs the event loop until pred holds or timeout_ms passed; returns pred().
bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000);

// A client of the fake, initialised and signed in as `email` (a user the fake knows) through a
// session cookie in an in-memory credential store; null when its start never finished.
std::unique_ptr<cloud::Api> signed_in_api(CloudFake& fake, const QString& email);
// Makes the process's QCoreApplication when none exists yet (tests without widgets).
void ensure_core_app();

} // namespace zrv::cloud_test
