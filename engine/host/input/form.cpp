// Forms: a tapped submit button collects the values of the form's named controls into
// "submit", a reset button puts them back and sends "reset".

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "engine/host/input/touch.h"
#include "engine/host/mini_engine.h"
#include "engine/host/services/own_events.h"
#include "engine/json/json.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/input/input_fields.h"
#include "engine/renderer/wxml_renderer/form_lookup.h"
#include "engine/renderer/wxml_renderer/host_regions.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

namespace {

namespace fl = wxml_renderer::form_lookup;
using Kind = interaction::InteractionResult::Kind;

bool effective(const interaction::InteractionManager& m, const fl::ChoiceMember& member)
{
    const auto state = m.get_state(member.id);
    return state ? state->checked : member.checked;
}

bool password_region(const wxml_renderer::InputRegion& region)
{
    auto find = [&](const char* name) {
        const auto it = region.attrs.find(name);
        return it == region.attrs.end() ? nullptr : &it->second;
    };
    return components::input::is_password_input(find("password"), find("type"));
}

// The fields' values for the log: a password's value shows as dots.
JsonValue masked(const JsonValue& values, const std::vector<std::string>& secret)
{
    JsonValue out = values;
    for (const std::string& name : secret)
        if (out.contains(name)) out[name] = "••••";
    return out;
}

} // namespace

// The form node's own handlers of the event, without bubbling, through the page services'
// delivery of a component's own events (which also derives worklet events).
bool MiniEngine::deliver_own_event(
    const std::string& component_id, std::string_view type, const JsonValue& detail)
{
    if (!m_renderer) return false;
    // The node's own handlers, as the page services deliver every event a component raises.
    if (!own_events::dispatch_own(*m_app, *m_renderer, component_id, type, detail, mono_ms()))
        return false;
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    return true;
}

void MiniEngine::form_after_click(
    const std::optional<interaction::InteractionResult>& click, bool fixed, float x, float y)
{
    if (!m_renderer || (click && click->kind != Kind::Button)) return;
    const auto hit = fl::form_button_at(
        *m_renderer, fixed ? fl::Layer::Fixed : fl::Layer::Flow, &m_interaction, x, y);
    if (!hit) return;
    const auto& reg = m_renderer->paint_state().reg;
    auto& focused = m_interaction.focused_mut();
    std::string type = hit->reset ? "reset" : "submit";
    JsonValue detail = JsonValue::object();
    std::vector<std::string> secret;
    if (hit->reset) {
        for (const fl::FormField& f : hit->fields) {
            std::visit(
                [&](const auto& c) {
                    using T = std::decay_t<decltype(c)>;
                    auto keep = [&](const std::string& id) {
                        const auto s = m_interaction.get_state(id);
                        return s ? s->value : std::string();
                    };
                    if constexpr (std::is_same_v<T, fl::TextControl>) {
                        m_interaction.set_state(c.id, { std::string(), false });
                        if (focused && focused->id == c.id) focused->restore(std::string(), 0);
                    } else if constexpr (std::is_same_v<T, fl::SwitchControl>) {
                        m_interaction.set_state(c.id, { keep(c.id), c.checked });
                    } else if constexpr (std::is_same_v<T, fl::SliderControl>) {
                        m_interaction.set_slider_value(c.id, c.value);
                    } else if constexpr (std::is_same_v<T, fl::GroupControl>) {
                        for (const auto& m : c.members)
                            m_interaction.set_state(m.id, { keep(m.id), m.checked });
                    }
                },
                f.control);
        }
        mark_structural();
    } else {
        JsonValue values = JsonValue::object();
        for (const fl::FormField& f : hit->fields) {
            if (!f.name) continue;
            const std::string& name = *f.name;
            std::visit(
                [&](const auto& c) {
                    using T = std::decay_t<decltype(c)>;
                    if constexpr (std::is_same_v<T, fl::TextControl>) {
                        std::string text = c.value;
                        if (focused && focused->id == c.id)
                            text = focused->text;
                        else if (const auto s = m_interaction.get_state(c.id))
                            text = s->value;
                        values[name] = text;
                        const auto region = wxml_renderer::host_regions::input_region(reg, c.id);
                        const bool password = (focused && focused->id == c.id && focused->password)
                            || (region && password_region(*region));
                        if (password) secret.push_back(name);
                    } else if constexpr (std::is_same_v<T, fl::SwitchControl>) {
                        const auto s = m_interaction.get_state(c.id);
                        values[name] = s ? s->checked : c.checked;
                    } else if constexpr (std::is_same_v<T, fl::SliderControl>) {
                        values[name] = json::number(
                            m_interaction.slider_value(c.id, c.value).value_or(c.value));
                    } else if constexpr (std::is_same_v<T, fl::PickerControl>) {
                        values[name] = fl::picker_value(c.mode, c.value);
                    } else if constexpr (std::is_same_v<T, fl::GroupControl>) {
                        if (c.is_checkbox) {
                            JsonValue list = JsonValue::array();
                            for (const auto& m : c.members)
                                if (effective(m_interaction, m)) list.push_back(m.value);
                            values[name] = std::move(list);
                        } else {
                            std::string chosen;
                            for (const auto& m : c.members)
                                if (effective(m_interaction, m)) {
                                    chosen = m.value;
                                    break;
                                }
                            values[name] = chosen;
                        }
                    } else {
                        // A custom form field answers from the logic layer.
                        JsonValue v = nullptr;
                        auto r = m_app->eval(fmt::format(
                            "__compFieldValue({})", json::write(JsonValue(c.instance))));
                        if (r.is_ok() && !r.value().empty()) {
                            auto parsed = json::parse(r.value());
                            if (parsed.is_ok() && parsed.value().is_string())
                                parsed = json::parse(parsed.value().template get<std::string>());
                            if (parsed.is_ok()) v = std::move(parsed).value();
                        }
                        values[name] = std::move(v);
                    }
                },
                f.control);
        }
        detail = { { "formId", "" }, { "value", std::move(values) } };
    }
    if (std::getenv("ZORV_FORM_LOG")) {
        JsonValue shown = detail;
        if (shown.contains("value")) shown["value"] = masked(shown["value"], secret);
        std::fprintf(stderr, "\n📝 form %s %s\n", type.c_str(), json::write(shown).c_str());
    }
    // To the form the button belongs to, wherever it lies: a button in a fixed bar has its
    // form's box in the page flow, out of the tap's layer.
    (void)deliver_own_event(hit->form_id, type, detail);
}

} // namespace zrv::host
