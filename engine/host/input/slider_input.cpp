// A slider's block under the finger: "changing" on every move that changed its value, one
// "change" when a drag that moved it ends.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/host/input/touch.h"
#include "engine/host/mini_engine.h"
#include "engine/json/json.h"
#include "engine/runtime/app.h"

namespace zrv::host {

bool MiniEngine::dispatch_slider_event(const std::string& id, std::string_view type, double value)
{
    if (!m_renderer) return false;
    const auto box = m_interaction.element_bounds(id);
    if (!box) return false;
    // Whole values go out as integers, so 30.0 is sent as 30 while 0.5 stays a double. The
    // magnitude test runs first and keeps the cast inside int64_t's range; NaN fails it and stays
    // a double too.
    const JsonValue detail = { { "value",
        std::fabs(value) < 9e15 && value == std::floor(value) ? JsonValue(int64_t(value))
                                                              : JsonValue(value) } };
    if (std::getenv("ZORV_SLIDER_LOG")) {
        char text[64];
        const auto r = std::to_chars(text, text + sizeof text, value);
        std::fprintf(stderr, "🎚 %.*s %s value=%.*s\n", int(type.size()), type.data(), id.c_str(),
            int(r.ptr - text), text);
    }
    // The hit test uses the centre of the slider's box, not the finger's position, so a drag that
    // has strayed off the slider still looks for handlers there.
    const interaction::HitRect& b = box->first;
    const float cx = b.x + b.width * 0.5f, cy = b.y + b.height * 0.5f;
    const bool sent
        = touch::dispatch_to_js(*m_app, *m_renderer, type, touch::EventPoint { cx, cy, cx, cy },
            box->second, m_press.tracker.id(), mono_ms(), cx, cy, &detail);
    // Jobs the handlers queued run before the dirty flag is taken, so page changes made in them
    // count as well.
    if (sent) {
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    }
    return sent;
}

bool MiniEngine::finish_slider_drag()
{
    const auto drag = m_interaction.take_slider_drag();
    if (!drag || !drag->changed) return false;
    (void)dispatch_slider_event(drag->id, "change", drag->value);
    // True means the drag had changed the value, even if no handler heard it.
    return true;
}

} // namespace zrv::host
