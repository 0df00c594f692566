#pragma once

#include "app/core/project/project.h"
#include "app/core/project/projects.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zrv::cloud {
class Api;
}

namespace zrv::project {

class PendingJournal;

// The open project's files as the project side uses them: the pool loads, refreshes and
// caches it, new pages are added through it. ProjectWorkspace implements it. UI thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    [[nodiscard]] virtual const Project& project() const = 0;
    // Every file in ascending path order, with unsaved edits.
    [[nodiscard]] virtual const FileMap& files() const = 0;
    // The revision of the file's current content (each change takes the next one).
    [[nodiscard]] virtual qint64 revision(const QString& path) const = 0;
    // Paths with edits not yet saved to the service.
    [[nodiscard]] virtual QSet<QString> edited() const = 0;

    // Creates a text file unless the path is a file or a folder holding files already.
    virtual bool create(const QString& path, const QString& text) = 0;
    // Replaces a file's text, marks it edited and tells views showing it to reload.
    virtual void set_text(const QString& path, const QString& text) = 0;
    // Opens the file in an editor and makes it the current one.
    virtual void open(const QString& path) = 0;

    // Takes in the service's state: edited files that differ become conflicts, never
    // overwritten.
    virtual void apply_server(
        const Project& project, const FileMap& changed, const QStringList& removed)
        = 0;
    // Saves pending edits; done runs whatever the outcome, with whether all of them reached
    // the service.
    virtual void flush(std::function<void(bool)> done) = 0;
    // Runs after each successful save and each applied outside change.
    virtual void set_on_saved(std::function<void()> saved) = 0;

    [[nodiscard]] bool has_file(const QString& path) const
    {
        return files().find(path) != files().end();
    }
    [[nodiscard]] bool has_folder(const QString& path) const;
};

enum class SaveState { Saved, Dirty, Saving, Failed };

// Single-shot timers of a workspace. The real one runs on Qt timers; tests drive a clock of
// their own. UI thread only.
class WorkspaceTimers {
public:
    using Id = quint64;
    virtual ~WorkspaceTimers() = default;
    // Calls fire once after ms unless cancelled first; never 0.
    virtual Id start(int ms, std::function<void()> fire) = 0;
    virtual void cancel(Id id) = 0;
};

// WorkspaceTimers on QTimer.
class QtWorkspaceTimers final : public WorkspaceTimers {
public:
    ~QtWorkspaceTimers() override;
    Id start(int ms, std::function<void()> fire) override;
    void cancel(Id id) override;

private:
    std::map<Id, QObject*> m_timers;
    Id m_next { 0 };
};

// Writes the project's files into the preview folder on a worker: the changed files, and,
// unless the write is full, removes files whose paths are no longer present. Answers with
// the number of files written or the error text.
using PreviewWriter = std::function<void(const QString& folder, FileMap changed,
    QSet<QString> present, bool full, std::function<void(Result<int>)> done)>;
// The plain writer: files written through a temporary and a rename, stale files removed, all
// inside the folder.
[[nodiscard]] PreviewWriter plain_preview_writer();

// The model of one open project: every file's content, the editor's tabs and current file,
// the changes the service has not received yet and their debounced saving, and the changes
// that arrive from outside with the conflicts they cause. Unsaved edits are mirrored to a
// pending journal on disk when one is given. Made and disposed by the project pool; UI
// thread only.
class ProjectWorkspace final : public QObject, public Workspace {
    Q_OBJECT
public:
    struct Options {
        // The service the saves and reloads go to; none fails them (not retried).
        cloud::Api* api { nullptr };
        std::shared_ptr<PendingJournal> journal;
        std::shared_ptr<WorkspaceTimers> timers;
        PreviewWriter preview_writer;
        int autosave_ms { 800 };
        int retry_ms { 5000 };
        int journal_ms { 250 };
    };

    ProjectWorkspace(Project project, FileMap files, Options options, QObject* parent = nullptr);
    ~ProjectWorkspace() override;

    // Workspace
    const Project& project() const override { return m_project; }
    const FileMap& files() const override { return m_files; }
    qint64 revision(const QString& path) const override;
    QSet<QString> edited() const override { return m_edited_set; }
    bool create(const QString& path, const QString& text) override
    {
        return create(path, true, text);
    }
    void set_text(const QString& path, const QString& text) override;
    void open(const QString& path) override;
    void apply_server(
        const Project& project, const FileMap& changed, const QStringList& removed) override;
    void flush(std::function<void(bool)> done) override;
    void set_on_saved(std::function<void()> saved) override { m_on_saved = std::move(saved); }

