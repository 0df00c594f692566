#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::preview {

struct LanFileJson;

// One address of one network interface, as the LAN address ranking sees it.
struct LanInterface {
    QString name;
    QString address;
};

// How good an IPv4 address on an interface is for a phone on the same network: 3 wired or
// Wi-Fi with 192.168, 2 wired or Wi-Fi with 10.x or 172.16-31, 1 other with 192.168, 0 other
// private, -1 not private or on a bridge, tunnel, VPN, virtual machine or container.
[[nodiscard]] int rank_lan_address(const QString& interface_name, const QString& address);
// The highest-ranked address (the first of equal ranks); none when every rank is -1.
[[nodiscard]] std::optional<QString> best_lan_address(const std::vector<LanInterface>& list);
// The machine's interfaces with their IPv4 addresses, in the system's order.
[[nodiscard]] std::vector<LanInterface> machine_interfaces();

// The head of one request as the LAN server reads it.
struct LanRequestHead {
    QByteArray method;
    QByteArray target;
    qint64 content_length { 0 };
};
// A head read from the start of a buffer: the head (its bytes then leave the buffer), or the
// status it is refused with (400, 431 past 16 KiB, 501 for a transfer encoding), or neither
// while it is incomplete.
struct LanHeadRead {
    std::optional<LanRequestHead> head;
    int refusal { 0 };
};
[[nodiscard]] LanHeadRead read_request_head(QByteArray& buffer);

// A request target split into its path's percent-decoded segments (after the leading "/")
// and its query.
struct LanTarget {
    QList<QByteArray> segments;
    QUrlQuery query;
};
[[nodiscard]] LanTarget split_target(const QByteArray& target);

// The HTTP/1.1 server the phone app talks to on the local network during a device-debugging
// session: project information, the project's files, a long poll for the next save and log
// uploads, all under /api/debug/t/<token>/. Every request must carry the session token and
// arrive before the expiry; the server closes itself at the expiry. One request per
// connection. The file list is written on a worker (ahead of time after a save), so a large
// project never holds up the other requests and the parked long polls. Owned by the session;
// UI thread only.
class LanDebugServer final : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        // A phone announced itself (the decoded JSON object of the hello).
        std::function<void(const nlohmann::ordered_json& hello)> hello;
        // Accepted log records, in order, and the count the phone had to discard.
        std::function<void(std::vector<nlohmann::ordered_json> records, int dropped)> logs;
        // Every authorised request, and again when a long poll returns.
        std::function<void()> seen;
        // Each fetch of the file list.
        std::function<void()> files;
    };
    struct Options {
        QHostAddress bind { QHostAddress::AnyIPv4 };
        quint16 first_port { 47400 };
        int port_count { 10 };
        int wait_ms { 25'000 };
        int idle_ms { 30'000 };
        int max_waits { 8 };
        int max_connections { 32 };
        // The clock the expiry is checked against.
        std::function<QDateTime()> now;
    };

    static constexpr qint64 kMaxBody = 262'144;
    static constexpr int kMaxHead = 16 * 1024;
    static constexpr int kMaxLogItems = 500;

    LanDebugServer(project::ProjectWorkspace& workspace, QString token, QDateTime expires,
        Callbacks callbacks, Options options, QObject* parent = nullptr);
    LanDebugServer(project::ProjectWorkspace& workspace, QString token, QDateTime expires,
        Callbacks callbacks, QObject* parent = nullptr);
    ~LanDebugServer() override;

    void set_callbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    // Binds the first free port of the preferred range, else one the system picks. Fails with
    // the reason when nothing could be bound.
    [[nodiscard]] std::optional<QString> start();
    void close();

    // The bound port; 0 when not listening.
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString version() const;
    [[nodiscard]] int last_log_seq() const { return m_last_seq; }
    [[nodiscard]] int waiting() const { return static_cast<int>(m_waiters.size()); }
    [[nodiscard]] int connections() const { return static_cast<int>(m_connections.size()); }
    [[nodiscard]] bool listening() const { return m_server != nullptr; }
    // Whether a file list is being written on a worker.
    [[nodiscard]] bool writing_files() const { return m_building.has_value(); }

    // "game" for a mini-game project, else "app".
    [[nodiscard]] static QString kind_of(const project::ProjectWorkspace& workspace);

Q_SIGNALS:
    // The server stopped serving (close, or the expiry passed).
    void closed();

private:
    struct Connection;
    struct Answer {
        int status { 200 };
        QByteArray body;
    };

    void on_connection();
    void on_ready(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    void handle(Connection& connection);
    void answer(Connection& connection, int status, const nlohmann::ordered_json& body);
    void answer_raw(QTcpSocket* socket, int status, const QByteArray& body);
    void bump();
    void finish_wait(QTcpSocket* socket);
    [[nodiscard]] bool token_matches(const QByteArray& segment) const;
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] nlohmann::ordered_json take_logs(const nlohmann::ordered_json& body);
    // The file list: answered from the kept one when it matches the files, else the request
    // waits for the list being written.
    void serve_files(QTcpSocket* socket);
    // Starts writing the list of the current files on a worker, unless it is kept or one is
    // being written already.
    void build_files();
    void files_built(QByteArray body, std::shared_ptr<const LanFileJson> parts);

    project::ProjectWorkspace& m_workspace;
    QByteArray m_token;
    QDateTime m_expires;
    Callbacks m_callbacks;
    Options m_options;
    QTcpServer* m_server { nullptr };
    QTimer* m_expiry { nullptr };
    QMetaObject::Connection m_saved;
    int m_counter { 1 };
    int m_last_seq { 0 };
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
    // Parked long polls, by their connection.
    std::vector<QTcpSocket*> m_waiters;
    // The last file list sent, with what it was made from: the version, the file count and
    // the files' revisions (their sum and the newest).
    struct FilesKey {
        int version;
        qint64 count;
        qint64 revisions;
        qint64 newest;
        bool operator==(const FilesKey&) const = default;
    };
    [[nodiscard]] FilesKey files_key() const;
    std::optional<FilesKey> m_files_key;
    QByteArray m_files_body;
    // Each file's part of the kept list, with the content it was written from: after a save
    // only the changed files are written again.
    std::shared_ptr<const LanFileJson> m_file_parts;
    // The list being written on a worker, with what it is made from; requests for the list
    // that wait for it; and whether the files were saved meanwhile (a list is written ahead
    // for the fetch that follows a save).
    std::optional<FilesKey> m_building;
    std::vector<QTcpSocket*> m_file_waiters;
    bool m_saved_meanwhile { false };
};

} // namespace zrv::preview
