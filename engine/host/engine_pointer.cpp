// The first pointer before it reaches the page: the native overlays (action sheet, tip mask,
// modal) and the chrome (capsule, the navigation bar's back arrow) each get the chance to take
// a press, in the order they are stacked on screen, and whoever took the press owns its moves
// and its release.

#include "engine/host/chrome/tabbar.h"
#include "engine/host/frame/background_work.h"
#include "engine/host/frame/frame_clock.h"
#include "engine/host/input/engine_swiper.h"
#include "engine/host/input/gesture_native.h"
#include "engine/host/mini_engine.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/overlay/modal.h"
#include "engine/host/overlay/tip.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/renderer/components/input/auto_height.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/pip/pip.h"
#include "engine/renderer/components/progress_anim.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/components/video/ui.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace zrv::host {

namespace {

// What a dragged slider paints: its block of `block` px stands above and below a box lower
// than it, its shadow 2 px further down, and the anti-aliased edge a pixel past that.
interaction::HitRect slider_reach(interaction::HitRect box, float block)
{
    // The reach grows by the same amount above and below. With a block of 28 and a box 24 high,
    // `over` is 2 + 3 = 5, so the box starts 5 px higher and is 10 px taller. A box at least as
    // tall as its block still gets the 3 px for shadow and edge.
    const float over = std::max(block / 2 - box.height / 2, 0.0f) + 3;
    box.y -= over;
    box.height += 2 * over;
    return box;
}

// The overlays' answers (`__handleModalResult`, `__resolveActionSheet`) go to the program's
// JavaScript.
class AnswerScripts final : public overlay::ScriptSink {
public:
    // Keeps a reference only, so the sink must not outlive the app; the callers below make one on
    // the stack for a single call.
    explicit AnswerScripts(runtime::MiniApp& app)
        : m_app(app)
    {
    }
    // The script's result is dropped, so a script that fails goes unnoticed by the overlay that
    // sent it.
    void eval(std::string_view script) override { (void)m_app.eval(script); }

private:
    runtime::MiniApp& m_app;
};

// Width of the back arrow's press area at the left of the navigation bar, logical px.
constexpr float kBackArrowWidth = 56;

} // namespace

// True when the point is on the arrow and there is a page to go back to. Press, move and release
// each ask again, so a page stack that changed under the finger counts at once.
bool MiniEngine::on_back_arrow(float x, float y) const
{
    const float bar = nav_height();
    if (!(bar > 0) || x < 0 || x >= kBackArrowWidth) return false;
    // The status bar's strip at the top of the bar is no part of the arrow: y runs from the status
    // bar's height up to, but not including, the bar's height.
    if (y < m_options.status_bar_height() || y >= bar) return false;
    size_t depth = m_pages.size();
    // With the split focus one page of the stack does not count as a step back. Two pages then
    // give a depth of 1 and no arrow; three give 2 and an arrow.
    if (depth >= 2 && m_split_focus) --depth;
    return depth > 1;
}

// Asks each layer in turn and stops at the first that takes the press, recording it in
// m_press_owner for overlay_move, overlay_release and overlay_cancel. False leaves the owner at
// None, and pointer_down goes on to the layers below.
bool MiniEngine::overlay_press(float x, float y)
{
    // Cleared first, so an owner whose release never came cannot claim this press.
    m_press_owner = PressOwner::None;
    const float w = float(m_width), h = float(m_height);
    // The debug console first, then the picker sheet, which takes every press while it is open.
    if (m_debug.console.press(w, h, x, y)) {
        m_press_owner = PressOwner::Sheet;
        return true;
    }
    if (picker_sheet::pointer::on_press(picker_sheet::slot(), x, y)) {
        m_press_owner = PressOwner::Sheet;
        m_fs.damage.force_compose = true;
        return true;
    }
    if (overlay::ui_overlay::sheet_overlay_press(x, y, w, h)) {
        m_press_owner = PressOwner::Sheet;
        m_fs.damage.force_compose = true;
        return true;
    }
    const overlay::ToastState* toast = m_fs.toast ? &*m_fs.toast : nullptr;
    const overlay::LoadingState* loading = m_fs.loading ? &*m_fs.loading : nullptr;
    switch (overlay::ui_overlay::route_press(toast, loading, m_fs.modal ? &*m_fs.modal : nullptr)) {
    case overlay::ui_overlay::PressTaker::TipMask:
        // Nothing is lit and nothing will answer; this owner exists so that the moves and the
        // release are eaten as well.
        m_press_owner = PressOwner::Swallowed;
        return true;
    case overlay::ui_overlay::PressTaker::Modal:
        // The modal takes every press, on a button or not; only a button shows it.
        if (overlay::modal_hit::modal_press(&*m_fs.modal, text::shared_fonts().get(), w, h, x, y))
            m_fs.damage.force_compose = true;
        // Set even when no button was hit, so that the moves of this press stay away from the
        // page.
        m_press_owner = PressOwner::Modal;
        return true;
    case overlay::ui_overlay::PressTaker::Below:
        break;
    }
    if (const auto spec = capsule_spec_raw(); spec && m_capsule.press(spec->rect, x, y)) {
        m_press_owner = PressOwner::Capsule;
        m_fs.capsule_redraw = true;
        return true;
    }
    if (on_back_arrow(x, y)) {
        m_press_owner = PressOwner::BackArrow;
        // m_back_pressed has three states: empty when no press is on the arrow, true while the
        // arrow is lit, false when the press began there but the finger has slid off.
        m_back_pressed = true;
        return true;
    }
    return false;
}

