// The device-debugging LAN server's heavy paths, each beside its peer, with the ratios printed:
//   "files" of a 5,000-file project, fetched by curl   beside  curl of the same bytes from
//   (again, and first after a save)                            python3 -m http.server
//   a save waking a parked long poll, to the phone's receipt of the answer (goal: under 5 ms)
// Run by hand: build/bench/lan_debug/bench_lan_debug [runs].
#include "app/core/preview/lan_debug_server.h"
#include "app/core/project/workspace.h"

#include "tests/support/device_client/device_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace zrv;

constexpr const char* kToken = "bench-token-0123456789";

double percentile(std::vector<double> times, double p)
{
    std::sort(times.begin(), times.end());
    return times[std::min(
        times.size() - 1, static_cast<size_t>(p * static_cast<double>(times.size())))];
}

// Runs curl while this thread's event loop keeps serving; returns the wall time in ms.
double curl_ms(const QString& url, QByteArray* body = nullptr)
{
    QProcess curl;
    QElapsedTimer timer;
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    timer.start();
    curl.start(QStringLiteral("curl"),
        { QStringLiteral("-s"), QStringLiteral("-o"),
            body ? QStringLiteral("-") : QStringLiteral("/dev/null"), url });
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (body) *body = curl.readAllStandardOutput();
    return ms;
}

quint16 free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

project::FileMap project_files(int count)
{
    project::FileMap files;
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < count; ++i) {
        const QString dir = QStringLiteral("pages/p%1/").arg(i / 10);
        if (i % 10 == 9) {
            QByteArray bytes(4096, '\0');
            for (char& b : bytes)
                b = static_cast<char>(random->bounded(256));
            files[dir + QStringLiteral("img%1.png").arg(i)] = project::FileData::of_bytes(bytes);
        } else {
            QString text;
            for (int line = 0; line < 60; ++line)
                text += QStringLiteral("  <view class=\"row-%1\">第 %2 行 {{item.name}}</view>\n")
                            .arg(line)
                            .arg(i);
            files[dir + QStringLiteral("f%1.wxml").arg(i)] = project::FileData::of_text(text);
        }
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;

    project::ProjectWorkspace workspace(
        project::Project(project::Json { { "id", "bench" }, { "name", "Bench" } }),
        project_files(5000), project::ProjectWorkspace::Options {});
    preview::LanDebugServer::Options options;
    options.bind = QHostAddress::LocalHost;
    options.first_port = 0;
    options.port_count = 0;
    preview::LanDebugServer server(workspace, QString::fromLatin1(kToken),
        QDateTime::currentDateTimeUtc().addSecs(7200), {}, options);
    if (auto error = server.start()) {
        std::fprintf(stderr, "LAN server did not start: %s\n", qPrintable(*error));
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/debug/t/%2/")
                             .arg(server.port())
                             .arg(QString::fromLatin1(kToken));

    // The same bytes from python3 -m http.server.
    QByteArray body;
    curl_ms(base + QStringLiteral("files"), &body);
    QTemporaryDir dir;
    {
        QFile out(dir.filePath(QStringLiteral("files.json")));
        out.open(QIODevice::WriteOnly);
        out.write(body);
    }
    const quint16 python_port = free_port();
    QProcess python;
    python.setWorkingDirectory(dir.path());
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(python_port),
            QStringLiteral("--bind"), QStringLiteral("127.0.0.1") });
    for (int i = 0; i < 200; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), python_port);
        if (probe.waitForConnected(50)) break;
        QThread::msleep(20);
    }
    const QString python_url = QStringLiteral("http://127.0.0.1:%1/files.json").arg(python_port);

    std::vector<double> ours;
    std::vector<double> cold;
    std::vector<double> peer;
    curl_ms(python_url);
    int saves = 0;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(curl_ms(base + QStringLiteral("files")));
        // The first fetch after a save writes the list anew.
        Q_EMIT workspace.saved(++saves);
        cold.push_back(curl_ms(base + QStringLiteral("files")));
        peer.push_back(curl_ms(python_url));
    }
    python.kill();
    python.waitForFinished();
    const double ours_ms = percentile(ours, 0.5);
    const double peer_ms = percentile(peer, 0.5);
    std::printf("files of 5,000 files (%.1f MB)  %8.1f ms   python3 http.server %8.1f ms   ratio "
                "%.2f (goal <= 1.10)\n",
        body.size() / 1e6, ours_ms, peer_ms, ours_ms / peer_ms);
    const double cold_ms = percentile(cold, 0.5);
    std::printf("  first fetch after a save          %8.1f ms   python3 http.server %8.1f ms   "
                "ratio %.2f\n",
        cold_ms, peer_ms, cold_ms / peer_ms);

    // Save to wake: a parked long poll, then a save settles.
    auto phone = device_test::DeviceClient::from_payload(QStringLiteral("tobrin://debug?u=")
        + QString::fromLatin1(QUrl::toPercentEncoding(
            QStringLiteral("https://cloud.invalid/debug/") + QString::fromLatin1(kToken)))
        + QStringLiteral("&lan=")
        + QString::fromLatin1(
            QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:%1").arg(server.port()))));
    std::vector<double> wakes;
    for (int i = 0; i < std::max(runs * 5, 30); ++i) {
        auto wait = phone->start_wait(server.version());
        QElapsedTimer parked;
        parked.start();
        while (server.waiting() == 0 && parked.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QElapsedTimer timer;
        timer.start();
        Q_EMIT workspace.saved(++saves);
        while (!wait->finished() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        wakes.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf(
        "save to wake (%zu runs)              median %.3f ms   p95 %.3f ms   (goal < 5 ms)\n",
        wakes.size(), percentile(wakes, 0.5), percentile(wakes, 0.95));
    std::printf("nproc %d\n", QThread::idealThreadCount());
    return 0;
}
