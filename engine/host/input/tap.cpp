// The tap chain: a release that stayed a tap clicks the built-in control under it, sends the
// control's "change", then the page's "tap" through its capture and bubble handlers, and
// blurs or focuses text fields on the way.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/host/input/touch.h"
#include "engine/host/mini_engine.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/host/services/video.h"
#include "engine/json/json.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/wxml_renderer/form_lookup.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

namespace {

using Kind = interaction::InteractionResult::Kind;

// The one binding of a "change" chain that the control (or its group) owns: the first bubble
// binding on one of the tags, else the last binding on one of them.
const wxml_renderer::EventBinding* change_binding(
    const std::vector<wxml_renderer::EventBinding>& chain, std::string_view first,
    std::string_view second)
{
    auto matches = [&](const wxml_renderer::EventBinding& b) {
        return b.tag == first || (!second.empty() && b.tag == second);
    };
    for (const auto& b : chain)
        if (!b.is_capture && matches(b)) return &b;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (matches(*it)) return &*it;
    return nullptr;
}

} // namespace

size_t MiniEngine::handle_click(float x, float vy)
{
    if (!std::isfinite(x) || !std::isfinite(vy)) return 0;
    if ((m_fs.modal && m_fs.modal->visible)) return 0;
    // A video in full screen covers the window and takes every tap.
    if (components::video::fullscreen::tap(x, vy + nav_height(), float(m_width), float(m_height)))
        return 0;
    if ((m_fs.toast && m_fs.toast->visible && m_fs.toast->mask)
        || (m_fs.loading && m_fs.loading->visible && m_fs.loading->mask))
        return 0;
    if (in_tab_zone(vy)) {
        (void)tap_native_tabbar(x, vy + nav_height());
        return 0;
    }
    // A painted picker under the tap opens the picker sheet instead of the tap chain.
    picker_sheet::Slot& sheet = picker_sheet::slot();
    if (!(sheet && sheet->open) && !overlay::ui_overlay::sheet_overlay_visible())
        if (auto opened = picker_sheet::open_if_hit(m_renderer.get(), m_scroll.offset, x, vy)) {
            opened->view = { float(m_width), float(m_height) };
            if (auto blur = m_interaction.blur_input(); blur && blur->kind == Kind::Blur) {
                dispatch_input_event(blur->id, "blur", blur->text);
                blur->sent = true;
                apply_interaction(*blur);
            }
            sheet = std::move(opened);
            m_fs.damage.force_compose = true;
            return 0;
        }
    return handle_content_click(x, vy);
}

size_t MiniEngine::handle_content_click(float x, float vy)
{
    m_tap_scroll = m_scroll.offset;
    (void)m_interaction.notes().take_switch();
    auto finish = [&](const interaction::InteractionResult& r) {
        apply_interaction(r);
        if (r.kind != Kind::Focus && r.kind != Kind::Blur) mark_structural();
    };
    if (!m_renderer) {
        if (auto r = m_interaction.handle_click_scoped(false, x, vy + m_tap_scroll)) finish(*r);
        return 0;
    }
    const auto& reg = m_renderer->paint_state().reg;
    if (wxml_renderer::hit_test::fixed_layer_hit(reg, x, vy)) {
        // A view the host renders into the page takes its taps before the page does.
        if (native_view_tap(true, x, vy)) return 0;
        // The video's controls act, and the tap goes on to the page's handlers.
        (void)video::on_tap(m_renderer.get(), m_interaction, true, x, vy);
        const bool bound
            = !wxml_renderer::hit_test::dispatch_chain(reg, "tap", true, x, vy).empty();
        const auto r = m_interaction.handle_click_scoped(true, x, vy);
        blur_switched_input();
        if (r) prepare_focused_input(*r, x, vy);
        size_t called = 0;
        if (bound || r) {
            dispatch_component_events(true, r, x, vy);
            if (!r || r->kind != Kind::Focus) called = dispatch_tap_chain(true, x, vy);
        }
        // What the tapped tag does by itself replaces the click's own result.
        if (auto a = builtin_after_click(r, true, x, vy)) {
            prepare_focused_input(*a, x, vy);
            finish(*a);
        } else if (r) {
            finish(*r);
        }
        return called;
    }
    const float y = vy + m_tap_scroll;
    if (native_view_tap(false, x, y)) return 0;
    (void)video::on_tap(m_renderer.get(), m_interaction, false, x, y);
    if (const auto r = m_interaction.handle_click_scoped(false, x, y)) {
        blur_switched_input();
        prepare_focused_input(*r, x, y);
        dispatch_component_events(false, r, x, y);
        const size_t called = r->kind == Kind::Focus ? 0 : dispatch_tap_chain(false, x, y);
        (void)builtin_after_click(r, false, x, y);
        finish(*r);
        return called;
    }
    // A tap elsewhere ends the focus, unless the field holds the keyboard.
    const auto& focused = m_interaction.focused();
    if (!focused || !focused->hold_keyboard) {
        if (auto blur = m_interaction.blur_input(); blur && blur->kind == Kind::Blur) {
            dispatch_input_event(blur->id, "blur", blur->text);
            const size_t called = dispatch_tap_chain(false, x, y);
            blur->sent = true;
            finish(*blur);
            return called;
        }
    }
    const size_t called = dispatch_tap_chain(false, x, y);
    if (auto a = builtin_after_click(std::nullopt, false, x, y)) {
        prepare_focused_input(*a, x, y);
        finish(*a);
    }
    return called;
}

