// A 200 MB update package fetched over loopback HTTPS and verified, beside curl -o plus
// sha256sum on the same bytes; then the same with the first half already on disk, beside
// curl -C -. Prints the times and the ratios (goal: within 1.1x).

#include "app/core/app/updater.h"

#include "tests/support/net_peers/http_peer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// 200u << 20 is 209,715,200 bytes. It divides by 4, so the loop in make_body fills every byte, and
// by 2, so the resumed runs start at an exact half.
constexpr size_t kSize = 200u << 20;

std::string make_body()
{
    std::string body(kSize, '\0');
    // The seed must not be zero, because the shifts and xors below would then yield zero forever.
    // Being fixed, it gives the same bytes and digest on each run.
    uint32_t x = 2463534242u;
    for (size_t i = 0; i + 4 <= body.size(); i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(body.data() + i, &x, 4);
    }
    return body;
}

// Replaces the file with the first `bytes` bytes of body, so `bytes` may not exceed body.size().
// The QFile destructor flushes and closes it on return, before a download looks at it.
void write_part(const QString& path, const std::string& body, size_t bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(body.data(), qint64(bytes));
}

double ours(QNetworkAccessManager& network, const std::string& url, const QString& folder,
    const QString& sha, const QByteArray& ca)
{
    zrv::app::DownloadJob job;
    job.url = QString::fromStdString(url);
    job.folder = folder;
    job.file_name = QStringLiteral("pkg.zip");
    job.sha256 = sha;
    job.size = qint64(kSize);
    job.extra_ca = ca;
    bool done = false;
    bool ok = false;
    QElapsedTimer timer;
    timer.start();
    // The callback writes to done and ok by reference, so this function may not return before it
    // has run.
    zrv::app::download_update(job, network, [&](zrv::app::PathResult r) {
        done = true;
        ok = r.is_ok();
    });
    // The network manager works through this thread's event loop, so events must be processed here
    // for the download to advance. If the callback has already run, the loop is skipped.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!ok) std::fprintf(stderr, "download failed\n");
    return ms;
}

// Each execute blocks until its process ends, so the time covers both in sequence, including their
// start-up.
double peer(const QStringList& curl, const QString& file)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("curl"), curl);
    QProcess::execute(QStringLiteral("sha256sum"), { file });
    return double(timer.nsecsElapsed()) / 1e6;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string body = make_body();
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(
        QByteArrayView(body.data(), qsizetype(body.size())), QCryptographicHash::Sha256)
                                                .toHex());
    zrv::test::HttpPeer server(zrv::test::HttpPeer::Scheme::Https);
    server.route("/pkg.zip", { 200, body, {}, std::nullopt, 0, true });
    QFile ca_file(QString::fromStdString(zrv::test::HttpPeer::ca_path()));
    ca_file.open(QIODevice::ReadOnly);
    // Our download takes the certificate as bytes and curl takes its path, so both check the
    // server against the same authority.
    const QByteArray ca = ca_file.readAll();
    const QString ca_path = QString::fromStdString(zrv::test::HttpPeer::ca_path());
    const std::string url = server.url("/pkg.zip");
    QNetworkAccessManager network;
    QTemporaryDir dir;

    // Warm the server and the page cache once.
    ours(network, url, dir.filePath(QStringLiteral("warm")), sha, ca);

    const QString mine = dir.filePath(QStringLiteral("ours"));
    const QString theirs = dir.filePath(QStringLiteral("curl.zip"));
    QDir().mkpath(mine);
    double full_ours = 0, full_peer = 0, resumed_ours = 0, resumed_peer = 0;
    const int runs = 3;
    for (int i = 0; i < runs; ++i) {
        // Removes the folder itself with everything in it, so a full run finds no partial file to
        // resume.
        QDir(mine).removeRecursively();
        QFile::remove(theirs);
        full_ours += ours(network, url, mine, sha, ca);
        full_peer += peer({ QStringLiteral("-s"), QStringLiteral("--cacert"), ca_path,
                              QStringLiteral("-o"), theirs, QString::fromStdString(url) },
            theirs);

        QDir(mine).removeRecursively();
        // QFile::open creates no directories, so the folder just removed has to exist again before
        // the partial file is written.
        QDir().mkpath(mine);
        write_part(mine + QStringLiteral("/pkg.zip.part"), body, kSize / 2);
        // Cuts curl's finished file back to 104,857,600 bytes. With -C - curl takes its offset
        // from that length and fetches only the rest, while sha256sum still reads the whole file.
        write_part(theirs, body, kSize / 2);
        resumed_ours += ours(network, url, mine, sha, ca);
        resumed_peer += peer(
            { QStringLiteral("-s"), QStringLiteral("--cacert"), ca_path, QStringLiteral("-C"),
                QStringLiteral("-"), QStringLiteral("-o"), theirs, QString::fromStdString(url) },
            theirs);
    }
    // Relies on the finished package that the last resumed run left in the folder, so it has to
    // come after the loop.
    QElapsedTimer digest;
    digest.start();
    (void)zrv::app::file_sha256(mine + QStringLiteral("/pkg.zip"));
    std::printf("  (of which the digest of the whole package alone: %.1f ms)\n",
        double(digest.nsecsElapsed()) / 1e6);
    std::printf("update package, 200 MB over loopback https, mean of %d runs\n", runs);
    // The ratio of the sums equals the ratio of the means. For example, 1.10 means ours took ten
    // percent longer.
    std::printf("  full:    ours %8.1f ms   curl+sha256sum %8.1f ms   ratio %.2f\n",
        full_ours / runs, full_peer / runs, full_ours / full_peer);
    std::printf("  resumed: ours %8.1f ms   curl -C -+sha256sum %8.1f ms   ratio %.2f\n",
        resumed_ours / runs, resumed_peer / runs, resumed_ours / resumed_peer);
    return 0;
}
