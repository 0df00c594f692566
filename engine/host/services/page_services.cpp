// The page services of one tick: scroll-view and component events, the script's queries and
// observers, page scroll and its handlers; and the events a paint leaves behind.

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "engine/base/numeric.h"
#include "engine/host/mini_engine.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/host/services/observers.h"
#include "engine/host/services/scroll_view.h"
#include "engine/host/services/selector_query.h"
#include "engine/host/services/swiper.h"
#include "engine/host/services/video.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

namespace {

constexpr float kDefaultEndDistance = 50.0f;
// How far the page opens at its top while it refreshes, logical px.
constexpr float kPageRefreshInset = 64.0f;

float number_member(const JsonValue* object, const char* name, float fallback)
{
    if (!object || !object->is_object()) return fallback;
    auto it = object->find(name);
    return it != object->end() && it->is_number() ? float(it->get<double>()) : fallback;
}

} // namespace

void MiniEngine::note_page_update()
{
    if (m_app->bridge().take_page_dirty()) {
        m_page_changed = true;
        m_fs.mount_refresh = true;
    }
}

uint64_t MiniEngine::top_page_instance()
{
    // The script numbers its page instances; the answer also drops the observers of pages
    // that were unloaded.
    auto id = m_app->call_num("__ioTopPage", {});
    return id.is_ok() ? saturate_cast<uint64_t>(id.value()) : 0;
}

bool MiniEngine::page_refresh_enabled() const
{
    if (m_pages.empty()) return false;
    auto it = m_page_map.find(m_pages.back().route);
    return it != m_page_map.end() && it->second.pull_down_refresh;
}

void MiniEngine::start_page_refresh()
{
    // Pages without enablePullDownRefresh only rubber-band.
    if (!page_refresh_enabled() || m_services.page_refreshing) return;
    m_services.page_refreshing = true;
    m_scroll.top_inset = kPageRefreshInset;
    m_scroll.set_position(m_scroll.min_offset - kPageRefreshInset);
    m_fs.scrolled = true;
    (void)m_app->eval(
        "typeof __dispatchPage === 'function' && __dispatchPage('onPullDownRefresh')");
    m_app->pump_jobs();
    note_page_update();
}

void MiniEngine::stop_page_refresh()
{
    if (!std::exchange(m_services.page_refreshing, false)) return;
    m_scroll.top_inset = 0;
    // The content springs back up over the gap the indicator held; the frame step moves it.
    if (m_scroll.offset < m_scroll.min_offset) m_scroll.start_bounce();
    m_fs.scrolled = true;
}

std::optional<compositor::PullState> MiniEngine::pull_state() const
{
    const float gap = std::max(m_scroll.min_offset - m_scroll.offset, 0.0f);
    if (!(gap > 0.5f) && !m_services.page_refreshing) return std::nullopt;
    compositor::PullState pull;
    pull.gap_logical = gap;
    pull.refreshing = m_services.page_refreshing;
    pull.progress = std::min(gap / kPageRefreshInset, 1.0f);
    // One turn of the dots per second of the frame clock; a still frame shows them a quarter in.
    const double secs = anim_seconds();
    pull.phase = m_pinned_anim_time ? 0.25f : float(secs - std::floor(secs));
    return pull;
}

