/*
 * Keeps the text of each chat thread in its own file and does the file work in the global thread
 * pool. Both read and write work out the path on the calling thread first, so the folder callback
 * never runs in a worker, and hand their result back through a queued call on the application
 * object. An empty path, meaning no cache folder, still goes through the task: a read then yields
 * none, a write touches nothing, and the callback keeps its usual timing.
 */
#include "app/core/agent/chat_cache.h"

#include "app/core/agent/chat_msg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

namespace zrv::agent {

ChatCache::ChatCache(std::function<QString()> chats_dir)
    : m_chats_dir(std::move(chats_dir))
{
}

QString ChatCache::safe_segment(const QString& id)
{
    if (id.isEmpty()) return QStringLiteral("_");
    QString safe = id;
    // The test runs per UTF-16 unit, so "a/b.c" becomes "a_b_c" and a character stored as a
    // surrogate pair becomes two underscores.
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-';
        if (!keep) c = u'_';
    }
    return safe;
}

QString ChatCache::file_of(const QString& project_id, const QString& thread_id) const
{
    const QString root = m_chats_dir ? m_chats_dir() : QString();
    if (root.isEmpty()) return {};
    return root + u'/' + safe_segment(project_id) + u'/' + safe_segment(thread_id)
        + QStringLiteral(".json");
}

void ChatCache::read(const QString& project_id, const QString& thread_id, QObject* context,
    std::function<void(std::optional<CachedChat>)> done) const
{
    const QString file = file_of(project_id, thread_id);
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([file, guard, context, done = std::move(done)] {
        std::optional<CachedChat> cached;
        QFile in(file);
        if (!file.isEmpty() && in.open(QIODevice::ReadOnly)) {
            QByteArray text = in.readAll();
            auto messages = decode_messages(text);
            if (messages.is_ok()) cached = CachedChat { std::move(text), messages.release_value() };
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, context, done, cached = std::move(cached)]() mutable {
                // A null context also leaves guard null, so testing context first tells "no owner
                // was given" from "the owner was destroyed"; only the second drops the answer.
                if (context && !guard) return;
                done(std::move(cached));
            },
            Qt::QueuedConnection);
    });
}

void ChatCache::write(const QString& project_id, const QString& thread_id, QByteArray text,
    std::function<void()> done) const
{
    const QString file = file_of(project_id, thread_id);
    QThreadPool::globalInstance()->start([file, text = std::move(text), done = std::move(done)] {
        if (!file.isEmpty() && QDir().mkpath(QFileInfo(file).absolutePath())) {
            // When the open or the full write fails, commit is skipped and the temporary is
            // discarded, so the earlier copy stays in place.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
                (void)out.commit();
        }
        // Runs after a failed write too, so it means only that the attempt is over.
        if (done)
            QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
    });
}

} // namespace zrv::agent
