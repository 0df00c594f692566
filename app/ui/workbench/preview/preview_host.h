#pragma once

#include "app/ui/workbench/preview/engine_view.h"

#include <QDateTime>

namespace zrv::toolkit {
class Messenger;
class TextureRegistry;
}

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui::preview {

// The window's engine channel and textures, given by the runner once its plugins are
// registered; none in a process without the engine plugin (tests, tools). UI thread only.
void set_engine_host(toolkit::Messenger* messenger, toolkit::TextureRegistry* textures);
// Engine view dependencies over the engine host: the runner's messenger and the engine
// client's view over the window's textures.
[[nodiscard]] EngineViewDeps engine_host_deps();

// The preview hub of an open workspace, made on first request and living as long as the
// workspace, so the project window's panes share it.
[[nodiscard]] zrv::preview::PreviewHub& hub_for(project::ProjectWorkspace& workspace);

// A project window adopted the workspace: its hub times the first ready frame from `at`, the
// moment the project began to open, and reports the open as first unless the window found
// the project's session already open.
void note_opened(project::ProjectWorkspace& workspace, const QDateTime& at, bool first);

} // namespace zrv::ui::preview
