/*
 * Keeps the open projects of the current user as shared, use-counted sessions, each joining a
 * workspace, an optional agent and a record of which file revisions the disk cache holds. Opening
 * returns a live session or joins a running load, which tries the disk cache first and the service
 * second; a cached copy is handed out at once and then refreshed in the background. Saves flow
 * back to the cache through a delayed write. Released sessions stay until trim disposes of the
 * least recently used. Network and cache answers arrive later, so they check the session's closed
 * flag or the user before they act.
 */
#include "app/core/project/project_pool.h"

#include "app/core/net/api.h"
#include "app/core/project/pending_journal.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_paths.h"
#include "app/l10n/l10n.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace zrv::project {

namespace {

ProjectPool* s_pool = nullptr;
// Paths asked for in one request by fetch_changed: 95 changed paths go out as 40, 40 and 15.
constexpr int kFetchBatch = 40;
constexpr std::chrono::milliseconds kFullFetchTimeout { 60'000 };

ServiceError user_changed_error()
{
    // Status 0 because no HTTP answer stands behind this error.
    return ServiceError { 0, app::t("登录的账号变了"), std::nullopt };
}

} // namespace

ProjectPool::ProjectPool(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_decoders(std::make_unique<QThreadPool>())
{
    // Decoding threads end as soon as they fall idle, for the reason the disk cache's do: a
    // long-lived shared thread keeps the malloc arena of whatever it last built, which the UI
    // thread frees piecemeal later. Off the shared pool, a decode never waits behind other
    // work either.
    m_decoders->setExpiryTimeout(0);
    if (!m_deps.make_workspace) {
        // Reads m_deps and m_user when it is called, not now, so a workspace made after a change
        // of user gets its journal in the new user's folder. With no cache or no user there is no
        // journal.
        m_deps.make_workspace = [this](Project project, FileMap files) {
            ProjectWorkspace::Options options;
            options.api = m_deps.api;
            options.autosave_ms = m_deps.autosave_ms ? m_deps.autosave_ms() : 800;
            // Unsaved edits of this user's project survive a kill in its journal.
            if (m_deps.cache && m_user)
                options.journal = PendingJournal::create(
                    m_deps.cache->user_dir() + QStringLiteral("/pending"), project.id());
            auto workspace = std::make_unique<ProjectWorkspace>(
                std::move(project), std::move(files), std::move(options));
            // Runs before the workspace is handed over, so make_session already sees the restored
            // state when it records revisions.
            workspace->restore_pending();
            return workspace;
        };
    }
    m_has_agents = bool(m_deps.make_agent);
    // A snapshot that only on_user_changed moves on. current_user asks live, so the two can differ
    // for a while, and load checks both.
    m_user = current_user();
    m_clock.start();
    s_pool = this;
}

ProjectPool::~ProjectPool()
{
    // A pool created later may have taken the slot; destroying the older one must not clear it.
    if (s_pool == this) s_pool = nullptr;
}

ProjectPool* ProjectPool::instance()
{
    return s_pool;
}

std::optional<QString> ProjectPool::current_user() const
{
    return m_deps.user ? m_deps.user() : std::nullopt;
}

bool ProjectPool::same_user(const SessionPtr& session) const
{
    // Compares the session's owner with the live user, not with m_user. Two absent users count as
    // equal.
    return session->user == current_user();
}

qint64 ProjectPool::stamp()
{
    // A counter, not a clock: no two stamps are equal, so trim gets a strict order of use.
    return ++m_serial;
}

SessionPtr ProjectPool::find(const QString& id) const
{
    for (const SessionPtr& session : m_sessions)
        if (session->id() == id) return session;
    return nullptr;
}

void ProjectPool::acquire(const Project& project, Done<SessionPtr> done)
{
    // A project opened for work needs its agent: without the factory it would open with none,
    // and the chat would stay silent.
    if (!m_deps.make_agent)
        return done(ServiceError { 0, app::t("打不开项目：AI 助手还没准备好"), std::nullopt });
    // From here on it is the same path as preload, which skips the agent check above.
    open(project, std::move(done));
}

void ProjectPool::open(const Project& project, Done<SessionPtr> done)
{
    const QString id = project.id();
    // An open session is answered before this call returns, so a caller must be ready for its
    // callback at once.
    if (SessionPtr session = find(id)) {
        session->was_open = true;
        // Each successful open adds one use that a release must give back; trim leaves the session
        // alone until the count is 0.
        session->uses = std::min(session->uses + 1, 1'048'576);
        session->last_use = stamp();
        Q_EMIT changed();
        done(session);
        return;
    }
    // Callers for a project that is still loading queue here and share one load.
    auto& waiting = m_loads[id];
    waiting.push_back([this, id, done](ServiceResult<SessionPtr> result) {
        if (result.is_error()) return done(result.error());
        SessionPtr session = result.value();
        // The first waiter adds the session to the pool and the following ones find it there.
        // Three waiters thus end with one session and uses at 3, all of them seeing was_open as
        // false.
        if (SessionPtr open = find(id)) {
            session = open;
        } else {
            m_sessions.push_back(session);
        }
        session->was_open = false;
        session->uses = std::min(session->uses + 1, 1'048'576);
        session->last_use = stamp();
        Q_EMIT changed();
        done(session);
    });
    // Only the first waiter starts the load. A load may finish within this call and remove the
    // list, so the reference must not be used afterwards.
    if (waiting.size() == 1) load(project);
}

void ProjectPool::finish_load(const QString& id, ServiceResult<SessionPtr> result)
{
    // Taken out of the map before any callback runs, so a callback that opens the project again
    // after a failure starts a fresh load instead of growing the list being walked.
    auto waiting = m_loads.take(id);
    for (auto& done : waiting)
        done(result);
}

SessionPtr ProjectPool::make_session(const Project& project, FileMap files, bool from_cache)
{
    auto session = std::make_shared<ProjectSession>();
    // The workspace comes first because the agent is built on a reference to it.
    session->workspace = m_deps.make_workspace(project, std::move(files));
    // A session preloaded before the factory came has no agent until it comes.
    if (m_deps.make_agent) session->agent = m_deps.make_agent(*session->workspace);
    session->from_cache = from_cache;
    session->last_use = stamp();
    // load has just checked that m_user is still the user it started for, so this is the rightful
    // owner.
    session->user = m_user;
    // The files come in path order: each one goes in at the end.
    for (const auto& entry : session->workspace->files())
        session->cached_revs.emplace_hint(
            session->cached_revs.end(), entry.first, session->workspace->revision(entry.first));
    // The workspace belongs to the session and stores this callback. A strong pointer in it would
    // form a cycle, and the session would never be freed.
    std::weak_ptr<ProjectSession> weak = session;
    session->workspace->set_on_saved([this, weak] {
        if (auto s = weak.lock()) sync_cache(s, false);
    });
    wire_agent(session);
    return session;
}

void ProjectPool::wire_agent(const SessionPtr& session)
{
    // Without a factory there is nothing to wire yet; set_make_agent calls this again once it has
    // made the agent.
    if (!session->agent) return;
    std::weak_ptr<ProjectSession> weak = session;
    session->agent->set_on_change([this, weak] {
        if (auto s = weak.lock()) on_agent(s);
    });
}

void ProjectPool::set_make_agent(std::function<std::unique_ptr<Agent>(Workspace&)> make)
{
    m_deps.make_agent = std::move(make);
    m_has_agents = true;
    // Only sessions already in the pool need this. One still loading reads the factory itself when
    // make_session runs.
    for (const SessionPtr& session : m_sessions) {
        if (!session->workspace || session->agent) continue;
        session->agent = m_deps.make_agent(*session->workspace);
        wire_agent(session);
    }
}

void ProjectPool::load(const Project& project)
{
    const QString id = project.id();
    // Remembered at the start and compared when each answer arrives, since the account can change
    // in between.
    const std::optional<QString> user = m_user;
    const qint64 started = m_clock.elapsed();
    // The load time is set before the waiters run, so they can already read it.
    auto opened = [this, id, started](SessionPtr session) {
        session->load_ms = m_clock.elapsed() - started;
        finish_load(id, session);
    };
    auto from_service = [this, id, user, opened] {
        fetch_full(id, this, [this, id, user, opened](ServiceResult<FetchedProject>&& fetched) {
            if (fetched.is_error()) return finish_load(id, fetched.error());
            // A load that outlived its user must not land in the next user's pool or cache.
            if (current_user() != user || m_user != user)
                return finish_load(id, user_changed_error());
            FetchedProject& value = fetched.value();
            // Must come before make_session, which moves the files out of the fetched value.
            if (m_deps.cache) m_deps.cache->write_all(value.project, value.files, value.etag);
            opened(make_session(value.project, std::move(value.files), false));
        });
    };
    if (!m_deps.cache) return from_service();
    m_deps.cache->read(
        id, this, [this, id, user, opened, from_service](std::optional<CachedProject> cached) {
            if (current_user() != user || m_user != user)
                return finish_load(id, user_changed_error());
            // A cache miss falls back to the service, with the load time still counted from the
            // start.
            if (!cached) return from_service();
            SessionPtr session = make_session(cached->project, std::move(cached->files), true);
            // The waiters get the cached copy now. The refresh that follows compares the cached
            // hashes with the service's and brings the session up to date, so its content may
            // change shortly after opening.
            opened(session);
            refresh(session, std::move(cached->hashes), std::move(cached->etag));
        });
}

void ProjectPool::fetch_full(const QString& id, QObject* context, Done<FetchedProject> done)
{
    // No etag is sent, so the request asks for the whole document whatever the cache holds.
    m_deps.api->get_text(
        QStringLiteral("/api/projects/") + id_component(id), std::nullopt, context,
        [self = QPointer<ProjectPool>(this), context = QPointer<QObject>(context), done](
            auto answer) {
            if (answer.is_error()) return done(answer.error());
            // If the pool is gone, done is never called; the same holds below when the context
            // object has been destroyed.
            if (!self) return;
            // Decoding a large project document is left to a worker, straight from its bytes;
            // the worker also drops the paths that fail the check, so the UI thread only takes
            // the finished map.
            self->m_decoders->start(
                [body = std::move(answer.value().body), etag = std::move(answer.value().etag),
                    context, done]() mutable {
                    auto decoded = decode_project_text(body);
                    // Lets go of the raw bytes before the second map is built, which lowers the
                    // peak memory of a large project.
                    body = QByteArray();
                    std::optional<FetchedProject> fetched;
                    if (decoded) {
                        fetched.emplace();
                        fetched->project = std::move(decoded->project);
                        fetched->etag = std::move(etag);
                        for (auto& entry : decoded->files)
                            if (is_safe_path(entry.first))
                                fetched->files.emplace_hint(
                                    fetched->files.end(), entry.first, std::move(entry.second));
                        decoded.reset();
                    }
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        // The callback moves along whole: what it holds is let go on this thread.
                        [fetched = std::move(fetched), context, done = std::move(done)]() mutable {
                            // Checked here on the application's thread, where the context lives,
                            // rather than on the worker.
                            if (!context) return;
                            if (!fetched)
                                return done(
                                    ServiceError { 0, app::t("服务器的回答看不懂"), std::nullopt });
                            done(std::move(*fetched));
                        },
                        Qt::QueuedConnection);
                });
        },
        kFullFetchTimeout);
}

void ProjectPool::refresh(const SessionPtr& session, std::map<QString, QString> cached_hashes,
    std::optional<QString> etag)
{
    const QString id = session->id();
    m_deps.api->get_text(
        QStringLiteral("/api/projects/") + id_component(id) + QStringLiteral("/manifest"), etag,
        this, [this, session, cached_hashes = std::move(cached_hashes)](auto answer) {
            if (answer.is_error()) {
                const ServiceError& error = answer.error();
                // Other errors, such as being offline, leave the cached copy in use. A 404 has two
                // meanings, told apart by its message: the project is gone and its cache entry is
                // dropped, or the manifest is not available and the whole project is fetched.
                if (error.status != 404 || session->closed) return;
                if (error.message.contains(QString::fromUtf8("没有这个项目"))) {
                    if (m_deps.cache && same_user(session)) m_deps.cache->drop(session->id());
                } else {
                    refresh_full(session);
                }
                return;
            }
            // 304 says the manifest still matches the etag that was sent, so the cached copy is
            // current.
            if (answer.value().status == 304 || session->closed) return;
            const QByteArray& body = answer.value().body;
            const Json manifest
                = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
            // The parser was told not to throw; malformed text gives a discarded value, which
            // fails the object test and ends the refresh with nothing changed.
            if (!manifest.is_object() || !manifest.contains("project")
                || !manifest["project"].is_object())
                return;
            // The etag of the answer itself wins; the field in the body is only a fallback.
            std::optional<QString> new_etag = answer.value().etag;
            if (!new_etag && manifest.contains("etag") && manifest["etag"].is_string())
                new_etag = to_qt(manifest["etag"].get<std::string>());

            // Changed: new paths and paths whose hash moved, in manifest order; removed: the rest.
            std::vector<QString> changed;
            // Used as a set of the paths the service still has.
            std::map<QString, bool> listed;
            if (manifest.contains("files") && manifest["files"].is_array()) {
                for (const Json& entry : manifest["files"]) {
                    if (!entry.is_object()) continue;
                    const QString path
                        = entry.contains("path") ? json_as_text(entry["path"]) : QString();
                    if (!is_safe_path(path)) continue;
                    const QString hash
                        = entry.contains("hash") ? json_as_text(entry["hash"]) : QString();
                    listed[path] = true;
                    // With a cached at h1 and b at h2, a manifest listing a at h1, b at h3 and c
                    // puts b and c in changed; a cached d that is not listed ends up in removed.
                    auto cached = cached_hashes.find(path);
                    if (cached == cached_hashes.end() || cached->second != hash)
                        changed.push_back(path);
                }
            }
            QStringList removed;
            for (const auto& entry : cached_hashes)
                if (!listed.count(entry.first)) removed << entry.first;
            fetch_changed(session, Project(manifest["project"]), std::move(changed), 0, {}, removed,
                new_etag);
        });
}

void ProjectPool::fetch_changed(const SessionPtr& session, Project record,
    std::vector<QString> changed, size_t from, FileMap fetched, QStringList removed,
    std::optional<QString> etag)
{
    // Tested on each round, because the session may have been disposed while a batch was under
    // way.
    if (session->closed) return;
    // Also reached at once when nothing changed, so a new record, the removals and the new etag
    // still take effect.
    if (from >= changed.size()) {
        // Apply, then remember which revisions the cache holds and write them.
        session->workspace->apply_server(record, fetched, removed);
        for (const auto& entry : fetched)
            session->cached_revs[entry.first] = session->workspace->revision(entry.first);
        for (const QString& path : removed)
            session->cached_revs.erase(path);
        // The session may outlive a change of user; its files must not be written into another
        // user's cache.
        if (m_deps.cache && same_user(session))
            m_deps.cache->write_some(record, std::move(fetched), removed, etag);
        return;
    }
    Json paths = Json::array();
    const size_t end = std::min(changed.size(), from + kFetchBatch);
    for (size_t i = from; i < end; ++i)
        paths.push_back(to_std(changed[i]));
    m_deps.api->post(QStringLiteral("/api/projects/") + id_component(session->id())
            + QStringLiteral("/files/get"),
        Json { { "paths", std::move(paths) } }, this,
        [this, session, record, changed, end, fetched, removed, etag](auto answer) mutable {
            // One failed batch abandons the refresh. Nothing was applied and the etag was not
            // stored, so the files already fetched are simply dropped.
            if (answer.is_error()) return;
            const Json& value = answer.value();
            if (value.is_object() && value.contains("files") && value["files"].is_array()) {
                for (const Json& entry : value["files"]) {
                    if (!entry.is_object()) continue;
                    const QString path
                        = entry.contains("path") ? json_as_text(entry["path"]) : QString();
                    if (is_safe_path(path)) fetched[path] = FileData::from_json(entry);
                }
            }
            // Calls itself with the end of this batch as the next start, carrying the files
            // gathered so far. Batches therefore run one after another and are applied together at
            // the end.
            fetch_changed(session, std::move(record), std::move(changed), end, std::move(fetched),
                removed, etag);
        });
}

void ProjectPool::refresh_full(const SessionPtr& session)
{
    fetch_full(session->id(), this, [this, session](ServiceResult<FetchedProject> fetched) {
        if (fetched.is_error() || session->closed) return;
        FetchedProject& value = fetched.value();
        FileMap changed;
        const FileMap& local = session->workspace->files();
        // There are no manifest hashes here, so contents are compared by hash. Only files that
        // differ are passed on, and the rest of the workspace is left alone.
        for (const auto& [path, file] : value.files) {
            auto it = local.find(path);
            if (it == local.end() || content_hash(it->second.data()) != content_hash(file.data()))
                changed[path] = file;
        }
        QStringList removed;
        for (const auto& entry : local)
            if (!value.files.count(entry.first)) removed << entry.first;
        // Both lists must be complete by now, since this call alters the workspace they were
        // compared with.
        session->workspace->apply_server(value.project, changed, removed);
        for (const auto& entry : changed)
            session->cached_revs[entry.first] = session->workspace->revision(entry.first);
        for (const QString& path : removed)
            session->cached_revs.erase(path);
        if (m_deps.cache && same_user(session))
            m_deps.cache->write_all(value.project, value.files, value.etag);
    });
}

void ProjectPool::release(const SessionPtr& session, std::function<void()> done)
{
    // Held at 0 so that a surplus release cannot go negative, which would make trim's test for 0
    // pass the session over for good.
    session->uses = std::clamp(session->uses - 1, 0, 1'048'576);
    session->last_use = stamp();
    // Trimming waits for the flush. If it picks this session, dispose stops the timer just started
    // and writes the cache directly.
    session->workspace->flush([this, session, done](bool) {
        sync_cache(session, false);
        trim();
        Q_EMIT changed();
        if (done) done();
    });
}

void ProjectPool::sync_cache(const SessionPtr& session, bool now)
{
    // Each call restarts the wait, so a burst of saves ends in one cache write after the last of
    // them.
    if (session->sync_timer) session->sync_timer->stop();
    if (now) return write_cache(session);
    if (!session->sync_timer) {
        session->sync_timer = std::make_unique<QTimer>();
        session->sync_timer->setSingleShot(true);
        // The session owns the timer, so its callback holds only a weak pointer.
        std::weak_ptr<ProjectSession> weak = session;
        connect(session->sync_timer.get(), &QTimer::timeout, this, [this, weak] {
            if (auto s = weak.lock()) {
                // A save that ends after dispose can start the timer again, when the workspace may
                // already be gone.
                if (!s->closed) write_cache(s);
            }
        });
    }
    session->sync_timer->start(m_deps.sync_delay_ms);
}

void ProjectPool::write_cache(const SessionPtr& session)
{
    // Only saved content reaches the cache, and only the user's own.
    if (!m_deps.cache || !same_user(session)) return;
    const Workspace& workspace = *session->workspace;
    const QSet<QString> edited = workspace.edited();
    FileMap changed;
    for (const auto& [path, file] : workspace.files()) {
        // A skipped path keeps its old entry in cached_revs, so it still counts as out of date and
        // is written once it has been saved.
        if (edited.contains(path)) continue;
        const qint64 revision = workspace.revision(path);
        auto it = session->cached_revs.find(path);
        // If the cache holds revision 3 and the workspace is at 5, the file is written and 5
        // recorded; the next call finds them equal and skips it.
        if (it != session->cached_revs.end() && it->second == revision) continue;
        session->cached_revs[path] = revision;
        changed[path] = file;
    }
    QStringList removed;
    for (auto it = session->cached_revs.begin(); it != session->cached_revs.end();) {
        if (!workspace.has_file(it->first)) {
            removed << it->first;
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = session->cached_revs.erase(it);
        } else {
            ++it;
        }
    }
    if (changed.empty() && removed.isEmpty()) return;
    // No etag goes along, as none came with these changes.
    m_deps.cache->write_some(workspace.project(), std::move(changed), removed, std::nullopt);
}

void ProjectPool::trim()
{
    std::vector<SessionPtr> idle;
    // A session whose agent is still working is kept even with no users, and does not count
    // towards the idle limit.
    for (const SessionPtr& session : m_sessions)
        if (session->uses == 0 && !(session->agent && session->agent->any_busy()))
            idle.push_back(session);
    std::stable_sort(idle.begin(), idle.end(),
        [](const SessionPtr& a, const SessionPtr& b) { return a->last_use > b->last_use; });
    // The list runs from newest to oldest use. With idle_kept at 2 and stamps 9, 7 and 4, only the
    // session stamped 4 goes.
    for (size_t i = static_cast<size_t>(m_deps.idle_kept); i < idle.size(); ++i) {
        // Out of the pool before it is disposed of, so find cannot hand out a session that is
        // closing.
        std::erase(m_sessions, idle[i]);
        dispose(idle[i]);
    }
}

void ProjectPool::dispose(const SessionPtr& session)
{
    // Set first: refresh answers and the sync timer look at this flag before they touch the
    // workspace.
    session->closed = true;
    if (session->sync_timer) session->sync_timer->stop();
    // Has to run while the workspace still exists, since write_cache reads from it.
    sync_cache(session, true);
    // The callback holds the session, which keeps it alive until the flush ends. The agent goes
    // before the workspace because it was built on a reference to it. Afterwards both pointers are
    // null, which is why other methods test them.
    session->workspace->flush([session](bool) {
        if (session->agent) session->agent->dispose();
        session->agent.reset();
        session->workspace.reset();
    });
}

void ProjectPool::on_agent(const SessionPtr& session)
{
    // trim passed this session over while its agent was busy, so it is tried again when the work
    // ends after the last release.
    if (session->uses == 0 && session->agent && !session->agent->any_busy()) trim();
    Q_EMIT changed();
}

void ProjectPool::forget(const QString& id, std::function<void()> done)
{
    // Disposing comes before the drop below, because it may write to the cache and would otherwise
    // bring back the entry just dropped.
    if (SessionPtr session = find(id)) {
        std::erase(m_sessions, session);
        dispose(session);
    }
    auto finished = [this, done] {
        Q_EMIT changed();
        if (done) done();
    };
    if (!m_deps.cache) return finished();
    m_deps.cache->drop(id, this, finished);
}

void ProjectPool::flush_all(std::function<void()> done)
{
    // A copy, so sessions opened or trimmed during the flushes do not shift the indexes.
    auto pending = std::make_shared<std::vector<SessionPtr>>(m_sessions);
    // Shared because each flush callback, possibly run much later, has to call the next step.
    // Sessions are flushed one at a time, in pool order.
    auto step = std::make_shared<std::function<void(size_t)>>();
    *step = [this, pending, step, done](size_t index) {
        if (index >= pending->size()) {
            if (done) done();
            // Break the self-reference once finished.
            QTimer::singleShot(0, this, [step] { *step = nullptr; });
            // The clearing above is put off to the event loop, since emptying the function while
            // it runs would destroy its own captures.
            return;
        }
        SessionPtr session = (*pending)[index];
        // A copied session may have been disposed of since, leaving no workspace to flush.
        if (!session->workspace) return (*step)(index + 1);
        session->workspace->flush([this, session, step, index](bool) {
            // Written right away instead of through the timer, so the cache write has been asked
            // for before done is called.
            sync_cache(session, true);
            (*step)(index + 1);
        });
    };
    (*step)(0);
}

void ProjectPool::preload(const Project& project)
{
    const QString id = project.id();
    // A project already open or loading gains nothing from a warm-up, and joining it would only
    // add a use.
    if (is_open(id) || is_loading(id)) return;
    // A warm-up may come before the AI side gave its factory: the session gets its agent then.
    open(project, [this](ServiceResult<SessionPtr> result) {
        if (result.is_error()) return;
        SessionPtr session = result.value();
        if (session->agent && !session->agent->models_loaded())
            session->agent->load(m_deps.preferred_model ? m_deps.preferred_model() : QString());
        if (m_deps.prewarm && session->workspace) m_deps.prewarm(*session->workspace);
        // Gives back the use that open counted, so the session stays as an idle one, subject to
        // trim, until it is really opened.
        release(session);
    });
}

void ProjectPool::on_user_changed()
{
    const std::optional<QString> user = current_user();
    if (user == m_user) return;
    // Changed before the sessions are disposed of. Loads under way then see that their user is
    // gone, and each disposed session fails same_user, so it writes nothing into the new user's
    // cache.
    m_user = user;
    // The list is emptied first, so anything triggered while disposing finds no session of the
    // previous user.
    auto sessions = std::move(m_sessions);
    m_sessions.clear();
    for (const SessionPtr& session : sessions)
        dispose(session);
    Q_EMIT changed();
}

bool ProjectPool::is_busy(const QString& id) const
{
    SessionPtr session = find(id);
    // A project that is not open, or has no agent yet, counts as not busy; is_waiting below
    // answers in the same way.
    return session && session->agent && session->agent->any_busy();
}

bool ProjectPool::is_waiting(const QString& id) const
{
    SessionPtr session = find(id);
    return session && session->agent && session->agent->is_waiting();
}

} // namespace zrv::project
