// The body of one engine tick: the frame time, the logic runtime, everything that moves by
// itself, the script's requests, damage planning, then input replay and image prefetch.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "engine/base/numeric.h"
#include "engine/host/component_mount.h"
#include "engine/host/feedback_event.h"
#include "engine/host/frame/background_work.h"
#include "engine/host/mini_engine.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/image_preview/motion.h"
#include "engine/host/overlay/tip.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/host/services/snapshot.h"
#include "engine/interaction/caret_blink.h"
#include "engine/renderer/components/image_clock.h"
#include "engine/renderer/components/image_net.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

namespace {

// ZORV_XFORM_LAYERS, read once: exactly "1" (spaces trimmed) turns transform layers on,
// exactly "0" off; anything else leaves the choice to the compositor.
std::optional<bool> xform_layers_forced()
{
    static const std::optional<bool> forced = []() -> std::optional<bool> {
        const char* v = std::getenv("ZORV_XFORM_LAYERS");
        if (!v) return std::nullopt;
        std::string_view t(v);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
            t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
            t.remove_suffix(1);
        if (t == "1") return true;
        if (t == "0") return false;
        return std::nullopt;
    }();
    return forced;
}

} // namespace

bool MiniEngine::xform_layers_wanted() const
{
    if (m_options.xform_layers) return *m_options.xform_layers;
    if (const std::optional<bool> forced = xform_layers_forced()) return *forced;
    return m_fs.gpu != nullptr && m_fs.gpu->supports_xform();
}

