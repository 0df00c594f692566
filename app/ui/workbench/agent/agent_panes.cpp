/*
 * Builds the agent widgets of a workbench window from a PaneContext: the wide chat, the narrow
 * chat and the project column. The three builders first look up the session's agent through one
 * helper, which also has it load. Without an agent the wide view turns into a notice with a way to
 * IDE mode, while the other two return null. The widgets come back without a parent, so the caller
 * places them. The column's callbacks reach the page through a weak pointer, as they can run after
 * it has gone.
 */
#include "app/ui/workbench/agent/agent_panes.h"

#include "app/core/agent/agent.h"
#include "app/core/agent/local_mirror.h"
#include "app/core/app/prefs.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/project_services.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/workbench/agent/agent_chat.h"
#include "app/ui/workbench/agent/agent_sidebar.h"
#include "app/ui/workbench/agent/attach_controls.h"
#include "app/ui/workbench/bench_dialogs.h"
#include "app/ui/workbench/workbench_page.h"
#include "app/ui/workbench/workspace_picker.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace zrv::ui::workbench {

using app::t;

namespace {

// The agent of the pane's project, when it has a real one.
agent::Agent* agent_of(const PaneContext& context)
{
    // The workspace is checked here as well, because the builders dereference context.workspace as
    // soon as they get an agent.
    if (!context.session || !context.session->agent || !context.workspace) return nullptr;
    // The session may hold something other than a full agent; the cast then gives null, and
    // callers treat that like having no agent.
    auto* found = dynamic_cast<agent::Agent*>(context.session->agent.get());
    // Runs at each lookup, with the model the preferences hold at that moment.
    if (found) found->ensure_loaded(app::Prefs::instance().model());
    return found;
}

// Switching projects and the local folder, below the chat.
QWidget* picker(const PaneContext& context)
{
    WorkbenchPage* page = context.page;
    project::ProjectWorkspace* workspace = context.workspace;
    WorkspacePicker::Deps deps;
    deps.workspace = workspace;
    deps.recent = page->options().recent;
    deps.pool = page->options().pool;
    deps.dialogs = page->options().dialogs;
    deps.on_switch = [page](const project::Project& p) { page->switch_to(p); };
    // The path is worked out at each call, so it follows a rename of the project.
    deps.mirror_path = [workspace] {
        return agent::mirror_path(workspace->project().id(), workspace->project().name());
    };
    return new WorkspacePicker(deps);
}

// The agent chat without an agent: it says so plainly, offers IDE mode, and keeps the
// workspace chip (switching projects and the local folder still work).
QWidget* agent_unavailable(const PaneContext& context)
{
    WorkbenchPage* page = context.page;
    auto* surface = new QWidget;
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(24, 24, 24, 16);
    column->addStretch(1);
    auto* title = new QLabel(t("这个版本还没有 AI 助手"));
    title->setObjectName(QStringLiteral("agent-unavailable"));
    QFont font = title->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* note = new QLabel(
        t("Agent 模式的对话和自动改代码要等 AI 助手上线。现在可以切到 IDE 模式，写代码、看预览。"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    auto* to_ide = new Btn(t("切到 IDE 模式"));
    to_ide->setObjectName(QStringLiteral("agent-to-ide"));
    to_ide->set_kind(BtnKind::Primary);
    to_ide->set_icon(Icon::Code);
    // The tap holds the page weakly and does nothing once the page is gone.
    to_ide->set_tap([page = QPointer<WorkbenchPage>(page)] {
        if (page) page->set_mode(false);
    });
    column->addWidget(to_ide, 0, Qt::AlignHCenter);
    // With the stretch above the title, this one centres the notice vertically and pushes the
    // picker to the bottom edge.
    column->addStretch(1);
    column->addWidget(picker(context), 0, Qt::AlignLeft);
    return surface;
}

} // namespace

QWidget* agent_view_pane(const PaneContext& context)
{
    agent::Agent* agent = agent_of(context);
    if (!agent) return agent_unavailable(context);
    auto* surface = new QWidget;
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* chat = new AgentChat(*agent, *context.workspace, context.page, AgentChat::Width::Wide);
    // The drop zone wraps the chat and takes its place, so the variable must be replaced before it
    // goes into the layout.
    if (context.page) chat = new AttachDropZone(context.page->attachments(), chat);
    column->addWidget(chat, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 6);
    row->addWidget(picker(context), 0, Qt::AlignLeft);
    row->addStretch(1);
    column->addLayout(row);
    return surface;
}

QWidget* ai_panel_pane(const PaneContext& context)
{
    agent::Agent* agent = agent_of(context);
    if (!agent) return nullptr;
    QWidget* chat
        = new AgentChat(*agent, *context.workspace, context.page, AgentChat::Width::Narrow);
    if (context.page) chat = new AttachDropZone(context.page->attachments(), chat);
    return chat;
}

QWidget* agent_sidebar_pane(const PaneContext& context)
{
    agent::Agent* agent = agent_of(context);
    WorkbenchPage* page = context.page;
    // Unlike the two chats, the column cannot do without a page: its lists, dialogs and navigation
    // come from the page's options.
    if (!agent || !page) return nullptr;
    QPointer<WorkbenchPage> shown(page);
    AgentSidebar::Deps deps;
    deps.pool = page->options().pool;
    deps.recent = page->options().recent;
    if (auto* services = project::ProjectServices::instance()) deps.folders = &services->folders();
    deps.api = deps.pool ? deps.pool->api() : nullptr;
    deps.on_switch = [shown](const project::Project& project) {
        if (shown) shown->switch_to(project);
    };
    // Asked again whenever the sidebar needs it, so the selected row can move to the target while
    // a switch is still running.
    deps.switching = [shown]() -> std::optional<project::Project> {
        return shown ? shown->switching() : std::nullopt;
    };
    deps.on_all_projects = [shown] {
        if (shown && shown->options().on_back) shown->options().on_back();
    };
    deps.on_settings = [shown] {
        if (shown && shown->options().dialogs) shown->options().dialogs->open_settings();
    };
    deps.on_extensions = [shown] {
        if (shown && shown->options().dialogs)
            shown->options().dialogs->open_extensions(std::nullopt);
    };
    deps.on_feedback = [shown] {
        if (shown && shown->options().dialogs)
            shown->options().dialogs->open_feedback(QStringLiteral("工作台 · Agent"));
    };
    // Closes the drawer after a pick, but leaves the state alone when the drawer is not open.
    deps.on_picked = [shown] {
        if (shown && shown->state().agent_drawer) shown->set_agent_drawer(false);
    };
    auto* sidebar = new AgentSidebar(*agent, *context.workspace, std::move(deps));
    // Goes straight to rebuild_now instead of the deferred path, so the spinner and the selection
    // change as soon as a switch starts or ends.
    QObject::connect(page, &WorkbenchPage::switching_changed, sidebar, &AgentSidebar::rebuild_now);
    return sidebar;
}

} // namespace zrv::ui::workbench
