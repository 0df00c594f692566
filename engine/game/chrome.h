#pragma once

#include <optional>
#include <string_view>

#include "engine/json/forward.h"

// The game window's own chrome laid over the shared system info: status-bar height, safe area
// and its insets, and the capsule menu button's rectangle. Pure apart from the object apply()
// changes; the game's engine thread (or the web game mode's caller).
namespace zrv::game {

// In logical pixels, each at least 0.
struct SafeInsets {
    float top { 0 };
    float right { 0 };
    float bottom { 0 };
    float left { 0 };
    bool operator==(const SafeInsets&) const = default;
};

struct MenuButtonRect {
    float left { 0 };
    float top { 0 };
    float width { 0 };
    float height { 0 };
    bool operator==(const MenuButtonRect&) const = default;
};

enum class WindowShape { Portrait, Landscape };

namespace chrome {

inline constexpr float kSegmentWidth = 43.5f;
inline constexpr float kDefaultCapsuleWidth = 87.0f;
inline constexpr float kCapsuleHeight = 32.0f;
inline constexpr float kRightGap = 7.0f;
inline constexpr float kDefaultStatusBar = 20.0f;

// The `safeArea` creation option: insets for an object, none for anything else.
[[nodiscard]] std::optional<SafeInsets> parse_insets(const JsonValue& value);
// The capsule's width for the `capsuleButtons` creation option (null when absent).
[[nodiscard]] float capsule_width(const JsonValue* option);
[[nodiscard]] MenuButtonRect menu_button(const SafeInsets& insets, WindowShape shape,
    std::string_view platform, float window_width, float capsule_width);
// Writes statusBarHeight, safeArea, safeAreaInsets and menuButton into `info`, never over a key
// the host's own system info holds.
void apply(JsonValue& info, const JsonValue& host_info, const std::optional<SafeInsets>& insets,
    WindowShape shape, float capsule_width);

} // namespace chrome

} // namespace zrv::game
