// The package download of the updater over Qt Network. A file of its own: the IDE's executable
// takes `fetch_update` from the network module instead (runner/net_loader.cpp), so no network
// code is linked into the launch.
#include "app/core/app/updater.h"

#include "app/l10n/l10n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace zrv::app {

namespace {

// One download from start to end. The lambdas connected to its reply share it and keep it alive
// until that reply is deleted; a restart carries on with the same object and a new reply.
struct Transfer {
    DownloadJob job;
    QNetworkAccessManager* network;
    std::function<void(PathResult)> done;
    QString target;
    QString part;
    // Bytes in the part file: its size on disk at the start, then raised with every write.
    qint64 offset { 0 };
    qint64 total { 0 };
    bool ranged { false };
    // Limits the fresh start after a 416 answer to one, so that a server that keeps refusing
    // cannot cause a loop.
    bool restarted { false };
    bool started { false };
    bool finished { false };
    QFile file;
    QPointer<QNetworkReply> reply;
};

void start_transfer(const std::shared_ptr<Transfer>& t);

void finish_transfer(const std::shared_ptr<Transfer>& t, PathResult result);

void fail_transfer(const std::shared_ptr<Transfer>& t, const QString& message)
{
    finish_transfer(t, UpdateError { message });
}

// Ends the transfer once. Later calls do nothing, so done runs a single time whether the timer, a
// read or the reply's end gets here first. The part file stays on disk, which lets the next
// attempt resume from it.
void finish_transfer(const std::shared_ptr<Transfer>& t, PathResult result)
{
    if (t->finished) return;
    t->finished = true;
    t->file.close();
    if (t->reply) {
        // abort() makes the reply emit finished, so its handlers are cut off first.
        t->reply->disconnect();
        t->reply->abort();
        t->reply->deleteLater();
    }
    t->done(std::move(result));
}

// Hashes the whole part from disk, because after a resume its first bytes come from an earlier
// attempt. A job without an expected digest is refused like a mismatch.
void verify(const std::shared_ptr<Transfer>& t)
{
    t->file.close();
    const PathResult digest = file_sha256(t->part);
    if (digest.is_error()) return fail_transfer(t, digest.error().message);
    if (t->job.sha256.isEmpty() || digest.value() != t->job.sha256.toLower()) {
        QFile::remove(t->part);
        return fail_transfer(t, app::t("安装包校验没过（sha256 对不上），已删掉，请重新下载"));
    }
    // QFile::rename does not overwrite, so an older package of the same name has to go first.
    QFile::remove(t->target);
    if (!QFile::rename(t->part, t->target))
        return fail_transfer(t, app::t("安装包没法放进更新文件夹"));
    finish_transfer(t, t->target);
}

// The answer's head decides how the part file is written.
bool take_head(const std::shared_ptr<Transfer>& t)
{
    QNetworkReply* reply = t->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A part that already holds the whole package also ends up here: with 500 of 500 bytes on
    // disk, the request for "bytes=500-" starts past the end.
    if (status == 416 && t->ranged && !t->restarted) {
        // The part does not fit the package any more: start over once, from the beginning.
        t->restarted = true;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        QFile::remove(t->part);
        start_transfer(t);
        return false;
    }
    // The whole package is coming, even if a range was asked for, so the part is emptied and
    // counting starts at 0.
    if (status == 200) {
        t->offset = 0;
        t->total = length.isValid() ? length.toLongLong() : t->job.size;
        t->file.setFileName(t->part);
        if (!t->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fail_transfer(t, t->file.errorString());
            return false;
        }
    } else if (status == 206 && t->ranged) {
        // The length of a 206 answer covers the remainder only: 30 bytes on disk and 70 announced
        // make a total of 100.
        t->total = length.isValid() ? t->offset + length.toLongLong() : t->offset;
        t->file.setFileName(t->part);
        if (!t->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            fail_transfer(t, t->file.errorString());
            return false;
        }
    } else {
        fail_transfer(
            t, app::t("下载失败（HTTP {code}）", { { "code", QString::number(status) } }));
        return false;
    }
    t->started = true;
    return true;
}

void start_transfer(const std::shared_ptr<Transfer>& t)
{
    t->started = false;
    t->offset = QFileInfo(t->part).exists() ? QFileInfo(t->part).size() : 0;
    t->ranged = t->offset > 0;
    QNetworkRequest request { QUrl(t->job.url) };
    // A client of its own: no cookies and none of the service's headers go to the package host.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Twenty seconds without any bytes abort the reply, which then reaches the finished handler as
    // a network error.
    request.setTransferTimeout(20'000);
    if (!t->job.extra_ca.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromData(t->job.extra_ca, QSsl::Pem));
        request.setSslConfiguration(tls);
    }
    if (t->ranged) request.setRawHeader("Range", "bytes=" + QByteArray::number(t->offset) + "-");
    QNetworkReply* reply = t->network->get(request);
    t->reply = reply;
    // A cancel also stops a transfer whose server has gone quiet between chunks.
    auto* watch = new QTimer(reply);
    watch->setInterval(100);
    QObject::connect(watch, &QTimer::timeout, reply, [t] {
        if (!t->finished && t->job.cancelled && t->job.cancelled())
            fail_transfer(t, app::t("已取消"));
    });
    watch->start();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [t] {
        if (t->finished || !t->reply) return;
        // False means that the transfer has ended or runs on with another reply, so this handler
        // must not go on reading.
        if (!t->started && !take_head(t)) return;
        if (t->job.cancelled && t->job.cancelled()) return fail_transfer(t, app::t("已取消"));
        // Straight from the reply's buffer to the file, one large piece at a time.
        static thread_local QByteArray buffer(1 << 20, Qt::Uninitialized);
        qint64 n = 0;
        while ((n = t->reply->read(buffer.data(), buffer.size())) > 0) {
            if (t->file.write(buffer.constData(), n) != n)
                return fail_transfer(t, t->file.errorString());
            t->offset += n;
        }
        if (t->job.progress) t->job.progress(t->offset, t->total);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [t, reply] {
        if (t->finished || t->reply != reply) return;
        // Without an HTTP answer the status reads as 0, so connection failures stop here, as does
        // a 200 that breaks off halfway. Statuses from 400 up go on to take_head, which restarts
        // on 416 and reports the code for others.
        if (reply->error() != QNetworkReply::NoError
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400)
            return fail_transfer(t, reply->errorString());
        // An answer without a body may not emit readyRead, so its head can still be waiting here.
        if (!t->started && !take_head(t)) return;
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty() && t->file.write(rest) != rest.size())
            return fail_transfer(t, t->file.errorString());
        t->offset += rest.size();
        reply->deleteLater();
        // With the pointer cleared, finish_transfer does not abort a reply that is already
        // complete.
        t->reply = nullptr;
        verify(t);
    });
}

}

