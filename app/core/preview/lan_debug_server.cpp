/*
 * Serves a project's files over HTTP on the local network and tells polling clients when the
 * workspace is saved. A connection carries one request: bytes gather in a `Connection` until
 * `on_ready` has the head and body, `handle` checks the token and picks the action, and an answer
 * removes the connection and closes the socket. Version polls park in `m_waiters` until a save, a
 * timeout or `close()`; file requests park in `m_file_waiters` until a worker thread has written
 * the JSON list. Callbacks may close or delete the server, so sockets are looked up again in
 * `m_connections` after one has run.
 */
#include "app/core/preview/lan_debug_server.h"

#include "app/core/project/workspace.h"
#include "engine/base/numeric.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFuture>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace zrv::preview {

using Json = nlohmann::ordered_json;

namespace {

// One text for a wrong path, a wrong token and a session past its expiry, so the reply does not
// tell which of them it was.
constexpr const char* kExpiredText = "调试会话过期了：在 IDE 里重新开一个、再扫码";
constexpr const char* kTooLargeText = "太大了";
// How long an answered connection may take to hand its last bytes to a peer that stops
// reading.
constexpr int kLingerMs = 10'000;

// Covers the statuses this server sends; another number still gets a valid status line, with
// "Error".
QByteArray reason_of(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

Json error_body(const char* text)
{
    return Json { { "error", text } };
}

// Narrower than HTTP's own token rule: digits and other symbols in a method name are refused with
// 400.
bool is_token_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

} // namespace

// --- LAN address ------------------------------------------------------------------------

int rank_lan_address(const QString& interface_name, const QString& address)
{
    // Text that does not parse as an address has no IPv4 protocol either, so it leaves here with
    // -1, as IPv6 does.
    const QHostAddress host(address);
    if (host.protocol() != QAbstractSocket::IPv4Protocol) return -1;
    const quint32 ip = host.toIPv4Address();
    const int first = static_cast<int>(ip >> 24);
    const int second = static_cast<int>((ip >> 16) & 0xFF);
    const bool private_range = first == 10 || (first == 172 && second >= 16 && second <= 31)
        || (first == 192 && second == 168);
    if (!private_range) return -1;
    const QString name = interface_name.toLower();
    // Bridges, tunnels, VPNs, virtual machines and containers: a phone cannot reach them. The
    // later names are Linux's own (libvirt, docker networks, LXC, podman, WireGuard,
    // Tailscale, guest taps).
    static const char* const kExcluded[] = { "bridge", "utun", "vmnet", "docker", "veth", "llw",
        "awdl", "vboxnet", "tun", "tap", "ppp", "ipsec", "vethernet", "virbr", "br-", "lxcbr",
        "podman", "wg", "tailscale", "vnet" };
    // Matches at the start of the name, so "docker0" and "br-1a2b" are out while a plain "br0"
    // passes.
    for (const char* prefix : kExcluded)
        if (name.startsWith(QLatin1String(prefix))) return -1;
    static const QRegularExpression kWired(
        QStringLiteral("^(en|wlan|eth|wl|wi-?fi|以太网|ethernet)"),
        QRegularExpression::CaseInsensitiveOption);
    return (kWired.match(name).hasMatch() ? 2 : 0) + (first == 192 ? 1 : 0);
}

// Starting at -1 with a strict comparison leaves out refused addresses and keeps the first entry
// among equals. An empty list, or one with refused addresses alone, gives none.
std::optional<QString> best_lan_address(const std::vector<LanInterface>& list)
{
    std::optional<QString> best;
    int best_rank = -1;
    for (const LanInterface& entry : list) {
        const int rank = rank_lan_address(entry.name, entry.address);
        if (rank > best_rank) {
            best_rank = rank;
            best = entry.address;
        }
    }
    return best;
}

// One entry per IPv4 address, so an interface with two addresses is listed twice under the same
// name.
std::vector<LanInterface> machine_interfaces()
{
    std::vector<LanInterface> list;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                list.push_back({ iface.name(), entry.ip().toString() });
    return list;
}

// Takes a complete request head off the front of the buffer. No head with refusal 0 means more
// bytes are needed, and the buffer is left as it was; a non-zero refusal is the status to answer
// with. On success the buffer starts at the body's first byte.
LanHeadRead read_request_head(QByteArray& buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Without this limit a peer that does not send the blank line could make the buffer grow
    // without end.
    if (end < 0) return { std::nullopt, buffer.size() > LanDebugServer::kMaxHead ? 431 : 0 };
    if (end > LanDebugServer::kMaxHead) return { std::nullopt, 431 };
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> request_line = lines.front().trimmed().split(' ');
    // Exactly three parts: a doubled space yields an empty fourth part and is refused. The target
    // must start with "/", which `split_target` relies on when it cuts off the first character.
    if (request_line.size() != 3 || !request_line[2].startsWith("HTTP/1.")
        || !request_line[1].startsWith('/') || request_line[0].isEmpty()
        || !std::all_of(request_line[0].begin(), request_line[0].end(), is_token_char))
        return { std::nullopt, 400 };
    LanRequestHead head { request_line[0], request_line[1], 0 };
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon, one with an empty name, and a name with a space in it,
        // which also catches a folded continuation line starting with a space.
        if (colon <= 0 || line.left(colon).contains(' ')) return { std::nullopt, 400 };
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // The body's end is found by Content-Length alone, so a chunked body could not be
        // delimited.
        if (name == "transfer-encoding") return { std::nullopt, 501 };
        if (name != "content-length") continue;
        // Up to 18 digits fit a qint64 (largest 999,999,999,999,999,999), so the conversion below
        // cannot overflow. Signs, blanks and an empty value are refused.
        if (value.isEmpty() || value.size() > 18
            || !std::all_of(
                value.begin(), value.end(), [](char d) { return d >= '0' && d <= '9'; }))
            return { std::nullopt, 400 };
        const qint64 n = value.toLongLong();
        // A repeated length is accepted when it agrees; two different ones leave the body's end
        // ambiguous.
        if (length && *length != n) return { std::nullopt, 400 };
        length = n;
    }
    head.content_length = length.value_or(0);
    // `end` is where the blank line's four bytes begin: for "GET / HTTP/1.1" it is 14, so 18 bytes
    // go.
    buffer.remove(0, end + 4);
    return { std::move(head), 0 };
}

