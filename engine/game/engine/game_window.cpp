/*
 * Keeps the script's picture of the window in step with the host: size, pixel ratio, orientation,
 * safe area and capsule button. resize and set_safe_area compare new values with the stored ones,
 * return early if nothing changed, and otherwise rebuild the whole system info through
 * install_window_info. resize then also calls the script's hooks, while set_safe_area only
 * refreshes the info.
 */
#include <cmath>
#include <fmt/format.h>

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/engine/game_engine.h"
#include "engine/host/engine_options.h"
#include "engine/runtime/app.h"

namespace zrv::game {

namespace {

// Gives 0 both for a missing key and for a value that is no number, so callers cannot tell those
// from a real zero.
float number_or_zero(const JsonValue& obj, const char* key)
{
    auto it = obj.find(key);
    return it != obj.end() && it->is_number() ? it->get<float>() : 0.0f;
}

} // namespace

void GameEngine::init_window_chrome()
{
    if (m_options.safe_area) m_safe_area = chrome::parse_insets(*m_options.safe_area);
    const float cw
        = chrome::capsule_width(m_options.capsule_buttons ? &*m_options.capsule_buttons : nullptr);
    // Zero, negative, infinite and NaN widths all fall back to the default.
    m_capsule_width = cw > 0 && std::isfinite(cw) ? cw : chrome::kDefaultCapsuleWidth;
}

void GameEngine::install_window_info()
{
    host::EngineOptions defaults;
    if (m_host_system_info.is_object())
        for (auto it = m_host_system_info.begin(); it != m_host_system_info.end(); ++it)
            defaults.host_system_info[it.key()] = it.value();
    JsonValue info = host::engine_options::system_info(
        m_window_width, m_window_height, defaults, m_pixel_ratio);
    // Any name other than "portrait" is reported as "landscape", including "landscapeReverse".
    info["deviceOrientation"] = m_orientation == "portrait" ? "portrait" : "landscape";
    platform::stamp_system_info(m_platform, info, m_host_system_info);
    // The comparison is strict, so a square window counts as portrait here, as it does in resize()
    // when no orientation is given.
    chrome::apply(info, m_host_system_info, m_safe_area,
        m_window_height < m_window_width ? WindowShape::Landscape : WindowShape::Portrait,
        m_capsule_width);
    host::engine_options::install_system_info(*m_app, info);
}

void GameEngine::announce_orientation()
{
    static constexpr const char* kNames[]
        = { "portrait", "landscape", "landscapeLeft", "landscapeRight" };
    // The mask keeps the index within the four names: 2 gives "landscapeLeft", and 4 would wrap
    // round to "portrait".
    m_host_events.push_back(json::write(JsonValue { { "type", "deviceOrientation" },
        { "value", kNames[static_cast<uint8_t>(m_game_orientation) & 3] }, { "initial", true } }));
}

void GameEngine::announce_platform(std::string_view reason)
{
    if (m_platform == Platform::Tt) {
        host_log(fmt::format("🏷 平台口径 tt（来源：{}）", reason));
        auto it = m_host_system_info.find("version");
        if (it == m_host_system_info.end() || !it->is_string())
            host_log(
                "⚠️ 抖音客户端版本未取证，tt.getSystemInfoSync().version 先报 "
                "0.0.0（宿主可在 "
                "systemInfo.version 里给）");
    } else if (reason.starts_with("默认（")) {
        host_log(
            fmt::format("⚠️ 平台口径 wx，来源：{}：抖音包请在创建选项里给 "
                        "\"platform\": "
                        "\"tt\"",
                reason));
    }
}

void GameEngine::resize(
    uint32_t width, uint32_t height, std::optional<std::string_view> orientation, float pixel_ratio)
{
    const uint32_t w = std::max<uint32_t>(width, 1);
    const uint32_t h = std::max<uint32_t>(height, 1);
    uint32_t W = w, H = h;
    // With rotation on, a tall 390×844 surface becomes an 844×390 window; one that is already wide
    // stays as it is.
    if (m_rotation && height > w) std::swap(W, H);
    // A ratio of 0.1 or less, or NaN, keeps the previous one.
    const float ratio = pixel_ratio > 0.1f ? pixel_ratio : m_pixel_ratio;
    // Rotation overrides what the caller asked for. An unknown orientation string is treated like
    // none at all, and the shape of the window decides.
    std::string name;
    if (m_rotation)
        name = "landscape";
    else if (orientation
        && (*orientation == "portrait" || *orientation == "landscape"
            || *orientation == "landscapeReverse"))
        name = std::string(*orientation);
    else
        name = W > H ? "landscape" : "portrait";
    const bool size_changed = W != m_window_width || H != m_window_height
        || std::fabs(ratio - m_pixel_ratio) > 0.000001f;
    const bool orientation_changed = name != m_orientation;
    if (!size_changed && !orientation_changed) return;
    m_window_width = W;
    m_window_height = H;
    m_pixel_ratio = ratio;
    m_orientation = name;
    m_canvases->window_width = W;
    m_canvases->window_height = H;
    m_app->set_viewport_size(W, H);
    install_window_info();
    // Both hooks run from one script, size before orientation, and only after the new info is
    // installed, so their handlers read current values.
    std::string body;
    if (size_changed)
        body += fmt::format("__gameWindowResize({});",
            json::write(JsonValue { { "windowWidth", W }, { "windowHeight", H } }));
    if (orientation_changed)
        body += fmt::format(
            "__gameOrientationChange({});", json::write(JsonValue { { "value", name } }));
    (void)entered("resize", [&] {
        return m_app->eval(
            "typeof __gameWindowResize === 'function' && (function(){ " + body + " })()");
    });
}

void GameEngine::set_safe_area(float top, float right, float bottom, float left)
{
    const SafeInsets insets { top, right, bottom, left };
    // An unset safe area differs from one of four zeros, so a first call with zeros still goes
    // through and changes how menu_button_rect() places the capsule.
    if (m_safe_area && *m_safe_area == insets) return;
    m_safe_area = insets;
    install_window_info();
}

GameEngine::MenuRect GameEngine::menu_button_rect() const
{
    if (auto it = m_host_system_info.find("menuButton");
        it != m_host_system_info.end() && it->is_object())
        return { number_or_zero(*it, "left"), number_or_zero(*it, "top"),
            number_or_zero(*it, "width"), number_or_zero(*it, "height") };
    // Without a rectangle from the host the position is computed: window width 390, status bar 47
    // and capsule width 87, with no safe area, give left 390 - 0 - 7 - 87 = 296 and top 47 + 4 =
    // 51. A known safe area takes precedence over the status bar, whose height of 0 leaves the
    // base at 20.
    const float W = float(m_window_width);
    float top_base = 20, right_inset = 0, gap = 4;
    if (m_safe_area) {
        top_base = m_safe_area->top;
        right_inset = m_safe_area->right;
        gap = m_window_width > m_window_height ? 8 : 4;
    } else if (float sb = number_or_zero(m_host_system_info, "statusBarHeight"); sb != 0) {
        top_base = sb;
    }
    return { W - right_inset - 7 - m_capsule_width, top_base + gap, m_capsule_width, 32 };
}

} // namespace zrv::game
