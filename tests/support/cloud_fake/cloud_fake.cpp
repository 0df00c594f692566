/*
 * Runs an HTTP/1.1 server on the loopback address, plain or TLS, that stands in for the cloud
 * service in tests. Bytes collect per connection until a whole request is there; it is then
 * recorded, passed through the hold and cut gates, and routed to a queued response, a test's
 * handler or the built-in behaviour, in that order. Answers travel back through a Responder, which
 * may be called at once or much later, and the writer can delay, truncate, stall or stream them.
 * Accounts, sessions and QR tickets live in memory here, while projects, AI, terminals and markets
 * are delegated to their own fakes. Everything depends on a running Qt event loop, which
 * wait_until pumps.
 */
#include "tests/support/cloud_fake/cloud_fake.h"

#include "tests/support/cloud_fake/ai_service.h"
#include "tests/support/cloud_fake/debug_sessions.h"
#include "tests/support/cloud_fake/ext_market.h"
#include "tests/support/cloud_fake/fake_json.h"
#include "tests/support/cloud_fake/fake_market.h"
#include "tests/support/cloud_fake/plugin_library.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/cloud_fake/term_service.h"

#include "app/core/net/credential_store.h"
#include "app/core/net/gzip.h"
#include "app/core/net/net_constants.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#ifndef ZRV_FIXTURES_DIR
#error "the fake cloud service needs ZRV_FIXTURES_DIR"
#endif