// "/api/debug/t/abc/wait?v=l3" becomes the segments api, debug, t, abc, wait and the query v=l3.
LanTarget split_target(const QByteArray& target)
{
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    LanTarget out;
    out.query = QUrlQuery(question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1)));
    out.segments = path.mid(1).split('/');
    // Decoded after the split, so an escaped slash (%2F) stays inside its segment instead of
    // making a new one.
    for (QByteArray& segment : out.segments)
        segment = QByteArray::fromPercentEncoding(segment);
    return out;
}

// --- Server -----------------------------------------------------------------------------

struct LanDebugServer::Connection {
    QTcpSocket* socket { nullptr };
    // Received bytes not consumed yet: first the head, then the body.
    QByteArray buffer;
    bool head_done { false };
    QByteArray method;
    QByteArray target;
    qint64 content_length { 0 };
    // Set from the declared length, before the body arrives; the body is then neither awaited nor
    // kept.
    bool body_too_large { false };
    QByteArray body;
    // Both timers are children of the socket and are deleted with it.
    QTimer* idle { nullptr };
    // Non-null marks a parked version poll; `on_ready` and `finish_wait` test it.
    QTimer* wait { nullptr };
    // The version the client said it has, compared again when the poll is answered.
    QString wait_version;
};

LanDebugServer::LanDebugServer(project::ProjectWorkspace& workspace, QString token,
    QDateTime expires, Callbacks callbacks, Options options, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_token(token.toUtf8())
    , m_expires(std::move(expires))
    , m_callbacks(std::move(callbacks))
    , m_options(std::move(options))
{
}

LanDebugServer::LanDebugServer(project::ProjectWorkspace& workspace, QString token,
    QDateTime expires, Callbacks callbacks, QObject* parent)
    : LanDebugServer(
        workspace, std::move(token), std::move(expires), std::move(callbacks), Options {}, parent)
{
}

// `close()` does nothing when the server was not started or is closed already; otherwise `closed`
// is emitted from here.
LanDebugServer::~LanDebugServer()
{
    close();
}

QString LanDebugServer::kind_of(const project::ProjectWorkspace& workspace)
{
    return workspace.is_game() ? QStringLiteral("game") : QStringLiteral("app");
}

// "l" and the counter, for example "l3". Clients send it back as `v`, and the comparison is for
// equality, not order.
QString LanDebugServer::version() const
{
    return QStringLiteral("l") + QString::number(m_counter);
}

// 0 while not listening. After `start()` it can differ from the configured ports, as the system
// may have picked one.
quint16 LanDebugServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QDateTime LanDebugServer::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// Answers none on success, also when already running, and the reason on failure. `m_server` is set
// after a successful listen, so a failed start leaves the object closed and it may be called
// again.
std::optional<QString> LanDebugServer::start()
{
    if (m_server) return std::nullopt;
    auto* server = new QTcpServer(this);
    // Connections beyond the cap are answered 503 by us rather than left in the backlog.
    server->setMaxPendingConnections(std::numeric_limits<int>::max());
    bool bound = false;
    for (int i = 0; i < m_options.port_count && !bound; ++i) {
        const int port = m_options.first_port + i;
        // A first port of 0 or less ends the loop at once and goes straight to a port picked by
        // the system.
        if (port <= 0 || port > 65535) break;
        if (server->listen(m_options.bind, static_cast<quint16>(port))) {
            // A port in use moves on to the next one; another error, such as a missing permission
            // or a bad bind address, ends the start, since other ports are unlikely to help.
            bound = true;
        } else if (server->serverError() != QAbstractSocket::AddressInUseError) {
            const QString reason = server->errorString();
            delete server;
            return reason;
        }
    }
    // Port 0 lets the system choose a free port once the configured ones are all taken.
    if (!bound && !server->listen(m_options.bind, 0)) {
        const QString reason = server->errorString();
        delete server;
        return reason;
    }
    m_server = server;
    connect(m_server, &QTcpServer::newConnection, this, &LanDebugServer::on_connection);
    m_saved = connect(&m_workspace, &project::ProjectWorkspace::saved, this, [this] { bump(); });
    // The session ends at its expiry whether or not the IDE is still polling the service.
    m_expiry = new QTimer(this);
    m_expiry->setSingleShot(true);
    // A session already past its expiry gets 0 and closes on the next turn of the event loop. The
    // upper bound of 24 hours is 86,400,000 ms, which fits the int the timer takes; a later expiry
    // closes after those 24 hours.
    const qint64 left = std::clamp<qint64>(now().msecsTo(m_expires), 0, 24LL * 3600 * 1000);
    connect(m_expiry, &QTimer::timeout, this, [this] { close(); });
    m_expiry->start(static_cast<int>(left));
    return std::nullopt;
}

void LanDebugServer::close()
{
    if (!m_server) return;
    disconnect(m_saved);
    if (m_expiry) m_expiry->stop();
    // Pending long polls answer at once; the other connections are dropped.
    const std::vector<QTcpSocket*> waiters = std::exchange(m_waiters, {});
    for (QTcpSocket* socket : waiters)
        finish_wait(socket);
    m_file_waiters.clear();
    m_saved_meanwhile = false;
    auto connections = std::exchange(m_connections, {});
    for (auto& [socket, connection] : connections) {
        // Disconnected before the abort, which can emit `disconnected` at once and would call back
        // into `drop`.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
    // Emitted last, when the waiters, connections and server pointer are already cleared.
    Q_EMIT closed();
}

void LanDebugServer::on_connection()
{
    // `m_server` is tested on each round because `on_ready` below can reach a callback that closes
    // the server.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket) break;
        // Parked polls and file requests count too, as they keep their entry until answered. The
        // refused socket gets no entry; `answer_raw` looks after it from then on.
        if (static_cast<int>(m_connections.size()) >= m_options.max_connections) {
            answer_raw(socket, 503, Json(error_body("busy")).dump().c_str());
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // Restarted by incoming bytes, so it limits silence rather than the total time of a
        // request.
        connection->idle = new QTimer(socket);
        connection->idle->setSingleShot(true);
        connect(connection->idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        connection->idle->start(m_options.idle_ms);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_ready(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        m_connections.emplace(socket, std::move(connection));
        // Bytes that came before `readyRead` was connected may not raise the signal again.
        if (socket->bytesAvailable() > 0) on_ready(socket);
    }
}

// Ends a connection without an answer, on idle timeout or when the peer leaves. An answered socket
// has no entry any more, so a late call from its idle timer returns at the lookup.
void LanDebugServer::drop(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    // Both lists hold raw pointers; one left behind would outlive its socket.
    std::erase(m_waiters, socket);
    std::erase(m_file_waiters, socket);
    m_connections.erase(it);
    socket->disconnect(this);
    socket->abort();
    // Deferred, since this may run inside a signal of the socket or of a timer it owns.
    socket->deleteLater();
}

// Runs for each batch of bytes, so it can return early several times before a request is complete:
// once for a partial head, then for a partial body. `head_done` keeps the head from being parsed
// twice.
void LanDebugServer::on_ready(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        socket->readAll();
        return;
    }
    Connection& c = *it->second;
    if (c.wait) {
        // A parked poll has said all it has to say; whatever else comes is thrown away.
        socket->readAll();
        return;
    }
    c.buffer += socket->readAll();
    c.idle->start(m_options.idle_ms);
    if (!c.head_done) {
        const LanHeadRead read = read_request_head(c.buffer);
        // The refusal codes must be tested before the missing head: a refused request has no head
        // either.
        if (read.refusal == 431) return answer(c, 431, error_body(kTooLargeText));
        if (read.refusal == 501) return answer(c, 501, error_body("not supported"));
        if (read.refusal) return answer(c, 400, error_body("bad request"));
        if (!read.head) return;
        c.head_done = true;
        c.method = read.head->method;
        c.target = read.head->target;
        c.content_length = read.head->content_length;
        c.body_too_large = c.content_length > kMaxBody;
    }
    // A body over the limit is passed on at once without its bytes, and `read_body` in `handle`
    // turns that into a 413 where a body is needed.
    if (!c.body_too_large && c.buffer.size() < c.content_length) return;
    if (!c.body_too_large) c.body = c.buffer.left(c.content_length);
    c.buffer.clear();
    // `c` may be destroyed when this returns.
    handle(c);
}

bool LanDebugServer::token_matches(const QByteArray& segment) const
{
    // Constant time over the whole segment: how far a guess matches is not measurable. An
    // empty token matches nothing.
    if (m_token.isEmpty()) return false;
    const qsizetype n = std::max(segment.size(), m_token.size());
    // The length bit is needed because missing bytes count as 0 below: without it "abc" followed
    // by a NUL would equal the token "abc".
    unsigned diff = segment.size() == m_token.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(i < segment.size() ? segment[i] : 0);
        const auto b = static_cast<unsigned char>(i < m_token.size() ? m_token[i] : 0);
        diff |= static_cast<unsigned>(a ^ b);
    }
    return diff == 0;
}

// Routes one complete request of the form /api/debug/t/<token>[/<action>]. A branch either
// answers, which destroys the connection, or parks the socket.
void LanDebugServer::handle(Connection& c)
{
    QTcpSocket* socket = c.socket;
    const LanTarget split = split_target(c.target);
    const QList<QByteArray>& segments = split.segments;
    const QUrlQuery& query = split.query;
    if (segments.size() < 4 || segments[0] != "api" || segments[1] != "debug" || segments[2] != "t"
        || !token_matches(segments[3]) || now() >= m_expires)
        return answer(c, 404, error_body(kExpiredText));

    QPointer<LanDebugServer> self(this);
    // A callback may close the server (the session stopped): the connection is gone then.
    auto still = [&]() -> Connection* {
        if (!self) return nullptr;
        auto it = m_connections.find(socket);
        return it == m_connections.end() ? nullptr : it->second.get();
    };
    if (m_callbacks.seen) m_callbacks.seen();
    Connection* live = still();
    if (!live) return;
    // A trailing slash gives an empty fifth segment and so the same action as none.
    const QByteArray action = segments.size() > 4 ? segments[4] : QByteArray();
    const QByteArray& method = live->method;

    // None means one thing, a body over the limit. Malformed JSON and values that are not objects
    // become an empty object, so the callers below can look up keys without checking the type.
    auto read_body = [&]() -> std::optional<Json> {
        if (live->body_too_large) return std::nullopt;
        Json value = Json::parse(live->body.constBegin(), live->body.constEnd(), nullptr, false);
        if (value.is_discarded() || !value.is_object()) return Json::object();
        return value;
    };

    if (method == "GET" && action.isEmpty()) {
        const project::Project& project = m_workspace.project();
        return answer(*live, 200,
            Json { { "project", project.name().toStdString() },
                { "projectId", project.id().toStdString() },
                { "kind", kind_of(m_workspace).toStdString() },
                { "version", version().toStdString() },
                { "expires", m_expires.toUTC().toString(Qt::ISODate).toStdString() },
                { "link", "lan" } });
    }
    if (method == "POST" && action == "hello") {
        const std::optional<Json> body = read_body();
        if (!body) return answer(*live, 413, error_body(kTooLargeText));
        if (m_callbacks.hello) m_callbacks.hello(*body);
        // `live` is assigned again here: the callback may have removed the connection it pointed
        // to.
        if (!(live = still())) return;
        return answer(*live, 200, Json { { "ok", true } });
    }
    if (method == "GET" && action == "files") {
        if (m_callbacks.files) m_callbacks.files();
        if (!(live = still())) return;
        return serve_files(socket);
    }
    if (method == "GET" && action == "wait") {
        const QString v = query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
        // A save between the client's last fetch and this poll is not missed: with v=l3 and the
        // counter at 4 the answer comes at once.
        if (v != version())
            return answer(
                *live, 200, Json { { "version", version().toStdString() }, { "changed", true } });
        if (static_cast<int>(m_waiters.size()) >= m_options.max_waits)
            return answer(*live, 503, error_body("busy"));
        live->wait_version = v;
        // A parked client is silent by design; from here the wait timer sets the limit.
        live->idle->stop();
        live->wait = new QTimer(socket);
        live->wait->setSingleShot(true);
        connect(live->wait, &QTimer::timeout, this, [this, socket] {
            // Taken off the list here because `finish_wait` leaves `m_waiters` to its callers.
            // With no save since, the client gets "changed": false and may poll again.
            std::erase(m_waiters, socket);
            finish_wait(socket);
        });
        live->wait->start(m_options.wait_ms);
        m_waiters.push_back(socket);
        return;
    }
    if (method == "POST" && action == "logs") {
        const std::optional<Json> body = read_body();
        if (!body) return answer(*live, 413, error_body(kTooLargeText));
        // `take_logs` puts both keys in its result, which the const lookups below depend on: on a
        // const object a missing key may not be read this way.
        const Json accepted = take_logs(*body);
        if (m_callbacks.logs) {
            std::vector<Json> records(accepted["items"].begin(), accepted["items"].end());
            m_callbacks.logs(std::move(records), accepted["dropped"].get<int>());
        }
        if (!(live = still())) return;
        // The highest sequence number taken so far, so the sender can tell what has arrived.
        return answer(*live, 200, Json { { "ok", true }, { "seq", m_last_seq } });
    }
    answer(*live, 404, error_body("not found"));
}

// Filters a batch so that records sent again are not reported twice. With `m_last_seq` at 7, the
// sequence numbers 6, 8, 8 and one record without a number leave the first 8 and the unnumbered
// record, and `m_last_seq` becomes 8.
Json LanDebugServer::take_logs(const Json& body)
{
    Json items = Json::array();
    auto list = body.find("items");
    if (list != body.end() && list->is_array()) {
        int considered = 0;
        for (const Json& record : *list) {
            // Counted before the type check, so entries that are not objects use up the limit as
            // well.
            if (considered++ >= kMaxLogItems) break;
            if (!record.is_object()) continue;
            qint64 seq = 0;
            auto s = record.find("seq");
            if (s != record.end() && s->is_number()) seq = saturate_cast<qint64>(s->get<double>());
            // A missing, zero or negative number cannot be checked for repeats, so such a record
            // is kept.
            if (seq > 0 && seq <= m_last_seq) continue;
            if (seq > m_last_seq)
                m_last_seq
                    = static_cast<int>(std::min<qint64>(seq, std::numeric_limits<int>::max()));
            items.push_back(record);
        }
    }
    int dropped = 0;
    auto d = body.find("dropped");
    if (d != body.end() && d->is_number()) dropped = saturate_cast<int>(d->get<double>());
    return Json { { "items", std::move(items) }, { "dropped", dropped } };
}

namespace {

// Appends a JSON string of UTF-8 bytes: quotes, backslashes and control characters escaped.
void append_json_string(QByteArray& out, const QByteArray& utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    const char* run = begin;
    for (const char* p = begin; p != end; ++p) {
        // Unsigned, so UTF-8 bytes from 0x80 up compare above 0x20 and are copied as they are; as
        // signed chars they would look like control characters.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Copies the plain stretch before this character in one go; `run` then starts after it.
        // For a"b that is: a, then the escaped quote, then b from the last append.
        out.append(run, p - run);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        run = p + 1;
    }
    out.append(run, end - run);
    out += '"';
}

// One file's object in the list.
QByteArray file_part(const QString& path, const project::FileData& data)
{
    QByteArray out;
    // Base64 turns 3 bytes into 4, so 300 binary bytes reserve 400; multiplying comes before
    // dividing to keep the precision. Escapes can make a text longer, and then the array just
    // grows.
    out.reserve(
        data.size() * (data.is_binary() ? 4 : 1) / (data.is_binary() ? 3 : 1) + path.size() + 48);
    out += "{\"path\":";
    append_json_string(out, path.toUtf8());
    if (data.is_binary()) {
        out += ",\"bin\":true,\"data\":\"";
        out += data.bytes->toBase64();
        out += "\"}";
    } else {
        out += ",\"text\":";
        append_json_string(out, data.text ? data.text->toUtf8() : QByteArray());
        out += '}';
    }
    return out;
}

// Whether two contents are one buffer: the workspace's texts and bytes are shared until
// changed, so an unchanged file still holds the buffer its part was written from.
bool same_buffer(const project::FileData& a, const project::FileData& b)
{
    const auto same = [](const auto& x, const auto& y) {
        if (x.has_value() != y.has_value()) return false;
        return !x || (x->constData() == y->constData() && x->size() == y->size());
    };
    return same(a.text, b.text) && same(a.bytes, b.bytes);
}

} // namespace

// The pieces of the last written list, kept so the next one rewrites changed files alone. Shared
// as const between the server and the worker.
struct LanFileJson {
    struct Part {
        // Holding the source keeps its buffer alive. Its address therefore cannot be reused for
        // other contents, which would fool `same_buffer`.
        project::FileData source;
        QByteArray json;
    };
    std::map<QString, Part> parts;
};

namespace {

struct FilesWritten {
    QByteArray body;
    std::shared_ptr<const LanFileJson> parts;
};

// The file list's JSON, written directly (the texts are large and mostly need no escaping),
// reusing the parts of files whose content did not change. Any thread.
FilesWritten files_json(
    const project::FileMap& files, const QByteArray& version, const LanFileJson* before)
{
    auto parts = std::make_shared<LanFileJson>();
    qint64 size = 64;
    for (const auto& [path, data] : files) {
        QByteArray json;
        if (before) {
            const auto it = before->parts.find(path);
            if (it != before->parts.end() && same_buffer(it->second.source, data))
                json = it->second.json;
        }
        // Null means no piece was reused: `file_part` writes at least its braces, so a written
        // piece is not null.
        if (json.isNull()) json = file_part(path, data);
        size += json.size() + 1;
        parts->parts.emplace_hint(parts->parts.end(), path, LanFileJson::Part { data, json });
    }
    QByteArray out;
    out.reserve(size);
    out += "{\"version\":";
    append_json_string(out, version);
    out += ",\"files\":[";
    bool first = true;
    for (const auto& [path, part] : parts->parts) {
        if (!first) out += ',';
        first = false;
        out += part.json;
    }
    out += "]}";
    return { std::move(out), std::move(parts) };
}

} // namespace

// A cheap fingerprint of the list: save counter, number of files, and the sum and maximum of their
// revisions. Files at revisions 3 and 5 give 2, 8, 5; when the first moves to 6 the key has 2, 11,
// 6. The counter belongs to it because the version is written into the body.
LanDebugServer::FilesKey LanDebugServer::files_key() const
{
    const project::FileMap& files = m_workspace.files();
    qint64 sum = 0;
    qint64 newest = 0;
    for (const auto& [path, data] : files) {
        const qint64 revision = m_workspace.revision(path);
        sum += revision;
        newest = std::max(newest, revision);
    }
    return { m_counter, static_cast<qint64>(files.size()), sum, newest };
}

// Answers from the finished list when it matches the workspace now, and otherwise parks the socket
// and has the list written. `files_built` calls this again for parked sockets, so an edit during
// the writing leads to another round.
void LanDebugServer::serve_files(QTcpSocket* socket)
{
    // Edits not saved yet are part of the list: it is never served stale.
    if (m_files_key && *m_files_key == files_key()) {
        answer_raw(socket, 200, m_files_body);
        m_connections.erase(socket);
        return;
    }
    m_file_waiters.push_back(socket);
    build_files();
}

void LanDebugServer::build_files()
{
    // One build at a time; its end looks after whoever joined meanwhile.
    if (m_building) return;
    const FilesKey key = files_key();
    if (m_files_key && *m_files_key == key) return;
    // Key and file snapshot are taken in the same call, so the key describes exactly what the
    // worker writes.
    m_building = key;
    // The texts are shared with the workspace, not copied: an edit meanwhile detaches its own.
    QFuture<FilesWritten> future = QtConcurrent::run(
        [files = m_workspace.files(), version = version().toUtf8(), before = m_file_parts] {
            return files_json(files, version, before.get());
        });
    // Continues on the application object's thread, where `self` is checked before use.
    future.then(QCoreApplication::instance(),
        [self = QPointer<LanDebugServer>(this)](FilesWritten written) {
            if (self) self->files_built(std::move(written.body), std::move(written.parts));
        });
}

void LanDebugServer::files_built(QByteArray body, std::shared_ptr<const LanFileJson> parts)
{
    // Clearing `m_building` first lets `serve_files` below start the next build.
    m_files_key = std::exchange(m_building, std::nullopt);
    m_files_body = std::move(body);
    m_file_parts = std::move(parts);
    // Closed while the list was being written: the sockets are gone, so there is nobody to serve.
    if (!m_server) {
        m_file_waiters.clear();
        return;
    }
    // Swapped out because `serve_files` may add a socket to the list again.
    const std::vector<QTcpSocket*> waiting = std::exchange(m_file_waiters, {});
    for (QTcpSocket* socket : waiting) {
        if (m_connections.contains(socket)) serve_files(socket);
    }
    // Saved again while this list was written: the next one goes ahead too.
    if (std::exchange(m_saved_meanwhile, false)) build_files();
}

// Runs on each save. The counter goes up before the polls are woken, so they are answered with the
// new version and "changed": true.
void LanDebugServer::bump()
{
    ++m_counter;
    const std::vector<QTcpSocket*> waiters = std::exchange(m_waiters, {});
    for (QTcpSocket* socket : waiters)
        finish_wait(socket);
    // The woken phones fetch the list next: it is written meanwhile.
    if (m_building)
        m_saved_meanwhile = true;
    else
        build_files();
}

// Answers a parked poll; callers have already taken the socket off `m_waiters`. A socket that has
// gone or is not parked is passed over.
void LanDebugServer::finish_wait(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || !it->second->wait) return;
    it->second->wait->stop();
    QPointer<LanDebugServer> self(this);
    if (m_callbacks.seen) m_callbacks.seen();
    if (!self) return;
    // The callback may have closed the server, so the iterator from before it must not be used.
    it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    const QString v = it->second->wait_version;
    answer(*it->second, 200,
        Json { { "version", version().toStdString() }, { "changed", version() != v } });
}

// Answers and forgets the connection. `connection` is destroyed by the erase at the end, so
// callers must not touch it afterwards.
void LanDebugServer::answer(Connection& connection, int status, const Json& body)
{
    QTcpSocket* socket = connection.socket;
    answer_raw(socket, status,
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace)));
    std::erase(m_waiters, socket);
    m_connections.erase(socket);
}

// Writes the whole response and lets go of the socket without touching `m_connections`; callers
// erase the entry themselves.
void LanDebugServer::answer_raw(QTcpSocket* socket, int status, const QByteArray& body)
{
    // From here the server no longer hears from this socket, so its closing does not reach `drop`.
    socket->disconnect(this);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason_of(status) + "\r\n";
    head += "Content-Type: application/json; charset=utf-8\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(body);
    // Out now rather than at the next turn of the loop, which may have more to do first.
    socket->flush();
    // The answered socket lives on its own until its bytes are out: closing the server must
    // not cut an answer short.
    socket->setParent(nullptr);
    // Connected before `disconnectFromHost`, which may finish at once and emit the signal then.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context: if it closes and is deleted earlier, this does not run.
    QTimer::singleShot(kLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Closes after the pending bytes are written, unlike `abort`, which discards them.
    socket->disconnectFromHost();
}

} // namespace zrv::preview

// Its meta-object code lives with it: the project window alone links this session, and the
// library's shared moc file must not pull it (and Qt Network) into every launch.
#include "moc_lan_debug_server.cpp"
