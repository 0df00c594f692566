#pragma once

#include "engine/canvas/canvas.h"
#include "engine/gfx/color.h"
#include "engine/gfx/geometry.h"
#include "engine/host/overlay/states.h"
#include "engine/json/forward.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zrv::text {
class TextRenderer;
}

// The native tab bar: its height, drawing, hit test, and the engine side of the JavaScript
// tab-bar calls. Engine thread; the height is process-wide.
namespace zrv::chrome {

struct TabBarItem {
    std::string page_path;
    std::string text;
    std::string icon_path;
    std::string selected_icon_path;
    bool operator==(const TabBarItem&) const = default;
};

// The "tabBar" of app.json.
struct TabBarConfig {
    std::string color;
    std::string selected_color;
    std::string background_color;
    bool custom { false };
    std::vector<TabBarItem> list;
    bool operator==(const TabBarConfig&) const = default;
};

// One node of a custom tab bar that a tap can land on: its box in the bar's coordinates (logical
// points) and the node's attributes.
struct TabRegion {
    Rect rect;
    std::map<std::string, std::string, std::less<>> attributes;
};

// A tab switch the engine performs.
struct TabSwitch {
    std::string page_path;
    bool operator==(const TabSwitch&) const = default;
};

namespace tabbar {
[[nodiscard]] uint32_t tabbar_height();
void set_tabbar_height(uint32_t points);
// Exactly six hexadecimal digits after any leading "#"; opaque.
[[nodiscard]] std::optional<Color> parse_color(std::string_view text);
void render_native_tabbar_w(Canvas& canvas, const text::TextRenderer* fonts,
    const TabBarConfig& config, std::string_view current, float scale, float width);
// The topmost custom region under the point names the target through "path", "pagePath", "url"
// or "index"; otherwise the tab under x in equal columns. None for the current page.
[[nodiscard]] std::optional<TabSwitch> nav_at_w(const std::vector<TabRegion>* regions,
    const TabBarConfig* config, std::string_view current, float x, float y, float width);
[[nodiscard]] inline std::optional<TabSwitch> nav_at_w(
    const TabBarConfig* config, std::string_view current, float x, float y, float width)
{
    return nav_at_w(nullptr, config, current, x, y, width);
}
[[nodiscard]] std::optional<std::string> handle_native_tabbar_click_w(
    const TabBarConfig& config, std::string_view current, float x, float width);
} // namespace tabbar

namespace tabbar_api {

struct Overrides {
    std::optional<std::string> color, selected_color, background_color;
    std::map<size_t, std::string> badges;
    std::set<size_t> red_dots;
    std::map<size_t, std::string> texts;
    std::map<size_t, std::pair<std::optional<std::string>, std::optional<std::string>>> icons;
    bool hidden { false };
};

struct RedDot {
    bool operator==(const RedDot&) const = default;
};
using Mark = std::variant<std::string, RedDot>;

// Applies the queued "tabBar" requests and answers each through __resolveTabBar; true when at
// least one succeeded.
bool take_requests(
    std::span<const JsonValue> requests, const TabBarConfig* config, overlay::ScriptSink& scripts);
[[nodiscard]] TabBarConfig effective(const TabBarConfig& config);
[[nodiscard]] std::optional<Mark> mark(size_t index);
[[nodiscard]] bool hidden();
void reset();
[[nodiscard]] std::string badge_text(std::string_view text);

} // namespace tabbar_api

} // namespace zrv::chrome
