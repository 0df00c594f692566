/*
 * Remembers which handlers lay under a touch at its start and gives them back for that touch's
 * later events. The start event must call capture_touch first; captured_touch then answers for the
 * same id until release_touch or another capture. Bindings are stored as copies, so they outlast a
 * repaint that rebuilds the registrations.
 */
#include "engine/renderer/wxml_renderer/touch_capture.h"

namespace zrv::wxml_renderer {

void TouchCaptureSlot::capture_touch(
    const Registrations& reg, std::int32_t touch_id, hit_test::LayerFilter layer, float x, float y)
{
    // The hit tests run before the lock is taken; it covers just the replacement of the slot.
    TouchCapture capture;
    capture.move_chain = hit_test::dispatch_chain(reg, "touchmove", layer, x, y);
    capture.end_chain = hit_test::dispatch_chain(reg, "touchend", layer, x, y);
    capture.cancel_chain = hit_test::dispatch_chain(reg, "touchcancel", layer, x, y);
    capture.target = hit_test::innermost_binding_at(reg, layer, x, y);
    std::lock_guard lock(m_mutex);
    m_slot.emplace(touch_id, std::move(capture));
}

std::optional<CapturedTouch> TouchCaptureSlot::captured_touch(
    const Registrations& reg, std::int32_t touch_id, std::string_view event_type) const
{
    std::lock_guard lock(m_mutex);
    if (!m_slot || m_slot->first != touch_id) return std::nullopt;
    const TouchCapture& capture = m_slot->second;
    const std::vector<EventBinding>* chain = nullptr;
    if (event_type == "touchmove")
        chain = &capture.move_chain;
    else if (event_type == "touchend")
        chain = &capture.end_chain;
    else if (event_type == "touchcancel")
        chain = &capture.cancel_chain;
    else
        return std::nullopt;

    const std::vector<EventBinding>& now = reg.event_bindings;
    CapturedTouch out;
    out.target = capture.target;
    // Only nodes with an id attribute are followed into the new bindings.
    if (out.target && !out.target->id.empty() && !now.empty())
        for (const EventBinding& b : now)
            if (b.component_id == out.target->component_id) {
                out.target = b;
                break;
            }
    out.chain.reserve(chain->size());
    // A component can have several handlers, so all four fields must match. An entry without an id
    // or a match is passed on as captured, which keeps the chain's length and order.
    for (const EventBinding& entry : *chain) {
        const EventBinding* fresh = nullptr;
        if (!entry.id.empty())
            for (const EventBinding& b : now)
                if (b.component_id == entry.component_id && b.event_type == entry.event_type
                    && b.handler == entry.handler && b.is_capture == entry.is_capture) {
                    fresh = &b;
                    break;
                }
        out.chain.push_back(fresh ? *fresh : entry);
    }
    return out;
}

void TouchCaptureSlot::release_touch(std::int32_t touch_id)
{
    std::lock_guard lock(m_mutex);
    // The id check stops the release of an earlier finger from dropping a newer capture.
    if (m_slot && m_slot->first == touch_id) m_slot.reset();
}

} // namespace zrv::wxml_renderer
