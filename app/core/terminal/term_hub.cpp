#include "app/core/terminal/term_hub.h"

#include "app/core/metrics/metrics.h"
#include "app/core/project/project_paths.h"
#include "app/core/terminal/term_places.h"
#include "app/l10n/l10n.h"

#include <QHash>
#include <QJsonArray>

namespace zrv::terminal {

namespace {

QHash<const TermWorkspace*, TermHub*>& registry()
{
    static QHash<const TermWorkspace*, TermHub*> hubs;
    return hubs;
}

} // namespace

TermHub::TermHub(TermWorkspace& workspace, TermMirror& mirror, LocalTermOptions options, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_mirror(mirror)
    , m_options(std::move(options))
{
    registry().insert(&workspace, this);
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

QList<TermSession*> TermHub::sessions() const
{
    QList<TermSession*> out;
    for (auto const& s : m_sessions) {
        if (s)
            out.append(s.data());
    }
    return out;
}

QList<TermSession*> TermHub::shown() const
{
    QList<TermSession*> out;
    for (TermSession* s : sessions()) {
        if (s->is_cloud() == m_cloud)
            out.append(s);
    }
    return out;
}

TermSession* TermHub::current() const
{
    QList<TermSession*> const list = shown();
    if (list.isEmpty())
        return nullptr;
    for (TermSession* s : list) {
        if (key(s) == m_selected)
            return s;
    }
    return list.first();
}

QString TermHub::key(const TermSession* session) const
{
    return QStringLiteral("l") + QString::number(session->n());
}

void TermHub::set(const std::function<void()>& change)
{
    if (m_disposed)
        return;
    change();
    emit changed();
}

void TermHub::wire(TermSession* session)
{
    session->on_settled = [this] { sync_now(); };
    connect(session, &TermSession::exited_changed, this, [this] {
        if (!m_disposed)
            emit changed();
    });
}

TermSession* TermHub::open()
{
    if (m_disposed)
        return nullptr;
    if (m_cloud) {
        // Cloud terminals come with the cloud service's terminal client.
        set([this] { m_reason = app::t("开不了终端：") + app::t("云端终端还没开通"); });
        return nullptr;
    }
    int const n = ++m_local_count;
    if (auto pushed = m_mirror.push_down(); pushed.is_error()) {
        set([&] { m_reason = app::t("开不了终端：") + QString::fromStdString(pushed.error().message); });
        return nullptr;
    }
    auto started = LocalTerm::start(n, m_mirror.dir(), m_options, this);
    if (started.is_error()) {
        set([&] { m_reason = app::t("开不了终端：") + QString::fromStdString(started.error().message); });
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

void TermHub::activate()
{
    if (m_connecting || m_cloud)
        return;
    bool any_local = false;
    for (TermSession* s : shown())
        any_local = any_local || !s->is_cloud();
    if (!any_local && !m_opened_local) {
        m_opened_local = true;
        open();
    }
}

void TermHub::set_cloud(bool cloud)
{
    if (cloud == m_cloud)
        return;
    set([&] { m_cloud = cloud; });
    activate();
}

void TermHub::select(TermSession* session)
{
    if (!session)
        return;
    set([&] { m_selected = key(session); });
}

void TermHub::close_session(TermSession* session)
{
    if (!session)
        return;
    disconnect(session, &TermSession::exited_changed, this, nullptr);
    session->on_settled = nullptr;
    session->close();
    set([&] {
        m_sessions.removeIf([session](const QPointer<TermSession>& s) { return !s || s == session; });
    });
    session->deleteLater();
}

int TermHub::apply_cloud(const QJsonObject* result)
{
    if (!result)
        return 0;
    QJsonObject const files = result->value(QStringLiteral("files")).toObject();
    int applied = 0;
    for (QJsonValue const& v : result->value(QStringLiteral("pulled")).toArray()) {
        QString const path = v.toString();
        // The service names the paths: only plain project paths reach the workspace, and a
        // path without its text is left alone rather than emptied.
        if (!project::is_safe_path(path) || !files.value(path).isString())
            continue;
        m_workspace.apply_remote(path, files.value(path).toString());
        ++applied;
    }
    for (QJsonValue const& v : result->value(QStringLiteral("deleted")).toArray()) {
        QString const path = v.toString();
        if (!project::is_safe_path(path))
            continue;
        m_workspace.apply_remote_deleted(path);
        ++applied;
    }
    return applied;
}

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
    if (m_disposed || m_syncing || sessions().isEmpty())
        return;
    set([this] { m_syncing = true; });
    int changed_files = 0;
    std::optional<QString> failure;
    if (!local_terms(true).isEmpty()) {
        QString const summary = m_mirror.pull_up();
        if (auto pushed = m_mirror.push_down(); pushed.is_error())
            failure = QString::fromStdString(pushed.error().message);
        else if (!summary.contains(QStringLiteral("改 0、新增 0、删 0")))
            ++changed_files;
    }
    set([&] {
        if (failure)
            m_error = app::t("同步失败：") + *failure;
        else
            m_error = changed_files == 0 ? app::t("已同步") : app::t("终端改的文件已同步到项目");
        m_syncing = false;
    });
}

void TermHub::on_saved()
{
    for (TermSession* s : sessions()) {
        if (!s->exited()) {
            m_sync_timer.start();
            return;
        }
    }
}

void TermHub::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (registry().value(&m_workspace) == this)
        registry().remove(&m_workspace);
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
