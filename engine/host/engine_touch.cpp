// The page's share of the pointer: the touch events its template binds, the second finger,
// the wheel, the long press and the click that a tap makes.

#include <algorithm>
#include <cmath>

#include "engine/host/input/press_state.h"
#include "engine/host/mini_engine.h"
#include "engine/host/overlay/image_preview/motion.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

// Turns a window point into page coordinates, or gives nothing without a renderer or page, or
// while a modal is up. `anywhere` lifts only the bounds check, whose right and bottom edges are
// exclusive. With a 44 px bar, no keyboard and a scroll of 100, y 60 gives a client y of 16 and a
// page y of 116; over a fixed layer both stay 16.
std::optional<MiniEngine::PagePoint> MiniEngine::page_point(float x, float y, bool anywhere) const
{
    if (!m_renderer || m_pages.empty() || m_fs.modal) return std::nullopt;
    const float top = nav_height();
    if (!anywhere && (x < 0 || x >= float(m_width) || y < top || y >= top + viewport_height()))
        return std::nullopt;
    const float client_y = viewport_y(y);
    PagePoint at { x, client_y, client_y, false };
    if (wxml_renderer::hit_test::fixed_layer_hit(m_renderer->paint_state().reg, x, client_y))
        at.fixed = true;
    else
        at.y = client_y + m_scroll.offset;
    return at;
}

// Points on the bar come out negative and skip the keyboard shift, since the bar does not move
// with the content. With a 44 px bar, a shift of 300 device px and a ratio of 3, y 144 becomes 144
// + 100 - 44 = 200.
float MiniEngine::viewport_y(float y) const
{
    const float bar = nav_height();
    if (y < bar) return y - bar;
    // The on-screen keyboard pushes the content up by its shift, whole device px.
    const float k = std::max(std::round(m_fs.keyboard.current), 0.0f);
    // The floor on the ratio keeps the division finite when the ratio is zero.
    return y + k / std::max(m_ratio, 0.01f) - bar;
}

// Expects `vy` already in viewport coordinates. Returns true if at least one event of the batch
// was delivered.
bool MiniEngine::dispatch_touch(const TouchPhases& phases, float x, float vy)
{
    if (phases.empty() || !m_renderer || m_pages.empty()) return false;
    const std::uint32_t id = m_press.tracker.id();
    const std::uint64_t now = mono_ms();
    const float scroll = m_scroll.offset;
    const auto& reg = m_renderer->paint_state().reg;
    const bool fixed = wxml_renderer::hit_test::fixed_layer_hit(reg, x, vy);
    // Fixed content is hit in viewport coordinates, the rest in page coordinates. Scroll, `fixed`
    // and `hy` are read once, so every phase of the batch uses the same spot even if a handler
    // scrolls the page.
    const float hy = fixed ? vy : vy + scroll;
    const touch::EventPoint at { x, vy + scroll, x, vy };
    bool handled = false;
    auto send = [&](std::string_view type, const JsonValue* detail) {
        bool sent = false;
        auto& slot = m_renderer->touch_capture();
        // A captured touch goes to its stored chain wherever the finger is now; without one the
        // target is looked up at `x`, `hy`.
        if (const auto captured
            = slot.captured_touch(m_renderer->paint_state().reg, int32_t(id), type))
            sent = touch::dispatch_chain_to_js(*m_app, captured->chain,
                captured->target ? &*captured->target : nullptr, type, at, id, now, detail);
        else
            sent = touch::dispatch_to_js(
                *m_app, *m_renderer, type, at, fixed, id, now, x, hy, detail);
        if (!sent) return;
        handled = true;
        // Jobs are pumped before the dirty flag is taken, so a page change they make counts for
        // this event too.
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    };
    bool long_press = false;
    for (const TouchOut phase : phases) {
        switch (phase) {
        case TouchOut::Start:
            // The capture comes before the send so that "touchstart" can already use it; End and
            // Cancel release only after their send for the same reason.
            m_renderer->touch_capture().capture_touch(reg, int32_t(id), fixed, x, hy);
            send("touchstart", nullptr);
            break;
        case TouchOut::Move:
            send("touchmove", nullptr);
            break;
        case TouchOut::End:
            send("touchend", nullptr);
            m_renderer->touch_capture().release_touch(int32_t(id));
            break;
        case TouchOut::Cancel:
            send("touchcancel", nullptr);
            m_renderer->touch_capture().release_touch(int32_t(id));
            break;
        case TouchOut::LongPress: {
            long_press = true;
            const JsonValue detail = { { "x", x }, { "y", vy } };
            send("longpress", &detail);
            send("longtap", &detail);
            break;
        }
        case TouchOut::Tap:
            break;
        }
    }
    // Once a handler has answered, a long press must not also end as a tap when the finger lifts.
    if (handled && long_press && m_press.tracker.down()) m_press.tracker.set_no_tap();
    return handled;
}

// Time alone can bring a phase such as the long press, so the last tracked position stands in for
// a new one.
void MiniEngine::touch_hold(uint64_t tick)
{
    const TouchPhases phases = m_press.tracker.tick(tick);
    if (phases.empty()) return;
    (void)dispatch_touch(phases, m_press.tracker.last_x(), m_press.tracker.last_y());
}

size_t MiniEngine::page_tap(float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    return handle_click(x, viewport_y(y));
}

bool MiniEngine::pointer2(int32_t phase, float x, float y)
{
    // A second finger is the image preview's pinch; page touch events follow the first finger
    // only.
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // The overlay clock is set for this one call and cleared right after it, so later input does
    // not run on an old time.
    stamp_overlay_clock(m_pinned_anim_time, std::nullopt, mono_ms());
    const bool taken
        = overlay::ui_overlay::sheet_overlay_pointer2(phase, x, y, float(m_width), float(m_height));
    overlay::input_clock::set(std::nullopt);
    if (taken) {
        m_fs.damage.force_compose = true;
        return true;
    }
    // A press held by a native view: the second finger goes to the host too. Its start and
    // cancel always do, its moves and end only while it is down.
    if (!m_press.native || phase < 0 || phase > 3) return false;
    // Indexed by `phase`; the range check above keeps the index within the four names.
    static constexpr std::string_view kPhases[] = { "start", "move", "end", "cancel" };
    const bool was_down = m_press.native->second_down;
    if (phase == 0 || phase == 3 || was_down)
        native_touch_emit(kPhases[phase], 1, x, viewport_y(y));
    // Only a start sets the flag and a move merely keeps it. A move without a start is therefore
    // not emitted and leaves it false, while end and cancel clear it.
    m_press.native->second_down = phase <= 1 && (phase == 0 || was_down);
    return true;
}

bool MiniEngine::set_device_orientation(int32_t degrees)
{
    if (!components::video::fullscreen::follow_device(degrees)) return false;
    m_fs.damage.force_compose = true;
    return true;
}

void MiniEngine::wheel(bool precise, float dy)
{
    // A non-finite delta is dropped before it can spoil the scroll state.
    if (!std::isfinite(dy)) return;
    m_scroll.handle_scroll(dy, precise);
    m_fs.scrolled = true;
}

} // namespace zrv::host