// Returns true when the move must go no further. The console, the picker and the action sheet are
// asked before the owner is looked at, because they may have opened after the press began.
bool MiniEngine::overlay_move(float x, float y)
{
    // A dragged picker wheel, then an open action sheet, which swallows every move, whoever
    // took the press.
    if (m_debug.console.drag(x, y)) return true;
    // Zero means the picker did not take the move. Any other value takes it, but only 2 asks for
    // the window to be composed again.
    if (const int moved = picker_sheet::pointer::on_move(picker_sheet::slot(), x, y)) {
        if (moved == 2) m_fs.damage.force_compose = true;
        return true;
    }
    if (overlay::ui_overlay::sheet_overlay_move(x, y)) return true;
    switch (m_press_owner) {
    case PressOwner::None:
        return false;
    case PressOwner::Sheet:
    case PressOwner::Swallowed:
    case PressOwner::Modal:
        return true;
    case PressOwner::Capsule:
        // The spec is fetched anew for each move. When there is none the move is still taken,
        // because the capsule owns the press.
        if (const auto spec = capsule_spec_raw())
            if (m_capsule.drag(spec->rect, x, y).value_or(false)) m_fs.capsule_redraw = true;
        return true;
    case PressOwner::BackArrow:
        m_back_pressed = on_back_arrow(x, y);
        return true;
    }
    return false;
}

// Gives the release to an open overlay first and to the owner of the press second. Each path that
// runs an answer script ends in after_overlay_answer, so the answer's jobs are done before this
// returns.
bool MiniEngine::overlay_release(float x, float y)
{
    // Taken out before anything else, so every return below leaves no owner behind, and scripts
    // run from here already see the press as over.
    const PressOwner owner = std::exchange(m_press_owner, PressOwner::None);
    AnswerScripts scripts(*m_app);
    const float w = float(m_width), h = float(m_height);
    if (m_debug.console.release(w, h, x, y)) return true;
    if (picker_sheet::pointer::on_release(picker_sheet::slot(), x, y)) {
        // The picked result is delivered to the app here, before after_overlay_answer runs the
        // jobs it caused.
        picker_sheet::flush(picker_sheet::slot(), *m_app, m_renderer.get(), mono_ms());
        m_fs.damage.force_compose = true;
        after_overlay_answer();
        return true;
    }
    if (overlay::ui_overlay::sheet_overlay_release(scripts, x, y, w, h)) {
        m_fs.damage.force_compose = true;
        after_overlay_answer();
        return true;
    }
    if (m_fs.modal && m_fs.modal->visible) {
        // Read before the release is handled, since the modal may be gone afterwards and a button
        // that was lit has to be redrawn either way.
        const bool had_pressed = m_fs.modal->pressed.has_value();
        if (overlay::modal_hit::modal_release(
                &*m_fs.modal, scripts, text::shared_fonts().get(), w, h, x, y)) {
            // The modal is dropped before the answer's jobs run, so they find m_fs.modal empty.
            m_fs.modal.reset();
            after_overlay_answer();
        }
        if (had_pressed || !m_fs.modal) m_fs.damage.force_compose = true;
        // A visible modal takes the release even if it did not own the press, for example when it
        // appeared while the finger was down.
        return true;
    }
    switch (owner) {
    case PressOwner::None:
        return false;
    case PressOwner::Sheet:
    case PressOwner::Swallowed:
    case PressOwner::Modal:
        return true;
    case PressOwner::Capsule: {
        const auto spec = capsule_spec_raw();
        // If the capsule has vanished since the press, it still has to be released to end its
        // pressed state. The empty rectangle and the point at -1, -1 lie apart, so that is no tap.
        const auto tapped
            = spec ? m_capsule.release(spec->rect, x, y) : m_capsule.release(Rect {}, -1, -1);
        m_fs.capsule_redraw = true;
        if (tapped) queue(JsonValue { { "type", "menuButton" }, { "action", *tapped } });
        return true;
    }
    case PressOwner::BackArrow: {
        const bool on_arrow = on_back_arrow(x, y);
        m_back_pressed.reset();
        // Going back comes last, once the owner and the lit arrow are cleared, because it changes
        // the page stack.
        if (on_arrow) (void)back();
        return true;
    }
    }
    return false;
}

