#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace zrv::ui::workbench {

// The side views in the order the side content stacks them.
enum class SideView { Files, Search, Versions };

// Everything the workbench shows, each built once per adopted project and only moved.
enum class Pane {
    TopBar,
    Divider,
    ActivityBar,
    Side, // the stacked file tree, search and versions panel
    SideSash,
    Editor,
    ConsoleSash,
    Console,
    Floating,
    Preview,
    Ai,
    AiSash,
    Scrim,
    Drawer, // the side content shown over the scrim below 1000 pixels
    Status,
    AgentView,
    Sidebar,
    SidebarDivider,
    Outputs,
    DockSash,
};

[[nodiscard]] const char* pane_name(Pane);

// The window state the layouts read: the page's flags and sizes, in logical pixels.
struct LayoutState {
    int width { 1200 };
    int height { 800 };
    bool agent { false };
    // Neither app.json nor game.json: documents and scripts, no preview of its own.
    bool general { false };
    SideView side { SideView::Files };
    bool side_open { true };
    bool drawer { false };
    bool ai_open { false };
    int pane { 0 };
    bool preview_open { true };
    bool console_open { false };
    bool agent_drawer { false };
    // The stored "ag:side": the agent sidebar is inline when it fits.
    bool agent_side { true };
    double side_w { 260 };
    double ai_w { 400 };
    double console_h { 220 };
    double dock_w { 380 };
};

// Heights of the bars around the body.
inline constexpr int kTopBarHeight = 40;
inline constexpr int kStatusHeight = 24;
inline constexpr int kActivityWidth = 48;
inline constexpr int kSidebarWidth = 248;

// Width classes.
[[nodiscard]] inline bool is_narrow(const LayoutState& s)
{
    return s.width < 720;
}
[[nodiscard]] inline bool is_wide(const LayoutState& s)
{
    return s.width >= 1000;
}
[[nodiscard]] inline bool ai_docks(const LayoutState& s)
{
    return s.width >= 1100;
}
[[nodiscard]] inline bool agent_dock(const LayoutState& s)
{
    return s.preview_open && s.width >= 900;
}
[[nodiscard]] inline bool agent_side_fits(const LayoutState& s)
{
    return s.width >= (agent_dock(s) ? 1180 : 860);
}
// Whether the preview screen is on screen, in either mode.
[[nodiscard]] bool preview_shown(const LayoutState& s);

// One placed pane; later entries lie above earlier ones.
struct Placed {
    Pane pane;
    QRect rect;
};

// The window's arrangement for the state: every shown pane with its rectangle. Panes not in
// the list are hidden (and keep their state).
[[nodiscard]] std::vector<Placed> plan_layout(const LayoutState& state);
[[nodiscard]] std::optional<QRect> find_pane(const std::vector<Placed>& plan, Pane pane);

// The state changes the bars and panes ask for.
void on_side(LayoutState& s, SideView view);
void toggle_ai(LayoutState& s);
void close_ai(LayoutState& s);
void toggle_agent_side(LayoutState& s);
// Whether the mode changed.
bool set_mode(LayoutState& s, bool agent);

// Limits of the four handles at the current window size.
struct SashLimits {
    double min;
    double max;
    double reset;
};
[[nodiscard]] SashLimits side_limits(const LayoutState& s);
[[nodiscard]] SashLimits ai_limits(const LayoutState& s);
[[nodiscard]] SashLimits console_limits(const LayoutState& s);
[[nodiscard]] SashLimits dock_limits(const LayoutState& s);

} // namespace zrv::ui::workbench
