// Keeping the engine in step with its window: size, pixel ratio, safe area and style.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/numeric.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/frame/background_work.h"
#include "engine/host/frame/kept_canvases.h"
#include "engine/host/frame/shots.h"
#include "engine/host/mini_engine.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/text/faces.h"

namespace zrv::host {

// Takes the window size in logical pixels and the pixel ratio. Returns true after a full render at
// the new size, or false when the page's width, height and ratio are unchanged. The host width and
// the split state are stored before that test, as they can change on their own.
bool MiniEngine::resize(uint32_t width, uint32_t height, float ratio)
{
    const text::faces::EngineScope fonts(m_font_engine);
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    // Written as a negated comparison so that NaN falls back to 1 as well, along with ratios of
    // 0.1 or less.
    if (!(ratio > 0.1f)) ratio = 1.0f;
    m_fs.host_width = width;
    const bool split = m_fs.split_enabled && m_fs.split_min_width <= float(width);
    // In split view a page gets half the window, rounded down: 1201 gives 600. This halved width
    // is what layout, styles and canvases use from here on.
    const uint32_t logical_w = split ? std::max<uint32_t>(width >> 1, 1) : width;
    if (split != m_split_active) {
        if (!split && m_split_focus) {
            // The swap asks for a fresh report; the switch-off must still be reported once.
            const frame::FramesetKey reported = m_fs.frameset_reported;
            frameset_unswap();
            if (reported.split_on != 2) m_fs.frameset_reported = reported;
        }
        m_split_active = split;
        m_fs.side_shot.reset();
    }
    if (logical_w == m_page_width && height == m_height && std::fabs(ratio - m_ratio) < 0.000001f)
        return false;
    // Must be worked out before the members below take the new values, after which the comparison
    // would hold for any resize.
    const bool height_only = std::fabs(ratio - m_ratio) < 0.000001f && logical_w == m_page_width;

    // Scrolling is settled before the offset is read; the offset is put back after the canvases
    // are rebuilt and before the render, so the page stays where it was.
    m_scroll.settle();
    const float offset = m_scroll.offset;
    const uint32_t old_logical_w = m_page_width;
    m_width = logical_w;
    m_page_width = logical_w;
    m_height = height;
    m_ratio = ratio;

    // Page shots follow the new size: refit when only the height changed, else emptied.
    const uint32_t pw = saturate_cast<uint32_t>(ratio * float(m_width));
    const uint32_t ph = saturate_cast<uint32_t>(ratio * float(height));
    for (size_t i = 0; i < m_shots.size(); ++i) {
        compositor::PageShot& shot = m_shots[i];
        const bool was_packed = shot.packed.has_value();
        // Packed shots are opened to compare their size and packed again if kept, so each stays in
        // the form it had. Going from 700 to 640 high at ratio 2 and the same width refits a shot
        // from 1400 to 1280 rows; a change of width or ratio empties it but keeps its slot.
        shot.unpack();
        if (!shot.has_pixels() || (shot.width == pw && shot.height == ph)) {
            if (was_packed) shot.pack();
            continue;
        }
        if (height_only && shot.width == pw) {
            // Shots and pages share their index; a shot beyond the page stack is refitted without
            // a colour.
            const auto colour = i < m_pages.size() ? nav_bar_rgb(i) : std::nullopt;
            shot = frame::refit_bottom(shot, ph, colour);
            if (was_packed) shot.pack();
        } else {
            shot = compositor::PageShot {};
        }
    }

    // Set before the resize event is dispatched in sync_system_info, so that page scripts handling
    // it already find the new size.
    m_app->set_viewport_size(logical_w, height);
    sync_system_info(true);
    if (logical_w != old_logical_w) restyle();
    rebuild_surfaces();
    m_scroll.jump_to(offset);
    render_scoped(frame::PagePass::full());
    return true;
}

// Returns true when the insets changed and a full render was made. During video fullscreen they
// are set aside in pending_safe_area instead, and insets equal to the current ones cancel an
// earlier pending value.
bool MiniEngine::set_safe_area(const SafeArea& insets)
{
    if (components::video::fullscreen::active()) {
        if (m_options.safe_area && *m_options.safe_area == insets)
            m_fs.pending_safe_area.reset();
        else
            m_fs.pending_safe_area = insets;
        return false;
    }
    m_fs.pending_safe_area.reset();
    if (m_options.safe_area && *m_options.safe_area == insets) return false;
    // Stored first because the steps below read it: system info, the style environment and the
    // height of the tab bar canvas.
    m_options.safe_area = insets;
    sync_system_info(false);
    restyle();
    rebuild_surfaces();
    render_scoped(frame::PagePass::full());
    return true;
}

void MiniEngine::sync_system_info(bool dispatch)
{
    // Window height as pages see it, without the navigation bar: 800 with a bar of 88 gives 712.
    // It is held at 1 or more.
    const float window = std::max(float(m_height) - nav_height(), 1.0f);
    engine_options::install_system_info(*m_app, system_info_with_window(window));
    m_last_nav_window_height.reset();
    m_last_nav_sig.reset();
    drop_route_transition();
    if (!dispatch) return;
    (void)m_app->eval("__dispatchWindowResize()");
    // Jobs queued by the resize handlers run before the dirty flag is asked for, so data they set
    // is noticed now and the next pass collects it.
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) {
        m_page_changed = true;
        m_fs.mount_refresh = true;
    }
}