// Can call done before it returns: for a refused address, a folder that cannot be made, or a
// package that is already there with the right digest. Callers must have their state ready
// beforehand.
void download_update(
    DownloadJob job, QNetworkAccessManager& network, std::function<void(PathResult)> done)
{
    const QUrl url(job.url);
    // Packages come over https only; the loopback test service uses its own authority.
    if (url.scheme() != u"https" || url.host().isEmpty())
        return done(UpdateError { app::t("下载地址不是 https") });
    if (!QDir().mkpath(job.folder)) return done(UpdateError { app::t("更新文件夹建不了") });
    auto t = std::make_shared<Transfer>();
    t->job = std::move(job);
    t->network = &network;
    t->done = std::move(done);
    t->target = QDir(t->job.folder).filePath(t->job.file_name);
    t->part = t->target + QStringLiteral(".part");
    if (QFileInfo::exists(t->target) && !t->job.sha256.isEmpty()) {
        const PathResult digest = file_sha256(t->target);
        if (digest.is_ok() && digest.value() == t->job.sha256.toLower()) {
            auto finish = std::move(t->done);
            return finish(t->target);
        }
    }
    start_transfer(t);
}

void fetch_update(DownloadJob job, std::function<void(PathResult)> done)
{
    // One network stack for every download of the process, without cookies: packages are
    // fetched anonymously.
    static QPointer<QNetworkAccessManager> network;
    // The application object owns the manager; the QPointer turns null when it is destroyed, so a
    // dangling pointer is never used.
    if (!network) {
        network = new QNetworkAccessManager(QCoreApplication::instance());
        network->setCookieJar(nullptr);
    }
    download_update(std::move(job), *network, std::move(done));
}

} // namespace zrv::app
