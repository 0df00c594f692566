/*
 * Turns one pointer's press into phases and writes events as JSON for the page's script. The
 * tracker is a small state machine: a press opens it, moves and ticks count only while it is down,
 * and a release or cancel closes it, so late calls yield no phases. It sends nothing itself; the
 * caller passes an event type to the dispatch half, which finds the bindings under a point and
 * calls their handlers one by one.
 */
#include "engine/host/input/touch.h"

#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

#include <array>
#include <cmath>

namespace zrv::host {

// The counter gives each press a new identifier, which stays valid after the release so that the
// tap can carry it too. The flags of the previous press are cleared here and nowhere else.
TouchPhases TouchTracker::press(std::uint64_t now, float x, float y)
{
    ++m_counter;
    m_start_x = m_last_x = x;
    m_start_y = m_last_y = y;
    m_press_time = now;
    m_moved = m_long_pressed = m_no_tap = false;
    m_state = State::Down;
    return { TouchOut::Start };
}

TouchPhases TouchTracker::move_to(float x, float y)
{
    if (m_state != State::Down) return {};
    m_last_x = x;
    m_last_y = y;
    // The flag is sticky: a finger that strays 12 px and comes back no longer taps or
    // long-presses. Exactly 10 px still counts as resting.
    if (std::fabs(x - m_start_x) > kMoveSlop || std::fabs(y - m_start_y) > kMoveSlop)
        m_moved = true;
    return { TouchOut::Move };
}

TouchPhases TouchTracker::release()
{
    const bool was_down = m_state == State::Down;
    m_state = State::Released;
    if (!was_down) return {};
    // End comes before Tap. A long press does not by itself withhold the tap; movement or
    // set_no_tap() does.
    if (!m_moved && !m_no_tap) return { TouchOut::End, TouchOut::Tap };
    return { TouchOut::End };
}

TouchPhases TouchTracker::cancel()
{
    if (m_state != State::Down) return {};
    m_state = State::Cancelled;
    return { TouchOut::Cancel };
}

TouchPhases TouchTracker::tick(std::uint64_t now)
{
    if (m_state != State::Down || m_moved || m_long_pressed) return {};
    // The times are unsigned, so a tick stamped before the press would wrap to a huge hold and
    // fire at once; it counts as zero instead.
    const std::uint64_t held = now > m_press_time ? now - m_press_time : 0;
    if (held < kLongPressMs) return {};
    m_long_pressed = true;
    return { TouchOut::LongPress };
}

} // namespace zrv::host

namespace zrv::host::touch {

namespace {

JsonValue node_json(const wxml_renderer::EventBinding& b)
{
    JsonValue dataset = JsonValue::object();
    for (const auto& [key, value] : b.dataset)
        dataset[key] = value;
    return { { "dataset", std::move(dataset) }, { "id", b.id }, { "offsetLeft", b.rect.x },
        { "offsetTop", b.rect.y } };
}

// These events come once the finger is off the glass, so their "touches" is empty while
// "changedTouches" still holds the point.
bool has_touches(std::string_view type)
{
    return type != "touchend" && type != "touchcancel" && type != "tap" && type != "change";
}

} // namespace

std::string event_json(std::string_view type, const wxml_renderer::EventBinding* target,
    const wxml_renderer::EventBinding& current, const EventPoint& at, std::uint32_t touch_id,
    std::uint64_t now, const JsonValue* detail)
{
    JsonValue touch = { { "clientX", at.client_x }, { "clientY", at.client_y },
        { "identifier", touch_id }, { "pageX", at.page_x }, { "pageY", at.page_y } };
    if (current.tag == "canvas") {
        // A canvas hears its touches relative to its own box, in the layer it lies in.
        const float y = current.in_fixed ? at.client_y : at.page_y;
        // With the box's top at 650 and a page y of 700, the canvas gets y = 50.
        touch["x"] = at.page_x - current.rect.x;
        touch["y"] = y - current.rect.y;
    }
    JsonValue event = { { "changedTouches", JsonValue::array({ touch }) },
        { "currentTarget", node_json(current) },
        { "detail", detail ? *detail : JsonValue(nullptr) },
        { "target", node_json(target ? *target : current) }, { "timeStamp", now },
        { "touches", has_touches(type) ? JsonValue::array({ touch }) : JsonValue::array() },
        { "type", std::string(type) } };
    return json::write(event, json::Floats::WholeAsIntegers);
}

bool dispatch_chain_to_js(runtime::MiniApp& app,
    const std::vector<wxml_renderer::EventBinding>& chain,
    const wxml_renderer::EventBinding* target, std::string_view type, const EventPoint& at,
    std::uint32_t touch_id, std::uint64_t now, const JsonValue* detail)
{
    if (chain.empty()) return false;
    // Without a given target, the first bubble binding stands in, or the last binding when the
    // whole chain is capture.
    if (!target) {
        target = &chain.back();
        for (const auto& b : chain)
            if (!b.is_capture) {
                target = &b;
                break;
            }
    }
    // The target is the same for the whole chain but currentTarget is not, so the JSON is written
    // anew for each binding.
    for (const wxml_renderer::EventBinding& b : chain) {
        // Handler and owner names come from the page's template; they reach the dispatcher
        // as string arguments, never as code.
        const std::array<std::string, 3> args { b.handler,
            event_json(type, target, b, at, touch_id, now, detail), b.owner };
        (void)app.call_function("__dispatchEvent", args);
    }
    return true;
}

bool dispatch_to_js(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    std::string_view type, const EventPoint& at, bool fixed, std::uint32_t touch_id,
    std::uint64_t now, float x, float y, const JsonValue* detail)
{
    const auto& reg = renderer.paint_state().reg;
    const auto chain = wxml_renderer::hit_test::dispatch_chain(reg, type, fixed, x, y);
    if (chain.empty()) return false;
    // This lookup takes no event type, unlike the chain's, so the target need not be one of the
    // chain's bindings.
    const auto target = wxml_renderer::hit_test::innermost_binding_at(reg, fixed, x, y);
    return dispatch_chain_to_js(
        app, chain, target ? &*target : nullptr, type, at, touch_id, now, detail);
}

} // namespace zrv::host::touch
