#pragma once

#include "app/core/terminal/term_session.h"
#include "engine/base/result.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace zrv::cloud {
class Api;
}

namespace zrv::terminal {

class TermMirror;
class TermWorkspace;

// The terminals of one open project, local and cloud, the mode the panel shows, the file
// sync between the project and the places the terminals run, and the runner that types the
// agent's commands into visible local terminals and reports on them. Made by the project
// window when it adopts a project; UI thread only.
class TermHub final : public QObject {
    Q_OBJECT
public:
    static constexpr int kSyncDelayMs = 600;
    static constexpr int kMaxLocalTerminals = 6;

    TermHub(TermWorkspace& workspace, TermMirror& mirror, LocalTermOptions options = {},
        QObject* parent = nullptr);
    ~TermHub() override;

    [[nodiscard]] static TermHub* of(const TermWorkspace* workspace);

    // The cloud service client for cloud terminals; without one cloud mode offers nothing.
    void set_api(cloud::Api* api) { m_api = api; }

    std::function<void()> on_reveal;

    [[nodiscard]] QList<TermSession*> sessions() const;
    [[nodiscard]] QList<TermSession*> shown() const;
    [[nodiscard]] TermSession* current() const;
    [[nodiscard]] bool cloud() const { return m_cloud; }
    [[nodiscard]] bool connecting() const { return m_connecting; }
    [[nodiscard]] bool syncing() const { return m_syncing; }
    [[nodiscard]] const QString& reason() const { return m_reason; }
    // The outcome of the last file sync, in the language shown now.
    [[nodiscard]] QString error() const;
    [[nodiscard]] bool disposed() const { return m_disposed; }

    // A new terminal of the current mode, selected; none (and `reason` set) on failure. A
    // cloud terminal opens asynchronously: none now, the hub changes when it is there.
    TermSession* open();
    // Lists the service's cloud terminals; with `latest` selects the one used most recently.
    // done tells whether any terminal is shown.
    void refresh_cloud(bool latest = false, std::function<void(bool)> done = {});
    // The agent ran code in the cloud: show the cloud terminals.
    void ai_cloud();
    void activate();
    void set_cloud(bool cloud);
    void select(TermSession* session);
    void close_session(TermSession* session);
    void sync_now();
    void dispose();

    // Takes a cloud sync result into the workspace: the texts of "pulled" paths, the removal
    // of "deleted" ones. Paths that are not plain project paths, and pulled paths without a
    // text, are skipped. Answers the number of files applied.
    int apply_cloud(const QJsonObject* result);

    // The command runner.
    struct RunRequest {
        QString command;
        bool background { false };
        QString cwd;
        int terminal { 0 };
        double timeout { 180 };
        double wait { 6 };
    };
    // Types the command into a terminal without waiting; a text when no terminal could be used.
    void run_visible(const QString& command, std::function<void(std::optional<QString>)> done);
    void run_command(const RunRequest& request, std::function<void(Result<QString>)> done);
    [[nodiscard]] QString tail(int n) const;
    void stop(int n, bool close, std::function<void(QString)> done);

signals:
    void changed();

private:
    struct Pick {
        QPointer<TermSession> session;
        bool fresh { false };
        std::optional<QString> reason;
    };

    void set(const std::function<void()>& change);
    void wire(TermSession* session);
    [[nodiscard]] QString key(const TermSession* session) const;
    void on_saved();
    void open_cloud(std::function<void(TermSession*)> done);
    void finish_sync(
        int changed_files, std::optional<QString> failure, std::optional<QString> service_error);
    [[nodiscard]] QString pid() const;
    [[nodiscard]] QList<LocalTerm*> local_terms(bool live_only) const;

    // Waits for the session's next output, at most ms; `got` tells which came first.
    void wait_output(TermSession* session, qint64 ms, std::function<void(bool got)> next);
    void wait_done(TermSession* session, qint64 start, qint64 limit_ms,
        std::function<void(bool done, int status)> next);
    void pick(int n, std::function<void(Pick)> next);
    void finish_run(const RunRequest& request, QPointer<TermSession> session, bool fresh,
        qint64 start, qint64 started_ms, bool interrupted, bool done, int status,
        std::function<void(Result<QString>)> reply);

    TermWorkspace& m_workspace;
    cloud::Api* m_api { nullptr };
    TermMirror& m_mirror;
    LocalTermOptions m_options;
    QList<QPointer<TermSession>> m_sessions;
    QString m_selected;
    bool m_cloud { false };
    QString m_reason;
    bool m_connecting { false };
    bool m_syncing { false };
    enum class SyncNote { None, Synced, Changed, Conflicts, Failed, Service };
    SyncNote m_error_kind { SyncNote::None };
    QString m_error_detail;
    // Files the last local sync found changed both in the folder and in the project.
    QStringList m_conflicts;
    bool m_opened_local { false };
    bool m_disposed { false };
    int m_cloud_count { 0 };
    int m_local_count { 0 };
    QTimer m_sync_timer;
};

} // namespace zrv::terminal