// Ends the press without an answer: no script runs, no menu action is queued and no page is
// popped. Only the pressed looks are taken away.
void MiniEngine::overlay_cancel()
{
    (void)m_debug.console.cancel();
    if (picker_sheet::pointer::on_cancel(picker_sheet::slot())) m_fs.damage.force_compose = true;
    switch (std::exchange(m_press_owner, PressOwner::None)) {
    case PressOwner::Capsule:
        (void)m_capsule.release(Rect {}, -1, -1);
        m_fs.capsule_redraw = true;
        break;
    case PressOwner::BackArrow:
        m_back_pressed.reset();
        break;
    case PressOwner::Modal:
        // The modal stays open and waits for another press; just its lit button goes dark.
        if (m_fs.modal && m_fs.modal->pressed) {
            m_fs.modal->pressed.reset();
            m_fs.damage.force_compose = true;
        }
        break;
    default:
        break;
    }
}

void MiniEngine::after_overlay_answer()
{
    // The promise jobs of the answer run before the next input. Its callbacks may have changed
    // data or asked to navigate; both wait for the next tick like any handler's.
    m_app->pump_jobs();
    // Asked after the jobs have run, since they are what may mark the page. The flag is only
    // raised here, so a change noted earlier in the same tick is kept.
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
}

// Drops the overlay, picker, input and animation state that belonged to the page, along with the
// owner of a press still in progress.
void MiniEngine::on_page_state_cleared()
{
    AnswerScripts scripts(*m_app);
    overlay::ui_overlay::clear_sheet_overlays(&scripts);
    picker_sheet::slot().reset();
    chrome::window_api::clear();
    components::input::auto_height::clear();
    components::progress_anim::clear();
    components::picker_view::clear();
    // A finger may still be down. Its release then finds no owner in overlay_release and ends
    // there, with no back and no menu action.
    m_press_owner = PressOwner::None;
    m_back_pressed.reset();
}

// Returns true when a request changed what is shown. The insets are set before the requests are
// taken, so a preview opened by this call already has them.
bool MiniEngine::serve_overlay_requests()
{
    AnswerScripts scripts(*m_app);
    if (const auto& safe = m_options.safe_area)
        overlay::image_preview::set_insets(safe->top, std::max(safe->bottom, 0.0f));
    else
        overlay::image_preview::set_insets(20, 0);
    const bool shown
        = overlay::ui_overlay::take_sheet_requests(m_app->take_host_requests("actionSheet"),
            scripts, m_app->take_host_requests("previewImage"));
    if (shown) m_fs.damage.force_compose = true;
    return shown;
}

// Returns true when a request changed something that has to be drawn.
bool MiniEngine::serve_window_requests()
{
    // The window background and "hideKeyboard".
    class Focus final : public chrome::window_api::InputFocus {
    public:
        explicit Focus(MiniEngine& engine)
            : m_engine(engine)
        {
        }
        // A class local to a member function has that function's access, which is how it reaches
        // the engine's private methods.
        bool blur_input() override { return m_engine.blur_for_request(); }

    private:
        MiniEngine& m_engine;
    } focus(*this);
    const auto background = m_app->take_host_requests("backgroundColor");
    // Only the number of these requests matters; their contents are dropped.
    const size_t hide_keyboard = m_app->take_host_requests("hideKeyboard").size();
    bool changed = chrome::window_api::take_requests(background, hide_keyboard, &focus).changed;
    // Tab-bar calls (hide, badges, style): the next render draws the bar again and lays the
    // page out in the area it leaves.
    if (auto requests = m_app->take_host_requests("tabBar"); !requests.empty()) {
        AnswerScripts scripts(*m_app);
        if (chrome::tabbar_api::take_requests(
                requests, m_config.tab_bar ? &*m_config.tab_bar : nullptr, scripts)) {
            // Forgetting which page the bar was drawn for makes the next render draw it again. The
            // full repaint is needed as well, because the page's own area may have grown or
            // shrunk.
            m_fs.damage.tabbar_page.reset();
            m_full_repaint = true;
            changed = true;
        }
    }
    return changed;
}

// The blur yields an interaction result that must be applied like one from a touch. Without a
// result nothing changed, and false tells the caller so.
bool MiniEngine::blur_for_request()
{
    auto blur = m_interaction.blur_input();
    if (!blur) return false;
    apply_interaction(*blur);
    return true;
}

// The pointer's press: the overlays and the chrome first, then the navigation bar, then the
// tab bar's zone, then the page.

