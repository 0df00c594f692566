#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/host/mini_engine.h"
#include "engine/renderer/wxml_renderer/form_lookup.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

// The page's own touch events: a finger on the page content reaches the handlers its
// template binds, through the same script entry as every other bound event.
namespace zrv::host {

namespace {

// The one finger the gesture layer passes on.
constexpr std::int32_t kTouchId = 0;
// How long a finger must rest to be a long press.
constexpr uint64_t kLongPressMs = 350;

JsonValue node_json(const wxml_renderer::EventBinding& b)
{
    JsonValue dataset = JsonValue::object();
    for (const auto& [key, value] : b.dataset)
        dataset[key] = value;
    return { { "id", b.id }, { "dataset", std::move(dataset) }, { "offsetLeft", b.rect.x },
        { "offsetTop", b.rect.y } };
}

} // namespace

std::optional<MiniEngine::PagePoint> MiniEngine::page_point(float x, float y, bool anywhere) const
{
    if (!m_renderer || m_pages.empty() || m_fs.modal) return std::nullopt;
    const float top = nav_height();
    if (!anywhere && (x < 0 || x >= float(m_width) || y < top || y >= top + viewport_height()))
        return std::nullopt;
    // The on-screen keyboard pushes the content (both layers) up by its shift, in device px.
    const float shift = std::max(m_fs.keyboard.current, 0.0f) / std::max(m_ratio, 0.01f);
    const float client_y = y + shift - top;
    PagePoint at { x, client_y, client_y, false };
    if (wxml_renderer::hit_test::fixed_layer_hit(m_renderer->paint_state().reg, x, client_y))
        at.fixed = true;
    else
        at.y = client_y + m_scroll.offset;
    return at;
}

size_t MiniEngine::send_page_event(std::string_view type,
    const std::vector<wxml_renderer::EventBinding>& chain,
    const std::optional<wxml_renderer::EventBinding>& target, const PagePoint& at)
{
    if (chain.empty()) return 0;
    const float page_y = at.client_y + m_scroll.offset;
    const JsonValue touch = { { "identifier", kTouchId }, { "pageX", at.x }, { "pageY", page_y },
        { "clientX", at.x }, { "clientY", at.client_y } };
    const bool ended = type == "touchend" || type == "touchcancel" || type == "tap";
    JsonValue event
        = { { "type", std::string(type) }, { "timeStamp", JsonValue(int64_t(mono_ms())) },
              { "detail", { { "x", at.x }, { "y", page_y } } },
              { "touches", ended ? JsonValue::array() : JsonValue::array({ touch }) },
              { "changedTouches", JsonValue::array({ touch }) } };
    if (target) event["target"] = node_json(*target);
    size_t called = 0;
    for (const wxml_renderer::EventBinding& b : chain) {
        event["currentTarget"] = node_json(b);
        if (!target) event["target"] = event["currentTarget"];
        // Handler and owner names come from the page's own template; they reach the script as
        // string literals, never as code.
        auto r = m_app->eval(
            fmt::format("__dispatchEvent({}, {}, {})", component_mount::js_str(b.handler),
                json::write(event), component_mount::js_str(b.owner)));
        if (r.is_ok()) ++called;
    }
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    return called;
}

size_t MiniEngine::page_touch_start(float x, float y)
{
    const auto at = page_point(x, y, false);
    if (!at) return 0;
    m_touch = TouchHold { x, y, x, y, tick_time(0), true, false, false, false };
    // The pressed look of the control or hover-class element under the finger.
    if (auto e = at->fixed ? m_interaction.hit_test_fixed(at->x, at->y)
                           : m_interaction.hit_test_flow(at->x, at->y);
        e && !e->disabled
        && (e->kind == ui::ElementKind::Button || e->kind == ui::ElementKind::Hoverable))
        m_interaction.set_button_pressed(e->id, e->bounds);
    const auto& reg = m_renderer->paint_state().reg;
    m_renderer->touch_capture().capture_touch(reg, kTouchId, at->fixed, at->x, at->y);
    return send_page_event("touchstart",
        wxml_renderer::hit_test::dispatch_chain(reg, "touchstart", at->fixed, at->x, at->y),
        wxml_renderer::hit_test::innermost_binding_at(reg, at->fixed, at->x, at->y), *at);
}

size_t MiniEngine::page_touch_move(float x, float y)
{
    const auto at = page_point(x, y, true);
    if (!at) return 0;
    if (m_touch && m_touch->down) {
        m_touch->x = x;
        m_touch->y = y;
        if (std::fabs(x - m_touch->start_x) > 10 || std::fabs(y - m_touch->start_y) > 10) {
            if (!m_touch->moved) m_interaction.cancel_press();
            m_touch->moved = true;
        }
    }
    const auto captured = m_renderer->touch_capture().captured_touch(
        m_renderer->paint_state().reg, kTouchId, "touchmove");
    if (!captured) return 0;
    return send_page_event("touchmove", captured->chain, captured->target, *at);
}

size_t MiniEngine::page_touch_end(float x, float y)
{
    const auto at = page_point(x, y, true);
    if (!at) return 0;
    if (m_touch) m_touch->down = false;
    m_interaction.clear_button_pressed();
    const auto captured = m_renderer->touch_capture().captured_touch(
        m_renderer->paint_state().reg, kTouchId, "touchend");
    m_renderer->touch_capture().release_touch(kTouchId);
    if (!captured) return 0;
    return send_page_event("touchend", captured->chain, captured->target, *at);
}

size_t MiniEngine::page_touch_cancel()
{
    m_touch.reset();
    m_interaction.cancel_press();
    if (!m_renderer) return 0;
    const auto captured = m_renderer->touch_capture().captured_touch(
        m_renderer->paint_state().reg, kTouchId, "touchcancel");
    m_renderer->touch_capture().release_touch(kTouchId);
    if (!captured || m_pages.empty()) return 0;
    return send_page_event("touchcancel", captured->chain, captured->target, PagePoint {});
}

size_t MiniEngine::page_tap(float x, float y)
{
    const auto at = page_point(x, y, false);
    if (!at) return 0;
    (void)m_interaction.notes().take_switch();
    auto tap_chain = [&] {
        const auto& reg = m_renderer->paint_state().reg;
        return send_page_event("tap",
            wxml_renderer::hit_test::dispatch_chain(reg, "tap", at->fixed, at->x, at->y),
            wxml_renderer::hit_test::innermost_binding_at(reg, at->fixed, at->x, at->y), *at);
    };
    // The built-in control under the point acts first. A field that takes the focus gets no
    // "tap"; the field it took the focus from hears its "blur".
    // FIXME: sliders, labels, navigators and form buttons take their taps once the whole tap
    // chain is built; until then a tap on one is a plain tap.
    const auto under = at->fixed ? m_interaction.hit_test_fixed(at->x, at->y)
                                 : m_interaction.hit_test_flow(at->x, at->y);
    // An enabled checkbox, radio or switch flips, hears its "tap", then its group (or the
    // switch itself) hears "change".
    const bool choice = under && !under->disabled
        && (under->kind == ui::ElementKind::Checkbox || under->kind == ui::ElementKind::Radio
            || under->kind == ui::ElementKind::Switch);
    if (choice) {
        const auto flipped = m_interaction.handle_click_scoped(at->fixed, at->x, at->y);
        const size_t called = tap_chain();
        if (flipped) {
            send_choice_change(*flipped);
            mark_structural();
        }
        return called;
    }
    const auto result = under && under->kind == ui::ElementKind::TextInput
        ? m_interaction.handle_click_scoped(at->fixed, at->x, at->y)
        : std::nullopt;
    if (result) {
        blur_switched_input();
        prepare_focused_input(*result, at->x, at->y);
        const size_t called = result->kind == ui::InteractionResult::Kind::Focus ? 0 : tap_chain();
        apply_interaction(*result);
        mark_structural();
        return called;
    }
    // A tap elsewhere ends the focus, unless the field holds the keyboard.
    const auto& focused = m_interaction.focused();
    if (focused && !focused->hold_keyboard) {
        if (auto blur = m_interaction.blur_input()) {
            dispatch_input_event(blur->id, "blur", blur->text);
            const size_t called = tap_chain();
            blur->sent = true;
            apply_interaction(*blur);
            mark_structural();
            return called;
        }
    }
    return tap_chain();
}

void MiniEngine::send_choice_change(const ui::InteractionResult& result)
{
    using Kind = ui::InteractionResult::Kind;
    const auto group = wxml_renderer::form_lookup::choice_group(*m_renderer, result.id);
    if (!group) {
        // A switch, or a checkbox or radio outside any group, tells itself.
        if (result.kind == Kind::Toggled)
            (void)dispatch_input_detail(
                result.id, "change", JsonValue { { "value", result.checked } });
        return;
    }
    if (result.kind == Kind::RadioSelected) {
        for (const auto& m : group->members)
            if (m.id != result.id) m_interaction.set_state(m.id, { m.value, false });
        (void)dispatch_input_detail(group->id, "change", JsonValue { { "value", result.text } });
        return;
    }
    JsonValue values = JsonValue::array();
    for (const auto& m : group->members)
        if (m_interaction.effective_checked(m.id, m.checked)) values.push_back(m.value);
    (void)dispatch_input_detail(group->id, "change", JsonValue { { "value", values } });
}

bool MiniEngine::long_press_took_tap() const
{
    return m_touch && m_touch->no_tap;
}

bool MiniEngine::pointer2(int32_t, float, float)
{
    // A second finger is the image preview's pinch, or a second pointer of a native view
    // pressed by the first; page touch events follow the first finger only. Neither the preview
    // nor native views exist yet, so nothing takes it.
    return false;
}

void MiniEngine::touch_hold(uint64_t tick)
{
    if (!m_touch || !m_touch->down || m_touch->moved || m_touch->long_pressed) return;
    if (tick < m_touch->press_ms || tick - m_touch->press_ms < kLongPressMs) return;
    m_touch->long_pressed = true;
    const auto at = page_point(m_touch->x, m_touch->y, true);
    if (!at) return;
    // "longpress" then "longtap", each to the handlers captured at the start, else to those
    // under the finger. A handler taking it means the release taps nothing.
    size_t called = 0;
    for (const char* type : { "longpress", "longtap" }) {
        const auto& reg = m_renderer->paint_state().reg;
        if (const auto captured = m_renderer->touch_capture().captured_touch(reg, kTouchId, type))
            called += send_page_event(type, captured->chain, captured->target, *at);
        else
            called += send_page_event(type,
                wxml_renderer::hit_test::dispatch_chain(reg, type, at->fixed, at->x, at->y),
                wxml_renderer::hit_test::innermost_binding_at(reg, at->fixed, at->x, at->y), *at);
    }
    if (called > 0) m_touch->no_tap = true;
}

bool MiniEngine::page_locks_scroll(float x, float y) const
{
    const auto at = page_point(x, y, false);
    return at
        && wxml_renderer::hit_test::has_catch_for(
            m_renderer->paint_state().reg, "touchmove", at->x, at->y);
}

} // namespace zrv::host
