/*
 * Gives the project pool a factory that builds the agent for a workspace, and wires that agent to
 * terminals, metrics, chat storage and the extension host through callbacks. The callbacks look
 * their targets up when they run, so an agent can be built before a terminal or metrics instance
 * exists. The remaining functions find a session's agent by casting to the concrete type, which
 * skips the placeholder given to workspaces that are no project. Install the factory before asking
 * whether a page has an assistant; preparing the page options does both in that order.
 */
#include "app/ui/workbench/agent/agent_install.h"

#include "app/core/agent/agent.h"
#include "app/core/app/prefs.h"
#include "app/core/ext/mcp_host.h"
#include "app/core/metrics/metrics.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_places.h"
#include "app/ui/workbench/terminal/project_terminals.h"

#include <QPointer>

namespace zrv::ui::workbench {

namespace {

// The agent of a workspace that is no project of the service (nothing to chat about): never
// busy, never waiting, nothing to load.
class NoProjectAgent final : public project::Agent {
public:
    bool any_busy() const override { return false; }
    bool is_waiting() const override { return false; }
    bool models_loaded() const override { return true; }
    void load(const QString&) override { }
    // The callback can be dropped because none of the states reported above ever changes.
    void set_on_change(std::function<void()>) override { }
    void dispose() override { }
};

} // namespace

// The factory keeps the address of api, so api must outlive every use of the factory. The cache
// may be null or be destroyed earlier: the guarded pointer then yields an empty chats directory.
void install_agents(project::ProjectPool& pool, cloud::Api& api, project::ProjectCache* cache)
{
    QPointer<project::ProjectCache> cache_guard(cache);
    pool.set_make_agent(
        [api = &api, cache_guard](project::Workspace& base) -> std::unique_ptr<project::Agent> {
            auto* workspace = dynamic_cast<project::ProjectWorkspace*>(&base);
            if (!workspace) return std::make_unique<NoProjectAgent>();
            agent::Agent::Deps deps;
            deps.api = api;
            deps.chats_dir
                = [cache_guard] { return cache_guard ? cache_guard->chats_dir() : QString(); };
            QPointer<project::ProjectWorkspace> shown(workspace);
            // Resolved anew on each call. Once the workspace is gone, or while it has no
            // terminals, the agent gets empty places. The pointers returned otherwise are borrowed
            // from the terminals object.
            deps.places = [shown]() -> agent::ToolPlaces {
                ProjectTerminals* terminals = shown ? ProjectTerminals::of(shown.data()) : nullptr;
                if (!terminals) return {};
                return { &terminals->hub(), &terminals->term_mirror(), &terminals->mirror() };
            };
            deps.track = [](const QString& name, const cloud::Json& params) {
                if (auto* metrics = metrics::Metrics::instance()) metrics->track(name, params);
            };
            // The local MCP servers of the enabled extensions, shared by every project.
            deps.mcp_ensure = [](const QString& folder, std::function<void()> ready) {
                ext::McpHost::instance().ensure(folder, std::move(ready));
            };
            deps.mcp_specs = [] { return ext::McpHost::instance().specs(); };
            deps.mcp_rule = [] { return ext::McpHost::instance().rule(); };
            // Either outcome reaches done as a JSON object, a failure under "error" and a result
            // under "text", so the receiver tells them apart by key.
            deps.mcp_call = [](const QString& name, const cloud::Json& args, agent::ToolDone done) {
                ext::McpHost::instance().call(name, args, [done](Result<QString> answer) {
                    if (answer.is_error())
                        return done(cloud::Json { { "error", answer.error().message } });
                    done(cloud::Json { { "text", answer.value().toStdString() } });
                });
            };
            deps.mcp_read_only
                = [](const QString& name) { return ext::McpHost::instance().read_only(name); };
            return std::make_unique<agent::Agent>(*workspace, std::move(deps));
        });
}

// Safe to repeat: a pool that already has agents keeps its factory, and one without an api is left
// alone.
void ensure_agents(project::ProjectPool& pool)
{
    if (!pool.has_agents() && pool.api()) install_agents(pool, *pool.api(), pool.cache());
}

void prepare_agents(WorkbenchPage::Options& options)
{
    project::ProjectPool* pool = options.pool;
    if (pool) ensure_agents(*pool);
    // Read after the install attempt, so it stays false for a null pool or one that still has no
    // agents.
    options.assistant = pool && pool->has_agents();
}

// True means the attempt was set up, not that the idea was sent: loading may still be pending, or
// a later check may drop it.
bool send_idea(WorkbenchPage& page, const QString& idea, const QString& mode)
{
    const project::SessionPtr session = page.session();
    auto* agent = session ? dynamic_cast<agent::Agent*>(session->agent.get()) : nullptr;
    if (!agent || !page.workspace()) return false;
    agent->start_fresh();
    agent->ensure_loaded(app::Prefs::instance().model());
    QPointer<WorkbenchPage> shown(&page);
    QPointer<agent::Agent> target(agent);
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto attempt = [shown, target, session, idea, mode, connection] {
        // The page may have closed or moved to another session while loading; the idea belongs to
        // the session it was given for.
        if (!shown || !target || shown->session() != session) {
            QObject::disconnect(*connection);
            return;
        }
        // Stays connected here, so the next change signal tries again.
        if (!target->models_loaded() || !target->loaded()) return;
        // Once, whatever happens next.
        QObject::disconnect(*connection);
        // The connection is already cut, so an idea stopped here is dropped rather than retried,
        // for example when the thread has gained messages meanwhile.
        if (target->model().isEmpty() || !target->history().empty() || target->busy()) return;
        agent::SendOptions options;
        options.mode = mode.isEmpty() ? QStringLiteral("agent") : mode;
        options.fresh = true;
        options.context = shown->workspace()->context_for_ai(std::nullopt);
        target->send(idea, std::move(options));
    };
    *connection = QObject::connect(agent, &agent::Agent::changed, &page, attempt);
    // Covers an agent that is already loaded and might emit no further change. The connection must
    // be stored first, since this call may disconnect it.
    attempt();
    return true;
}

void show_preview_to_agent(const project::SessionPtr& session, zrv::preview::PreviewHub* hub)
{
    if (auto* agent = session ? dynamic_cast<agent::Agent*>(session->agent.get()) : nullptr)
        agent->attach_preview(hub);
}

} // namespace zrv::ui::workbench
