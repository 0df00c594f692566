#include "app/core/agent/agent.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/workbench/agent/agent_install.h"
#include "app/ui/workbench/opening_skeleton.h"
#include "app/ui/workbench/preview/device_debug_dialog.h"
#include "app/ui/workbench/workbench_page.h"

#include <QApplication>
#include <QElapsedTimer>

namespace zrv::ui::workbench {

using app::t;

void WorkbenchPage::switch_to(const project::Project& target)
{
    const bool running = m_switching.has_value();
    m_switching = target;
    m_switch_line->set_running(true);
    Q_EMIT switching_changed();
    // A running switch picks up the newest target when its current step ends.
    if (running) return;
    m_opened_at.restart();
    // A project not open in the pool has its chat history asked for while it loads.
    if (m_options.pool && m_options.pool->api() && m_options.pool->has_agents()
        && !m_options.pool->is_open(target.id()))
        agent::Agent::prefetch(*m_options.pool->api(), target.id());
    QPointer<WorkbenchPage> self(this);
    if (!m_workspace) return run_switch();
    m_workspace->flush([self](bool) {
        if (self) self->run_switch();
    });
}

void WorkbenchPage::finish_switch()
{
    m_switching.reset();
    m_switch_line->set_running(false);
    Q_EMIT switching_changed();
}

void WorkbenchPage::run_switch()
{
    if (!m_switching || !m_options.pool) return finish_switch();
    const project::Project target = *m_switching;
    if (m_workspace && target.id() == m_workspace->project().id()) return finish_switch();
    QPointer<WorkbenchPage> self(this);
    project::ProjectPool* pool = m_options.pool;
    ensure_agents(*pool);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const QString id = target.id();
    pool->acquire(
        target, [self, pool, id, clock](project::ServiceResult<project::SessionPtr> result) {
            if (!self) {
                if (result.is_ok()) pool->release(result.value());
                return;
            }
            auto failed = [self, id](const QString& text) {
                self->track(QStringLiteral("project_open_fail"),
                    cloud::Json {
                        { "error", project::to_std(text.size() > 200 ? text.left(200) : text) },
                        { "switch", true } });
                toast(self, t("项目没打开：{e}", { { "e", text } }), std::nullopt, true);
                // A newer target chosen meanwhile is still wanted.
                if (self->m_switching && self->m_switching->id() != id) return self->run_switch();
                self->finish_switch();
            };
            if (result.is_error()) return failed(result.error().message);
            const project::SessionPtr session = result.value();
            if (!self->m_switching || self->m_switching->id() != session->id()) {
                pool->release(session);
                return self->run_switch();
            }
            if (!self->swap(session)) {
                pool->release(session);
                return failed(t("项目没打开"));
            }
            auto* workspace = self->m_workspace;
            self->track(QStringLiteral("project_open"),
                cloud::Json { { "ms", clock->elapsed() },
                    { "files", static_cast<qint64>(workspace->files().size()) },
                    { "cache", session->from_cache }, { "game", workspace->is_game() },
                    { "switch", true } });
            self->after_next_frame([self] { self->run_switch(); });
        });
}

bool WorkbenchPage::swap(const project::SessionPtr& session)
{
    // The new project's panes first: when they cannot be made the old project stays as it is.
    auto* workspace = dynamic_cast<project::ProjectWorkspace*>(session->workspace.get());
    if (!workspace) return false;
    auto parts = build_parts(session, *workspace);
    if (!parts) return false;
    project::SessionPtr old_session = m_session;
    auto old_parts = std::move(m_parts);
    take_parts(std::move(*parts));
    m_state.agent_drawer = false;
    adopt(session);
    set_composer(QString());
    if (m_options.recent) m_options.recent->touch(m_project);
    if (old_session) {
        // The old project's agent keeps working but no longer sees a preview.
        show_preview_to_agent(old_session, nullptr);
        // The old panes are already out of the view; they and the session go after a frame.
        for (auto& entry : old_parts)
            if (entry.second) entry.second->hide();
        project::ProjectPool* pool = m_options.pool;
        auto held = std::make_shared<std::map<Pane, QPointer<QWidget>>>(std::move(old_parts));
        // Queued on the application, so the old session goes back even when the page does
        // not outlive the frame.
        update();
        QMetaObject::invokeMethod(
            qApp,
            [held, old_session, pool] {
                drop_parts(*held);
                if (old_session && old_session->workspace)
                    preview::drop_device_debug(
                        *static_cast<project::ProjectWorkspace*>(old_session->workspace.get()));
                if (pool) pool->release(old_session);
            },
            Qt::QueuedConnection);
    }
    return true;
}

} // namespace zrv::ui::workbench
