// What some tags do by themselves after a tap: a button with an open-type asks the framework
// for the capability, a navigator navigates, a label clicks the control it names.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/host/mini_engine.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/form_lookup.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

namespace {

using Kind = interaction::InteractionResult::Kind;
namespace fl = wxml_renderer::form_lookup;

constexpr std::array<std::string_view, 10> kOpenTypeEvents { "getuserinfo", "contact",
    "createliveactivity", "getphonenumber", "getrealtimephonenumber", "error", "opensetting",
    "launchapp", "chooseavatar", "agreeprivacyauthorization" };

// A node's own handlers as the framework takes them.
JsonValue binds_json(const std::vector<const wxml_renderer::EventBinding*>& binds)
{
    JsonValue out = JsonValue::array();
    for (const auto* b : binds) {
        JsonValue dataset = JsonValue::object();
        for (const auto& [key, value] : b->dataset)
            dataset[key] = value;
        out.push_back({ { "dataset", std::move(dataset) }, { "handler", b->handler },
            { "id", b->id }, { "owner", b->owner }, { "type", b->event_type } });
    }
    return out;
}

} // namespace

std::optional<interaction::InteractionResult> MiniEngine::builtin_after_click(
    const std::optional<interaction::InteractionResult>& click, bool fixed, float x, float y)
{
    if (!m_renderer) return std::nullopt;
    form_after_click(click, fixed, x, y);
    const auto& reg = m_renderer->paint_state().reg;
    // A button's open-type. Its attributes reach the framework as a JSON object written here,
    // never as the template's own text: anything but an object drops the call.
    const auto open = wxml_renderer::hit_test::dispatch_chain(reg, "__opentype", fixed, x, y);
    if (!open.empty()) {
        const wxml_renderer::EventBinding& b = open.front();
        auto attrs = json::parse(b.handler);
        if (attrs.is_ok() && attrs.value().is_object()) {
            std::vector<const wxml_renderer::EventBinding*> own;
            for (const auto& other : reg.event_bindings)
                if (other.component_id == b.component_id
                    && std::find(kOpenTypeEvents.begin(), kOpenTypeEvents.end(), other.event_type)
                        != kOpenTypeEvents.end())
                    own.push_back(&other);
            JsonValue dataset = JsonValue::object();
            for (const auto& [key, value] : b.dataset)
                dataset[key] = value;
            const JsonValue target = { { "dataset", std::move(dataset) }, { "id", b.id } };
            auto r = m_app->eval(fmt::format("__buttonOpenType({}, {}, {})",
                json::write(attrs.value()), json::write(binds_json(own)), json::write(target)));
            if (!r.is_ok())
                std::fprintf(stderr, "⚠  button open-type 失败: %s\n", r.error().message.c_str());
        }
    }
    // A navigator under the point.
    const fl::Layer layer = fixed ? fl::Layer::Fixed : fl::Layer::Flow;
    if (const auto nav = fl::find_navigator(*m_renderer, layer, &m_interaction, x, y)) {
        if (std::getenv("ZORV_NAV_LOG"))
            std::fprintf(stderr, "🧭 navigator %s %s delta=%u\n", nav->open_type.c_str(),
                nav->url.c_str(), nav->delta);
        std::vector<const wxml_renderer::EventBinding*> callbacks;
        std::vector<std::vector<wxml_renderer::EventBinding>> chains;
        chains.reserve(3);
        for (const char* type : { "success", "fail", "complete" }) {
            chains.push_back(wxml_renderer::hit_test::dispatch_chain(reg, type, fixed, x, y));
            for (const auto& b : chains.back())
                if (b.tag == "navigator") {
                    callbacks.push_back(&b);
                    break;
                }
        }
        std::string mini;
        if (nav->target_app) {
            JsonValue map = JsonValue::object();
            for (const auto& [key, value] : *nav->target_app)
                map[key] = value;
            mini = json::write(map);
        }
        auto r = m_app->eval(fmt::format("__navigatorTap({}, {}, {}, {}, {})",
            json::write(JsonValue(nav->open_type)), json::write(JsonValue(nav->url)), nav->delta,
            json::write(JsonValue(mini)), json::write(binds_json(callbacks))));
        if (!r.is_ok())
            std::fprintf(
                stderr, " ⚠️  navigator 跳转失败: %s\n", r.error().message.c_str());
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
        return std::nullopt;
    }
    // A label clicks the control it names, unless the tap already hit one.
    if (click) return std::nullopt;
    const auto target = fl::label_target(*m_renderer, layer, &m_interaction, x, y);
    if (!target) return std::nullopt;
    for (const interaction::InteractiveElement& e : m_interaction.elements()) {
        if (e.id != target->id || e.in_fixed != fixed) continue;
        const float cx = e.bounds.x + e.bounds.width * 0.5f;
        const float cy = e.bounds.y + e.bounds.height * 0.5f;
        auto r = m_interaction.handle_click_scoped(fixed, cx, cy);
        if (!r) return r;
        dispatch_component_events(fixed, r, cx, cy);
        // A label naming a form button submits or resets its form as a tap on it would.
        if (r->kind == Kind::Button) form_after_click(r, fixed, cx, cy);
        return r;
    }
    const auto group = fl::choice_group(*m_renderer, target->id);
    fl::ChoiceMember self { target->id, {}, false };
    if (group)
        for (const auto& m : group->members)
            if (m.id == target->id) self = m;
    const bool checked = m_interaction.effective_checked(self.id, self.checked);
    interaction::InteractionResult out;
    out.id = target->id;
    if (target->tag == "radio") {
        if (checked) return std::nullopt;
        if (group)
            for (const auto& m : group->members)
                m_interaction.set_state(m.id, { m.value, m.id == target->id });
        out.kind = Kind::RadioSelected;
        out.text = self.value;
        return out;
    }
    if (target->tag == "switch" || target->tag == "checkbox") {
        m_interaction.set_state(target->id, { self.value, !checked });
        out.kind = Kind::Toggled;
        out.checked = !checked;
        return out;
    }
    return std::nullopt;
}

} // namespace zrv::host
