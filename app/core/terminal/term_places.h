#pragma once

#include "engine/base/result.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::terminal {

// What the terminal hub needs of the open project's workspace: its id, its files, saving
// pending edits, taking in files changed on the service or in the local folder, and a signal
// after each save.
// ProjectTermWorkspace gives it over the project's workspace; PlainTermWorkspace holds texts
// in memory. UI thread.
class TermWorkspace {
public:
    virtual ~TermWorkspace() = default;

    [[nodiscard]] virtual QString id() const = 0;
    // The text files.
    [[nodiscard]] virtual QMap<QString, QString> files() const = 0;
    [[nodiscard]] virtual QMap<QString, QByteArray> binaries() const = 0;
    virtual void flush(std::function<void()> done) = 0;
    // Changes the service already holds.
    virtual void apply_remote(const QString& path, const QString& text) = 0;
    virtual void apply_remote_deleted(const QString& path) = 0;
    // Changes made in the local folder: they become the project's own edits, saved to the
    // service like typing, without opening an editor.
    virtual void put_text(const QString& path, const QString& text) = 0;
    virtual void put_bytes(const QString& path, const QByteArray& bytes) = 0;
    virtual void remove(const QString& path) = 0;
    virtual void set_on_saved(std::function<void()> saved) = 0;
};

// What one pull from the local folder did.
struct MirrorPull {
    int changed { 0 };
    int added { 0 };
    int removed { 0 };
    // Changed in the folder and in the project since the last sync: both versions stay
    // where they are.
    QStringList conflicts;
    // For the user or the agent: "同步回项目：改 a、新增 b、删 c" and what needs a look.
    QString summary;
};

// The project's local folder the local terminals run in, and the copying between it and the
// project.
class TermMirror {
public:
    virtual ~TermMirror() = default;

    [[nodiscard]] virtual QString dir() const = 0;
    // Writes the project's files into the folder.
    [[nodiscard]] virtual Result<void> push_down() = 0;
    // Brings changes made in the folder back into the project.
    [[nodiscard]] virtual Result<MirrorPull> pull_up() = 0;
};

// A workspace of texts in memory: saves succeed at once.
class PlainTermWorkspace final : public TermWorkspace {
public:
    PlainTermWorkspace(QString id, QMap<QString, QString> files);

    QString id() const override { return m_id; }
    QMap<QString, QString> files() const override { return m_files; }
    QMap<QString, QByteArray> binaries() const override { return m_binaries; }
    void flush(std::function<void()> done) override;
    void apply_remote(const QString& path, const QString& text) override { put_text(path, text); }
    void apply_remote_deleted(const QString& path) override { remove(path); }
    void put_text(const QString& path, const QString& text) override;
    void put_bytes(const QString& path, const QByteArray& bytes) override;
    void remove(const QString& path) override;
    void set_on_saved(std::function<void()> saved) override { m_on_saved = std::move(saved); }

    // An edit that is saved at once: the saved signal follows.
    void save(const QString& path, const QString& text);

private:
    QString m_id;
    QMap<QString, QString> m_files;
    QMap<QString, QByteArray> m_binaries;
    std::function<void()> m_on_saved;
};

// The open project's workspace as the hub sees it: text files only, the saved signal of
// each save that reached the service. The workspace must outlive it.
class ProjectTermWorkspace final : public TermWorkspace {
public:
    explicit ProjectTermWorkspace(project::ProjectWorkspace& workspace);
    ~ProjectTermWorkspace() override;

    QString id() const override;
    QMap<QString, QString> files() const override;
    QMap<QString, QByteArray> binaries() const override;
    void flush(std::function<void()> done) override;
    void apply_remote(const QString& path, const QString& text) override;
    void apply_remote_deleted(const QString& path) override;
    void put_text(const QString& path, const QString& text) override;
    void put_bytes(const QString& path, const QByteArray& bytes) override;
    void remove(const QString& path) override;
    void set_on_saved(std::function<void()> saved) override;

private:
    project::ProjectWorkspace& m_workspace;
    QMetaObject::Connection m_saved;
    // The workspace reports outside changes as saves too; the ones the hub applies itself
    // would only start another sync that brings nothing new.
    bool m_applying { false };
};