bool MiniEngine::tick_scroll_views(uint64_t now_ms)
{
    // A page drag released far enough down asks for a refresh.
    if (std::exchange(m_scroll.refresh_triggered, false)) start_page_refresh();

    services::DriverState& ds = m_services;
    interaction::InteractionManager& interaction = m_interaction;
    const wxml_renderer::WxmlRenderer* renderer = m_renderer.get();
    bool changed = false;

    // Scroll-view and swiper events; the picker sheet follows the page's range; video events.
    (void)scroll_view::tick(*m_app, renderer, interaction, now_ms);
    (void)swiper::tick(*m_app, renderer, now_ms);
    if (picker_sheet::sync_columns(picker_sheet::slot(), renderer)) {
        changed = true;
        m_fs.damage.force_compose = true;
    }
    if (video::tick(*m_app, renderer, interaction, now_ms)) {
        changed = true;
        m_fs.scrolled = true;
    }
    // LivePlayerContext commands for live players the host plays.
    if (live_command()) changed = true;
    note_page_update();
    // Same-layer media: the camera and video rooms, and repeated canvas ids.
    tick_same_layer_media(now_ms);
    // Picture-in-picture: a leave event waiting for its page, then the window's upkeep.
    flush_pip_leave();
    tick_pip();

    // Queries and observers answered from the laid-out page.
    const services::PageViewport viewport { m_scroll.offset, float(m_page_width), viewport_height(),
        m_scroll.max_offset + viewport_height() };
    changed |= selector_query::tick(*m_app, renderer, interaction, viewport);
    ds.top_page = top_page_instance();
    (void)observers::tick(*m_app, renderer, interaction,
        m_pages.empty() ? std::string_view {} : std::string_view(m_pages.back().route), ds.top_page,
        viewport, now_ms);
    note_page_update();

    // The overlays' requests, then the window's and the tab bar's, after the queries: a
    // handler that asked for an answer and then for the keyboard to go hears the answer
    // first.
    (void)serve_overlay_requests();
    changed |= serve_window_requests();
    note_page_update();

    // Page scroll: wx.pageScrollTo, then onPageScroll when the page has it.
    const bool scrolled = scroll_view::apply_page_scroll(*m_app, renderer, interaction, m_scroll);
    if (scrolled) m_fs.scrolled = true;
    // While a navigation waits for this tick's end, the script may already have popped the
    // page on top (navigateBack takes it off the script's stack at once): the offset is still
    // the leaving page's, and the script's current page is the one below. Nothing is reported
    // until the engine shows the page the script has on top.
    const bool in_flight = ds.top_page == 0 && !m_pages.empty() && (script_pending() & 1) != 0;
    if (!in_flight) {
        const std::string route = m_pages.empty() ? std::string() : m_pages.back().route;
        if (!ds.scroll_probe || ds.scroll_probe->depth != m_pages.size()
            || ds.scroll_probe->page != ds.top_page || ds.scroll_probe->route != route) {
            auto answer
                = m_app->eval("(typeof __currentPage === 'object' && __currentPage && typeof "
                              "__currentPage.onPageScroll === 'function') ? 1 : 0");
            const bool wants = answer.is_error() || answer.value() == "1";
            ds.scroll_probe
                = services::DriverState::Probe { m_pages.size(), ds.top_page, route, wants };
        }
        interaction::ScrollViewState& page_state
            = scroll_view::state(interaction, scroll_view::kPageKey);
        float last = page_state.seen ? page_state.last_top : 0.0f;
        page_state.seen = true;
        if (ds.scroll_probe->wants && scroll_view::page_scroll(*m_app, last, m_scroll.offset))
            m_fs.scrolled = true;
        page_state.last_top = last;
        note_page_update();
    }

    scroll_view::rearm_into_view(*m_app, renderer, interaction, m_page_changed);
    return changed || scrolled;
}

void MiniEngine::check_reach_bottom()
{
    // The page's reach-bottom latch: set when the page is scrolled to within the window's
    // onReachBottomDistance of its end, cleared when the content's height changes.
    services::DriverState& ds = m_services;
    if (m_pages.empty() || m_scroll.max_offset <= 0) return;
    const JsonValue* page_json = nullptr;
    if (auto it = m_page_map.find(m_pages.back().route); it != m_page_map.end())
        page_json = &it->second.json;
    const JsonValue* window = m_raw_window ? &*m_raw_window : nullptr;
    m_scroll.end_distance = number_member(page_json, "onReachBottomDistance",
        number_member(window, "onReachBottomDistance", kDefaultEndDistance));
    // New content lets the page reach its bottom again.
    if (m_scroll.end_reached && std::fabs(m_scroll.content_size - ds.bottom_content) > 1.0f)
        m_scroll.end_reached = false;
    // Only a move reaches the bottom: a page that opens short of its end distance waits.
    const float previous = std::exchange(ds.last_offset, m_scroll.offset);
    if (m_scroll.end_reached || m_scroll.dragging) return;
    if (m_scroll.offset < m_scroll.max_offset - m_scroll.end_distance) return;
    if (std::fabs(m_scroll.offset - previous) < 0.01f) return;
    m_scroll.end_reached = true;
    ds.bottom_content = m_scroll.content_size;
    (void)m_app->eval(
        "if(__currentPage&&__currentPage.onReachBottom)__currentPage.onReachBottom()");
    m_app->pump_jobs();
    note_page_update();
}

void MiniEngine::deliver_paint_events()
{
    if (!m_renderer) return;
    if (scroll_view::dispatch_sticky_events(*m_app, *m_renderer, tick_time(0)) == 0) return;
    m_app->pump_jobs();
    note_page_update();
}

} // namespace zrv::host
