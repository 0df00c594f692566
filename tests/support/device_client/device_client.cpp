#include "tests/support/device_client/device_client.h"

#include <ZXing/ReadBarcode.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <vector>

namespace zrv::device_test {

Json HttpAnswer::json() const
{
    return Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    auto it = headers.find(name.toLower());
    return it == headers.end() ? QByteArray() : it->second;
}

HttpAnswer parse_answer(const QByteArray& raw)
{
    HttpAnswer answer;
    answer.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) return answer;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> status = lines.front().trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) return answer;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers[lines[i].left(colon).trimmed().toLower()]
                = lines[i].mid(colon + 1).trimmed();
    }
    const QByteArray body = raw.mid(end + 4);
    const qint64 length = answer.header("content-length").toLongLong();
    if (body.size() < length) return answer;
    answer.body = body.left(length);
    answer.status = status[1].toInt();
    return answer;
}

QString read_qr(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
        static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return {};
    return QString::fromStdWString(result.text());
}

RawCall::RawCall(const QString& host, quint16 port, QByteArray bytes, bool hang_up)
    : m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::connected, this, [this, bytes, hang_up] {
        m_socket->write(bytes);
        if (hang_up) {
            m_socket->flush();
            QTimer::singleShot(20, this, [this] { abort(); });
        }
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_received += m_socket->readAll(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_socket->isOpen()) m_received += m_socket->readAll();
        m_finished = true;
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError) m_finished = true;
    });
    m_socket->connectToHost(host, port);
}

bool RawCall::wait(int limit_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!m_finished && timer.elapsed() < limit_ms)
        QEventLoop().processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return m_finished;
}

void RawCall::abort()
{
    m_socket->abort();
    m_finished = true;
}

std::unique_ptr<DeviceClient> DeviceClient::from_payload(
    const QString& payload, const QByteArray& extra_ca)
{
    auto client = std::unique_ptr<DeviceClient>(new DeviceClient);
    client->m_extra_ca = extra_ca;
    if (payload.startsWith(QLatin1String("tobrin://debug?"))) {
        const QUrlQuery query(payload.mid(static_cast<int>(qstrlen("tobrin://debug?"))));
        client->m_session_url = query.queryItemValue(QStringLiteral("u"), QUrl::FullyDecoded);
        const QString lan = query.queryItemValue(QStringLiteral("lan"), QUrl::FullyDecoded);
        if (!lan.isEmpty()) client->m_lan_url = lan;
    } else {
        client->m_session_url = payload;
    }
    const QUrl url(client->m_session_url);
    if (client->m_session_url.isEmpty() || !url.isValid()) return nullptr;
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) return nullptr;
    client->m_token = segments.back();
    return client;
}

QString DeviceClient::lan_host() const
{
    return m_lan_url ? QUrl(*m_lan_url).host() : QString();
}

quint16 DeviceClient::lan_port() const
{
    return m_lan_url ? static_cast<quint16>(QUrl(*m_lan_url).port()) : 0;
}

QByteArray DeviceClient::lan_path(const QString& action, const QString& token) const
{
    QByteArray path = "/api/debug/t/" + QUrl::toPercentEncoding(token);
    if (!action.isNull()) path += '/' + action.toUtf8();
    return path;
}

std::unique_ptr<RawCall> DeviceClient::lan_call(const QByteArray& method, const QString& action,
    const QByteArray& body, const std::optional<QString>& token) const
{
    QByteArray request = method + ' ' + lan_path(action, token.value_or(m_token)) + " HTTP/1.1\r\n";
    request += "Host: " + lan_host().toUtf8() + ':' + QByteArray::number(lan_port()) + "\r\n";
    request += "User-Agent: TobrinPhone/1.0\r\n";
    if (method == "POST") {
        request += "Content-Type: application/json\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    return std::make_unique<RawCall>(lan_host(), lan_port(), request);
}

HttpAnswer DeviceClient::lan(const QByteArray& method, const QString& action,
    const QByteArray& body, const std::optional<QString>& token) const
{
    auto call = lan_call(method, action, body, token);
    call->wait();
    return call->answer();
}

std::unique_ptr<RawCall> DeviceClient::start_wait(const QString& version) const
{
    return lan_call(
        "GET", QStringLiteral("wait?v=") + QString::fromLatin1(QUrl::toPercentEncoding(version)));
}

HttpAnswer DeviceClient::hello(Road road, const Json& hello)
{
    const QByteArray body = QByteArray::fromStdString(hello.dump());
    return road == Road::Lan ? lan("POST", QStringLiteral("hello"), body)
                             : relay("POST", QStringLiteral("hello"), body);
}

HttpAnswer DeviceClient::files(Road road)
{
    return road == Road::Lan ? lan("GET", QStringLiteral("files"))
                             : relay("GET", QStringLiteral("files"), {});
}

HttpAnswer DeviceClient::logs(Road road, const Json& items, int dropped)
{
    const QByteArray body
        = QByteArray::fromStdString(Json { { "items", items }, { "dropped", dropped } }.dump());
    return road == Road::Lan ? lan("POST", QStringLiteral("logs"), body)
                             : relay("POST", QStringLiteral("logs"), body);
}

HttpAnswer DeviceClient::bye()
{
    return relay("POST", QStringLiteral("bye"), "{}");
}

HttpAnswer DeviceClient::relay(
    const QByteArray& method, const QString& action, const QByteArray& body)
{
    if (!m_net) m_net = new QNetworkAccessManager(this);
    QUrl url(m_session_url);
    url.setPath(QStringLiteral("/api/debug/relay/") + m_token + QLatin1Char('/') + action);
    QNetworkRequest request(url);
    if (!m_extra_ca.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromData(m_extra_ca));
        request.setSslConfiguration(ssl);
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = m_net->sendCustomRequest(request, method, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer;
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            answer.headers[name.toLower()] = value;
    }
    reply->deleteLater();
    return answer;
}

} // namespace zrv::device_test
