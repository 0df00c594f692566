/*
 * Keeps the process-wide engine host and hands it out as view dependencies, and finds or creates
 * the one preview hub of each workspace. The host is held by guarded pointers, which turn null
 * once its objects are destroyed.
 */
#include "app/ui/workbench/preview/preview_host.h"

#include "app/ui/workbench/preview/engine_surface.h"

#include "app/core/preview/preview_hub.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/workspace.h"
#include "toolkit/messenger.h"
#include "toolkit/texture_registry.h"

#include <QPointer>

namespace zrv::ui::preview {

namespace {
QPointer<toolkit::Messenger> s_messenger;
QPointer<toolkit::TextureRegistry> s_textures;
}

void set_engine_host(toolkit::Messenger* messenger, toolkit::TextureRegistry* textures)
{
    s_messenger = messenger;
    s_textures = textures;
}

EngineViewDeps engine_host_deps()
{
    EngineViewDeps deps;
    deps.messenger = s_messenger.data();
    // Without textures the surface factory stays unset.
    if (s_textures) deps.make_surface = engine_surface_factory(*s_textures);
    deps.textures = s_textures.data();
    return deps;
}

zrv::preview::PreviewHub& hub_for(project::ProjectWorkspace& workspace)
{
    // The child list is the only registry of hubs; nested objects are not searched.
    if (auto* hub
        = workspace.findChild<zrv::preview::PreviewHub*>(QString(), Qt::FindDirectChildrenOnly))
        return *hub;
    zrv::preview::PreviewHub::Options options;
    if (auto* cache = project::ProjectCache::instance())
        options.project_folder = cache->project_dir(workspace.project().id());
    // Parenting to the workspace lets the next lookup find this hub and ties its deletion to the
    // workspace.
    return *new zrv::preview::PreviewHub(workspace, options, &workspace);
}

void note_opened(project::ProjectWorkspace& workspace, const QDateTime& at, bool first)
{
    hub_for(workspace).set_opened(at, first);
}

} // namespace zrv::ui::preview