namespace {

uint64_t ms_between(Instant from, Instant to)
{
    if (to <= from) return 0;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

} // namespace

uint32_t MiniEngine::script_pending()
{
    // Reading the script's requests by evaluating a script costs more than the rest of an idle
    // tick; a function defined once answers whether there is anything to read.
    if (!m_fs.script_probe) {
        m_fs.script_probe = m_app
                                ->eval("globalThis.__zrvTickPending = function () { return "
                                       "(globalThis.__pendingNavigation ? 1 : 0) + "
                                       "(globalThis.__print_buffer && __print_buffer.length ? 2 : "
                                       "0); }; 0")
                                .is_ok();
        if (!m_fs.script_probe) return 3;
    }
    auto bits = m_app->call_num("__zrvTickPending", {});
    return bits.is_ok() ? saturate_cast<uint32_t>(bits.value()) : 3;
}

uint64_t MiniEngine::tick_time(uint64_t host_ms) const
{
    return host_ms != 0 ? host_ms : mono_ms();
}

bool MiniEngine::pump_frame(uint64_t host_ms)
{
    const Instant now = std::chrono::steady_clock::now();

    // 1. Frame time. Swipers move on the host's clock when it gives one.
    components::swiper::motion::set_clock_ms(host_ms);
    if (host_ms != 0) {
        advance_clock(host_ms);
        m_fs.clock_anchor = { host_ms, now };
        m_fs.clock_frozen = m_virtual_on;
        if (!m_virtual_on) {
            frame_clock::set_virtual(std::nullopt);
            frame_clock::set(m_fs.anchor.frame_instant(host_ms, now));
        } else if (m_virtual_start) {
            // The virtual clock also holds between frames, so what runs there (keys, text,
            // the caret blink they restart) reads the pump's time, never real time.
            const Instant t = *m_virtual_start + std::chrono::milliseconds(m_virtual_ms);
            frame_clock::set_virtual(t);
            frame_clock::set(t);
        }
    } else {
        if (!m_virtual_on) frame_clock::set_virtual(std::nullopt);
        frame_clock::set(std::nullopt);
    }
    const uint64_t tick = tick_time(host_ms);
    components::video::players::set_clock(tick);
    // The action sheet slides on the frame clock, so that pointer input between two ticks
    // finds the panel where the last frame drew it.
    // A pinned animation time holds the overlays' slides and the viewer's motion too.
    overlay::action_sheet::set_frame_time(m_pinned_anim_time
            ? double(*m_pinned_anim_time)
            : std::chrono::duration<double>(frame_clock::latest().time_since_epoch()).count());
    overlay::input_clock::set_base(
        m_pinned_anim_time ? std::optional<double>(double(*m_pinned_anim_time)) : std::nullopt);

    // Animated pictures show their frames by this frame's instant, each counted from its
    // first showing here (or at the pinned time since then): a virtual clock gives the same
    // frames on every run.
    const components::image_clock::AnimationTimes image_times { frame_clock::now(),
        m_pinned_anim_time ? std::optional<double>(double(*m_pinned_anim_time)) : std::nullopt,
        &m_image_starts };
    const components::image_clock::AnimationScope image_scope(image_times);

    // 2. Step length.
    const float dt = frame::timing::step_seconds(m_fs.last_frame_ms, tick);
    m_fs.last_frame_ms = tick;

    // 3-4. Logic runtime and changed data.
    const bool data_was_dirty = std::exchange(m_page_changed, false);
    update_logic();
    if (m_page_changed) {
        m_fs.mount_refresh = true;
        if (m_custom_tab_bar) m_fs.damage.tabbar_page.reset();
    }
    m_page_changed = m_page_changed || data_was_dirty;

    // 5-8. Feedback overlays and the debug console. The requests of the overlays and the
    // window are the page services'.
    for (const runtime::UiEvent& event : m_app->take_ui_events()) {
        if (std::holds_alternative<js::bridge_event::StartPullDownRefresh>(event)) {
            start_page_refresh();
            continue;
        }
        if (std::holds_alternative<js::bridge_event::StopPullDownRefresh>(event)) {
            stop_page_refresh();
            continue;
        }
        const bool showing_toast = std::holds_alternative<js::bridge_event::ShowToast>(event);
        (void)overlay::ui_overlay::apply_feedback_event(
            to_overlay_event(event), m_fs.toast, m_fs.loading, m_fs.modal);
        if (showing_toast && m_fs.toast) m_fs.toast_started = frame_clock::latest();
        m_fs.damage.force_compose = true;
    }
    if (m_fs.toast && m_fs.toast->visible && m_fs.toast_started
        && ms_between(*m_fs.toast_started, frame_clock::latest()) >= m_fs.toast->duration_ms) {
        m_fs.toast.reset();
        m_fs.toast_started.reset();
        m_fs.damage.force_compose = true;
    }
    if (overlay::tip_needs_recompose(m_fs.toast ? &*m_fs.toast : nullptr,
            m_fs.loading ? &*m_fs.loading : nullptr, anim_seconds()))
        m_fs.damage.force_compose = true;

    // 9-11. Page scroll: the frame-interval estimate and drag resampling.
    m_fs.frame_interval
        = frame::timing::next_interval(m_fs.frame_interval, m_fs.last_tick_ms, tick);
    m_fs.last_tick_ms = tick;
    resample_frame(tick);

    // 12. The page's and the scroll-views' own motion: flings, springs, tweens; the edge swipe.
    scroll_step(dt);
    edge_back_step(dt);
    if (m_route.tick(tick, m_fs.frame_interval) != 0) m_fs.damage.force_compose = true;

    // 13-14. Page services and page snapshots.
    if (tick_scroll_views(tick)) mark_structural();
    if (snapshot::tick(*m_app, m_renderer.get()) && m_app->bridge().take_page_dirty())
        m_fs.mount_refresh = true;

    // 15. The page scrolled to its end.
    check_reach_bottom();

    // 16. The script's pending navigation.
    if (script_pending() & 1) apply_pending_navigation();

    // 17-19. Swipers, canvases, fonts and auto-height inputs.
    if (components::swiper::advance_due_swipers()
        && !damage_moved_swipers(components::swiper::take_moved_swipers()))
        mark_structural();
    if (background_work::take_canvas_changed()) {
        ++m_fs.keep_epoch;
        mark_structural();
        if (m_renderer) m_renderer->invalidate_offscreen_caches();
    }
    if (take_host_view_frames() && m_renderer) m_renderer->invalidate_offscreen_caches();
    const uint64_t faces = background_work::faces_generation();
    // An auto-height textarea painted a different line count: lay out again.
    const bool relayout = components::input::auto_height::take_relayout();
    if (std::exchange(m_fs.font_generation, faces) != faces || relayout) {
        if (m_renderer) m_renderer->invalidate_layout();
        if (m_tabbar_renderer) m_tabbar_renderer->invalidate_layout();
        ++m_fs.keep_epoch;
        mark_structural();
    }

    // 20. Image arrivals.
    auto arrived = components::image_net::take_arrived();
    if (components::image_net::take_dirty()) m_fs.mount_refresh = true;
    if (arrived) images_arrived(*arrived);

    // 21. A finished arrival wait.
    finish_arrival_wait(tick);

    // 22. Keyboard shift tween.
    frame::KeyboardShift& kb = m_fs.keyboard;
    if (std::fabs(kb.current - kb.target) >= 0.01f) {
        if (!kb.started_ms) kb.started_ms = tick;
        kb.current = frame::timing::keyboard_shift(
            kb.start, kb.target, tick > *kb.started_ms ? tick - *kb.started_ms : 0);
        m_fs.damage.force_compose = true;
    }

    // 25. Host-facing state; the debug console's lines came with it.
    sync_nav_slots();
    drain_js_host_events();
    if (m_debug.console.take_dirty()) m_fs.damage.force_compose = true;
    if (nav_sig() != m_last_nav_sig) m_fs.damage.force_compose = true;

    // 26. Touch hold: a finger held still reports one long press.
    touch_hold(tick);

    // 27. Overlay animations; the picker sheet (which the page services keep following the
    // page's range) slides and settles, and is dropped once its closing slide has ended.
    if (overlay::ui_overlay::sheet_overlay_animating()) m_fs.damage.force_compose = true;
    {
        picker_sheet::Slot& sheet = picker_sheet::slot();
        if (sheet && picker_sheet::animating(*sheet)) m_fs.damage.force_compose = true;
        if (picker_sheet::reap(sheet)) m_fs.damage.force_compose = true;
    }

    // 28-30. The caret's blink, the pressed set and the focused box.
    const auto& focused = m_interaction.focused();
    if (focused) {
        const bool phase = interaction::caret_blink::visible();
        if (phase != m_fs.caret_phase) {
            m_fs.caret_phase = phase;
            damage_input_box(focused->bounds, focused->in_fixed);
        }
    }
    std::vector<std::string> pressed = m_interaction.pressed_visual();
    if (pressed != m_fs.pressed_keys) {
        for (const auto* keys : { &m_fs.pressed_keys, &pressed })
            for (const std::string& key : *keys) {
                if (const auto bounds = m_interaction.element_bounds(key))
                    damage_input_box(bounds->first, bounds->second);
                else
                    mark_structural();
            }
        m_fs.pressed_keys = std::move(pressed);
    }
    std::optional<frame::FrameState::FocusedBox> box;
    if (focused)
        box = frame::FrameState::FocusedBox { focused->id,
            Rect { focused->bounds.x, focused->bounds.y, focused->bounds.width,
                focused->bounds.height },
            focused->in_fixed };
    if (box != m_fs.focused_box) {
        for (const auto* b : { &m_fs.focused_box, &box })
            if (*b)
                damage_input_box(
                    { (*b)->box.x, (*b)->box.y, (*b)->box.width, (*b)->box.height }, (*b)->fixed);
        m_fs.focused_box = std::move(box);
    }

    // Animated and fading pictures of the fixed layer: a due frame repaints the layer.
    if (m_renderer)
        for (const auto& mark : m_renderer->paint_state().fixed_animated_images)
            if (mark.rect.width > 0 && mark.due()) {
                const auto& r = mark.rect;
                frame::fold(m_fs.damage.fixed_box, Rect { r.x, r.y, r.width, r.height });
                m_fs.damage.fixed_marked = true;
            }

    // 32. Transform layers: wanted from the option or the override, else while a GPU
    // compositor can blit them. A tick that moved a layer recomposes; dropped layers repaint their
    // area.
    if (m_renderer) {
        wxml_renderer::PagePainter& painter = m_renderer->painter();
        const bool wanted = xform_layers_wanted();
        if (wanted != painter.xform_layers_on())
            painter.set_xform_layers(wanted);
        else if (painter.tick_xform_layers())
            m_fs.damage.force_compose = true;
        for (const auto& r : painter.take_xform_damage())
            if (r.width > 0 && r.height > 0)
                frame::fold(m_fs.damage.union_rect, Rect { r.x, r.y, r.width, r.height });
    }

    // 31-33. Damage planning.
    const bool tab_bar_anim = m_tabbar_renderer && m_tabbar_renderer->paint_state().wants_frame;
    // Turning picker-view wheels repaint their columns only; a wheel whose columns this
    // paint did not register repaints the page.
    const bool media_active = components::picker_view::needs_frame() && !damage_turning_pickers();
    if (engine_video_feed::fullscreen_changed(m_video_watch)) m_fs.damage.force_compose = true;
    // Videos repaint their own boxes.
    if (m_renderer && !m_pages.empty())
        for (const auto& box : engine_video_feed::paint_damage(m_video_watch, *m_renderer,
                 m_interaction, std::exchange(m_video_fed_changed, false)))
            damage_box({ box.x, box.y, box.width, box.height }, box.fixed);
    const bool scrolled = std::exchange(m_fs.scrolled, false);
    const bool produced = redraw_as_needed(tab_bar_anim, media_active, scrolled);

    // 34. Focus requests of the page's focus attributes, applied like taps.
    for (const interaction::InteractionResult& r : take_attr_focus())
        apply_interaction(r);

    // 35. Key and text input that waited for a data refresh.
    replay_input();

    // 36. Image prefetch.
    prefetch_images(tick);
    return produced;
}

bool MiniEngine::damage_turning_pickers()
{
    if (!m_renderer || m_pages.empty()) return false;
    const auto& regions = m_renderer->paint_state().swiper_regions;
    std::vector<std::pair<interaction::HitRect, bool>> boxes;
    for (const std::string& key : components::picker_view::moving_keys()) {
        bool found = false;
        for (const wxml_renderer::Registration& r : regions) {
            const auto split = components::picker_view::split_key(r.id);
            if (!split || split->first != key) continue;
            if (!(r.rect.width > 0) || !(r.rect.height > 0)) continue;
            boxes.push_back(
                { interaction::HitRect { r.rect.x, r.rect.y, r.rect.width, r.rect.height },
                    r.fixed_layer });
            found = true;
        }
        if (!found) return false;
    }
    for (const auto& [box, fixed] : boxes)
        damage_input_box(box, fixed);
    return true;
}

bool MiniEngine::damage_moved_swipers(const std::vector<std::string>& keys)
{
    if (!m_renderer || m_pages.empty() || keys.empty()) return false;
    const auto& regions = m_renderer->paint_state().swiper_regions;
    std::vector<std::pair<interaction::HitRect, bool>> boxes;
    for (const std::string& key : keys) {
        const auto r = std::find_if(regions.begin(), regions.end(),
            [&](const wxml_renderer::Registration& r) { return r.id == key; });
        // A swiper not painted last frame, or one whose items leave its box, repaints all.
        if (r == regions.end() || r->overflows || !(r->rect.width > 0) || !(r->rect.height > 0))
            return false;
        boxes.push_back(
            { interaction::HitRect { r->rect.x, r->rect.y, r->rect.width, r->rect.height },
                r->fixed_layer });
    }
    for (const auto& [box, fixed] : boxes)
        damage_input_box(box, fixed);
    return true;
}

void MiniEngine::damage_input_box(const interaction::HitRect& box, bool fixed)
{
    // Fixed-layer boxes are in viewport coordinates, the rest in page coordinates.
    damage_box(Rect { box.x, box.y, box.width, box.height }, fixed);
}

} // namespace zrv::host