namespace {

// The event's time holds for the overlays until the handler returns.
struct EventClock {
    EventClock(std::optional<float> pinned, std::optional<uint64_t> event_ms, uint64_t now_ms)
    {
        stamp_overlay_clock(pinned, event_ms, now_ms);
    }
    // Runs on every return of the handler, so the event's time cannot leak into overlay code that
    // runs later. Copying is deleted because a second destructor would clear the time too early.
    ~EventClock() { overlay::input_clock::set(std::nullopt); }
    EventClock(const EventClock&) = delete;
    EventClock& operator=(const EventClock&) = delete;
};

// Needed before any bounds test: comparisons with NaN are false, so a NaN would pass checks of the
// form "x < 0 or x >= width".
bool finite(float x, float y)
{
    return std::isfinite(x) && std::isfinite(y);
}

} // namespace

// Sets the overlays' time in seconds. A pinned time wins outright; otherwise it is the latest
// frame's time, shifted by the age of the event.
void stamp_overlay_clock(
    std::optional<float> pinned, std::optional<uint64_t> event_ms, uint64_t now_ms)
{
    if (pinned) {
        overlay::input_clock::set(double(*pinned));
        return;
    }
    double t = std::chrono::duration<double>(frame_clock::latest().time_since_epoch()).count();
    // An event stamped 995 ms when the clock reads 1000 ms moves the time back by 0.005 s. Both
    // are converted to double before subtracting, since the unsigned difference would wrap for an
    // event in the past.
    if (event_ms) t += (double(*event_ms) - double(now_ms)) / 1000.0;
    overlay::input_clock::set(t);
}

namespace {

// Timed moves further than this from the engine clock are taken as untimed.
constexpr double kEventClockReach = 1000;

bool resampling_off()
{
    // Read once, at the first call, and kept for the life of the process. Being set is enough,
    // whatever the value.
    static const bool off = std::getenv("ZORV_NO_RESAMPLE") != nullptr;
    return off;
}

} // namespace

// `vy` counts from below the navigation bar. With a window of 800, a navigation bar of 88, a tab
// bar of 50 and an inset of 34, the area is 712 and the zone starts at 628. Pages not in the tab
// list have no zone.
bool MiniEngine::in_tab_zone(float vy) const
{
    const auto& bar = m_config.tab_bar;
    if (!bar || chrome::tabbar_api::hidden()) return false;
    const std::string route = current_route();
    bool tab_page = false;
    for (const auto& item : bar->list)
        tab_page = tab_page || item.page_path == route;
    if (!tab_page) return false;
    float inset = 0;
    // The bottom inset is added only for the built-in bar, not for a custom one.
    if (const auto& safe = m_options.safe_area; safe && !m_custom_tab_bar)
        inset = std::max(safe->bottom, 0.0f);
    const float area = std::max(float(m_height) - nav_height(), 1.0f);
    return vy >= area - (float(chrome::tabbar::tabbar_height()) + inset);
}

// True while a released swipe eases to its end. A swipe still under the finger is not counted.
bool MiniEngine::edge_back_running() const
{
    return m_press.edge && m_press.edge->state != input::EdgeBack::State::Dragging;
}

// Walks the layers from the top down and leaves a flag in m_press naming the one that took the
// press. pointer_move, pointer_up and pointer_cancel route by these flags instead of testing the
// position again, so a press stays with its layer wherever the finger goes.
void MiniEngine::pointer_down(float x, float y)
{
    const EventClock clock(m_pinned_anim_time, m_press.move_time, mono_ms());
    // A point off the window belongs to nobody.
    if (!finite(x, y) || x < 0 || y < 0 || x >= float(m_width) || y >= float(m_height)) return;
    // Cleared here too, because the previous press may have ended without a release or a cancel.
    m_press.swallowed = m_press.navbar = m_press.back_armed = m_press.chrome = false;
    m_press.tab_zone = m_press.native_scope = false;
    // A press during a page transition is ignored to its end.
    if (m_route.running()) {
        m_press.swallowed = true;
        return;
    }
    // The picture-in-picture window floats above everything.
    if (components::pip::press(x, y)) {
        m_press.swallowed = true;
        return;
    }
    // A video in full screen covers the window: the page under it takes no pointer.
    if (components::video::fullscreen::press(x, y)) {
        m_press.swallowed = true;
        return;
    }
    // The overlays (action sheet, masked tips, modal) and the capsule.
    if (overlay_press(x, y)) {
        m_press.chrome = true;
        return;
    }
    // The navigation bar: its back arrow, else nothing; the page never hears the press.
    const float bar = nav_height();
    if (bar > 0 && y < bar) {
        m_press.navbar = true;
        m_press.back_armed = on_back_arrow(x, y);
        if (m_press.back_armed) m_back_pressed = true;
        return;
    }
    const float vy = viewport_y(y);
    if (in_tab_zone(vy)) {
        // The page hears the touch and a tap still becomes a click, but no gesture begins, so
        // dragging from this zone does not scroll the page.
        m_press.tab_zone = true;
        m_press.scroll_at_press = m_scroll.offset;
        (void)dispatch_touch(m_press.tracker.press(mono_ms(), x, vy), x, vy);
        return;
    }
    page_press(x, vy);
}

