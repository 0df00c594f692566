/*
 * Queues keyboard, mouse and wheel input as named events with JSON payloads, in order of arrival,
 * until drain hands the whole batch over. Consecutive mouse moves collapse into one event, and the
 * last pointer position is kept between calls to work out movement.
 */
#include "engine/game/pc_input.h"

#include <cmath>

namespace zrv::game {

void PcInput::key(bool down, std::string_view key, std::string_view code, std::uint64_t time)
{
    m_queue.push_back(PcEvent { down ? "keyDown" : "keyUp",
        JsonValue { { "key", std::string(key) }, { "code", std::string(code) } }, time });
}

void PcInput::mouse(std::uint32_t kind, std::uint32_t button, std::uint64_t time, float x, float y)
{
    // Rejected before the last position is stored, so a NaN cannot spoil the movement of later
    // events.
    if (kind > static_cast<std::uint32_t>(MouseKind::Release) || !std::isfinite(x)
        || !std::isfinite(y))
        return;
    const auto previous = m_last_mouse;
    // Presses and releases update this too, so the next move is measured from where they happened.
    m_last_mouse = std::pair { x, y };
    switch (static_cast<MouseKind>(kind)) {
    case MouseKind::Move: {
        const double dx = previous ? static_cast<double>(x - previous->first) : 0.0;
        const double dy = previous ? static_cast<double>(y - previous->second) : 0.0;
        // Merges with the newest event alone, so a press between two moves keeps its place. From
        // (10, 10), moves to (13, 9) and (15, 12) leave one event at (15, 12) with movement 5 and
        // 2.
        if (!m_queue.empty() && m_queue.back().name == "mousemove") {
            PcEvent& merged = m_queue.back();
            merged.payload["x"] = static_cast<double>(x);
            merged.payload["y"] = static_cast<double>(y);
            merged.payload["movementX"] = merged.payload["movementX"].get<double>() + dx;
            merged.payload["movementY"] = merged.payload["movementY"].get<double>() + dy;
            merged.time = time;
            return;
        }
        m_queue.push_back(PcEvent { "mousemove",
            JsonValue { { "x", static_cast<double>(x) }, { "y", static_cast<double>(y) },
                { "movementX", dx }, { "movementY", dy } },
            time });
        return;
    }
    case MouseKind::Press:
    case MouseKind::Release: {
        // The host's button is read as signed: a negative one is the primary button.
        const auto signed_button = static_cast<std::int32_t>(button);
        // 4294967295 reads as -1 and becomes 0; values above kMaxButton become kMaxButton.
        const std::int32_t clamped = signed_button < 0 ? 0
            : signed_button > static_cast<std::int32_t>(kMaxButton)
            ? static_cast<std::int32_t>(kMaxButton)
            : signed_button;
        m_queue.push_back(PcEvent { kind == 0 ? "mousedown" : "mouseup",
            JsonValue { { "button", clamped }, { "x", static_cast<double>(x) },
                { "y", static_cast<double>(y) } },
            time });
        return;
    }
    }
}

void PcInput::wheel(std::uint64_t time, float dx, float dy, float dz, float x, float y)
{
    // One non-finite value drops the whole event, as JSON has no number for it.
    for (float v : { dx, dy, dz, x, y })
        if (!std::isfinite(v)) return;
    m_queue.push_back(PcEvent { "wheel",
        JsonValue { { "deltaX", static_cast<double>(dx) }, { "deltaY", static_cast<double>(dy) },
            { "deltaZ", static_cast<double>(dz) }, { "x", static_cast<double>(x) },
            { "y", static_cast<double>(y) } },
        time });
}

std::vector<PcEvent> PcInput::drain()
{
    std::vector<PcEvent> out;
    // The swap empties the queue but leaves the last mouse position, so movement carries on across
    // drains.
    out.swap(m_queue);
    return out;
}

} // namespace zrv::game
