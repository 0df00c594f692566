#include <fmt/format.h>

#include "engine/base/numeric.h"
#include "engine/host/component_mount.h"
#include "engine/host/mini_engine.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

// Image nodes' load and error handlers, called once per (node, src) after the paint that
// first found the picture settled.
size_t MiniEngine::dispatch_image_events()
{
    if (!m_renderer) return 0;
    auto events = std::exchange(m_renderer->paint_state().reg.image_events, {});
    size_t called = 0;
    for (const wxml_renderer::ImageEvent& e : events) {
        JsonValue dataset = JsonValue::object();
        for (const auto& [key, value] : e.dataset)
            dataset[key] = value;
        const JsonValue target { { "dataset", std::move(dataset) }, { "id", e.id } };
        JsonValue detail = JsonValue::object();
        if (e.natural) {
            detail["height"] = saturate_round<uint32_t>(e.natural->second);
            detail["width"] = saturate_round<uint32_t>(e.natural->first);
        } else {
            detail["errMsg"] = "GET_IMAGE_FAILED";
        }
        const JsonValue event { { "changedTouches", JsonValue::array() },
            { "currentTarget", target }, { "detail", std::move(detail) }, { "target", target },
            { "timeStamp", JsonValue(int64_t(mono_ms())) }, { "touches", JsonValue::array() },
            { "type", e.kind } };
        // Handler and owner names come from the page's own template; they reach the script as
        // string literals, never as code.
        if (m_app
                ->eval(
                    fmt::format("__dispatchEvent({}, {}, {})", component_mount::js_str(e.handler),
                        json::write(event), component_mount::js_str(e.owner)))
                .is_ok())
            ++called;
    }
    if (!events.empty()) {
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    }
    return called;
}

} // namespace zrv::host