size_t MiniEngine::dispatch_tap_chain(bool fixed, float x, float y)
{
    if (!m_renderer) return 0;
    const auto& reg = m_renderer->paint_state().reg;
    const auto chain = wxml_renderer::hit_test::dispatch_chain(reg, "tap", fixed, x, y);
    const auto target = wxml_renderer::hit_test::innermost_binding_at(reg, fixed, x, y);
    const touch::EventPoint at = fixed ? touch::EventPoint { x, y + m_tap_scroll, x, y }
                                       : touch::EventPoint { x, y, x, y - m_tap_scroll };
    const JsonValue detail = { { "x", x }, { "y", y } };
    if (!touch::dispatch_chain_to_js(*m_app, chain, target ? &*target : nullptr, "tap", at,
            m_press.tracker.id(), mono_ms(), &detail))
        return 0;
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    // A diagnostic for the developer; standard output belongs to hosts that speak over it.
    std::fputs("👆 tap\n", stderr);
    return chain.size();
}

void MiniEngine::dispatch_component_events(
    bool fixed, const std::optional<interaction::InteractionResult>& result, float x, float y)
{
    if (!result || !m_renderer) return;
    const auto& reg = m_renderer->paint_state().reg;
    const auto chain = wxml_renderer::hit_test::dispatch_chain(reg, "change", fixed, x, y);
    const wxml_renderer::EventBinding* binding = nullptr;
    JsonValue detail;
    switch (result->kind) {
    case Kind::Toggled:
        if ((binding = change_binding(chain, "checkbox-group", ""))) {
            JsonValue values = JsonValue::array();
            if (const auto group
                = wxml_renderer::form_lookup::choice_group(*m_renderer, binding->component_id)) {
                for (const auto& m : group->members)
                    if (m_interaction.effective_checked(m.id, m.checked)) values.push_back(m.value);
            } else {
                for (const auto& v : m_interaction.checked_values_in(
                         binding->rect, interaction::ElementKind::Checkbox))
                    values.push_back(v);
            }
            detail = { { "value", std::move(values) } };
        } else {
            binding = change_binding(chain, "switch", "checkbox");
            detail = { { "value", result->checked } };
        }
        break;
    case Kind::RadioSelected:
        // The group's other radios let go of their choice.
        if (const auto group = wxml_renderer::form_lookup::choice_group(*m_renderer, result->id))
            for (const auto& m : group->members)
                if (m.id != result->id) m_interaction.set_state(m.id, { m.value, false });
        binding = change_binding(chain, "radio-group", "radio");
        detail = { { "value", result->text } };
        break;
    case Kind::SliderChanged:
        binding = change_binding(chain, "slider", "");
        detail = { { "value", json::number(result->number) } };
        break;
    default:
        return;
    }
    if (!binding) return;
    const touch::EventPoint at = fixed ? touch::EventPoint { x, y + m_tap_scroll, x, y }
                                       : touch::EventPoint { x, y, x, y - m_tap_scroll };
    const std::vector<wxml_renderer::EventBinding> one { *binding };
    (void)touch::dispatch_chain_to_js(
        *m_app, one, binding, "change", at, m_press.tracker.id(), mono_ms(), &detail);
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
}

} // namespace zrv::host
