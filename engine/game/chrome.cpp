/*
 * Works out the capsule button's rectangle and the safe-area values of a game window and merges
 * them into a system-info JSON object. parse_insets and capsule_width turn creation options into
 * inputs for apply. With insets, apply derives its entries from them; without, it at most replaces
 * the menu button.
 */
#include "engine/game/chrome.h"

#include "engine/base/ascii.h"
#include "engine/host/chrome/capsule.h"
#include "engine/json/json.h"

#include <algorithm>
#include <string>

namespace zrv::game::chrome {

namespace {

float number_or_zero(const JsonValue& object, const char* key)
{
    if (!object.is_object()) return 0;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<float>() : 0.0f;
}

bool host_has(const JsonValue& host_info, const char* key)
{
    return host_info.is_object() && host_info.contains(key);
}

bool is_android(std::string_view platform)
{
    return ascii::equals_ignore_case(platform, "android");
}

float top_gap(WindowShape shape, std::string_view platform)
{
    return shape == WindowShape::Landscape || is_android(platform) ? 8.0f : 4.0f;
}

double num(float v)
{
    return static_cast<double>(v);
}

JsonValue menu_json(float left, float top, float width, float right)
{
    return JsonValue { { "left", num(left) }, { "top", num(top) }, { "width", num(width) },
        { "height", num(kCapsuleHeight) }, { "right", num(right) },
        { "bottom", num(top + kCapsuleHeight) } };
}

} // namespace

// An object without usable sides still yields insets, all 0, and so selects the first branch of
// apply; a non-object yields nullopt and selects the second. Negative sides are raised to 0.
std::optional<SafeInsets> parse_insets(const JsonValue& value)
{
    if (!value.is_object()) return std::nullopt;
    auto side = [&](const char* key) { return std::max(number_or_zero(value, key), 0.0f); };
    return SafeInsets { side("top"), side("right"), side("bottom"), side("left") };
}

float capsule_width(const JsonValue* option)
{
    const std::size_t n = zrv::chrome::capsule_buttons::parse(option).size();
    // No parsed buttons means the default width. Otherwise 3 buttons give 130.5, and counts past 4
    // are held at 174.
    if (n == 0) return kDefaultCapsuleWidth;
    return static_cast<float>(std::min<std::size_t>(n, 4)) * kSegmentWidth;
}

MenuButtonRect menu_button(const SafeInsets& insets, WindowShape shape, std::string_view platform,
    float window_width, float width)
{
    // In a portrait window 390 wide with a top inset of 47, no right inset and a platform other
    // than Android, a capsule of 87 starts at left 390 - 0 - 7 - 87 = 296 and top 47 + 4 = 51.
    return MenuButtonRect { window_width - insets.right - kRightGap - width,
        insets.top + top_gap(shape, platform), width, kCapsuleHeight };
}

void apply(JsonValue& info, const JsonValue& host_info, const std::optional<SafeInsets>& insets,
    WindowShape shape, float width)
{
    const float w = number_or_zero(info, "windowWidth");
    const float h = number_or_zero(info, "windowHeight");
    std::string platform;
    if (info.is_object() && info.contains("platform") && info["platform"].is_string())
        platform = info["platform"].get<std::string>();
    // The writes by key below need an object. If info was not one, the sizes above were read as 0
    // and the platform as empty.
    if (!info.is_object()) info = JsonValue::object();

    if (insets) {
        const auto [t, r, b, l] = *insets;
        if (!host_has(host_info, "statusBarHeight")) info["statusBarHeight"] = num(t);
        if (!host_has(host_info, "safeArea"))
            info["safeArea"]
                = JsonValue { { "left", num(l) }, { "right", num(w - r) }, { "top", num(t) },
                      { "bottom", num(h - b) }, { "width", num(std::max(w - l - r, 0.0f)) },
                      { "height", num(std::max(h - t - b, 0.0f)) } };
        if (!host_has(host_info, "safeAreaInsets"))
            info["safeAreaInsets"] = JsonValue { { "top", num(t) }, { "right", num(r) },
                { "bottom", num(b) }, { "left", num(l) } };
        if (!host_has(host_info, "menuButton")) {
            const MenuButtonRect m = menu_button(*insets, shape, platform, w, width);
            // The last argument is an x coordinate, not a distance from the window's edge, so it
            // equals left + width.
            info["menuButton"] = menu_json(m.left, m.top, width, w - r - kRightGap);
        }
        return;
    }

    // Without insets the shared builder's rectangle for the default capsule stands.
    if (width == kDefaultCapsuleWidth || host_has(host_info, "menuButton")) return;
    const float status = number_or_zero(info, "statusBarHeight");
    // A missing or zero status bar height counts as 20. With a window 390 wide and a capsule of
    // 130.5 off Android, e is 383, left 252.5 and top 24.
    const float s = status != 0 ? status : kDefaultStatusBar;
    const float e = number_or_zero(info, "windowWidth") - kRightGap;
    const float gap = is_android(platform) ? 8.0f : 4.0f;
    info["menuButton"] = menu_json(e - width, s + gap, width, e);
}

} // namespace zrv::game::chrome
