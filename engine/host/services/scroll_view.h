#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::interaction {
class InteractionManager;
struct ScrollController;
struct ScrollViewState;
} // namespace zrv::interaction
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// Scroll-view and page scroll services of one page: the scroll, drag, threshold and refresher
// events of painted scroll-views, wx.pageScrollTo, onPageScroll, the scroll-into-view re-arm and
// the sticky-header events painting leaves behind. Engine thread only.
namespace zrv::host::scroll_view {

// The key of the page's own entry among the scroll-view states.
inline const std::string kPageKey = std::string(1, '\0') + "page";

// The state of a scroll-view, made on first use.
[[nodiscard]] interaction::ScrollViewState& state(
    interaction::InteractionManager& interaction, const std::string& id);

// The framework's setData counter; 0 when it cannot be read.
[[nodiscard]] uint64_t set_data_seq(runtime::MiniApp& app);
// The counter from the text the script answered: digits, one leading "+" allowed.
[[nodiscard]] uint64_t parse_seq(std::string_view text);

// The events of every painted scroll-view for this tick; true when one reached a handler.
bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, uint64_t now_ms);

// Whether a painted scroll-view is between its scroll start and end, or its refresher is
// still springing back: the next ticks owe it events.
[[nodiscard]] bool events_owed(const wxml_renderer::WxmlRenderer* renderer,
    const interaction::InteractionManager& interaction);

// Starts moving a controller to a target (clamped to its range) over `seconds`; true when it
// was started. Controllers have no eased motion of their own yet, so every move jumps.
bool animate_to(interaction::ScrollController& controller, float target, float seconds);

// The main-axis offset that brings a target into view, or none when `nearest` finds it
// already fully visible. `rel` is the target's position against the viewport's.
[[nodiscard]] std::optional<float> into_view_offset(
    float current, float rel, float size, float view, std::string_view alignment);

// wx.pageScrollTo requests of this tick; true when one moved the page.
bool apply_page_scroll(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, interaction::ScrollController& page);
// onPageScroll when the page moved more than half a pixel since `last`; true when called.
bool page_scroll(runtime::MiniApp& app, float& last, float offset);
// Lets a scroll-into-view bound to data set again to the same target take effect again.
void rearm_into_view(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, bool data_changed);

// The sticky-header changes the last paint found, to the headers' own handlers; the number
// delivered.
size_t dispatch_sticky_events(
    runtime::MiniApp& app, wxml_renderer::WxmlRenderer& renderer, uint64_t now_ms);

} // namespace zrv::host::scroll_view
