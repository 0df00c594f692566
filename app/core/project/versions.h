#pragma once

#include "app/core/project/projects.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zrv::cloud {
class Api;
}

namespace zrv::project {

// One changed file of a version or of the working copy: the kind as the service names it
// ("add", "del", anything else a modification) and the project path.
struct VChange {
    QString kind;
    QString path;
    bool operator==(const VChange&) const = default;

    [[nodiscard]] static VChange of(const cloud::Json& entry);
};

// One saved version of a project, as the service lists it.
struct Version {
    qint64 seq { 0 };
    QString source;
    QString message;
    QDateTime at;
    std::vector<VChange> changes;

    // A version that changed files and is not the project's first can be undone.
    [[nodiscard]] bool undoable() const
    {
        return !changes.empty() && source != QLatin1String("init");
    }
    [[nodiscard]] static Version of(const cloud::Json& entry);
};

// The versions of a project with the uncommitted changes of its working copy; `count` is the
// number of changed files the status call reported.
struct VersionList {
    std::vector<VChange> working;
    std::vector<Version> versions;
    int count { 0 };
};

// One file's change in one version: the texts before and after (for a binary file the
// service describes it instead), whether each side exists, and the binary and too-large
// marks.
struct FileDiff {
    QString before;
    QString after;
    bool has_before { false };
    bool has_after { false };
    bool bin { false };
    bool big { false };

    [[nodiscard]] static FileDiff of(const cloud::Json& entry);
};

// The client of one project's version history: lists the versions with the working copy's
// changes, fetches per-file diffs into a bounded cache (one shared fetch of all files per
// version), commits the working changes and undoes a version. Version 0 is the working copy.
// Owned by the view that shows the history; UI thread only. Answers never arrive after the
// client is destroyed.
class Versions final : public QObject {
    Q_OBJECT
public:
    static constexpr int kCacheLimit = 600;

    Versions(cloud::Api& api, QString project_id, QObject* parent = nullptr);
    ~Versions() override;

    [[nodiscard]] const QString& project_id() const { return m_id; }

    // Forgets the working copy's diffs, then asks for the versions and the status together.
    // A failed status counts as no changed files; a failed version list fails the call.
    void list(std::function<void(ServiceResult<VersionList>)> done);
    // Fetches every diff of a version into the cache. Callers of one version share one fetch,
    // finished or not; a failed fetch is forgotten so the next call tries again, and still
    // completes (the single-file request then stands in). `done` may be empty.
    void prefetch(qint64 seq, std::function<void()> done = {});
    [[nodiscard]] std::optional<FileDiff> cached(qint64 seq, const QString& path) const;
    // From the cache, else after the version's prefetch, else by asking for the one file.
    void diff(qint64 seq, const QString& path, std::function<void(ServiceResult<FileDiff>)> done);
    // Undoes a version on the service (itself recorded as a version); answers the paths the
    // service restored.
    void revert(qint64 seq, std::function<void(ServiceResult<QStringList>)> done);
    // Saves the working changes as a version named by the trimmed message.
    void commit(const QString& message, std::function<void(ServiceResult<void>)> done);

    [[nodiscard]] int cache_size() const { return int(m_order.size()); }
    [[nodiscard]] bool prefetching(qint64 seq) const { return m_prefetches.count(seq) != 0; }

private:
    struct Prefetch {
        bool done { false };
        std::vector<std::function<void()>> waiting;
    };

    [[nodiscard]] QString base() const;
    void store(qint64 seq, const QString& path, FileDiff diff);
    void drop_working();
    void finish_prefetch(qint64 seq, const std::shared_ptr<Prefetch>& fetch);

    cloud::Api& m_api;
    QString m_id;
    // Insertion order, oldest first; the index points into it.
    std::list<std::pair<QString, FileDiff>> m_order;
    QHash<QString, std::list<std::pair<QString, FileDiff>>::iterator> m_index;
    std::map<qint64, std::shared_ptr<Prefetch>> m_prefetches;
};

} // namespace zrv::project
