#pragma once

#include "engine/json/forward.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
struct EventBinding;
} // namespace zrv::wxml_renderer

// The touch as the page's JavaScript sees it: the tracker turns a press into phases, the
// dispatch turns phases into "touchstart" … "longtap" events for the handlers bound under the
// point or captured at the start. Engine thread.
namespace zrv::host {

enum class TouchOut : std::uint8_t {
    Start = 0,
    Move = 1,
    End = 2,
    Cancel = 3,
    LongPress = 4,
    Tap = 5
};
using TouchPhases = std::vector<TouchOut>;

class TouchTracker {
public:
    // How far the finger may stray on either axis, in px, and still be resting.
    static constexpr float kMoveSlop = 10;
    static constexpr std::uint64_t kLongPressMs = 350;
    enum class State : std::uint8_t { Down = 0, Cancelled = 1, Released = 2 };

    TouchPhases press(std::uint64_t now, float x, float y);
    TouchPhases move_to(float x, float y);
    TouchPhases release();
    TouchPhases cancel();
    TouchPhases tick(std::uint64_t now);

    [[nodiscard]] bool down() const { return m_state == State::Down; }
    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] std::uint32_t id() const { return m_counter; }
    [[nodiscard]] bool moved() const { return m_moved; }
    [[nodiscard]] float start_x() const { return m_start_x; }
    [[nodiscard]] float start_y() const { return m_start_y; }
    [[nodiscard]] float last_x() const { return m_last_x; }
    [[nodiscard]] float last_y() const { return m_last_y; }
    void set_no_tap() { m_no_tap = true; }

private:
    float m_start_x = 0, m_start_y = 0, m_last_x = 0, m_last_y = 0;
    std::uint64_t m_press_time = 0;
    bool m_moved = false;
    bool m_long_pressed = false;
    bool m_no_tap = false;
    State m_state = State::Released;
    std::uint32_t m_counter = 0;
};

} // namespace zrv::host

namespace zrv::host::touch {

// Where an event happened: page coordinates (scroll added) and client coordinates (below the
// navigation bar).
struct EventPoint {
    float page_x = 0, page_y = 0, client_x = 0, client_y = 0;
};

// The event object as JSON text; `detail` none writes null.
[[nodiscard]] std::string event_json(std::string_view type,
    const wxml_renderer::EventBinding* target, const wxml_renderer::EventBinding& current,
    const EventPoint& at, std::uint32_t touch_id, std::uint64_t now, const JsonValue* detail);

// Calls the handlers of `chain` in order with the event, through the framework's dispatcher;
// true when the chain held any binding. A failing handler does not stop the next.
bool dispatch_chain_to_js(runtime::MiniApp& app,
    const std::vector<wxml_renderer::EventBinding>& chain,
    const wxml_renderer::EventBinding* target, std::string_view type, const EventPoint& at,
    std::uint32_t touch_id, std::uint64_t now, const JsonValue* detail);

// The handlers under a point of the layer (fixed: viewport y, else page y).
bool dispatch_to_js(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    std::string_view type, const EventPoint& at, bool fixed, std::uint32_t touch_id,
    std::uint64_t now, float x, float y, const JsonValue* detail);

} // namespace zrv::host::touch