// What the project and a local folder agreed on at their last sync: the content hash of each
// file either side wrote or read. It tells an edit made in the folder from one made in the
// project, so neither is taken for the other. One record per folder, shared by every mirror
// of it in this process and kept in the folder's ".tobrin/synced.json" (written atomically),
// so a later session still knows what the folder was given. UI thread only.
class SyncRecord {
public:
    // The record of a folder, read from the folder when no mirror holds it yet.
    [[nodiscard]] static std::shared_ptr<SyncRecord> of(const QString& folder);
    ~SyncRecord();

    [[nodiscard]] std::optional<QString> hash(const QString& path) const;
    void set(const QString& path, const QString& hash);
    void forget(const QString& path);
    [[nodiscard]] QStringList paths() const { return m_hashes.keys(); }
    // Writes the record when it changed.
    [[nodiscard]] Result<void> save();

    // What a file looked like on disk: its size, times and identity.
    struct Stamp {
        qint64 size { 0 };
        qint64 modified_ns { 0 };
        qint64 changed_ns { 0 };
        quint64 inode { 0 };
        quint64 device { 0 };
        bool operator==(const Stamp&) const = default;
    };
    // Remembers that the file at `path`, looking as `seen` at `seen_at_ns` (the real-time
    // clock), held content with `hash`. Kept in memory only. A file whose times lie too close
    // to the moment it was looked at is not remembered: a write in the same clock tick could
    // leave them as they were.
    void remember(const QString& path, const Stamp& seen, qint64 seen_at_ns, const QString& hash);
    // Whether the file at `path`, looking as `now`, still holds what the record says was last
    // synced: it looks as when it was last read and held that content then. A file that
    // passes need not be read (as rsync's quick check, with the change time and inode besides).
    [[nodiscard]] bool unchanged(const QString& path, const Stamp& now) const;

private:
    explicit SyncRecord(QString folder);

    struct Remembered {
        Stamp stamp;
        QString hash;
    };

    QString m_folder;
    QMap<QString, QString> m_hashes;
    QHash<QString, Remembered> m_seen;
    bool m_dirty { false };
};

// The project's files in a local folder and back. A push writes what the project changed,
// a pull takes in what the folder changed; a file changed on both sides since the last sync
// is left as it is on each side and reported, never written over. Deletions follow the side
// that deleted when the other side left the file alone. Text files are compared as UTF-8
// bytes, binary files by hash.
class PlainTermMirror final : public TermMirror {
public:
    // The folder, made when missing, or why it cannot be.
    using Folder = std::function<Result<QString>()>;

    // More locally missing files than this are taken for a wiped folder, not deletions.
    static constexpr int kMaxDeletes = 10;
    static constexpr qint64 kMaxTextBytes = 256 * 1024;
    static constexpr qint64 kMaxBinaryBytes = 4 * 1024 * 1024;

    PlainTermMirror(TermWorkspace& workspace, QString dir);
    PlainTermMirror(TermWorkspace& workspace, Folder folder);

    // Empty when the folder cannot be made.
    QString dir() const override;
    Result<void> push_down() override;
    Result<MirrorPull> pull_up() override;

    // The files a push left alone because both sides changed them since the last sync.
    [[nodiscard]] const QStringList& push_conflicts() const { return m_push_conflicts; }

private:
    struct Walk;
    [[nodiscard]] Result<QString> open_record();
    [[nodiscard]] Result<void> walk(const QString& folder, const QString& prefix, Walk& out);

    TermWorkspace& m_workspace;
    Folder m_folder;
    QString m_record_dir;
    std::shared_ptr<SyncRecord> m_record;
    QStringList m_push_conflicts;
};

} // namespace zrv::terminal
