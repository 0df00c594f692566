#include "app/ui/workbench/workbench_layout.h"

#include "engine/base/numeric.h"

#include <algorithm>

namespace zrv::ui::workbench {

namespace {

int px(double value)
{
    return std::max(0, saturate_round<int>(value));
}

// The IDE body: activity bar, side content, editor column, AI panel, drawer.
void plan_ide_body(const LayoutState& s, const QRect& body, std::vector<Placed>& out)
{
    const int x0 = body.left() + kActivityWidth;
    const QRect main(x0, body.top(), std::max(0, body.right() + 1 - x0), body.height());
    const bool wide = is_wide(s);
    if (is_narrow(s)) {
        const Pane shown = s.pane == 1 ? Pane::Preview : s.pane == 2 ? Pane::Ai : Pane::Editor;
        out.push_back({ shown, main });
    } else {
        int left = main.left();
        int right = main.right() + 1;
        if (wide && s.side_open) {
            const int w = px(s.side_w);
            out.push_back({ Pane::Side, QRect(left, main.top(), w, main.height()) });
            left += w;
            out.push_back({ Pane::SideSash, QRect(left, main.top(), 6, main.height()) });
            left += 6;
        }
        const bool docked = ai_docks(s) && s.ai_open;
        const int ai_w = px(std::min(s.ai_w, s.width * (ai_docks(s) ? 0.5 : 0.6)));
        if (docked) {
            right -= ai_w;
            out.push_back({ Pane::Ai, QRect(right, main.top(), ai_w, main.height()) });
            right -= 6;
            out.push_back({ Pane::AiSash, QRect(right, main.top(), 6, main.height()) });
        }
        const QRect column(left, main.top(), std::max(0, right - left), main.height());
        int editor_h = column.height();
        if (s.console_open) {
            const int h = std::min(px(s.console_h), column.height());
            editor_h = std::max(0, column.height() - h - 6);
            out.push_back(
                { Pane::ConsoleSash, QRect(left, column.top() + editor_h, column.width(), 6) });
            out.push_back({ Pane::Console,
                QRect(left, column.top() + editor_h + 6, column.width(),
                    column.bottom() + 1 - (column.top() + editor_h + 6)) });
        }
        out.insert(out.end() - (s.console_open ? 2 : 0),
            Placed { Pane::Editor, QRect(left, column.top(), column.width(), editor_h) });
        // A general project has no preview of its own: nothing floats over its editor.
        if (s.preview_open && !s.general) out.push_back({ Pane::Floating, column });
        if (!ai_docks(s) && s.ai_open) {
            const int x = main.right() + 1 - ai_w;
            out.push_back({ Pane::AiSash, QRect(x - 6, main.top(), 6, main.height()) });
            out.push_back({ Pane::Ai, QRect(x, main.top(), ai_w, main.height()) });
        }
    }
    out.push_back(
        { Pane::ActivityBar, QRect(body.left(), body.top(), kActivityWidth, body.height()) });
    if (!wide && s.drawer) {
        out.push_back({ Pane::Scrim, main });
        out.push_back({ Pane::Drawer,
            QRect(x0, body.top(), std::min(px(s.side_w), main.width()), body.height()) });
    }
}

void plan_agent_body(const LayoutState& s, const QRect& body, std::vector<Placed>& out)
{
    const Pane dock_pane = s.general ? Pane::Outputs : Pane::Preview;
    const QRect sidebar(
        body.left(), body.top(), std::min(kSidebarWidth, body.width()), body.height());
    if (is_narrow(s)) {
        out.push_back({ s.pane == 1 ? dock_pane : Pane::AgentView, body });
        if (s.agent_drawer) {
            out.push_back({ Pane::Scrim, body });
            out.push_back({ Pane::Sidebar, sidebar });
        }
        return;
    }
    const bool dock = agent_dock(s);
    const bool inline_side = s.agent_side && agent_side_fits(s);
    int left = body.left();
    int right = body.right() + 1;
    if (inline_side) {
        out.push_back({ Pane::Sidebar, sidebar });
        left += sidebar.width();
        out.push_back({ Pane::SidebarDivider, QRect(left, body.top(), 1, body.height()) });
        left += 1;
    }
    if (dock) {
        const int w = px(std::min(s.dock_w, s.width * 0.5));
        right -= w;
        out.push_back({ dock_pane, QRect(right, body.top(), w, body.height()) });
        right -= 6;
        out.push_back({ Pane::DockSash, QRect(right, body.top(), 6, body.height()) });
    }
    const QRect chat(left, body.top(), std::max(0, right - left), body.height());
    out.insert(out.end() - (dock ? 2 : 0), Placed { Pane::AgentView, chat });
    if (!dock && !s.general && s.preview_open) out.push_back({ Pane::Floating, chat });
    if (s.agent_drawer && !inline_side) {
        out.push_back({ Pane::Scrim, body });
        out.push_back({ Pane::Sidebar, sidebar });
    }
}

} // namespace

const char* pane_name(Pane pane)
{
    switch (pane) {
    case Pane::TopBar:
        return "top";
    case Pane::Divider:
        return "divider";
    case Pane::ActivityBar:
        return "activity";
    case Pane::Side:
        return "side";
    case Pane::SideSash:
        return "side-sash";
    case Pane::Editor:
        return "editor";
    case Pane::ConsoleSash:
        return "console-sash";
    case Pane::Console:
        return "console";
    case Pane::Floating:
        return "floating";
    case Pane::Preview:
        return "preview";
    case Pane::Ai:
        return "ai";
    case Pane::AiSash:
        return "ai-sash";
    case Pane::Scrim:
        return "scrim";
    case Pane::Drawer:
        return "drawer";
    case Pane::Status:
        return "status";
    case Pane::AgentView:
        return "agent";
    case Pane::Sidebar:
        return "sidebar";
    case Pane::SidebarDivider:
        return "sidebar-divider";
    case Pane::Outputs:
        return "outputs";
    case Pane::DockSash:
        return "dock-sash";
    }
    return "?";
}

bool preview_shown(const LayoutState& s)
{
    return is_narrow(s) ? s.pane == 1 : s.preview_open;
}

std::vector<Placed> plan_layout(const LayoutState& s)
{
    std::vector<Placed> out;
    const int w = std::max(0, s.width);
    const int h = std::max(0, s.height);
    out.push_back({ Pane::TopBar, QRect(0, 0, w, kTopBarHeight) });
    out.push_back({ Pane::Divider, QRect(0, kTopBarHeight, w, 1) });
    const int top = kTopBarHeight + 1;
    const int status = s.agent ? 0 : kStatusHeight;
    const QRect body(0, top, w, std::max(0, h - top - status));
    if (s.agent) {
        plan_agent_body(s, body, out);
    } else {
        plan_ide_body(s, body, out);
        out.push_back({ Pane::Status, QRect(0, body.bottom() + 1, w, kStatusHeight) });
    }
    return out;
}

std::optional<QRect> find_pane(const std::vector<Placed>& plan, Pane pane)
{
    for (const Placed& placed : plan)
        if (placed.pane == pane) return placed.rect;
    return std::nullopt;
}

void on_side(LayoutState& s, SideView view)
{
    if (!is_wide(s)) {
        s.drawer = !(s.drawer && s.side == view);
        s.side = view;
        return;
    }
    if (s.side == view) {
        s.side_open = !s.side_open;
    } else {
        s.side = view;
        s.side_open = true;
    }
}

void toggle_ai(LayoutState& s)
{
    if (is_narrow(s))
        s.pane = s.pane == 2 ? 0 : 2;
    else
        s.ai_open = !s.ai_open;
}

void close_ai(LayoutState& s)
{
    s.ai_open = false;
    if (is_narrow(s) && s.pane == 2) s.pane = 0;
}

void toggle_agent_side(LayoutState& s)
{
    if (agent_side_fits(s)) {
        s.agent_side = !s.agent_side;
        s.agent_drawer = false;
    } else {
        s.agent_drawer = !s.agent_drawer;
    }
}

bool set_mode(LayoutState& s, bool agent)
{
    if (s.agent == agent) return false;
    s.agent = agent;
    if (agent && s.pane == 2) s.pane = 0;
    return true;
}

SashLimits side_limits(const LayoutState& s)
{
    return { 160, 0.4 * s.width, 260 };
}

SashLimits ai_limits(const LayoutState& s)
{
    return { 300, (ai_docks(s) ? 0.5 : 0.6) * s.width, 400 };
}

SashLimits console_limits(const LayoutState& s)
{
    return { 100, 0.7 * s.height, 220 };
}

SashLimits dock_limits(const LayoutState& s)
{
    return { 300, 0.5 * s.width, 380 };
}

} // namespace zrv::ui::workbench
