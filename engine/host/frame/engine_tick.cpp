// One engine tick and the bit set it returns; whether the engine wants another tick.

#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "engine/compositor/frame_cost.h"
#include "engine/host/frame/background_work.h"
#include "engine/host/mini_engine.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/tip.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/host/services/scroll_view.h"
#include "engine/renderer/components/image_net.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/text/faces.h"

namespace zrv::host {

namespace {

// Whole milliseconds, cut rather than rounded: 1.9999 s gives 1000 + 999 = 1999. Zero and negative
// spans give 0, so the unsigned result cannot wrap.
uint64_t whole_ms(std::chrono::steady_clock::duration d)
{
    if (d.count() <= 0) return 0;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return uint64_t(secs.count()) * 1000 + uint64_t(nanos.count()) / 1'000'000;
}

// Same split as whole_ms but keeps the fraction; the sum is made in double and narrowed only at
// the end.
float float_ms(std::chrono::steady_clock::duration d)
{
    if (d.count() <= 0) return 0.0f;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return float((double(secs.count()) + double(nanos.count()) / 1e9) * 1000.0);
}

} // namespace

// The page rests at offset 0, hence the argument; wants_next_frame passes each scroll-view its own
// inset instead.
bool MiniEngine::page_scroll_moving() const
{
    return m_scroll.needs_frames(0.0f);
}

bool MiniEngine::busy_now() const
{
    return m_press.tracker.down() || page_scroll_moving() || m_route.running()
        || (m_press.edge && m_press.edge->state == input::EdgeBack::State::Dragging);
}

// Picks the tick's time in milliseconds. A host time of 0 means none was given: then the anchor is
// used, or the time since m_start when there is no anchor either. With an anchor of 5000 taken 16
// ms ago the answer is 5016, or still 5000 while the clock is frozen.
uint64_t MiniEngine::gate_time(uint64_t host_ms, Instant now) const
{
    if (host_ms != 0) return host_ms;
    if (!m_fs.clock_anchor) return whole_ms(now - m_start);
    if (m_fs.clock_frozen) return m_fs.clock_anchor->first;
    return m_fs.clock_anchor->first + whole_ms(now - m_fs.clock_anchor->second);
}

// Runs one tick: the frame first, then split-view upkeep, then host events and spare-time work,
// and gathers what happened into the returned bits. The order matters, because the bits are read
// from state the earlier steps leave behind.
uint32_t MiniEngine::pump_ex(uint64_t host_ms)
{
    // A parked engine does nothing and does not ask for another tick either; wants_tick answers
    // the same way, so the host is not kept polling.
    if (m_parked) return 0;
    // Hosts and tools that drive the engine without the C interface get its fonts too.
    const text::faces::EngineScope fonts(m_font_engine);
    using Clock = std::chrono::steady_clock;
    const bool stats_on = m_fs.stats.on();
    const Instant stats_start = stats_on ? Clock::now() : Instant {};
    const bool damage_log = m_fs.damage.damage_log;
    const Instant tick_start = damage_log ? Clock::now() : Instant {};
    frame_cost::set_on(damage_log);
    m_fs.tick_log.clear();
    // compose_frame sets this when a GPU frame goes out, so it has to be cleared before the frame
    // for the bit to speak of this tick alone.
    m_fs.gpu_presented = false;

    // Taken before the frame, which can itself end a scroll or a transition; the idle collection
    // below therefore asks busy_now again.
    const bool busy = busy_now();
    const uint64_t gate = gate_time(host_ms, Clock::now());
    frame::affinity::note_frame(gate, busy);

    bool new_pixels = pump_frame(host_ms);
    uint32_t bits = 0;
    // Comes before the bits are read: it can turn new_pixels on and mark a GPU frame as owed.
    split_upkeep(bits, new_pixels);
    report_input_value();

    if (new_pixels || m_fs.gpu_presented) frame::affinity::note_produced(gate);
    if (new_pixels) bits |= frame::kPumpNewPixels;
    if (m_fs.gpu_presented) bits |= frame::kPumpGpuPresented;
    // Stays set from tick to tick until compose_frame presents on the GPU or composes for split
    // view, so the host may see this bit repeatedly. The backend change below is reported once,
    // then cleared.
    if (m_fs.gpu_present_owed) bits |= frame::kPumpGpuOwed;
    if (std::exchange(m_fs.backend_changed, false)) bits |= frame::kPumpBackendChanged;

    sync_host_events();
    free_left_behind();
    // Between a user's steps, when nothing moves, the young generation is collected if it is
    // due: the collection then costs this tick's spare time, not the next tap's answer.
    if (!busy_now()) (void)m_app->collect_idle();
    if (wants_next_frame()) bits |= frame::kPumpWantsTick;
    if (m_events.size() > 0) bits |= frame::kPumpEvents;

    // The last figure is the action sheet's drawn top, or -1 when it is hidden or has not been
    // drawn yet.
    if (m_env.pace && (bits & (frame::kPumpNewPixels | frame::kPumpGpuPresented)))
        std::fprintf(stderr, "%s\n",
            fmt::format("🎞E {} {:.2f} {:.2f}", m_fs.last_frame_ms, m_scroll.offset,
                overlay::action_sheet::visible()
                    ? double(overlay::action_sheet::last_drawn_top().value_or(-1.0f))
                    : -1.0)
                .c_str());
    frame_clock::set(std::nullopt);

    if (damage_log) {
        const float ms = float_ms(Clock::now() - tick_start);
        // Only ticks longer than 8 ms are printed, which keeps the damage log to those that
        // threaten a frame.
        if (ms > 8.0f) {
            std::string cost;
            if (auto text = frame_cost::take_line(1.0)) cost = std::move(*text);
            const std::string log = std::exchange(m_fs.tick_log, {});
            std::fprintf(stderr, "%s\n",
                fmt::format("⏱ [SDK] pump {:.1f}ms（含重画前的换页 / 事件回调 / 失效分析{}）{}", ms,
                    log, cost)
                    .c_str());
        }
    }
    if (stats_on) {
        const float ms = float_ms(Clock::now() - stats_start);
        // Most of the work is in the recorder: a line is printed only on ticks where it hands back
        // a summary.
        if (auto summary = m_fs.stats.record(stats_start, new_pixels, ms, 0.0f))
            std::fprintf(stderr, "%s\n", frame::fps_line(m_backend, *summary).c_str());
    }
    return bits;
}

// Keeps only the new-pixels bit. A caller that needs the GPU, event or wants-tick answers has to
// use pump_ex, as they are dropped here.
bool MiniEngine::pump(uint64_t host_ms)
{
    return (pump_ex(host_ms) & frame::kPumpNewPixels) != 0;
}

// Compares the current pane layout with the one last reported and queues a "frameset" event when
// it differs, then lets the side pane do its work. Both outcomes are only ever added to the
// caller's bits and new_pixels.
void MiniEngine::split_upkeep(uint32_t& bits, bool& new_pixels)
{
    // With a single page there is no side page to hold apart from it, so the focus falls back and
    // the left pane is the live one.
    if (m_pages.size() <= 1) m_split_focus = false;
    frame::FramesetKey key;
    key.pane_width = m_page_width;
    key.split_on = m_split_active ? 1 : 0;
    key.live_left = m_split_focus || m_pages.size() <= 1;
    key.side_page = m_pages.size() > 1;
    // A copy, since the stored key is overwritten before the old split state is tested below.
    const frame::FramesetKey before = m_fs.frameset_reported;
    if (before != key) {
        m_fs.frameset_reported = key;
        // Leaving split view is reported as well as entering it. Changes made while split is off
        // before and after, such as opening a second page, are recorded without an event.
        if (m_split_active || before.split_on == 1) {
            // Marking a frame as owed also keeps wants_next_frame true until compose_frame has
            // answered the new layout.
            if (m_fs.gpu) m_fs.gpu_present_owed = true;
            JsonValue event = JsonValue::object();
            event["type"] = "frameset";
            event["on"] = m_split_active;
            event["livePane"] = key.live_left ? "left" : "right";
            event["paneWidth"] = key.pane_width;
            event["totalWidth"] = m_fs.host_width;
            event["sidePage"] = key.side_page;
            if (auto r = side_capsule_rect()) {
                JsonValue rect = JsonValue::object();
                rect["x"] = r->x;
                rect["y"] = r->y;
                rect["width"] = r->width;
                rect["height"] = r->height;
                event["sideCapsule"] = std::move(rect);
            } else {
                event["sideCapsule"] = nullptr;
            }
            queue(event);
        }
    }
    // Kept apart from new_pixels so that an idle side pane cannot undo the main frame's true.
    bool rendered = false;
    if (side_pane_upkeep(rendered)) bits |= frame::kPumpSidePane;
    if (rendered) new_pixels = true;
}

std::optional<Rect> MiniEngine::side_capsule_rect() const
{
    // The capsule belongs to the window's top-right corner: with one page it sits over the
    // side pane, where the host draws it.
    if (!m_options.menu_button || !m_split_active || m_pages.size() > 1) return std::nullopt;
    const auto spec = capsule_spec_raw();
    if (!spec) return std::nullopt;
    return spec->rect;
}

// True as soon as one source of motion or unfinished work is found; nothing is changed by asking.
// pump_ex passes the answer on as the wants-tick bit, so a new kind of animation has to be added
// here, or a host that follows the bit may stop ticking halfway through it.
bool MiniEngine::wants_next_frame() const
{
    if (page_scroll_moving()) return true;
    // A scroll-view held open by its refresher (refreshing, or on its second floor) rests at
    // its inset.
    for (const auto& [key, controller] : m_interaction.scroll_controllers())
        if (controller.needs_frames(controller.top_inset)) return true;
    if (m_renderer && m_renderer->paint_state().wants_frame) return true;
    // An auto-height field painted a new line count: the next tick lays the page out again.
    if (components::input::auto_height::relayout_pending()) return true;
    if (m_renderer && m_renderer->painter().xform_animating()) return true;
    if (m_renderer && m_renderer->underlay_needs_frame()) return true;
    if (scroll_view::events_owed(m_renderer.get(), m_interaction) || m_services.page_refreshing)
        return true;
    if (m_renderer && !m_renderer->paint_state().reg.image_events.empty()) return true;
    if (m_tabbar_renderer && m_tabbar_renderer->paint_state().wants_frame) return true;
    if (m_interaction.focused()) return true;
    if (!m_fs.replay.empty()) return true;
    if (m_interaction.press_feedback_pending()) return true;
    if (m_press.tracker.down() || edge_back_running()) return true;
    if (components::swiper::has_autoplay_swiper() || components::swiper::swiper_needs_frame())
        return true;
    // A timer counts however far off it is due: only its existence is tested, not the time left.
    if (m_app->next_timer_due_ms().has_value()) return true;
    if (m_app->has_pending_network() || m_app->has_pending_host_work()) return true;
    if (components::image_net::has_pending()) return true;
    if (m_fs.arrival_wait) return true;
    if (m_fs.toast
        || overlay::tip_spinning(
            m_fs.toast ? &*m_fs.toast : nullptr, m_fs.loading ? &*m_fs.loading : nullptr)
        || overlay::ui_overlay::sheet_overlay_wants_frames())
        return true;
    if (const auto& sheet = picker_sheet::slot(); sheet && picker_sheet::animating(*sheet))
        return true;
    if (components::video::players::needs_frames()) return true;
    if (animated_images_visible()) return true;
    // A present that the GPU skipped is tried again on a later tick.
    if (m_fs.gpu_present_owed) return true;
    // Cleared by draw_nav_bar once the capsule has been drawn.
    if (m_fs.capsule_redraw) return true;
    if (m_route.running()) return true;
    if (nav_wants_frame()) return true;
    if (m_fs.native_view_velocity) return true;
    // The tolerance lets the movement come to rest: at 299.995 on the way to 300 the gap of 0.005
    // no longer asks for ticks.
    if (std::fabs(m_fs.keyboard.current - m_fs.keyboard.target) >= 0.01f) return true;
    if (m_debug.console.wants_frames()) return true;
    return false;
}

// The question for a host between ticks. Beyond wants_next_frame it covers what can arrive without
// a frame: a changed page, queued events, data or events waiting in the bridge, and pending script
// work.
bool MiniEngine::wants_tick()
{
    if (m_parked) return false;
    if (wants_next_frame() || m_page_changed || m_events.size() > 0) return true;
    const js::JsBridge& bridge = m_app->bridge();
    if (bridge.page_dirty() || bridge.has_host_events()) return true;
    return script_pending() != 0;
}

// Font faces and images are loaded outside the app's own count, so they are asked separately.
// Pending host work is left out here, though wants_next_frame does count it.
bool MiniEngine::net_pending() const
{
    // The app's own answer covers HTTP, WebSockets, TCP/UDP sockets, audio and font loads.
    return m_app->has_pending_network() || background_work::faces_pending()
        || components::image_net::has_pending();
}

} // namespace zrv::host
