/*
 * Raw samples are filtered and queued by push, then drain replays them in order against the table
 * of fingers that are down and builds the events. The table lasts from frame to frame, so a move
 * or lift means something only after the start that opened its slot. A pending cancel-all is
 * applied after the queue has been replayed.
 */
#include "engine/game/touch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zrv::game {

void TouchInput::push(
    std::uint32_t phase, std::int32_t id, std::uint64_t time, float x, float y, float force)
{
    // This check has to come before the cast below: drain's switch handles exactly the values 0 to
    // 3.
    if (phase > 3 || !std::isfinite(x) || !std::isfinite(y)) return;
    // A bad force does not cost the sample: NaN or infinity becomes 0, and 1.7 becomes 1.
    force = std::isfinite(force) ? std::clamp(force, 0.0f, 1.0f) : 0.0f;
    const auto kind = static_cast<TouchPhase>(phase);
    if (kind == TouchPhase::Move) {
        // At most eight moves per finger per frame reach the game; the newest position always
        // does, by overwriting the last queued move.
        const auto moves = std::count_if(m_queue.begin(), m_queue.end(),
            [&](const Point& p) { return p.phase == TouchPhase::Move && p.id == id; });
        // With eight moves queued for a finger, the ninth is written over the eighth, time and
        // force included, so the queue does not grow.
        if (static_cast<std::size_t>(moves) >= kMaxMovesPerFinger) {
            auto last = std::find_if(m_queue.rbegin(), m_queue.rend(),
                [&](const Point& p) { return p.phase == TouchPhase::Move && p.id == id; });
            *last = Point { time, kind, id, x, y, force };
            return;
        }
    }
    m_queue.push_back(Point { time, kind, id, x, y, force });
}

JsonValue TouchInput::touch_json(const TouchSlot& slot)
{
    const double x = slot.x;
    const double y = slot.y;
    return JsonValue {
        { "identifier", slot.identifier },
        { "screenX", x },
        { "clientX", x },
        { "pageX", x },
        { "screenY", y },
        { "clientY", y },
        { "pageY", y },
        { "force", static_cast<double>(slot.force) },
    };
}

// The first list holds the fingers still down after the change, the second those that caused it,
// so a lifted finger appears only in changedTouches.
JsonValue TouchInput::payload(
    std::span<const TouchSlot> touches, std::span<const TouchSlot> changed)
{
    JsonValue all = JsonValue::array();
    for (const TouchSlot& s : touches)
        all.push_back(touch_json(s));
    JsonValue changed_json = JsonValue::array();
    for (const TouchSlot& s : changed)
        changed_json.push_back(touch_json(s));
    return JsonValue { { "touches", std::move(all) },
        { "changedTouches", std::move(changed_json) } };
}

std::vector<TouchEvent> TouchInput::drain()
{
    std::vector<TouchEvent> events;
    std::vector<Point> queue;
    queue.swap(m_queue);
    for (const Point& p : queue) {
        auto slot = std::find_if(
            m_slots.begin(), m_slots.end(), [&](const TouchSlot& s) { return s.host_id == p.id; });
        const bool known = slot != m_slots.end();
        auto ignored = std::find(m_ignored.begin(), m_ignored.end(), p.id);
        switch (p.phase) {
        case TouchPhase::Start:
            if (!known) {
                // A refused finger stays refused even if a slot has become free since; only its
                // own lift or a cancel-all clears it.
                if (ignored != m_ignored.end()) break;
                if (m_slots.size() >= kMaxSlots) {
                    m_ignored.push_back(p.id);
                    m_warnings.push_back(fmt::format(
                        "⚠️ 触点超过 {} 个：指针 {} 被忽略（直到抬起）",
                        kMaxSlots, p.id));
                    break;
                }
                // Takes the lowest free identifier: with 0 and 2 in use the new finger gets 1.
                // Since fewer than ten slots are taken here, the result is 0 to 9.
                std::int32_t identifier = 0;
                while (std::any_of(m_slots.begin(), m_slots.end(),
                    [&](const TouchSlot& s) { return s.identifier == identifier; }))
                    ++identifier;
                m_slots.push_back(TouchSlot { p.id, identifier, p.x, p.y, p.force });
                events.push_back(TouchEvent {
                    "touchstart", payload(m_slots, std::span(&m_slots.back(), 1)), p.time });
                break;
            }
            // A second start for a finger already down is a move.
            [[fallthrough]];
        case TouchPhase::Move:
            // Moves of refused fingers, and moves that had no start, end here.
            if (!known) break;
            slot->x = p.x;
            slot->y = p.y;
            slot->force = p.force;
            events.push_back(
                TouchEvent { "touchmove", payload(m_slots, std::span(&*slot, 1)), p.time });
            break;
        case TouchPhase::End:
        case TouchPhase::Cancel: {
            if (!known) {
                // A refused finger is forgotten when it lifts.
                if (ignored != m_ignored.end()) m_ignored.erase(ignored);
                break;
            }
            // The copy is needed because erase invalidates the slot, while the event still reports
            // the finger with its final position.
            TouchSlot lifted = *slot;
            lifted.x = p.x;
            lifted.y = p.y;
            lifted.force = p.force;
            m_slots.erase(slot);
            events.push_back(TouchEvent { p.phase == TouchPhase::End ? "touchend" : "touchcancel",
                payload(m_slots, std::span(&lifted, 1)), p.time });
            break;
        }
        }
    }
    // Running this after the queue also cancels touches that started in this same batch. A finger
    // still on the glass afterwards has no slot, so its moves are dropped until it sends a new
    // start.
    if (m_cancel_all) {
        m_ignored.clear();
        if (!m_slots.empty()) {
            std::vector<TouchSlot> removed;
            removed.swap(m_slots);
            events.push_back(TouchEvent { "touchcancel", payload({}, removed), *m_cancel_all });
        }
        m_cancel_all.reset();
    }
    return events;
}

std::vector<std::string> TouchInput::take_warnings()
{
    std::vector<std::string> out;
    out.swap(m_warnings);
    return out;
}

} // namespace zrv::game
