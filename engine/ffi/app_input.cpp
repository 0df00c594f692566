#include "engine/ffi/app_input.h"

#include "engine/base/numeric.h"
#include "engine/host/chrome/tabbar.h"

#include <algorithm>

#include <cmath>
#include <optional>
#include <utility>

using zrv::ffi::cstr;
using zrv::ffi::guard_app_void;
using zrv::host::MiniEngine;

namespace zrv::ffi {

namespace {

// A one-finger touch: where it went down, its last position, and whether it moved far enough
// to be a drag rather than a tap. Per thread: engines and their handles live on one thread
// each, and one finger touches at a time.
struct Touch {
    float start_x { 0 };
    float start_y { 0 };
    float last_y { 0 };
    bool dragging { false };
    bool locked { false }; // a catch of touchmove under the start: the page does not scroll
    // A second finger left: the next move of the first starts the drag afresh, since after the
    // first finger lifts during a pinch the second one carries on as the first from elsewhere.
    bool reanchor { false };
};
thread_local std::optional<Touch> t_touch;

// How far a finger may wander, in logical px, and still tap.
constexpr float kTapSlop = 10;

// Whether the current page shows a tab bar (native or custom), and a point lies on it.
bool on_tab_bar(const host::MiniEngine& engine, float y)
{
    const auto& bar = engine.config().tab_bar;
    if (!bar) return false;
    const std::string route = engine.current_route();
    bool tab_page = false;
    for (const auto& item : bar->list)
        tab_page = tab_page || item.page_path == route;
    if (!tab_page) return false;
    // The custom bar is drawn inside the safe area; the native one grows below it.
    float inset = 0;
    if (const auto& safe = engine.options().safe_area; safe && !engine.custom_tab_bar())
        inset = std::max(safe->bottom, 0.0f);
    const float top
        = float(engine.surface_height()) - float(chrome::tabbar::tabbar_height()) - inset;
    return y >= top && y < float(engine.surface_height());
}

} // namespace

bool finite_point(float x, float y)
{
    return std::isfinite(x) && std::isfinite(y);
}

void apply_touch(
    ZrvApp::Touch& s, InputTarget& target, int32_t phase, int32_t id, float x, float y, double t)
{
    if (!finite_point(x, y)) return;
    switch (phase) {
    case 0:
        if (!s.primary_active) {
            s.primary_active = true;
            s.primary_id = id;
            target.pointer_down(x, y);
        } else if (!s.second_active && id != s.primary_id) {
            s.second_active = true;
            s.second_id = id;
            s.second_x = x;
            s.second_y = y;
            target.pointer2(0, x, y);
        }
        break;
    case 1:
        if (s.primary_active && id == s.primary_id) {
            if (t > 0)
                target.pointer_move_at(x, y, t);
            else
                target.pointer_move(x, y);
        } else if (s.second_active && id == s.second_id) {
            s.second_x = x;
            s.second_y = y;
            target.pointer2(1, x, y);
        }
        break;
    case 2:
        if (s.second_active && id == s.second_id) {
            s.second_active = false;
            target.pointer2(2, x, y);
        } else if (s.primary_active && id == s.primary_id) {
            if (!s.second_active) {
                s.primary_active = false;
                target.pointer_up(x, y);
            } else {
                // The first finger lifts while a second is down: the second carries on as the
                // first, without a release of the gesture.
                target.pointer2(2, s.second_x, s.second_y);
                s.primary_id = s.second_id;
                s.second_active = false;
            }
        }
        break;
    case 3:
        if (s.primary_active || s.second_active) {
            if (s.second_active) target.pointer2(3, 0, 0);
            s.primary_active = false;
            s.second_active = false;
            target.pointer_cancel();
        }
        break;
    default:
        break;
    }
}

void PageScrollInput::pointer_down(float x, float y)
{
    t_touch.reset();
    // The overlays and the chrome above the page take their presses first.
    if (m_engine.overlay_press(x, y)) return;
    t_touch = Touch { x, y, y, false, m_engine.page_locks_scroll(x, y) };
    (void)m_engine.page_touch_start(x, y);
}

void PageScrollInput::pointer_move(float x, float y)
{
    if (m_engine.overlay_move(x, y) || !t_touch) return;
    (void)m_engine.page_touch_move(x, y);
    Touch& touch = *t_touch;
    if (!touch.dragging && std::hypot(x - touch.start_x, y - touch.start_y) <= kTapSlop) return;
    touch.dragging = true;
    if (touch.locked) return;
    if (std::exchange(touch.reanchor, false)) {
        touch.last_y = y;
        return;
    }
    const float dy = touch.last_y - y;
    touch.last_y = y;
    if (dy != 0) m_engine.scroll_to(m_engine.scroll().offset + dy);
}

void PageScrollInput::pointer_up(float x, float y)
{
    if (m_engine.overlay_release(x, y)) {
        if (t_touch) (void)m_engine.page_touch_cancel();
        t_touch.reset();
        return;
    }
    if (!t_touch) return;
    pointer_move(x, y);
    const bool tap = !t_touch->dragging;
    t_touch.reset();
    (void)m_engine.page_touch_end(x, y);
    if (!tap || m_engine.long_press_took_tap()) return;
    // A tap reaches the engine-drawn tab bar, or else the page's handlers under the point.
    if (on_tab_bar(m_engine, y))
        (void)m_engine.tap_native_tabbar(x, y);
    else
        (void)m_engine.page_tap(x, y);
}

void PageScrollInput::pointer_cancel()
{
    m_engine.overlay_cancel();
    if (t_touch) (void)m_engine.page_touch_cancel();
    t_touch.reset();
}

void PageScrollInput::pointer2(int32_t phase, float x, float y)
{
    if (phase != 3 && !finite_point(x, y)) return;
    (void)m_engine.pointer2(phase, x, y);
    if ((phase == 2 || phase == 3) && t_touch) t_touch->reanchor = true;
}

void PageScrollInput::wheel(float dy, bool)
{
    if (!std::isfinite(dy) || dy == 0) return;
    m_engine.scroll_to(m_engine.scroll().offset + dy);
}

} // namespace zrv::ffi