void MiniEngine::page_press(float x, float vy)
{
    // The order matters here: the old drag is settled, then flings are stopped, and only then is
    // the offset noted. page_move compares against that offset to tell whether this press has
    // scrolled.
    resample_release();
    // Remembered until the release, where a tap that only stopped a fling does not click.
    m_press.flings_stopped = input::end::stop_running_flings(m_scroll, m_interaction);
    if (m_press.flings_stopped) m_fs.scrolled = true;
    m_press.scroll_at_press = m_scroll.offset;
    (void)dispatch_touch(m_press.tracker.press(mono_ms(), x, vy), x, vy);
    if (begin_native_touch(x, vy)) return;
    // Fixed elements are hit in viewport coordinates, flowing ones in page coordinates. At vy 100
    // with the page scrolled by 300, a fixed element is sought at 100 and a flowing one at 400.
    const bool fixed = m_renderer
        && wxml_renderer::hit_test::fixed_layer_hit(m_renderer->paint_state().reg, x, vy);
    // The pressed look of the control or hover-class element under the finger.
    if (auto e = fixed ? m_interaction.hit_test_fixed(x, vy)
                       : m_interaction.hit_test_flow(x, vy + m_scroll.offset);
        e && !e->disabled && e->kind != interaction::ElementKind::ScrollArea
        && (e->kind == interaction::ElementKind::Button
            || e->kind == interaction::ElementKind::Hoverable))
        m_interaction.set_button_pressed(e->id, e->bounds);
    m_press.edge_start_x.reset();
    if (x <= input::kEdgeZone && m_pages.size() >= 2) {
        // The typeof test lets the script answer 0 on a page that never defined the function. Only
        // the answer "1" arms the edge swipe, which page_release completes.
        auto open = m_app->eval(
            "typeof __pageContainerOpen === 'function' && __pageContainerOpen() ? 1 : 0");
        if (open.is_ok() && open.value() == "1") m_press.edge_start_x = x;
    }
    m_press.native_scope = input::gesture_native::begin(
        *m_app, m_renderer.get(), x, fixed ? vy : vy + m_scroll.offset);
    const bool blocked = edge_back_running() || m_split_active || m_press.edge_start_x.has_value();
    // A swipe still easing out is kept for edge_back_step to finish, and the new gesture is
    // blocked meanwhile. Any other leftover swipe is dropped.
    if (!edge_back_running()) m_press.edge.reset();
    m_press.gesture = input::begin_gesture(
        input::GestureWorld { m_interaction, m_scroll, m_renderer.get(), page_refresh_enabled() },
        fixed, unsigned(m_pages.size()), blocked, x, vy);
}

void MiniEngine::pointer_move(float x, float y)
{
    const EventClock clock(m_pinned_anim_time, m_press.move_time, mono_ms());
    if (!finite(x, y)) return;
    // A move without a time breaks the series of samples that resample_frame works from, so the
    // series starts over.
    if (!m_press.timed_move) m_fs.drag_ring.clear();
    if (m_press.swallowed) return;
    if (m_press.chrome) {
        (void)overlay_move(x, y);
        return;
    }
    // An open action sheet swallows every move, whoever took the press.
    if (overlay_move(x, y)) return;
    if (m_press.navbar) {
        if (m_press.back_armed) {
            const bool lit = on_back_arrow(x, y);
            // Composes only when the arrow's look changes, not for each move along the bar.
            if (lit != m_back_pressed.value_or(false)) m_fs.damage.force_compose = true;
            m_back_pressed = lit;
        }
        return;
    }
    page_move(x, viewport_y(y));
}

void MiniEngine::page_move(float x, float vy)
{
    // Once a native component holds the touch, the page's touch events go on but no gesture is
    // fed, so nothing scrolls under it.
    if (m_press.native) {
        if (m_press.tracker.down()) (void)dispatch_touch(m_press.tracker.move_to(x, vy), x, vy);
        native_touch_emit("move", 0, x, vy);
        return;
    }
    if (!m_press.tracker.down() && !m_press.gesture) return;
    (void)m_interaction.update_press_position(x, vy, vy + m_scroll.offset);
    if (m_press.tracker.down()) (void)dispatch_touch(m_press.tracker.move_to(x, vy), x, vy);
    // The event's own time is preferred, because gesture speed depends on when the finger moved
    // rather than when the move was handled.
    const uint64_t t = m_press.move_time.value_or(mono_ms());
    // Asked after the touch was dispatched, so the page's handlers have had this move before
    // scrolling is decided. A blocked move still reaches the page as a touch.
    if (native_move_blocked()) return;
    const uint64_t bits = input::apply_gesture_move(m_press.gesture,
        input::GestureWorld { m_interaction, m_scroll, m_renderer.get(), page_refresh_enabled() },
        m_press.edge, t, float(m_width), x, vy);
    using namespace input::move_bits;
    // A scroll area that moved needs nothing here: the planner sees its offset differ from the
    // one last painted, and the scroll-view painter moves its tiles' rows or repaints its box.
    if ((bits & kRepaint) && !(bits & kArea)) {
        // Stays false when no usable box is found, and the whole structure is then repainted. That
        // costs more but leaves no stale pixels.
        bool damaged = false;
        if (bits & kSlider) {
            if (const auto& drag = m_interaction.slider_drag())
                if (const auto box = m_interaction.element_bounds(drag->id);
                    box && box->first.width > 0 && box->first.height > 0) {
                    damage_input_box(slider_reach(box->first, drag->spec.block_size), box->second);
                    damaged = true;
                }
            if (const auto& drag = m_interaction.slider_drag())
                dispatch_slider_event(drag->id, "changing", drag->value);
        } else if (bits & kSwiper) {
            damaged = damage_dragging_swiper();
        }
        if (!damaged) mark_structural();
    }
    if (bits & kPage) m_fs.scrolled = true;
    if (m_press.edge) m_fs.damage.force_compose = true;
    // Once the content has moved under the finger, the touch is cancelled for the page. The
    // tracker is then no longer down, so this happens once per press and the release gives no tap.
    if (m_press.tracker.down() && !m_press.native_scope
        && input::end::scroll_took_over(m_scroll, m_interaction, m_press.scroll_at_press)) {
        (void)dispatch_touch(m_press.tracker.cancel(), x, vy);
        m_interaction.cancel_press();
    }
}

