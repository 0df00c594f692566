#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTcpSocket;

namespace zrv::device_test {

using Json = nlohmann::ordered_json;

// An HTTP answer as the phone received it.
struct HttpAnswer {
    // 0 when no complete answer arrived (refused, cut, timed out).
    int status { 0 };
    std::map<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    // Everything the server sent, as bytes.
    QByteArray raw;

    [[nodiscard]] Json json() const;
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

// Parses the bytes of one HTTP/1.1 answer (status line, headers, a Content-Length body).
[[nodiscard]] HttpAnswer parse_answer(const QByteArray& raw);

// The text a QR code image carries (ZXing); empty when none is found.
[[nodiscard]] QString read_qr(const QImage& image);

// One raw exchange with a server on the test's own event loop: connects, writes the bytes,
// optionally hangs up right after, and collects what comes back until the server closes or
// the time runs out. The server may run on the same thread. Test thread only.
class RawCall final : public QObject {
    Q_OBJECT
public:
    RawCall(const QString& host, quint16 port, QByteArray bytes, bool hang_up = false);
    [[nodiscard]] bool finished() const { return m_finished; }
    [[nodiscard]] const QByteArray& received() const { return m_received; }
    [[nodiscard]] HttpAnswer answer() const { return parse_answer(m_received); }
    // Runs the event loop until the call finished or the limit passed.
    bool wait(int limit_ms = 10'000);
    // Closes the connection from the phone's side (a phone that walks away mid-request).
    void abort();

private:
    QTcpSocket* m_socket;
    QByteArray m_received;
    bool m_finished { false };
};

// The companion phone app as the tests drive it: reads the QR payload of a session, takes the
// token from the service's session URL, then says hello, fetches the files, waits for a change
// and posts logs, over the LAN server or the service's relay. Test thread only.
class DeviceClient final : public QObject {
    Q_OBJECT
public:
    enum class Road { Lan, Relay };

    // None when the payload names no session.
    [[nodiscard]] static std::unique_ptr<DeviceClient> from_payload(
        const QString& payload, const QByteArray& extra_ca = {});

    [[nodiscard]] const QString& token() const { return m_token; }
    [[nodiscard]] const QString& session_url() const { return m_session_url; }
    [[nodiscard]] const std::optional<QString>& lan_url() const { return m_lan_url; }

    // The LAN server's host and port, and the path of an action under the session.
    [[nodiscard]] QString lan_host() const;
    [[nodiscard]] quint16 lan_port() const;
    [[nodiscard]] QByteArray lan_path(const QString& action, const QString& token) const;
    // A request to the LAN server, started now (the caller waits on it).
    [[nodiscard]] std::unique_ptr<RawCall> lan_call(const QByteArray& method, const QString& action,
        const QByteArray& body = {}, const std::optional<QString>& token = std::nullopt) const;
    // A request to the LAN server, waited for.
    HttpAnswer lan(const QByteArray& method, const QString& action, const QByteArray& body = {},
        const std::optional<QString>& token = std::nullopt) const;

    HttpAnswer info() const { return lan("GET", QString()); }
    HttpAnswer hello(Road road, const Json& hello);
    HttpAnswer files(Road road);
    HttpAnswer logs(Road road, const Json& items, int dropped = 0);
    // Leaves the relay: the service then reports the phone offline.
    HttpAnswer bye();
    [[nodiscard]] std::unique_ptr<RawCall> start_wait(const QString& version) const;

private:
    HttpAnswer relay(const QByteArray& method, const QString& action, const QByteArray& body);

    QString m_session_url;
    QString m_token;
    std::optional<QString> m_lan_url;
    QByteArray m_extra_ca;
    QNetworkAccessManager* m_net { nullptr };
};

} // namespace zrv::device_test
