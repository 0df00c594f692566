/*
 * Formats times for display, relative or as a date, and asks the desktop to show a file, opening
 * its folder instead when no file manager answers.
 */
#include "app/ui/dialogs/dates.h"

#include "app/l10n/l10n.h"

#include "engine/base/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace zrv::ui {

using app::t;

QString ago(const std::optional<QDateTime>& time, const QDateTime& now)
{
    if (!time || !time->isValid()) return {};
    const qint64 seconds = time->secsTo(now);
    if (seconds < 60) return t("刚刚");
    // Integer division drops the rest: 3599 seconds are 59 minutes, 7199 seconds are 1 hour, and
    // 30 full days (2592000 seconds) already give the date.
    if (seconds < 3600) return t("{n} 分钟前", { { "n", QString::number(seconds / 60) } });
    if (seconds < 86400) return t("{n} 小时前", { { "n", QString::number(seconds / 3600) } });
    if (seconds < 30 * 86400) return t("{n} 天前", { { "n", QString::number(seconds / 86400) } });
    return ymd(*time);
}

QString ymd(const QDateTime& time)
{
    const QDate d = time.date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

void reveal_file(const QString& path)
{
    const QFileInfo info(path);
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(info.absoluteFilePath()).toString() } << QString();
    // The call is asynchronous, so the UI does not wait; no reply within 3000 ms counts as an
    // error and opens the folder instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError()) {
            ZRV_LOG("ui", "文件管理器没响应（{}），改为打开所在文件夹",
                watcher->error().message().toStdString());
            QDesktopServices::openUrl(folder);
        }
        // The watcher has no parent, so it frees itself, on success as on failure; deleteLater
        // because it is still emitting finished here.
        watcher->deleteLater();
    });
}

} // namespace zrv::ui