bool MiniEngine::native_move_blocked()
{
    return input::gesture_native::move_blocked(*m_app, m_press.native_scope);
}

// Damages only the dragged swiper's box. False means no swiper or box was found, and the caller
// repaints everything.
bool MiniEngine::damage_dragging_swiper()
{
    if (!m_renderer || !m_press.gesture) return false;
    const input::DragGesture& g = *m_press.gesture;
    using Kind = input::GestureTarget::Kind;
    // Points into the gesture, so the gesture must stay in place while `id` is used. An undecided
    // gesture counts too if it has a swiper as candidate, since that one may already be moving.
    const std::string* id = nullptr;
    if (g.target.kind == Kind::Swiper)
        id = &g.target.id;
    else if (g.target.kind == Kind::Undecided && g.swiper)
        id = &g.swiper->id;
    if (!id) return false;
    const auto box = engine_swiper::swiper_box(m_renderer.get(), *id);
    if (!box) return false;
    // An empty box repaints everything instead.
    damage_input_box(box->first, box->second);
    return true;
}

// Moves the gesture to a new finger position without treating the jump as a drag. The scrolls in
// progress restart from the new point.
void MiniEngine::pointer_reanchor(float x, float y)
{
    if (!finite(x, y) || !m_press.gesture) return;
    const float vy = viewport_y(y);
    input::DragGesture& g = *m_press.gesture;
    // The start shifts by the same jump, so the distance already travelled is kept. With a start
    // of 100 and a last x of 160, a jump to 200 moves the start to 140, and the distance stays 60.
    g.start_x += x - g.x;
    g.start_y += vy - g.y;
    // Making the previous point equal to the current one leaves the next move a delta counted from
    // here.
    g.x = g.prev_x = x;
    g.y = g.prev_y = vy;
    const uint64_t t = mono_ms();
    m_fs.drag_ring.clear();
    if (m_scroll.dragging) m_scroll.begin_drag(t, vy);
    if (const auto& key = m_interaction.area_drag()) {
        // An area that scrolls both ways has two controllers: the one under its own key takes vy,
        // the one under the derived key takes x. An area with one direction follows its single
        // axis.
        const bool two_d = m_interaction.scroll_is_2d(*key);
        if (interaction::ScrollController* c = m_interaction.get_scroll_controller_mut(*key);
            c && c->dragging)
            c->begin_drag(t, c->horizontal && !two_d ? x : vy);
        if (two_d)
            if (interaction::ScrollController* c
                = m_interaction.get_scroll_controller_mut(interaction::scroll_x_key(*key));
                c && c->dragging)
                c->begin_drag(t, x);
    }
}