namespace zrv::cloud_test {

namespace {

// Statuses not listed still go out with a placeholder phrase: an expired share link is sent as
// "410 Status". Clients are expected to go by the number.
QByteArray reason_of(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

// A file that can't be opened reads as empty bytes and raises no error here, so a wrong fixture
// directory shows up only when the certificate or key is used.
QByteArray read_fixture(const char* name)
{
    QFile file(QStringLiteral(ZRV_FIXTURES_DIR "/cloud/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

// on_ready stores names in lower case, so the lookup lowers its argument too. An absent header and
// an empty one look the same to the caller.
QByteArray FakeRequest::header(const QByteArray& name) const
{
    auto it = headers.find(name.toLower());
    return it == headers.end() ? QByteArray() : it->second;
}

Json FakeRequest::json() const
{
    // The last argument turns parse exceptions off. A malformed or empty body then comes out as a
    // discarded value, which is mapped to null so that callers can simply test the type.
    Json value = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    return value.is_discarded() ? Json(nullptr) : value;
}

std::optional<QString> FakeRequest::cookie(const QString& name) const
{
    const QList<QByteArray> parts = header("cookie").split(';');
    for (const QByteArray& part : parts) {
        const QByteArray trimmed = part.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        // Only the first '=' separates name from value, so a value may contain more of them. From
        // "a=1; ide_session=tok5" the second part is trimmed and yields "tok5"; parts with no name
        // are skipped.
        if (eq > 0 && QString::fromUtf8(trimmed.left(eq)) == name)
            return QString::fromUtf8(trimmed.mid(eq + 1));
    }
    return std::nullopt;
}

FakeResponse FakeResponse::json(const Json& value, int status)
{
    FakeResponse r;
    r.status = status;
    r.body = QByteArray::fromStdString(value.dump());
    r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return r;
}

FakeResponse FakeResponse::html(int status, const QByteArray& page)
{
    FakeResponse r;
    r.status = status;
    r.body = page;
    r.headers.emplace_back("Content-Type", "text/html");
    return r;
}

FakeResponse FakeResponse::text(int status, const QByteArray& body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return r;
}

// Appends without replacing, so two calls with the same name send two header lines. Returning the
// object itself lets calls be chained onto json(), html() or text().
FakeResponse& FakeResponse::with_header(QByteArray name, QByteArray value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Per-connection parse state. The socket deletes itself after disconnecting, hence the QPointer;
// the buffer keeps bytes of a request that arrived only in part.
struct CloudFake::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
};

// The terminal and AI fakes take a reference to the project store, so m_projects must be built
// before them. The order of the member declarations in the class decides that, not the order of
// this list.
CloudFake::CloudFake(Transport transport)
    : m_transport(transport)
    , m_projects(std::make_unique<FakeProjectStore>())
    , m_terms(std::make_unique<FakeTermService>(*m_projects))
    , m_ext(std::make_unique<FakeExtMarket>())
    , m_debug(std::make_unique<FakeDebugSessions>())
    , m_ai(std::make_unique<FakeAiService>(*m_projects))
    , m_market(std::make_unique<FakeMarket>())
    , m_plugins(std::make_unique<FakePluginLibrary>())
{
    if (transport == Transport::Plain) {
        m_server = new QTcpServer(this);
        connect(
            m_server, &QTcpServer::pendingConnectionAvailable, this, [this] { on_connection(); });
        return;
    }
    // With QSslServer the pendingConnectionAvailable signal comes after the handshake, when the
    // socket is really in the queue. newConnection can fire earlier, and on_connection would then
    // find nothing to take.
    auto* tls = new QSslServer(this);
    m_server = tls;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificateChain(QSslCertificate::fromData(read_fixture("server.pem")));
    ssl.setPrivateKey(QSslKey(read_fixture("server.key"), QSsl::Rsa));
    // Only the server proves its identity; no client certificate is asked for. Clients check the
    // server's chain against test_ca().
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls->setSslConfiguration(ssl);
    connect(tls, &QSslServer::pendingConnectionAvailable, this, [this] { on_connection(); });
}

CloudFake::~CloudFake()
{
    for (auto& c : m_connections) {
        // Sockets that were already deleted have left a null QPointer behind; the others are
        // dropped at once without waiting for pending writes.
        if (c->socket) c->socket->abort();
    }
}

// Port 0 lets the system choose a free port, which port() reports afterwards. Returns false when
// listening fails, for example because the port is taken.
bool CloudFake::start(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 CloudFake::port() const
{
    return m_server->serverPort();
}

// Meaningful only after start() has succeeded, since port() is 0 until then.
QUrl CloudFake::base() const
{
    const QLatin1String scheme(m_transport == Transport::Tls ? "https" : "http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port()));
}

QByteArray CloudFake::test_ca()
{
    return read_fixture("test_ca.pem");
}

QString CloudFake::test_ca_path()
{
    return QStringLiteral(ZRV_FIXTURES_DIR "/cloud/test_ca.pem");
}

// Matches the exact method and path, without the query. A second registration for the same pair
// replaces the first, and a registered handler takes precedence over the built-in answer.
void CloudFake::on(const QByteArray& method, const QString& path, Handler handler)
{
    m_handlers[{ method, path }] = std::move(handler);
}

void CloudFake::on_async(const QByteArray& method, const QString& path, AsyncHandler handler)
{
    m_async_handlers[{ method, path }] = std::move(handler);
}

// Each queued response serves one request, in the order queued. When they run out, the same path
// falls back to handlers or built-in behaviour.
void CloudFake::queue(const QByteArray& method, const QString& path, FakeResponse response)
{
    m_queued[{ method, path }].push_back(std::move(response));
}

// Returns copies in order of arrival. Held and cut requests are included, because dispatch records
// a request before the gate sees it.
std::vector<FakeRequest> CloudFake::requests_to(const QString& path) const
{
    std::vector<FakeRequest> out;
    for (const auto& r : m_requests) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void CloudFake::on_connection()
{
    // One signal may stand for several waiting sockets, so the queue is emptied each time.
    while (QTcpSocket* pending = m_server->nextPendingConnection()) {
        QTcpSocket* socket = pending;
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // The lambda keeps this raw pointer. It stays valid when m_connections grows, because the
        // list moves the unique_ptr and not the object it owns.
        Connection* raw = connection.get();
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { on_ready(*raw); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_connections.push_back(std::move(connection));
    }
}

// Parses as many complete requests as the buffer holds, since one read may bring half a request or
// several. An incomplete one stays in the buffer and is parsed again from its start when more
// bytes arrive.
void CloudFake::on_ready(Connection& connection)
{
    if (!connection.socket) return;
    connection.buffer.append(connection.socket->readAll());
    for (;;) {
        const qsizetype head_end = connection.buffer.indexOf("\r\n\r\n");
        if (head_end < 0) return;
        // Splitting on '\n' leaves a '\r' at the end of each line, which the trimming below
        // removes.
        const QList<QByteArray> lines = connection.buffer.left(head_end).split('\n');
        FakeRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        // The request target is parsed as a relative URL, which separates path from query.
        // Handlers are therefore found by path alone, whatever parameters follow it.
        const QUrl target(QString::fromUtf8(first.value(1)));
        request.path = target.path();
        request.query = QUrlQuery(target.query());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a name before the colon are ignored. When a header is repeated, the
            // last value wins.
            if (colon > 0)
                request.headers[line.left(colon).trimmed().toLower()]
                    = line.mid(colon + 1).trimmed();
        }
        // Bodies are measured by Content-Length alone; without that header the length is 0 and the
        // request ends at the blank line. With the blank line at offset 40 and a length of 5, 49
        // bytes must be present.
        const qsizetype length = request.header("content-length").toLongLong();
        if (connection.buffer.size() < head_end + 4 + length) return;
        request.raw_body = connection.buffer.mid(head_end + 4, length);
        // Consumed before dispatch, so the next turn of the loop starts at the following request.
        connection.buffer.remove(0, head_end + 4 + length);
        request.gzipped = request.header("content-encoding") == "gzip";
        request.body = request.raw_body;
        // Handlers see the decompressed body, while raw_body keeps the bytes as sent. A body that
        // fails to decompress becomes a marker that isn't JSON, so json() gives null for it.
        if (request.gzipped)
            request.body
                = cloud::gzip_decompress(request.raw_body).value_or(QByteArray("<bad gzip>"));
        dispatch(connection, std::move(request));
    }
}

// Records the request, then lets the gate hold it or wrap its responder, and only then routes it.
void CloudFake::dispatch(Connection& connection, FakeRequest request)
{
    m_requests.push_back(request);
    QPointer<QTcpSocket> socket = connection.socket;
    // The responder may outlive the connection, for example in a held request or a long poll. The
    // QPointer makes a late answer to a vanished client do nothing.
    Responder respond = [this, socket](FakeResponse response) {
        if (socket) send(socket, std::move(response));
    };
    if (gate(request, respond)) return;
    route(request, std::move(respond));
}

// Also the entry point for released requests, which skip the gate this way and can't be held a
// second time.
void CloudFake::route(const FakeRequest& request, Responder respond)
{
    const std::pair<QByteArray, QString> key { request.method, request.path };
    if (auto it = m_queued.find(key); it != m_queued.end() && !it->second.empty()) {
        FakeResponse response = std::move(it->second.front());
        it->second.pop_front();
        respond(std::move(response));
        return;
    }
    if (auto it = m_async_handlers.find(key); it != m_async_handlers.end()) {
        it->second(request, std::move(respond));
        return;
    }
    if (auto it = m_handlers.find(key); it != m_handlers.end()) {
        respond(it->second(request));
        return;
    }
    builtin(request, std::move(respond));
}

// Sets the count and does not add to it, so a new call replaces what was left. With n = 2 the next
// two requests wait and the third passes. Holding is used up before cutting.
void CloudFake::hold_next(const QByteArray& method, const QString& path, int n)
{
    m_gates[{ method, path }].hold = n;
}

// The request is still handled in full and only its answer is lost. Changes made by the handler
// therefore remain, as when a real connection breaks after the server has done the work.
void CloudFake::cut_next(const QByteArray& method, const QString& path, int n)
{
    m_gates[{ method, path }].cut = n;
}

int CloudFake::held_count(const QByteArray& method, const QString& path) const
{
    auto it = m_gates.find({ method, path });
    return it == m_gates.end() ? 0 : static_cast<int>(it->second.held.size());
}

void CloudFake::release_held(const QByteArray& method, const QString& path)
{
    auto it = m_gates.find({ method, path });
    if (it == m_gates.end()) return;
    // The list is emptied before routing, so a request held in the meantime goes into a fresh list
    // and not into the one being walked.
    auto held = std::exchange(it->second.held, {});
    for (auto& [request, respond] : held)
        route(request, std::move(respond));
}

// True means the gate has taken the request and moved the responder away, so the caller must not
// use it again. On false the responder is usable, though it may now be wrapped to cut the
// connection.
bool CloudFake::gate(const FakeRequest& request, Responder& respond)
{
    auto it = m_gates.find({ request.method, request.path });
    if (it == m_gates.end()) return false;
    Gate& gate = it->second;
    if (gate.hold > 0) {
        --gate.hold;
        gate.held.emplace_back(request, std::move(respond));
        return true;
    }
    if (gate.cut > 0) {
        --gate.cut;
        respond = [inner = std::move(respond)](FakeResponse response) {
            response.cut = FakeResponse::Cut::BeforeHead;
            // Without this reset, send() would wait out the delay before dropping the connection.
            response.head_delay_ms = 0;
            inner(std::move(response));
        };
    }
    return false;
}

void CloudFake::send(QTcpSocket* socket, FakeResponse response)
{
    if (response.head_delay_ms > 0) {
        QPointer<QTcpSocket> guard(socket);
        // The delay is zeroed before the response moves into the timer, so the second call to
        // send() goes straight on to write_now instead of scheduling itself forever.
        const int delay = std::exchange(response.head_delay_ms, 0);
        QTimer::singleShot(delay, this, [this, guard, response = std::move(response)]() mutable {
            if (guard) send(guard, std::move(response));
        });
        return;
    }
    write_now(socket, response);
}

// Chooses between a dropped connection, a half-sent body, a plain body and a chunked stream. Apart
// from the cuts the socket stays open, so the client can send its next request on it.
void CloudFake::write_now(QTcpSocket* socket, const FakeResponse& response)
{
    if (response.cut == FakeResponse::Cut::BeforeHead) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reason_of(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // A chunked body carries no length up front, so exactly one of the two framing headers is
    // written.
    const bool streamed = !response.chunks.empty() || response.live;
    if (streamed)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);
    // The head promises the whole body but only half follows: of 10 bytes, Content-Length says 10
    // and 5 are sent. The client sees the transfer break in the middle.
    if (response.cut == FakeResponse::Cut::AfterHead) {
        socket->write(response.body.left(response.body.size() / 2));
        // abort() discards unsent data, so the half is flushed first and the connection is dropped
        // 20 ms later, giving the client time to read what came.
        socket->flush();
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(20, this, [guard] {
            if (guard) guard->abort();
        });
        return;
    }
    // Half the body is sent and the connection stays open, so the client keeps waiting until it
    // gives up or its own timeout fires.
    if (response.stall_body) {
        socket->write(response.body.left(response.body.size() / 2));
        socket->flush();
        return;
    }
    if (!streamed) {
        socket->write(response.body);
        return;
    }
    if (response.live) {
        // From here the callback owns the stream: it writes the chunks and has to call end() or
        // cut() itself for the response to finish.
        response.live(std::make_shared<FakeLiveStream>(socket));
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    // The chunks are copied because the response is gone once this function returns, while the
    // timers still need them.
    auto pieces
        = std::make_shared<std::deque<QByteArray>>(response.chunks.begin(), response.chunks.end());
    auto step = std::make_shared<std::function<void()>>();
    // Only the pending timer holds the step: once the socket is gone or the last chunk is
    // out, nothing reschedules it and it is freed.
    const std::weak_ptr<std::function<void()>> self_ref = step;
    const int interval = response.chunk_interval_ms;
    *step = [this, guard, pieces, self_ref, interval] {
        if (!guard) return;
        if (pieces->empty()) {
            guard->write("0\r\n\r\n");
            return;
        }
        const QByteArray piece = pieces->front();
        pieces->pop_front();
        // A chunk is its size in hex, a line break, the bytes and another line break. A piece of
        // 26 bytes is announced as "1a".
        guard->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        // The lock succeeds because the running step is still held by the local pointer or by the
        // timer that called it. The new timer's strong copy then carries it to the next turn.
        QTimer::singleShot(interval, this, [self = self_ref.lock()] { (*self)(); });
    };
    (*step)();
}

// The account and QR model.

Json CloudFake::add_user(const QString& email, const QString& password, const QString& name)
{
    // One counter numbers users, sessions, QR tickets and feedback alike. If it stands at 7, the
    // new user is "u7" and the session issued next is "tok8", so numbers within one kind may have
    // gaps.
    Json record = { { "id", utf8(QStringLiteral("u%1").arg(m_next_id++)) },
        { "email", utf8(email) }, { "name", utf8(name) } };
    // Overwrites an account with the same email. Registration checks for duplicates itself before
    // calling this.
    m_users[email] = Account { password, record };
    return record;
}

// Doesn't check that the email has an account; without one, user_of finds no user for the token.
QString CloudFake::issue_session(const QString& email)
{
    const QString token = QStringLiteral("tok%1").arg(m_next_id++);
    m_sessions[token] = email;
    return token;
}

// Follows cookie to session to account, and a break at any step means not signed in. A session
// whose account was deleted therefore stops working although its token is still stored.
std::optional<Json> CloudFake::user_of(const FakeRequest& request)
{
    const auto token = request.cookie(QStringLiteral("ide_session"));
    if (!token) return std::nullopt;
    auto it = m_sessions.find(*token);
    if (it == m_sessions.end()) return std::nullopt;
    auto user = m_users.find(it->second);
    if (user == m_users.end()) return std::nullopt;
    return user->second.record;
}

// The email must already have an account, because the lookup below would otherwise create an empty
// one. The cookie lasts 2592000 seconds, which is 30 days.
FakeResponse CloudFake::signed_in(const QString& email)
{
    const QString token = issue_session(email);
    return FakeResponse::json(m_users[email].record)
        .with_cookie(
            "ide_session=" + token.toUtf8() + "; Path=/; HttpOnly; Secure; Max-Age=2592000");
}

std::vector<QString> CloudFake::qr_ids() const
{
    std::vector<QString> ids;
    for (const auto& t : m_tickets)
        ids.push_back(t->id);
    return ids;
}

// The pointer stays good while more tickets are added, since each ticket is held by its own
// unique_ptr. Returns null for an unknown id.
CloudFake::QrTicket* CloudFake::qr_ticket(const QString& id)
{
    for (auto& t : m_tickets) {
        if (t->id == id) return t.get();
    }
    return nullptr;
}

// Replaces the extra fields completely and answers waiting polls at once, so a test needn't wait
// for the poll timer. An unknown id is ignored.
void CloudFake::qr_set_status(const QString& id, const QString& status, Json extra)
{
    QrTicket* ticket = qr_ticket(id);
    if (!ticket) return;
    ticket->status = status;
    ticket->extra = std::move(extra);
    answer_qr_status(*ticket);
}

// Putting the user record into the extra fields is what makes qr_status_response issue a session.
// The email should belong to an account made with add_user.
void CloudFake::qr_confirm(const QString& id, const QString& email)
{
    qr_set_status(id, QStringLiteral("confirmed"), Json { { "user", m_users[email].record } });
}

// Each call on a confirmed ticket issues a new session, so two polls for the same ticket receive
// different tokens.
FakeResponse CloudFake::qr_status_response(const QrTicket& ticket)
{
    Json answer = ticket.extra;
    answer["status"] = utf8(ticket.status);
    FakeResponse response = FakeResponse::json(answer);
    // The confirmation signs this client in, as a login answer does.
    if (ticket.status == QLatin1String("confirmed") && answer.contains("user")
        && answer["user"].is_object()) {
        const QString email = QString::fromStdString(answer["user"].value("email", std::string()));
        response.with_cookie(
            "ide_session=" + issue_session(email).toUtf8() + "; Path=/; Max-Age=2592000");
    }
    return response;
}

void CloudFake::answer_qr_status(QrTicket& ticket)
{
    // Taking the list out first makes sure each poll is answered once. A timer that fires after a
    // status change finds the list empty and does nothing.
    auto waiting = std::exchange(ticket.waiting, {});
    for (auto& respond : waiting)
        respond(qr_status_response(ticket));
}

// A chain of path checks in which order matters. A block that has no answer lets the request fall
// through to later ones, and the last line gives 404. Every path through here must call respond,
// or keep it for later, or the client hangs.
void CloudFake::builtin(const FakeRequest& request, Responder respond)
{
    const QString& path = request.path;
    const Json body = request.json();

    if (request.method == "POST" && path == QLatin1String("/api/auth/login")) {
        auto it = m_users.find(text_of(body, "email"));
        // An unknown email and a wrong password give the same answer.
        if (it == m_users.end() || it->second.password != text_of(body, "password")) {
            respond(FakeResponse::json({ { "error", "邮箱或密码不对" } }, 400));
            return;
        }
        respond(signed_in(it->first));
        return;
    }
    if (request.method == "POST" && path == QLatin1String("/api/auth/register")) {
        const QString email = text_of(body, "email");
        if (m_users.count(email)) {
            respond(FakeResponse::json({ { "error", "这个邮箱已经注册过了" } }, 409));
            return;
        }
        add_user(email, text_of(body, "password"), text_of(body, "name"));
        respond(signed_in(email));
        return;
    }
    if (request.method == "GET" && path == QLatin1String("/api/auth/me")) {
        if (auto user = user_of(request))
            respond(FakeResponse::json({ { "user", *user } }));
        else
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
        return;
    }
    if (request.method == "POST" && path == QLatin1String("/api/auth/logout")) {
        // Logging out succeeds even without a session. Max-Age=0 tells the client to drop its
        // cookie.
        if (auto token = request.cookie(QStringLiteral("ide_session"))) m_sessions.erase(*token);
        respond(
            FakeResponse::json({ { "ok", true } }).with_cookie("ide_session=; Path=/; Max-Age=0"));
        return;
    }
    if (request.method == "POST" && path == QLatin1String("/api/auth/delete")) {
        auto user = user_of(request);
        if (!user) {
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
            return;
        }
        const QString email = QString::fromStdString((*user)["email"].get<std::string>());
        if (m_users[email].password != text_of(body, "password")) {
            respond(FakeResponse::json({ { "error", "密码不对" } }, 400));
            return;
        }
        m_users.erase(email);
        respond(
            FakeResponse::json({ { "ok", true } }).with_cookie("ide_session=; Path=/; Max-Age=0"));
        return;
    }
    if (request.method == "POST" && path == QLatin1String("/api/auth/qr")) {
        auto ticket = std::make_unique<QrTicket>();
        ticket->id = QStringLiteral("qr%1").arg(m_next_id++);
        // Copied because the ticket has been moved into the list by the time the answer is built.
        const QString id = ticket->id;
        m_tickets.push_back(std::move(ticket));
        respond(FakeResponse::json({ { "id", utf8(id) } }));
        return;
    }
    if (request.method == "GET" && path.startsWith(QLatin1String("/api/auth/qr/"))) {
        const QStringList parts = path.split(u'/');
        // "", api, auth, qr, <id>, status|code
        QrTicket* ticket = parts.size() == 6 ? qr_ticket(parts[4]) : nullptr;
        if (!ticket) {
            respond(FakeResponse::json({ { "error", "没有这个二维码" } }, 404));
            return;
        }
        if (parts[5] == QLatin1String("code")) {
            // Each request for a code uses up one planned failure. The answer is HTML and not
            // JSON, so the client's handling of an unexpected body is exercised too.
            if (m_code_failures > 0) {
                --m_code_failures;
                respond(FakeResponse::html(502, "<html><body>Bad gateway</body></html>"));
                return;
            }
            if (ticket->status == QLatin1String("expired")) {
                respond(FakeResponse::json({ { "status", "expired" } }));
                return;
            }
            // A recognisable 21×21 pattern per code: the row's bits follow the code number.
            const int n = ++ticket->codes_served;
            Json modules = Json::array();
            // For the first code n is 1, so columns 2, 5, 8 and so on are set; for the second,
            // columns 1, 4, 7. As 21 is a multiple of 3, all rows are alike, and the pattern
            // returns after three codes.
            for (int row = 0; row < 21; ++row) {
                std::string bits;
                for (int col = 0; col < 21; ++col)
                    bits.push_back(((row * 21 + col + n) % 3 == 0) ? '1' : '0');
                modules.push_back(bits);
            }
            respond(FakeResponse::json({ { "modules", modules }, { "periodMs", m_qr_period_ms },
                { "rotateInMs", m_qr_rotate_in_ms } }));
            return;
        }
        if (parts[5] == QLatin1String("status")) {
            // A long poll: the client names the status it already knows. If the ticket's status
            // differs, the answer is immediate; if not, it waits for a change or for the hold time
            // to pass, and then gets the unchanged status.
            const QString seen = request.query.queryItemValue(QStringLiteral("seen"));
            if (ticket->status != seen) {
                respond(qr_status_response(*ticket));
                return;
            }
            ticket->waiting.push_back(respond);
            const QString id = ticket->id;
            // The timer captures the id and looks the ticket up again, so it doesn't depend on a
            // pointer kept across the wait.
            QTimer::singleShot(m_qr_hold_ms, this, [this, id] {
                if (QrTicket* t = qr_ticket(id)) answer_qr_status(*t);
            });
            return;
        }
    }
    // Events are accepted without a session, so clients that aren't signed in can report too.
    if (request.method == "POST" && path == QLatin1String("/api/app/events")) {
        m_event_batches.push_back(request.json());
        respond(FakeResponse::json({ { "ok", true } }));
        return;
    }
    if (request.method == "GET" && path == QLatin1String("/api/ai/tools")) {
        if (!user_of(request)) {
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
            return;
        }
        respond(FakeResponse::json(m_ai_tools));
        return;
    }
    if (path == QLatin1String("/api/feedback") || path == QLatin1String("/api/feedback/mine")) {
        auto user = user_of(request);
        if (!user) {
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
            return;
        }
        const QString email = QString::fromStdString((*user)["email"].get<std::string>());
        if (request.method == "POST" && path == QLatin1String("/api/feedback")) {
            // Text made only of spaces counts as empty.
            if (!body.is_object() || text_of(body, "text").trimmed().isEmpty()) {
                respond(FakeResponse::json({ { "error", "内容不能为空" } }, 400));
                return;
            }
            m_feedback_posts.push_back(body);
            const QString id = QStringLiteral("fb%1").arg(m_next_id++);
            m_tickets_of[email].push_back(Json { { "id", utf8(id) }, { "text", body["text"] },
                { "reason", body.value("reason", "") }, { "status", "new" },
                { "created",
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() } });
            respond(FakeResponse::json({ { "ok", true }, { "id", utf8(id) } }));
            return;
        }
        if (request.method == "GET" && path == QLatin1String("/api/feedback/mine")) {
            Json items = Json::array();
            const auto& tickets = m_tickets_of[email];
            // Tickets are stored in order of arrival and listed newest first.
            for (auto it = tickets.rbegin(); it != tickets.rend(); ++it)
                items.push_back(*it);
            respond(FakeResponse::json({ { "items", items } }));
            return;
        }
    }
    // Some of these paths, such as "/api/chats", also match the project block below. The AI fake
    // is asked first, and what it declines can still be answered there.
    if (path == QLatin1String("/api/models") || path.startsWith(QLatin1String("/api/ai/"))
        || path == QLatin1String("/api/chats")
        || (path.startsWith(QLatin1String("/api/projects/"))
            && (path.endsWith(QLatin1String("/chat")) || path.endsWith(QLatin1String("/chats"))))) {
        auto user = user_of(request);
        if (!user) {
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
            return;
        }
        // Chat gets the responder itself because its answer is a stream that goes on after this
        // call. The other AI requests return one finished response.
        if (request.method == "POST" && path == QLatin1String("/api/ai/chat")) {
            m_ai->chat(request, *user, respond);
            return;
        }
        if (auto answer = m_ai->handle(request, *user)) {
            respond(std::move(*answer));
            return;
        }
    }
    // Share links, public: the share's record and the page others open.
    const bool share_record = path.startsWith(QLatin1String("/api/share/"));
    const bool share_page = path.startsWith(QLatin1String("/s/"));
    if (request.method == "GET" && (share_record || share_page)) {
        // The offsets are the lengths of the two prefixes, 11 for "/api/share/" and 3 for "/s/".
        // From "/s/abc" the token is "abc".
        const QString token = QUrl::fromPercentEncoding(path.mid(share_record ? 11 : 3).toUtf8());
        const Json* share = m_projects->find_share(token);
        // Expiry is in milliseconds since the epoch, and 0 means the link doesn't expire by time.
        // The "expired" flag ends it regardless. An unknown token gives 404 and an expired one
        // 410.
        const qint64 expires = share ? share->value("expires", qint64(0)) : 0;
        const bool expired = share
            && (share->value("expired", false)
                || (expires > 0 && expires < QDateTime::currentMSecsSinceEpoch()));
        const int status = !share ? 404 : expired ? 410 : 200;
        if (share_record) {
            respond(status == 200
                    ? FakeResponse::json(*share)
                    : FakeResponse::json(
                        { { "error", status == 404 ? "没有这个链接" : "链接过期了" } }, status));
        } else {
            const QByteArray title = status == 200 ? "分享的项目"
                : status == 404                    ? "没有这个链接"
                                                   : "链接过期了";
            respond(FakeResponse::html(status,
                "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title
                    + "</title></head><body><h1 id=\"share\">" + token.toUtf8()
                    + "</h1></body></html>"));
        }
        return;
    }
    if (path.startsWith(QLatin1String("/api/projects")) || path == QLatin1String("/api/me/folders")
        || path == QLatin1String("/api/chats")) {
        auto user = user_of(request);
        if (!user) {
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
            return;
        }
        const auto uid = user->find("id");
        // The plugin library is asked before the project store. It receives an empty user id if
        // the record has no string "id".
        if (auto answer = m_plugins->handle(request,
                uid != user->end() && uid->is_string()
                    ? QString::fromStdString(uid->get<std::string>())
                    : QString(),
                *m_projects)) {
            respond(std::move(*answer));
            return;
        }
        if (auto answer = m_projects->handle(request, *user)) {
            respond(std::move(*answer));
            return;
        }
    }
    // The user is passed on as an optional, so being signed out isn't turned into a 401 here as it
    // is for the blocks around it.
    if (auto answer = m_debug->handle(request, user_of(request), base(), *m_projects)) {
        respond(std::move(*answer));
        return;
    }
    if (auto answer = release_answer(request, m_releases)) {
        respond(std::move(*answer));
        return;
    }
    // For this prefix and the two below, the session is checked before the service sees the
    // request. A signed-out client gets 401 even for a path the service doesn't know.
    if (path.startsWith(QLatin1String("/api/ext/"))) {
        auto user = user_of(request);
        if (!user) {
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
            return;
        }
        if (auto answer = m_ext->handle(request, *user)) {
            respond(std::move(*answer));
            return;
        }
    }
    if (path.startsWith(QLatin1String("/api/market/"))) {
        auto user = user_of(request);
        if (!user) {
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
            return;
        }
        if (auto answer = m_market->handle(request, *user)) {
            respond(std::move(*answer));
            return;
        }
    }
    if (path.startsWith(QLatin1String("/api/term/"))) {
        auto user = user_of(request);
        if (!user) {
            respond(FakeResponse::json({ { "error", "没有登录" } }, 401));
            return;
        }
        if (auto answer = m_terms->handle(request, *user)) {
            respond(std::move(*answer));
            return;
        }
    }
    respond(FakeResponse::json({ { "error", "not found" } }, 404));
}

FakeLiveStream::FakeLiveStream(QTcpSocket* socket)
    : m_socket(socket)
{
}

FakeLiveStream::~FakeLiveStream() = default;

// False once the client has gone, and also after end() or cut(), which clear the pointer. The
// methods below rely on this to do nothing on a finished stream.
bool FakeLiveStream::open() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void FakeLiveStream::write(const QByteArray& piece)
{
    // An empty piece must be skipped, because a chunk of size 0 marks the end of the body.
    if (!open() || piece.isEmpty()) return;
    m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
}

// Sends the closing chunk and lets go of the socket without closing it, so the connection can
// carry another request.
void FakeLiveStream::end()
{
    if (!open()) return;
    m_socket->write("0\r\n\r\n");
    m_socket = nullptr;
}

// Bytes already written are flushed before the abort would discard them. With no closing chunk,
// the client sees a broken stream and not a complete one.
void FakeLiveStream::cut()
{
    if (!open()) return;
    m_socket->flush();
    m_socket->abort();
    m_socket = nullptr;
}

QString CloudFake::user_id(const QString& email) const
{
    auto it = m_users.find(email);
    if (it == m_users.end()) return {};
    return QString::fromStdString(it->second.record["id"].get<std::string>());
}

// Pumps the event loop while waiting, because the fake server's sockets and timers run on it; a
// plain sleep would block the answers being waited for. On timeout the condition is tested once
// more, so a change in the last round still counts. A timeout of -1 waits without limit.
bool wait_until(const std::function<bool()>& pred, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!pred()) {
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Needs a started server, and an account for the email if requests are to count as signed in.
// Returns null when init doesn't report back before wait_until gives up.
std::unique_ptr<cloud::Api> signed_in_api(CloudFake& fake, const QString& email)
{
    auto store = std::make_unique<cloud::MemoryCredentialStore>();
    // The cookie goes into the store before init() receives it, so the client begins with a
    // session and no login request is needed.
    store->write(QString::fromLatin1(cloud::kCookieKey),
        QStringLiteral("ide_session=") + fake.issue_session(email));
    cloud::Api::Config config;
    config.base = fake.base();
    config.site = QUrl(QStringLiteral("https://site.example"));
    config.extra_ca = CloudFake::test_ca();
    auto api = std::make_unique<cloud::Api>(config);
    bool done = false;
    api->init(std::move(store), {}, [&] { done = true; });
    if (!wait_until([&] { return done; })) return nullptr;
    return api;
}

// An existing application object is reused. QCoreApplication keeps a reference to argc and the
// argv pointer for its whole life, so they are static and not locals.
void ensure_core_app()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "tobrin-tests";
    static char* argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
}

} // namespace zrv::cloud_test
