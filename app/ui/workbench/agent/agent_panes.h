#pragma once

class QWidget;

namespace zrv::ui::workbench {

struct PaneContext;

// The chat-first centre of the agent layout: the wide chat with the project's agent over the
// chooser of the local folder. Without an agent (a build or a test without one) it says so
// and offers the IDE layout.
[[nodiscard]] QWidget* agent_view_pane(const PaneContext& context);
// The narrow AI panel beside the editor; none without an agent.
[[nodiscard]] QWidget* ai_panel_pane(const PaneContext& context);
// The agent layout's left column: projects and their chats. None without an agent.
[[nodiscard]] QWidget* agent_sidebar_pane(const PaneContext& context);

} // namespace zrv::ui::workbench