    // Local side.
    [[nodiscard]] std::optional<QString> text(const QString& path) const;
    void edit(const QString& path, const QString& text);
    // Stores a binary file as given (new or replacing), marked edited and announced as an
    // outside change.
    void put_bytes(const QString& path, const QByteArray& bytes);
    bool create(const QString& path, bool open_it, const QString& text = {});
    void close(const QString& path);
    void remove(const QString& path);
    bool rename(const QString& from, const QString& to);
    [[nodiscard]] bool is_dirty(const QString& path) const { return m_edited_set.contains(path); }
    [[nodiscard]] bool has_pending() const { return !m_edited.empty() || !m_deleted.empty(); }
    [[nodiscard]] std::optional<QString> first_file() const;
    [[nodiscard]] bool is_game() const;
    void write_to_dir(const QString& folder, std::function<void(Result<int>)> done);
    // Replaces the preview writer for the writes queued from now on (the preview brings its
    // own, which keeps a record of what it wrote).
    void set_preview_writer(PreviewWriter writer) { m_options.preview_writer = std::move(writer); }
    [[nodiscard]] QString context_for_ai(const std::optional<QString>& preview_error) const;
    void dispose();

    // Outside changes.
    void apply_remote(const QString& path, bool deleted, const std::optional<QString>& text);
    void reload_from_server(
        const QStringList& paths, std::function<void(ServiceResult<void>)> done);
    void keep_mine(const QString& path);
    void take_remote(const QString& path);
    void renamed(const QString& name);

    // Takes in the journal a killed or failed earlier session left: its edits become local
    // edits again, a conflict where the loaded file is neither the text the edit started
    // from nor the edit itself.
    void restore_pending();

    [[nodiscard]] const QStringList& tabs() const { return m_tabs; }
    [[nodiscard]] const std::optional<QString>& current() const { return m_current; }
    [[nodiscard]] const std::vector<QString>& edited_paths() const { return m_edited; }
    [[nodiscard]] const std::vector<QString>& deleted_paths() const { return m_deleted; }
    [[nodiscard]] SaveState state() const { return m_state; }
    [[nodiscard]] const std::optional<QString>& save_error() const { return m_save_error; }
    [[nodiscard]] int saved_count() const { return m_saved; }
    [[nodiscard]] const std::map<QString, QString>& conflicts() const { return m_conflicts; }
    [[nodiscard]] bool disposed() const { return m_disposed; }
    // The service the workspace saves to; none without one.
    [[nodiscard]] cloud::Api* api() const { return m_options.api; }
    [[nodiscard]] bool in_flight() const { return m_in_flight; }
    [[nodiscard]] int autosave_ms() const { return m_options.autosave_ms; }

Q_SIGNALS:
    // Something listeners show has changed.
    void changed();
    // The saved counter went up.
    void saved(int count);
    // A file's content or existence changed other than by typing in the editor; delivered
    // after the operation that caused it has finished.
    void external(const QString& path);

private:
    void bump(const QString& path);
    void mark_dirty(const QString& path);
    void schedule();
    void run(std::function<void()> after);
    void send_pass(std::function<void()> after);
    void finish_pass(std::function<void()> after);
    void settle();
    void notify();
    void send_external(const QString& path);
    void flush_step(int passes, std::function<void(bool)> done);
    void arm_journal();
    void write_journal();
    void remember_base(const QString& path);
    void drop_tab(const QString& path);
    void add_edited(const QString& path);
    bool drop_edited(const QString& path);
    void add_deleted(const QString& path);
    bool drop_deleted(const QString& path);
    void write_next();

    Project m_project;
    FileMap m_files;
    Options m_options;
    QStringList m_tabs;
    std::optional<QString> m_current;
    std::vector<QString> m_edited;
    QSet<QString> m_edited_set;
    std::vector<QString> m_deleted;
    QSet<QString> m_deleted_set;
    SaveState m_state { SaveState::Saved };
    std::optional<QString> m_save_error;
    int m_saved { 0 };
    std::map<QString, qint64> m_revs;
    qint64 m_last_rev { 0 };
    std::map<QString, QString> m_conflicts;
    // Conflicted paths whose local text a save brought to the service after the conflict
    // arose: taking the remote text then has to write it back.
    QSet<QString> m_conflict_sent;
    // Paths whose edit came back from the journal and has not been saved since: the service
    // may already hold it (a save whose answer was lost).
    QSet<QString> m_restored;
    WorkspaceTimers::Id m_save_timer { 0 };
    WorkspaceTimers::Id m_retry_timer { 0 };
    WorkspaceTimers::Id m_journal_timer { 0 };
    bool m_in_flight { false };
    std::vector<std::function<void()>> m_after_flight;
    // The snapshot of the request under way: kept in the journal until the service has it.
    FileMap m_sending;
    QStringList m_sending_deleted;
    // The hash of the service's content of each pending path when it was first changed
    // locally (the empty text for a path the service did not have).
    std::map<QString, QString> m_base;
    bool m_disposed { false };
    std::map<QString, qint64> m_written;
    std::optional<QString> m_written_dir;
    struct PendingWrite {
        QString folder;
        std::function<void(Result<int>)> done;
    };
    std::vector<PendingWrite> m_write_queue;
    bool m_writing { false };
    std::function<void()> m_on_saved;
};

} // namespace zrv::project