// Parses the styles of open pages and kept tabs again. A page missing from the page map, or whose
// styles fail to parse, keeps its old sheet and so stays usable.
void MiniEngine::restyle()
{
    for (auto& page : m_pages) {
        auto it = m_page_map.find(page.route);
        if (it == m_page_map.end()) continue;
        auto styles = page_styles(it->second);
        if (styles.is_ok())
            page.style = std::move(styles.value().sheet);
        else
            std::fprintf(stderr, "⚠️  重新解析 %s 的样式失败: %s\n",
                page.route.c_str(), styles.error().message.c_str());
    }
    for (auto& [route, kept] : m_keep.tabs) {
        auto it = m_page_map.find(route);
        if (it == m_page_map.end()) continue;
        if (auto styles = page_styles(it->second); styles.is_ok())
            kept.first.style = std::move(styles.value().sheet);
    }
    // Kept renderers were made with the old sheets, so they are dropped rather than reused.
    m_keep.forget_renderers();
    apply_env_context(m_options, float(m_page_width), float(m_height));
    if (m_custom_tab_bar) {
        if (auto sheet = page_loader::parse_custom_tabbar_stylesheet(m_app_wxss))
            m_custom_tab_bar->sheet = std::move(*sheet);
        // Measured after the sheet is replaced, since the height depends on the styles.
        measure_custom_tabbar_height();
    }
}

// Replaces all canvases with blank ones at the current size and ratio, and resets the records that
// described the old pixels. It paints nothing itself; both callers follow it with a full pass.
void MiniEngine::rebuild_surfaces()
{
    const float w = float(m_page_width);
    const float h = float(m_height);
    // The page canvas starts at least 1500 logical pixels tall: a window 800 high at ratio 2 gets
    // 3000 rows. The full pass then fits it to the content.
    m_page_canvas = std::make_unique<compositor::PageCanvas>(
        frame::blank_layer(saturate_cast<uint32_t>(m_ratio * w),
            saturate_cast<uint32_t>(m_ratio * std::max(h, 1500.0f))));
    m_fixed_canvas = std::make_unique<compositor::LayerCanvas>(frame::blank_layer(
        saturate_cast<uint32_t>(m_ratio * w), saturate_cast<uint32_t>(m_ratio * h)));
    float inset = 0;
    if (m_options.safe_area && !m_custom_tab_bar)
        inset = std::max(m_options.safe_area->bottom, 0.0f);
    m_tabbar_canvas = std::make_unique<compositor::LayerCanvas>(frame::blank_layer(
        saturate_cast<uint32_t>(m_ratio * w),
        std::max<uint32_t>(1,
            saturate_cast<uint32_t>(m_ratio * (float(chrome::tabbar::tabbar_height()) + inset)))));
    m_keep.forget_renderers();
    update_renderers();
    m_frame.clear();
    m_fs.frame_rows.reset();
    m_fs.rgba.clear();
    m_fs.fixed_rows.reset();
    // The new canvas holds none of the old rows. A band left valid would let band_covers_viewport
    // accept blank pixels as painted.
    m_fs.painted_band = {};
    m_fs.mount_refresh = true;
    mark_structural();
    m_fs.cpu_frame_written = true;
}

// The page's own setting comes first, then the app's window setting, then none. A key present on
// the page decides even if its value gives no usable colour; the window setting is not consulted
// then.
std::optional<uint32_t> MiniEngine::nav_bar_rgb(size_t page_index) const
{
    if (page_index >= m_pages.size()) return std::nullopt;
    const std::string& route = m_pages[page_index].route;
    if (auto it = m_page_map.find(route); it != m_page_map.end() && it->second.json.is_object())
        if (auto c = it->second.json.find("navigationBarBackgroundColor");
            c != it->second.json.end())
            return frame::nav_colour(*c);
    if (m_raw_window && m_raw_window->is_object())
        if (auto c = m_raw_window->find("navigationBarBackgroundColor"); c != m_raw_window->end())
            return frame::nav_colour(*c);
    return std::nullopt;
}

bool MiniEngine::tap_status_bar()
{
    // Scroll-views with back-to-top need scroll-view controllers, which the interaction
    // subsystem does not keep yet: nothing can move.
    return false;
}

// Sets the target in whole canvas pixels: 300.3 at ratio 2 becomes 601. Negative and non-finite
// values count as 0. A target within half a pixel of the present one is ignored, so repeated
// reports do not restart the movement.
void MiniEngine::set_keyboard_shift(float logical)
{
    const float value = std::isfinite(logical) ? std::max(logical, 0.0f) : 0.0f;
    const float target = std::round(value * m_ratio);
    frame::KeyboardShift& kb = m_fs.keyboard;
    if (std::fabs(target - kb.target) < 0.5f) return;
    kb.target = target;
    // Starts from where the shift is now, so a change in the middle of a movement continues
    // without a jump; the cleared start time marks the movement as not yet begun.
    kb.start = kb.current;
    kb.started_ms.reset();
}

} // namespace zrv::host
