#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/host/mini_engine.h"

namespace zrv::host {

float MiniEngine::nav_height() const
{
    if (!m_options.navigation_bar || m_pages.empty()) return 0;
    const JsonValue window = page_window();
    if (auto it = window.find("navigationStyle"); it != window.end() && *it == "custom") return 0;
    return m_options.status_bar_height() + (m_options.is_android() ? 48.0f : 44.0f);
}

bool MiniEngine::route_has_nav(std::string_view route) const
{
    if (!m_options.navigation_bar) return false;
    std::optional<std::string> style;
    if (auto it = m_page_map.find(std::string(route));
        it != m_page_map.end() && it->second.json.is_object())
        if (auto s = it->second.json.find("navigationStyle");
            s != it->second.json.end() && s->is_string())
            style = s->get<std::string>();
    if (!style && m_raw_window && m_raw_window->is_object())
        if (auto s = m_raw_window->find("navigationStyle");
            s != m_raw_window->end() && s->is_string())
            style = s->get<std::string>();
    return !style || *style != "custom";
}

JsonValue MiniEngine::system_info_with_window(float window_height) const
{
    JsonValue info = engine_options::system_info(m_page_width, m_height, m_options, m_ratio);
    if (m_options.navigation_bar) info["windowHeight"] = double(window_height);
    return info;
}

std::optional<CapsuleSpec> MiniEngine::capsule_spec_raw() const
{
    if (!m_options.menu_button || m_pages.empty()) return std::nullopt;
    const JsonValue window = page_window();
    const bool custom = window.value("navigationStyle", JsonValue()) == "custom";
    const float bar = nav_height();
    if (!custom && !(bar > 0)) return std::nullopt;
    bool white = !custom;
    if (auto it = window.find("navigationBarTextStyle"); it != window.end() && it->is_string()) {
        const std::string style = it->get<std::string>();
        white = custom ? style == "white" : style != "black";
    }
    const JsonValue info = system_info_with_window(std::max(float(m_height) - bar, 1.0f));
    return CapsuleSpec { chrome::capsule::rect_for(info, 2), white };
}

std::optional<Rect> MiniEngine::menu_button_rect() const
{
    if (m_split_active && (m_pages.size() < 2 || m_split_focus)) return std::nullopt;
    auto spec = capsule_spec_raw();
    if (!spec) return std::nullopt;
    return spec->rect;
}

std::optional<NavSig> MiniEngine::nav_sig() const
{
    const uint32_t surface_px = saturate_cast<uint32_t>(float(m_height) * m_ratio);
    const uint32_t bar_px = std::min(surface_px, saturate_round<uint32_t>(nav_height() * m_ratio));
    if (bar_px == 0) return std::nullopt;
    NavSig sig;
    size_t depth = m_pages.size();
    if (depth >= 2 && m_split_focus) --depth;
    sig.bar = chrome::NavBar::from_window(page_window(), depth);
    sig.width = saturate_cast<uint32_t>(float(m_width) * m_ratio);
    sig.height = bar_px;
    if (sig.bar.loading) {
        const double t
            = m_pinned_anim_time ? double(*m_pinned_anim_time) : double(mono_ms()) / 1000.0;
        const double clamped = std::max(t, 0.0);
        sig.spinner_phase = std::min<uint32_t>(
            saturate_floor<uint32_t>((clamped - std::floor(clamped)) * 12.0), 11);
    }
    if (!m_split_active || (m_pages.size() >= 2 && !m_split_focus))
        if (auto spec = capsule_spec_raw())
            sig.capsule = NavSig::Capsule { spec->rect, spec->white, m_capsule.pressed() };
    sig.back_pressed = m_back_pressed.value_or(false);
    return sig;
}

bool MiniEngine::nav_wants_frame() const
{
    if (m_last_nav_sig && m_last_nav_sig->bar.loading) return true;
    auto now = nav_sig();
    if (!now) return m_last_nav_sig.has_value();
    return !m_last_nav_sig || *m_last_nav_sig != *now;
}

} // namespace zrv::host