// Passes a timed move on and, for a page drag, keeps its sample for resample_frame. `t` is in
// milliseconds on the mono_ms clock; a value that is not finite, not positive or too far from now
// is handled as untimed.
void MiniEngine::pointer_move_at(float x, float y, double t)
{
    if (!finite(x, y)) return;
    const uint64_t now = mono_ms();
    const bool timed = std::isfinite(t) && t > 0 && std::fabs(t - double(now)) < kEventClockReach
        && !resampling_off();
    // Set even if the time proves unusable, so that pointer_move leaves the samples alone. The
    // test after the call clears them when needed.
    m_press.timed_move = true;
    if (timed) m_press.move_time = uint64_t(std::max(t, 0.0));
    pointer_move(x, y);
    m_press.timed_move = false;
    m_press.move_time.reset();
    const bool page_drag = m_scroll.dragging && !m_interaction.area_drag();
    if (!page_drag || !timed) {
        m_fs.drag_ring.clear();
        return;
    }
    if (m_fs.drag_ring.empty()) {
        const double interval = m_fs.frame_interval > 0 ? m_fs.frame_interval : 1000.0 / 120.0;
        // The lead is measured at the first sample of a series. At 120 frames a second the
        // interval is 8.33 and the lag 13.33; an event 3 ms old gives a lead of 10.33. The result
        // stays between 0 and the lag.
        const double lag = std::clamp(interval, 4.0, 17.0) + 5;
        m_fs.drag_lead.lead = std::min(std::max(t - double(now) + lag, 0.0), lag);
        m_fs.drag_lead.measured_ms = now;
    }
    const float vy = viewport_y(y);
    // Sample times must not run backwards, so a late arrival is dropped. Two samples with the same
    // time are allowed.
    if (!m_fs.drag_ring.empty() && t < m_fs.drag_ring.back().time) return;
    m_fs.drag_ring.push_back({ t, vy });
    if (m_fs.drag_ring.size() > 16) m_fs.drag_ring.erase(m_fs.drag_ring.begin());
}

// Puts the page back at the last resampled position, the one a frame was given, rather than at the
// raw position of the last move. It must run before the drag ends, because it acts only while
// m_scroll is dragging.
void MiniEngine::resample_release()
{
    if (m_fs.resampled_drag && m_scroll.dragging && !m_interaction.area_drag())
        m_scroll.drag_preview(*m_fs.resampled_drag);
    m_fs.drag_ring.clear();
    m_fs.resampled_drag.reset();
    m_fs.resampled_offset.reset();
    m_fs.drag_lead = {};
}

// Moves a dragged page to where the samples put the finger at frame time. Scroll areas dragged on
// their own are left to their raw moves.
void MiniEngine::resample_frame(uint64_t now)
{
    if (!m_scroll.dragging || m_interaction.area_drag() || m_fs.drag_ring.empty()) return;
    const auto pos = frame::timing::resample_drag(
        m_fs.drag_ring, now, m_fs.frame_interval, m_fs.drag_lead, m_fs.resampled_drag);
    if (!pos) return;
    m_scroll.drag_preview(*pos);
    m_fs.resampled_drag = pos;
    // Compared with the offset of the last resampled frame, so a finger that rests causes no new
    // scroll.
    if (!m_fs.resampled_offset || *m_fs.resampled_offset != m_scroll.offset) m_fs.scrolled = true;
    m_fs.resampled_offset = m_scroll.offset;
}

// Tries the layers from the top down, as the press did. Overlays that can open during a press are
// asked even when the page owns it.
void MiniEngine::pointer_up(float x, float y)
{
    const EventClock clock(m_pinned_anim_time, m_press.move_time, mono_ms());
    if (!finite(x, y)) return;
    if (pip_release(x, y)) {
        m_press.swallowed = false;
        return;
    }
    if (components::video::fullscreen::release(x, y, float(m_width), float(m_height))) {
        m_press.swallowed = false;
        m_fs.damage.force_compose = true;
        return;
    }
    // Comes after the two video layers, which must see the release of a press they swallowed.
    if (std::exchange(m_press.swallowed, false)) return;
    if (std::exchange(m_press.chrome, false) || m_press_owner != PressOwner::None) {
        (void)overlay_release(x, y);
        return;
    }
    // The action sheet and the modal answer a release wherever the press began.
    if (overlay_release(x, y)) {
        // The overlay used the release, so the page's press is cancelled rather than released, and
        // no click follows.
        page_cancel();
        return;
    }
    if (std::exchange(m_press.navbar, false)) {
        const bool armed = std::exchange(m_press.back_armed, false);
        m_back_pressed.reset();
        m_fs.damage.force_compose = true;
        if (armed && on_back_arrow(x, y)) (void)back();
        return;
    }
    page_release(x, viewport_y(y));
}