extern "C" {

void zrv_app_pointer_down(ZrvApp* app, float x, float y)
{
    guard_app_void(app, "zrv_app_pointer_down", [&](ZrvApp&, MiniEngine& e) {
        if (zrv::ffi::finite_point(x, y)) zrv::ffi::PageScrollInput(e).pointer_down(x, y);
    });
}

void zrv_app_pointer_move(ZrvApp* app, float x, float y)
{
    guard_app_void(app, "zrv_app_pointer_move", [&](ZrvApp&, MiniEngine& e) {
        if (zrv::ffi::finite_point(x, y)) zrv::ffi::PageScrollInput(e).pointer_move(x, y);
    });
}

void zrv_app_pointer_move_at(ZrvApp* app, float x, float y, double t)
{
    guard_app_void(app, "zrv_app_pointer_move_at", [&](ZrvApp&, MiniEngine& e) {
        if (zrv::ffi::finite_point(x, y)) zrv::ffi::PageScrollInput(e).pointer_move_at(x, y, t);
    });
}

void zrv_app_pointer_up(ZrvApp* app, float x, float y)
{
    guard_app_void(app, "zrv_app_pointer_up", [&](ZrvApp&, MiniEngine& e) {
        if (zrv::ffi::finite_point(x, y)) zrv::ffi::PageScrollInput(e).pointer_up(x, y);
    });
}

void zrv_app_pointer_cancel(ZrvApp* app)
{
    guard_app_void(app, "zrv_app_pointer_cancel",
        [&](ZrvApp&, MiniEngine& e) { zrv::ffi::PageScrollInput(e).pointer_cancel(); });
}

void zrv_app_pointer2(ZrvApp* app, int32_t phase, float x, float y)
{
    guard_app_void(app, "zrv_app_pointer2", [&](ZrvApp&, MiniEngine& e) {
        if (phase >= 0 && phase <= 3) zrv::ffi::PageScrollInput(e).pointer2(phase, x, y);
    });
}

void zrv_app_touch(ZrvApp* app, int32_t phase, int32_t id, float x, float y, float, double t)
{
    guard_app_void(app, "zrv_app_touch", [&](ZrvApp& a, MiniEngine& e) {
        zrv::ffi::PageScrollInput target(e);
        zrv::ffi::apply_touch(a.touch, target, phase, id, x, y, t);
    });
}

void zrv_app_wheel(ZrvApp* app, float dy, int32_t precise)
{
    guard_app_void(app, "zrv_app_wheel",
        [&](ZrvApp&, MiniEngine& e) { zrv::ffi::PageScrollInput(e).wheel(dy, precise != 0); });
}

void zrv_app_key(ZrvApp* app, const char* name)
{
    guard_app_void(app, "zrv_app_key", [&](ZrvApp&, MiniEngine& e) {
        if (auto text = cstr(name)) zrv::ffi::PageScrollInput(e).key(*text);
    });
}

void zrv_app_text_input(ZrvApp* app, const char* text)
{
    guard_app_void(app, "zrv_app_text_input", [&](ZrvApp&, MiniEngine& e) {
        if (auto committed = cstr(text)) zrv::ffi::PageScrollInput(e).text_input(*committed);
    });
}

} // extern "C"
