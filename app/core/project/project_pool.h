#pragma once

#include "app/core/project/agent.h"
#include "app/core/project/projects.h"
#include "app/core/project/workspace.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

class QThreadPool;

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zrv::cloud {
class Api;
}

namespace zrv::project {

class ProjectCache;

// One open project: its workspace and agent with the pool's bookkeeping. Owned by the pool;
// callers hold it shared while they use it. UI thread only.
struct ProjectSession {
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<Agent> agent;
    bool from_cache { false };
    int uses { 0 };
    qint64 last_use { 0 };
    qint64 load_ms { 0 };
    bool was_open { false };
    std::map<QString, qint64> cached_revs;
    std::unique_ptr<QTimer> sync_timer;
    bool closed { false };
    // The user the session was opened for; its cache writes go nowhere once another signs in.
    std::optional<QString> user;

    [[nodiscard]] QString id() const { return workspace ? workspace->project().id() : QString(); }
};

using SessionPtr = std::shared_ptr<ProjectSession>;

// A whole project as the service sent it.
struct FetchedProject {
    Project project;
    FileMap files;
    std::optional<QString> etag;
};

// The shared keeper of open projects: one session per project id, loaded once however many
// ask, opened from the disk cache when it has a copy and brought up to date in the background,
// up to three idle sessions kept for switching back, saves written to the disk cache.
// UI thread only.
class ProjectPool final : public QObject {
    Q_OBJECT
public:
    struct Deps {
        cloud::Api* api { nullptr };
        ProjectCache* cache { nullptr };
        std::function<std::optional<QString>()> user;
        std::function<std::unique_ptr<Workspace>(Project, FileMap)> make_workspace;
        // Required before a project opens for work (acquire refuses to open one without it);
        // the AI side may give it later with set_make_agent.
        std::function<std::unique_ptr<Agent>(Workspace&)> make_agent;
        // Writes the project's preview folder ahead of opening it (set_prewarm).
        std::function<void(Workspace&)> prewarm;
        std::function<QString()> preferred_model;
        // The editor's autosave delay for workspaces made from now on; 800 ms when unset.
        std::function<int()> autosave_ms;
        int idle_kept { 3 };
        int sync_delay_ms { 2000 };
    };
    template <typename T> using Done = std::function<void(ServiceResult<T>)>;

    explicit ProjectPool(Deps deps, QObject* parent = nullptr);
    ~ProjectPool() override;
    // The preview side, which the pool cannot name, warms a preloaded project's preview folder.
    void set_prewarm(std::function<void(Workspace&)> prewarm)
    {
        m_deps.prewarm = std::move(prewarm);
    }

    // The AI side, which the pool cannot name (it comes with the project window), makes the
    // agents from now on; sessions preloaded before it came, which have none, get theirs.
    void set_make_agent(std::function<std::unique_ptr<Agent>(Workspace&)> make);
    [[nodiscard]] bool has_agents() const { return m_has_agents; }
    [[nodiscard]] cloud::Api* api() const { return m_deps.api; }
    [[nodiscard]] ProjectCache* cache() const { return m_deps.cache; }

    [[nodiscard]] static ProjectPool* instance();

    // The project's session, loaded when not open; an error without the agent factory.
    void acquire(const Project& project, Done<SessionPtr> done);
    void release(const SessionPtr& session, std::function<void()> done = {});
    void preload(const Project& project);
    void forget(const QString& id, std::function<void()> done = {});
    void flush_all(std::function<void()> done = {});
    // Before signing out: saves and caches every open project for the user still signed in.
    void sign_out(std::function<void()> done) { flush_all(std::move(done)); }
    // The signed-in user may have changed (the login session's notification).
    void on_user_changed();

    [[nodiscard]] bool is_busy(const QString& id) const;
    [[nodiscard]] bool is_waiting(const QString& id) const;
    [[nodiscard]] bool is_open(const QString& id) const { return find(id) != nullptr; }
    [[nodiscard]] bool is_loading(const QString& id) const { return m_loads.contains(id); }
    [[nodiscard]] std::vector<SessionPtr> sessions() const { return m_sessions; }

    void fetch_full(const QString& id, QObject* context, Done<FetchedProject> done);

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] SessionPtr find(const QString& id) const;
    [[nodiscard]] std::optional<QString> current_user() const;
    [[nodiscard]] bool same_user(const SessionPtr& session) const;
    // acquire without the factory check: what a preload opens may wait for its agent.
    void open(const Project& project, Done<SessionPtr> done);
    void load(const Project& project);
    void finish_load(const QString& id, ServiceResult<SessionPtr> result);
    SessionPtr make_session(const Project& project, FileMap files, bool from_cache);
    void refresh(const SessionPtr& session, std::map<QString, QString> cached_hashes,
        std::optional<QString> etag);
    void fetch_changed(const SessionPtr& session, Project record, std::vector<QString> changed,
        size_t from, FileMap fetched, QStringList removed, std::optional<QString> etag);
    void refresh_full(const SessionPtr& session);
    void sync_cache(const SessionPtr& session, bool now);
    void write_cache(const SessionPtr& session);
    void trim();
    void dispose(const SessionPtr& session);
    void wire_agent(const SessionPtr& session);
    void on_agent(const SessionPtr& session);
    [[nodiscard]] qint64 stamp();

    Deps m_deps;
    bool m_has_agents { false };
    std::optional<QString> m_user;
    std::vector<SessionPtr> m_sessions; // opening order
    QHash<QString, std::vector<Done<SessionPtr>>> m_loads;
    QElapsedTimer m_clock;
    qint64 m_serial { 0 };
    // Project documents decode here; destroying the pool waits for a running decode.
    std::unique_ptr<QThreadPool> m_decoders;
};

} // namespace zrv::project
