#include "engine/host/services/own_events.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host::own_events {

namespace {

constexpr std::string_view kWorkletPrefix = "worklet:";

// Swipers with worklet bindings that are being swiped: the detail of their latest
// "transition", so that the swipe's end can report where it last was.
std::map<std::string, JsonValue, std::less<>>& swiping()
{
    thread_local std::map<std::string, JsonValue, std::less<>> s_swiping;
    return s_swiping;
}

JsonValue target_json(const wxml_renderer::EventBinding& b)
{
    JsonValue dataset = JsonValue::object();
    for (const auto& [key, value] : b.dataset)
        dataset[key] = value;
    return { { "id", b.id }, { "dataset", std::move(dataset) }, { "offsetLeft", b.rect.x },
        { "offsetTop", b.rect.y } };
}

std::string js_string(std::string_view text)
{
    std::string out;
    json::write_string(text, out);
    return out;
}

} // namespace

JsonValue event_object(const wxml_renderer::EventBinding& binding, std::string_view event_type,
    const JsonValue& detail, uint64_t now, Worklet worklet)
{
    JsonValue target = target_json(binding);
    JsonValue event = JsonValue::object();
    event["type"] = std::string(event_type);
    event["timeStamp"] = now;
    event["currentTarget"] = target;
    event["target"] = std::move(target);
    event["detail"] = detail;
    event["touches"] = JsonValue::array();
    event["changedTouches"] = JsonValue::array();
    // A worklet handler reads the scroll position off the event itself; the event's own
    // members win over a detail member of the same name.
    if (worklet == Worklet::Yes && detail.is_object())
        for (const auto& [key, value] : detail.items())
            if (!event.contains(key)) event[key] = value;
    return event;
}

bool dispatch_named(runtime::MiniApp& app, std::span<const wxml_renderer::EventBinding> bindings,
    std::string_view component_id, std::string_view binding_type, std::string_view event_type,
    const JsonValue& detail, uint64_t now, Worklet worklet)
{
    bool matched = false;
    std::vector<std::pair<std::string_view, std::string_view>> called;
    for (const wxml_renderer::EventBinding& b : bindings) {
        if (b.component_id != component_id || b.event_type != binding_type) continue;
        matched = true;
        // A node bound twice to one handler (through two attribute spellings) hears it once.
        const std::pair<std::string_view, std::string_view> who { b.handler, b.owner };
        if (std::find(called.begin(), called.end(), who) != called.end()) continue;
        called.push_back(who);
        const JsonValue event = event_object(b, event_type, detail, now, worklet);
        if (std::getenv("ZORV_SCROLL_LOG"))
            std::fprintf(stderr, "📜 %.*s %.*s -> %s %s\n", int(component_id.size()),
                component_id.data(), int(binding_type.size()), binding_type.data(),
                b.handler.c_str(), json::write(detail).c_str());
        // Handler and owner names come from the page's template; they reach the script as
        // string literals, never as code.
        (void)app.eval("__dispatchEvent(" + js_string(b.handler) + ", " + json::write(event) + ", "
            + js_string(b.owner) + ")");
    }
    return matched;
}

std::vector<std::pair<std::string, JsonValue>> worklet_events(
    std::string_view component_id, std::string_view event_name, const JsonValue& detail)
{
    std::vector<std::pair<std::string, JsonValue>> out;
    if (event_name == "scroll")
        out.emplace_back("worklet:scrollupdate", detail);
    else if (event_name == "scrollstart")
        out.emplace_back("worklet:scrollstart", detail);
    else if (event_name == "scrollend")
        out.emplace_back("worklet:scrollend", detail);
    else if (event_name == "transition") {
        auto& map = swiping();
        auto it = map.find(component_id);
        if (it == map.end()) {
            out.emplace_back("worklet:scrollstart", detail);
            map.emplace(std::string(component_id), detail);
        } else {
            it->second = detail;
        }
        out.emplace_back("worklet:scrollupdate", detail);
    } else if (event_name == "animationfinish") {
        auto& map = swiping();
        if (auto it = map.find(component_id); it != map.end()) {
            out.emplace_back("worklet:scrollend", std::move(it->second));
            map.erase(it);
        }
    }
    return out;
}

bool dispatch_own(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    std::string_view component_id, std::string_view event_name, JsonValue detail, uint64_t now)
{
    const auto& bindings = renderer.paint_state().reg.event_bindings;
    bool matched = dispatch_named(
        app, bindings, component_id, event_name, event_name, detail, now, Worklet::No);
    const bool has_worklet = std::any_of(bindings.begin(), bindings.end(), [&](const auto& b) {
        return b.component_id == component_id && b.event_type.size() >= kWorkletPrefix.size()
            && std::string_view(b.event_type).starts_with(kWorkletPrefix);
    });
    if (!has_worklet) return matched;
    for (auto& [binding_type, derived] : worklet_events(component_id, event_name, detail))
        matched |= dispatch_named(
            app, bindings, component_id, binding_type, event_name, derived, now, Worklet::Yes);
    return matched;
}

void reset_swipes()
{
    swiping().clear();
}

} // namespace zrv::host::own_events
