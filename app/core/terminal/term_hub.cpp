/*
 * Manages the local and cloud terminals of one workspace and keeps files in step between the
 * workspace, the local mirror folder and the cloud service. Sessions enter through open,
 * open_cloud or refresh_cloud, and wire ties each one back to the hub, so a settled session starts
 * sync_now. A sync handles the mirror first and the service second, and finish_sync records the
 * outcome that error() words. State that listeners see changes inside set, which emits changed
 * afterwards. Service answers arrive later, so their callbacks hold a QPointer and check it before
 * touching the hub. After dispose the hub accepts no more changes.
 */
#include "app/core/terminal/term_hub.h"

#include "app/core/metrics/metrics.h"
#include "app/core/net/api.h"
#include "app/core/project/project_paths.h"
#include "app/core/terminal/cloud_term.h"
#include "app/core/terminal/term_places.h"
#include "app/l10n/l10n.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace zrv::terminal {

namespace {

// Maps a workspace to its hub without owning either. The constructor adds the entry and dispose
// removes it, so of() returns null for a workspace without a hub.
QHash<const TermWorkspace*, TermHub*>& registry()
{
    static QHash<const TermWorkspace*, TermHub*> hubs;
    return hubs;
}

} // namespace

TermHub::TermHub(
    TermWorkspace& workspace, TermMirror& mirror, LocalTermOptions options, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_mirror(mirror)
    , m_options(std::move(options))
{
    registry().insert(&workspace, this);
    // The callback holds a bare this, so dispose has to clear it before the hub goes away. The
    // workspace must therefore outlive the hub.
    m_workspace.set_on_saved([this] { on_saved(); });
    m_sync_timer.setSingleShot(true);
    m_sync_timer.setInterval(kSyncDelayMs);
    connect(&m_sync_timer, &QTimer::timeout, this, &TermHub::sync_now);
}

TermHub::~TermHub()
{
    dispose();
}

TermHub* TermHub::of(const TermWorkspace* workspace)
{
    return registry().value(workspace, nullptr);
}

// m_sessions holds QPointers, so a session deleted elsewhere turns null and is skipped here. The
// list is a fresh copy, and callers may change m_sessions while they walk it.
QList<TermSession*> TermHub::sessions() const
{
    QList<TermSession*> out;
    for (const auto& s : m_sessions) {
        if (s) out.append(s.data());
    }
    return out;
}

QList<TermSession*> TermHub::shown() const
{
    QList<TermSession*> out;
    for (TermSession* s : sessions()) {
        if (s->is_cloud() == m_cloud) out.append(s);
    }
    return out;
}

// m_selected may name a closed session or one of the kind not shown now; the first shown session
// then stands in, so closing or switching need not repair the selection.
TermSession* TermHub::current() const
{
    const QList<TermSession*> list = shown();
    if (list.isEmpty()) return nullptr;
    for (TermSession* s : list) {
        if (key(s) == m_selected) return s;
    }
    return list.first();
}

// Cloud sessions go by the service's id, local ones by "l" and their number, such as "l3", so a
// cloud and a local terminal with the same number can both be in the list.
QString TermHub::key(const TermSession* session) const
{
    if (const auto* cloud = qobject_cast<const CloudTerm*>(session)) return cloud->term_id();
    return QStringLiteral("l") + QString::number(session->n());
}

// The workspace id made fit for one URL path segment, not a process id: "a/b" becomes "a%2Fb".
QString TermHub::pid() const
{
    return QString::fromLatin1(QUrl::toPercentEncoding(m_workspace.id()));
}

namespace {

// Converts between the two JSON types by way of text. Anything other than an object comes out as
// an empty object, which apply_cloud treats as nothing to do.
QJsonObject to_qjson(const cloud::Json& json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).object();
}

QString text_of(const cloud::Json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

} // namespace

// Works in steps: flush the workspace, ask the service for a terminal, apply the files that came
// with the answer, then add and select the session. done receives the session, or null on failure,
// and is not called if the hub is disposed while waiting.
void TermHub::open_cloud(std::function<void(TermSession*)> done)
{
    QPointer<TermHub> self(this);
    auto fail = [self, done](const QString& text) {
        if (self) self->set([&] { self->m_reason = app::t("开不了终端：") + text; });
        if (done) done(nullptr);
    };
    if (!m_api) {
        fail(app::t("云端终端还没开通"));
        return;
    }
    m_workspace.flush([self, fail, done] {
        if (!self || self->m_disposed) return;
        self->m_api->post(QStringLiteral("/api/term/") + self->pid(),
            cloud::Json { { "cols", 100 }, { "rows", 24 } }, self,
            [self, fail, done](cloud::ApiResult<cloud::Json> r) {
                if (!self || self->m_disposed) return;
                if (r.is_error()) {
                    fail(r.error().message);
                    return;
                }
                cloud::Json const answer = r.release_value();
                // Files sent along are applied before the session appears, so listeners that react
                // to the new terminal find the workspace already updated.
                if (auto it = answer.find("sync"); it != answer.end() && it->is_object()) {
                    QJsonObject const sync = to_qjson(*it);
                    self->apply_cloud(&sync);
                }
                int n = 0;
                // The service's number wins; the hub's own counter moves only when the answer
                // carries none.
                if (auto it = answer.find("n"); it != answer.end() && it->is_number())
                    n = it->get<int>();
                else
                    n = ++self->m_cloud_count;
                auto* term = new CloudTerm(
                    n, self->m_workspace.id(), text_of(answer, "id"), *self->m_api, self);
                if (auto* metrics = metrics::Metrics::instance())
                    metrics->track(QStringLiteral("ide_action"), { { "what", "term_cloud" } });
                self->wire(term);
                self->set([&] {
                    self->m_sessions.append(term);
                    self->m_selected = self->key(term);
                    self->m_reason.clear();
                });
                if (done) done(term);
            });
    });
}

// Brings the session list in line with the terminals the service reports as running. With latest
// set, the most recently used one is selected too. done learns whether any session of the kind now
// shown exists; on an error the known sessions stay and the answer rests on them.
void TermHub::refresh_cloud(bool latest, std::function<void(bool)> done)
{
    if (!m_api) {
        if (done) done(!shown().isEmpty());
        return;
    }
    QPointer<TermHub> self(this);
    m_api->get(QStringLiteral("/api/term/") + pid(), this,
        [self, latest, done](cloud::ApiResult<cloud::Json> r) {
            if (!self || self->m_disposed) return;
            if (r.is_error()) {
                if (done) done(!self->shown().isEmpty());
                return;
            }
            cloud::Json const answer = r.release_value();
            QPointer<TermSession> pick;
            QDateTime latest_time = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
            auto const terms = answer.find("terms");
            if (terms != answer.end() && terms->is_array()) {
                for (cloud::Json const& entry : *terms) {
                    if (!entry.is_object()) continue;
                    if (auto it = entry.find("exited"); it != entry.end() && *it == true) continue;
                    QString const id = text_of(entry, "id");
                    CloudTerm* term = nullptr;
                    // A terminal already known by its id keeps its session object, so repeated
                    // refreshes update it instead of adding a duplicate.
                    for (TermSession* s : self->sessions()) {
                        if (auto* c = qobject_cast<CloudTerm*>(s); c && c->term_id() == id)
                            term = c;
                    }
                    if (!term) {
                        int n = 0;
                        if (auto it = entry.find("n"); it != entry.end() && it->is_number())
                            n = it->get<int>();
                        else
                            n = ++self->m_cloud_count;
                        term = new CloudTerm(n, self->m_workspace.id(), id, *self->m_api, self);
                        self->wire(term);
                        self->m_sessions.append(term);
                    }
                    auto busy = entry.find("busy");
                    term->remote_busy = busy != entry.end() && *busy == true;
                    term->title = text_of(entry, "title");
                    QDateTime const used
                        = QDateTime::fromString(text_of(entry, "usedAt"), Qt::ISODateWithMs);
                    // An entry without a readable time is not picked, and of two equal times the
                    // first one listed wins. If nothing is picked the selection stays as it was.
                    if (latest && used.isValid() && used > latest_time) {
                        pick = term;
                        latest_time = used;
                    }
                }
            }
            // Needed even without a pick: sessions, titles and busy flags were changed directly
            // above, and this is what tells listeners.
            self->set([&] {
                if (pick) self->m_selected = self->key(pick);
            });
            if (done) done(!self->shown().isEmpty());
        });
}

// Sets the mode directly rather than through set_cloud, whose activate call could open a further
// terminal. The list is fetched 0.3, 1.5 and 4 seconds from now, so a terminal that appears a
// little later is still found and selected.
void TermHub::ai_cloud()
{
    if (!m_cloud) set([this] { m_cloud = true; });
    if (on_reveal) on_reveal();
    for (int ms : { 300, 1500, 4000 })
        QTimer::singleShot(ms, this, [this] { refresh_cloud(true); });
}

// Runs the change at once and then emits changed, so lambdas may capture locals by reference.
// Related changes belong in one call, so that listeners get one signal and see no half-made state.
// After dispose the change is not run at all.
void TermHub::set(const std::function<void()>& change)
{
    if (m_disposed) return;
    change();
    emit changed();
}

// Both ties must be undone before a session is closed by the hub, as close_session and dispose do,
// or closing it could start a sync or a signal midway.
void TermHub::wire(TermSession* session)
{
    session->on_settled = [this] { sync_now(); };
    connect(session, &TermSession::exited_changed, this, [this] {
        if (!m_disposed) emit changed();
    });
}

// Null does not always mean failure: in cloud mode the terminal is added later, when the service
// answers. For a local failure the text is in m_reason.
TermSession* TermHub::open()
{
    if (m_disposed) return nullptr;
    if (m_cloud) {
        open_cloud({});
        return nullptr;
    }
    // Counted before anything can fail, so a failed start uses up its number and a later terminal
    // never repeats one.
    const int n = ++m_local_count;
    // Runs before the shell starts in the mirror folder, so the shell does not open on an outdated
    // one. If it fails, no shell is started.
    if (auto pushed = m_mirror.push_down(); pushed.is_error()) {
        set([&] {
            m_reason = app::t("开不了终端：") + QString::fromStdString(pushed.error().message);
        });
        return nullptr;
    }
    auto started = LocalTerm::start(n, m_mirror.dir(), m_options, this);
    if (started.is_error()) {
        set([&] {
            m_reason = app::t("开不了终端：") + QString::fromStdString(started.error().message);
        });
        return nullptr;
    }
    TermSession* session = started.release_value();
    if (auto* metrics = metrics::Metrics::instance())
        metrics->track(QStringLiteral("ide_action"), { { "what", "term_local" } });
    wire(session);
    set([&] {
        m_sessions.append(session);
        m_selected = key(session);
        m_reason.clear();
    });
    return session;
}

// Makes the current mode usable: in cloud mode it checks the service, lists its terminals and
// opens one if there are none; in local mode it opens the first terminal. While a cloud connection
// is in progress, further calls do nothing.
void TermHub::activate()
{
    if (m_connecting || m_disposed) return;
    if (m_cloud) {
        set([this] { m_connecting = true; });
        QPointer<TermHub> self(this);
        // Every path that ends the connection attempt has to call this, or m_connecting stays true
        // and later calls return at once.
        auto finish = [self] {
            if (self) self->set([&] { self->m_connecting = false; });
        };
        if (!m_api) {
            set([this] { m_reason = app::t("云端终端还没开通"); });
            finish();
            return;
        }
        m_api->get(QStringLiteral("/api/term/status"), this,
            [self, finish](cloud::ApiResult<cloud::Json> r) {
                if (!self) return;
                if (r.is_error()) {
                    self->set([&] { self->m_reason = r.error().message; });
                    finish();
                    return;
                }
                cloud::Json const answer = r.release_value();
                auto enabled = answer.find("enabled");
                // A missing "enabled" counts as switched off; only a literal true passes. The
                // service's own reason is preferred to the general text.
                if (enabled == answer.end() || *enabled != true) {
                    QString const reason = text_of(answer, "reason");
                    self->set([&] {
                        self->m_reason = reason.isEmpty() ? app::t("云端终端还没开通") : reason;
                    });
                    finish();
                    return;
                }
                self->set([&] { self->m_reason.clear(); });
                self->refresh_cloud(false, [self, finish](bool any) {
                    if (!self) return;
                    // Also runs when open_cloud fails and passes null, so the connecting state
                    // ends either way.
                    auto after = [self, finish] {
                        if (self) self->sync_now();
                        finish();
                    };
                    if (!any && self->shown().isEmpty())
                        self->open_cloud([after](TermSession*) { after(); });
                    else
                        after();
                });
            });
        return;
    }
    bool any_local = false;
    for (TermSession* s : shown())
        any_local = any_local || !s->is_cloud();
    // Opens a local terminal by itself only once. The flag is set before the attempt, so neither
    // closing the last terminal nor a failed start makes a later activate open another.
    if (!any_local && !m_opened_local) {
        m_opened_local = true;
        open();
    }
}

void TermHub::set_cloud(bool cloud)
{
    if (cloud == m_cloud) return;
    set([&] { m_cloud = cloud; });
    activate();
}

void TermHub::select(TermSession* session)
{
    if (!session) return;
    set([&] { m_selected = key(session); });
}

// The ties are cut first, so that closing cannot trigger a sync or an extra changed signal;
// listeners hear of it once, when the session has left the list. Deletion waits for the event
// loop, so a call made from one of the session's own signals can still return into it.
void TermHub::close_session(TermSession* session)
{
    if (!session) return;
    disconnect(session, &TermSession::exited_changed, this, nullptr);
    session->on_settled = nullptr;
    session->close();
    set([&] {
        m_sessions.removeIf(
            [session](const QPointer<TermSession>& s) { return !s || s == session; });
    });
    session->deleteLater();
}

// Returns how many paths were applied, not how many were named: two pulled paths with text for
// only one of them, plus one deletion, give 2. A null result gives 0.
int TermHub::apply_cloud(const QJsonObject* result)
{
    if (!result) return 0;
    const QJsonObject files = result->value(QStringLiteral("files")).toObject();
    int applied = 0;
    for (const QJsonValue& v : result->value(QStringLiteral("pulled")).toArray()) {
        const QString path = v.toString();
        // The service names the paths: only plain project paths reach the workspace, and a
        // path without its text is left alone rather than emptied.
        if (!project::is_safe_path(path) || !files.value(path).isString()) continue;
        m_workspace.apply_remote(path, files.value(path).toString());
        ++applied;
    }
    for (const QJsonValue& v : result->value(QStringLiteral("deleted")).toArray()) {
        const QString path = v.toString();
        if (!project::is_safe_path(path)) continue;
        m_workspace.apply_remote_deleted(path);
        ++applied;
    }
    return applied;
}

// With live_only set, sessions whose shell has exited are left out; sync_now uses this to skip the
// mirror when no local shell is running.
QList<LocalTerm*> TermHub::local_terms(bool live_only) const
{
    QList<LocalTerm*> out;
    for (TermSession* s : sessions()) {
        if (auto* local = qobject_cast<LocalTerm*>(s); local && (!live_only || !local->exited()))
            out.append(local);
    }
    return out;
}

void TermHub::sync_now()
{
    // A call during a running sync is dropped, not queued. Each path below must therefore reach
    // finish_sync, which clears m_syncing.
    if (m_disposed || m_syncing || sessions().isEmpty()) return;
    set([this] { m_syncing = true; });
    int changed_files = 0;
    if (!local_terms(true).isEmpty()) {
        // The terminals' changes go up before the project goes down, so the push works from a
        // workspace that already has them. A failed pull skips the push and passes its error on,
        // so the one check below covers both and pull can then be read.
        Result<MirrorPull> pulled = m_mirror.pull_up();
        Result<void> pushed = pulled ? m_mirror.push_down() : Result<void>(pulled.error());
        if (pushed.is_error()) {
            finish_sync(0, QString::fromStdString(pushed.error().message), std::nullopt);
            return;
        }
        const MirrorPull& pull = pulled.value();
        // Two changed files and one added make 3; files applied from the service are added to this
        // later.
        changed_files += pull.changed + pull.added + pull.removed;
        m_conflicts = pull.conflicts;
    }
    bool live_cloud = false;
    for (TermSession* s : sessions())
        live_cloud = live_cloud || (s->is_cloud() && !s->exited());
    if (!live_cloud || !m_api) {
        finish_sync(changed_files, std::nullopt, std::nullopt);
        return;
    }
    QPointer<TermHub> self(this);
    // Comes after the mirror step, so files just pulled from local terminals are in the workspace
    // before it is flushed and the service syncs.
    m_workspace.flush([self, changed_files] {
        if (!self || self->m_disposed) return;
        self->m_api->post(QStringLiteral("/api/term/") + self->pid() + QStringLiteral("/sync"),
            cloud::Json::object(), self, [self, changed_files](cloud::ApiResult<cloud::Json> r) {
                if (!self) return;
                if (r.is_error()) {
                    self->finish_sync(0, r.error().message, std::nullopt);
                    return;
                }
                cloud::Json const answer = r.release_value();
                QJsonObject const sync = to_qjson(answer);
                int const applied = self->apply_cloud(&sync);
                // A successful answer may still carry an error text. Its files are applied all the
                // same, and the text is handed on separately from a failed request.
                QString const error = text_of(answer, "error");
                self->finish_sync(changed_files + applied, std::nullopt,
                    error.isEmpty() ? std::nullopt : std::optional<QString>(error));
            });
    });
}

// Ends a sync and picks a single note by rank: a failure, then the service's error, then
// conflicts, and only then whether files changed. The count matters only in that last case, so
// callers that report a failure pass 0.
void TermHub::finish_sync(
    int changed_files, std::optional<QString> failure, std::optional<QString> service_error)
{
    // set does nothing after dispose, so the flag has to be cleared directly here.
    if (m_disposed) {
        m_syncing = false;
        return;
    }
    set([&] {
        // Kept as its parts, so the note reads in the language shown when it is read.
        m_error_detail.clear();
        if (failure) {
            m_error_kind = SyncNote::Failed;
            m_error_detail = *failure;
        } else if (service_error) {
            m_error_kind = SyncNote::Service;
            m_error_detail = *service_error;
        } else if (!m_conflicts.isEmpty()) {
            m_error_kind = SyncNote::Conflicts;
            m_error_detail = m_conflicts.join(QStringLiteral("、"));
        } else {
            m_error_kind = changed_files == 0 ? SyncNote::Synced : SyncNote::Changed;
        }
        m_syncing = false;
    });
}

QString TermHub::error() const
{
    switch (m_error_kind) {
    case SyncNote::None:
        return {};
    case SyncNote::Synced:
        return app::t("已同步");
    case SyncNote::Changed:
        return app::t("终端改的文件已同步到项目");
    case SyncNote::Conflicts:
        return app::t("两边都改过，没有覆盖：") + m_error_detail;
    case SyncNote::Failed:
        return app::t("同步失败：") + m_error_detail;
    // The service's text is shown as it came, without a heading or translation.
    case SyncNote::Service:
        return m_error_detail;
    }
    return {};
}

void TermHub::on_saved()
{
    for (TermSession* s : sessions()) {
        if (!s->exited()) {
            // Starting a running timer begins its delay again, so a burst of saves leads to one
            // sync after the last of them. With no live session nothing is scheduled.
            m_sync_timer.start();
            return;
        }
    }
}

// Shuts the hub down once; the destructor calls it too, so an earlier explicit call is fine.
// m_disposed is set first, so whatever closing the sessions sets off finds set and sync_now
// already inactive.
void TermHub::dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    // A newer hub for the same workspace may have replaced the entry, and that one must stay.
    if (registry().value(&m_workspace) == this) registry().remove(&m_workspace);
    m_sync_timer.stop();
    m_workspace.set_on_saved(nullptr);
    for (TermSession* s : sessions()) {
        disconnect(s, &TermSession::exited_changed, this, nullptr);
        s->on_settled = nullptr;
        s->close();
        s->deleteLater();
    }
    m_sessions.clear();
}

} // namespace zrv::terminal
