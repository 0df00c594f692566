#include "app/ui/workbench/workbench_hooks.h"

#include "app/core/app/settings_registry.h"
#include "app/core/preview/preview_dir.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/workspace.h"
#include "app/ui/settings/feedback.h"
#include "app/ui/settings/storage.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/workbench_page.h"

#include <QApplication>
#include <QFileInfo>

namespace zrv::ui::workbench {

namespace {

// The project shown by a project window, if one is open (the newest when there are several).
project::ProjectWorkspace* shown_workspace()
{
    project::ProjectWorkspace* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<WorkbenchPage*> pages = top->findChildren<WorkbenchPage*>();
        if (auto* page = qobject_cast<WorkbenchPage*>(top)) pages.prepend(page);
        for (WorkbenchPage* page : pages)
            if (page->workspace()) shown = page->workspace();
    }
    return shown;
}

// The hub of the shown project, in a process that runs the engine.
zrv::preview::PreviewHub* shown_hub()
{
    project::ProjectWorkspace* workspace = shown_workspace();
    if (!workspace || !preview::engine_host_deps().messenger) return nullptr;
    return &preview::hub_for(*workspace);
}

// The name the shown project's preview folder and the engine's per-program data carry: the
// project id, or the digest that stands for an id that cannot name a folder (as the hub
// names it).
std::optional<QString> kept_name()
{
    project::ProjectWorkspace* workspace = shown_workspace();
    if (!workspace) return std::nullopt;
    const QString id = workspace->project().id();
    QString project_folder;
    if (auto* cache = project::ProjectCache::instance()) project_folder = cache->project_dir(id);
    return QFileInfo(zrv::preview::preview_folder(zrv::preview::preview_root(), id, project_folder))
        .fileName();
}

std::optional<settings::PreviewState> preview_state()
{
    project::ProjectWorkspace* workspace = shown_workspace();
    if (!workspace) return std::nullopt;
    settings::PreviewState state;
    state.project_name = workspace->project().name();
    state.project_id = workspace->project().id();
    state.file_count = static_cast<int>(workspace->files().size());
    state.game = workspace->is_game();
    state.kind = state.game ? QStringLiteral("game") : QStringLiteral("native");
    if (zrv::preview::PreviewHub* hub = shown_hub()) {
        state.kind = zrv::preview::kind_name(hub->kind()).section(u'.', 1);
        state.ready = hub->ready();
        state.start_error = hub->error_text().value_or(QString());
        state.error_count = hub->error_count();
        const QList<zrv::preview::ConsoleLine>& console = hub->console();
        // The diagnostics keep the last lines; the older ones are not copied.
        for (qsizetype i = std::max<qsizetype>(0, console.size() - 50); i < console.size(); ++i)
            state.console.emplace_back(console[i].level, console[i].text);
    }
    return state;
}

bool take_landscape(bool on)
{
    zrv::preview::PreviewHub* hub = shown_hub();
    if (!hub || hub->kind() == zrv::preview::PreviewKind::Game) return false;
    // The hub stores the flag and reloads the preview turned.
    hub->set_landscape(on);
    return true;
}

} // namespace

void install_workbench_hooks()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    settings::set_live_preview_project(kept_name);
    settings::set_preview_state_hook(preview_state);
    app::set_landscape_hook(take_landscape);
}

} // namespace zrv::ui::workbench