// Ends the page's press in a fixed order: the slider, the native touch and the drags are settled
// first, then the page hears the release, and the click comes last if this was a tap.
void MiniEngine::page_release(float x, float vy)
{
    const bool tab_zone = std::exchange(m_press.tab_zone, false);
    m_press.native_scope = false;
    std::optional<std::pair<interaction::HitRect, bool>> slider_box;
    if (const auto& drag = m_interaction.slider_drag()) {
        // Taken while the drag still exists, because finish_slider_drag ends it and the box could
        // no longer be found through it.
        slider_box = m_interaction.element_bounds(drag->id);
        if (slider_box) slider_box->first = slider_reach(slider_box->first, drag->spec.block_size);
    }
    const bool slider_ended = finish_slider_drag();
    if (m_press.native) {
        native_touch_emit("end", 0, x, vy);
        m_press.native.reset();
    }
    // Before end_drags, so that a fling starts from the position last shown.
    resample_release();
    // The progress bar's drag seeks where it was let go; it is no tap.
    const bool seeked = components::video::ui::seek_end();
    if (seeked) mark_structural();
    if (input::end::end_drags(m_interaction, m_scroll, m_press.edge, m_press.gesture, mono_ms()))
        m_fs.scrolled = true;
    const TouchPhases phases = m_press.tracker.release();
    (void)dispatch_touch(phases, x, vy);
    // The swipe has to travel at least 60 px to the right: starting at x 10, a release at 70 asks
    // the page to go back and one at 69 does not. The start is cleared either way.
    if (const auto x0 = std::exchange(m_press.edge_start_x, std::nullopt); x0 && x - *x0 >= 60) {
        (void)m_app->eval("__interceptBack()");
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    }
    const bool tap = std::find(phases.begin(), phases.end(), TouchOut::Tap) != phases.end();
    const bool flings_stopped = std::exchange(m_press.flings_stopped, false);
    // A release that ended a slider drag, a seek or a fling has already had its effect, so it does
    // not click as well.
    if (tap && !slider_ended && !flings_stopped && !seeked) (void)handle_click(x, vy);
    (void)tab_zone;
    if (slider_ended) {
        if (slider_box && slider_box->first.width > 0 && slider_box->first.height > 0)
            damage_input_box(slider_box->first, slider_box->second);
        else
            mark_structural();
    }
}

// Ends the press wherever it went, with no click and no step back. The small video window and the
// seek bar are disarmed whatever layer held the press.
void MiniEngine::pointer_cancel()
{
    const EventClock clock(m_pinned_anim_time, m_press.move_time, mono_ms());
    m_press.native_scope = false;
    components::pip::cancel_press();
    components::video::ui::disarm_seek();
    if (std::exchange(m_press.swallowed, false)) return;
    if (std::exchange(m_press.navbar, false)) {
        m_press.back_armed = false;
        m_back_pressed.reset();
        m_fs.damage.force_compose = true;
        return;
    }
    if (std::exchange(m_press.chrome, false) || m_press_owner != PressOwner::None) {
        overlay_cancel();
        return;
    }
    page_cancel();
}

// Used for a cancel from the platform and for a release that an overlay took. There is no current
// position to report, so the events carry the point where the press began.
void MiniEngine::page_cancel()
{
    m_press.tab_zone = false;
    if (m_press.native) {
        native_touch_emit("cancel", 0, m_press.tracker.start_x(), m_press.tracker.start_y());
        m_press.native.reset();
    }
    // Read before the tracker is cancelled. The page gets a cancel only for a touch it still
    // believes to be down.
    const bool down = m_press.tracker.down();
    const TouchPhases phases = m_press.tracker.cancel();
    if (down) (void)dispatch_touch(phases, m_press.tracker.start_x(), m_press.tracker.start_y());
    (void)finish_slider_drag();
    resample_release();
    if (input::end::end_drags(m_interaction, m_scroll, m_press.edge, m_press.gesture, mono_ms()))
        m_fs.scrolled = true;
    m_press.flings_stopped = false;
    m_press.edge_start_x.reset();
}

// Advances the flings by one frame. The page is marked as scrolled only if its offset really
// changed.
void MiniEngine::scroll_step(float dt)
{
    const float before = m_scroll.offset;
    // Reaching the end is the page services' to report; the latch keeps it once per extent.
    (void)m_scroll.update_with_events(dt);
    if (m_scroll.offset != before) m_fs.scrolled = true;
    // Flinging scroll areas are redrawn by the planner, which sees their offsets move.
    for (auto& [key, c] : m_interaction.scroll_controllers())
        (void)c.update(dt);
}

// Runs once per frame after the finger has left a back swipe, and does nothing while it is still
// dragged.
void MiniEngine::edge_back_step(float dt)
{
    if (!edge_back_running()) return;
    input::EdgeBack& e = *m_press.edge;
    // The swipe eases to its end from where the finger left it, in 0.22 s of frame time.
    constexpr float kDuration = 0.22f;
    e.anim_time += std::max(dt, 0.0f);
    const float q = std::min(e.anim_time / kDuration, 1.0f);
    // The cubic curve starts fast and slows down. After 0.11 s q is 0.5 and the ease 0.875, so a
    // swipe released at 100 with a target of 400 is at 362.5.
    const float ease = 1 - (1 - q) * (1 - q) * (1 - q);
    e.distance = e.release_distance + (e.target - e.release_distance) * ease;
    m_fs.damage.force_compose = true;
    if (q < 1) return;
    // Copied out first: resetting the edge destroys the object `e` refers to. The reset comes
    // before the pop, so the new page starts with no swipe in progress. A swipe that was not
    // completing simply ends here.
    const bool completing = e.state == input::EdgeBack::State::Completing;
    m_press.edge.reset();
    // The swipe already showed the page below: the pop itself does not slide again.
    if (completing) (void)back_with(false);
}

} // namespace zrv::host
