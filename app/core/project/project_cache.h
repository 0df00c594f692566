#pragma once

#include "app/core/project/project.h"

#include "engine/base/result.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace zrv::project {

// A project's copy as read back from the disk cache.
struct CachedProject {
    Project project;
    std::optional<QString> etag;
    FileMap files;
    std::map<QString, QString> hashes;
};

// The home page's last lists.
struct HomeCache {
    std::vector<Project> projects;
    std::vector<Json> chats;
};

// The on-disk copies of projects, the home lists and the per-user cache folders:
//   <root>/<user>/<project>/manifest.json   index {project, etag, files: path → {h, s, b}}
//   <root>/<user>/<project>/files/<path>    the files' bytes
//   <root>/<user>/home.json, chats/, thumbs/
// User and project ids name folders only as safe segments; project paths that fail the path
// check are never written or deleted; each file is written through a temporary and a rename
// before the index is replaced, and a read checks every file against its hash, so a copy torn
// by a crash reads as none. Writes of one folder run one at a time, in order.
// One shared instance made by the application object; UI thread only (the disk work runs on
// the cache's own worker threads).
class ProjectCache final : public QObject {
    Q_OBJECT
public:
    using UserId = std::function<std::optional<QString>()>;
    using Done = std::function<void(Result<void>)>;

    ProjectCache(QString root, UserId user, QObject* parent = nullptr);
    ~ProjectCache() override;

    [[nodiscard]] static ProjectCache* instance();
    // "<application data>/pcache/<first 8 hex digits of the SHA-1 of the service address>".
    [[nodiscard]] static QString default_root(const QString& service_base);

    [[nodiscard]] const QString& root() const { return m_root; }
    // The signed-in user's folder ("anon" when nobody is signed in).
    [[nodiscard]] QString user_dir() const;
    [[nodiscard]] QString project_dir(const QString& project_id) const;
    [[nodiscard]] QString thumbs_dir() const { return user_dir() + QStringLiteral("/thumbs"); }
    [[nodiscard]] QString chats_dir() const { return user_dir() + QStringLiteral("/chats"); }

    void read(const QString& project_id, QObject* context,
        std::function<void(std::optional<CachedProject>)> done);
    void write_all(const Project& project, FileMap files, std::optional<QString> etag,
        QObject* context = nullptr, Done done = {});
    // Only when the project already has a copy: a dropped copy is not brought back.
    void write_some(const Project& project, FileMap changed, QStringList removed,
        std::optional<QString> etag, QObject* context = nullptr, Done done = {});
    void drop(
        const QString& project_id, QObject* context = nullptr, std::function<void()> done = {});
    void has(const QString& project_id, QObject* context, std::function<void(bool)> done);
    void write_home(const std::vector<Project>& projects, const std::vector<Json>& chats);
    void read_home(QObject* context, std::function<void(std::optional<HomeCache>)> done);
    // The same read on the calling thread: the home page takes its first frame from it (the
    // file is a few hundred small records).
    [[nodiscard]] std::optional<HomeCache> read_home_now() const;
    // Called with the id of each dropped project (the thumbnails drop theirs).
    void set_on_drop(std::function<void(const QString&)> on_drop)
    {
        m_on_drop = std::move(on_drop);
    }

    // The disk work itself, synchronous; any thread.
    enum class WriteMode { Full, Partial };
    [[nodiscard]] static Result<void> write_copy(const QString& root, const QString& folder,
        const Project& project, const FileMap& files, const QStringList& removed,
        const std::optional<QString>& etag, WriteMode mode);
    [[nodiscard]] static std::optional<CachedProject> read_copy(const QString& folder);
    [[nodiscard]] static Result<qint64> dir_size(const QString& folder);
    // Deletes a folder and everything below it without following links.
    static void remove_tree(const QString& folder);

private:
    // Runs a job on the thread pool after the earlier jobs of the same folder.
    void enqueue(const QString& folder, std::function<void()> job, std::function<void()> after);
    void next(const QString& folder);

    struct Job {
        std::function<void()> work;
        std::function<void()> after;
    };
    QString m_root;
    UserId m_user;
    QHash<QString, std::deque<Job>> m_queues;
    // Disk jobs run here. Its threads end as soon as they fall idle: a thread that lives on
    // keeps the malloc arena of the last copy it read, which the UI thread frees piecemeal
    // when that project closes, and reading the next copy into that arena took about twice
    // as long as reading it on a new thread. Destroying the cache waits for a running job.
    std::unique_ptr<QThreadPool> m_workers;
    std::function<void(const QString&)> m_on_drop;

    // The last home list read on the UI thread, with the file's identity when it was read:
    // the home page is built anew on every theme or language change and every return from a
    // project, and parsing a few hundred records each time would hold up its first frame.
    struct HomeMemo {
        QString path;
        QDateTime modified;
        qint64 size { -1 };
        HomeCache home;
    };
    mutable std::optional<HomeMemo> m_home_memo;
};

} // namespace zrv::project
