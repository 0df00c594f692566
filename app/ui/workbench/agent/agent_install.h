#pragma once

#include "app/ui/workbench/workbench_page.h"

namespace zrv::cloud {
class Api;
}

namespace zrv::project {
class ProjectCache;
class ProjectPool;
} // namespace zrv::project

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui::workbench {

// Gives the pool's projects their AI agent from now on: chats with the service through `api`,
// cached under the pool's disk cache (none: no chat cache), with the local tools working in
// the terminals of the window that shows the project.
void install_agents(project::ProjectPool& pool, cloud::Api& api, project::ProjectCache* cache);

// Installs the agents over the pool's own service client and cache unless it has them: what a
// window does before it opens a project, which the pool refuses without them.
void ensure_agents(project::ProjectPool& pool);

// What a project window of the running IDE does before it opens: the pool's projects get
// their agents (once, over the pool's own service client and cache), and the window then
// offers the assistant.
void prepare_agents(WorkbenchPage::Options& options);

// Sends a new project's idea as its first prompt, once the agent has its models: in the
// default thread, marked fresh, in `mode` ("agent" when empty), unless the thread already
// has messages or the window moved on (`page` gone or showing another session). Answers
// false without an agent (the caller then puts the idea in the composer).
bool send_idea(WorkbenchPage& page, const QString& idea, const QString& mode);

// The window now shows (hub) or no longer shows (none) the session's preview: the session's
// agent drives that preview with its tools.
void show_preview_to_agent(const project::SessionPtr& session, zrv::preview::PreviewHub* hub);

} // namespace zrv::ui::workbench
