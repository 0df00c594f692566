#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/json/json.h"

// Turns the host's raw pointer samples into the game's touch events, once per frame: stable
// small identifiers, at most ten fingers, bursts of moves coalesced. Owned by the game engine;
// engine thread only.
namespace zrv::game {

enum class TouchPhase : std::uint32_t { Start = 0, Move = 1, End = 2, Cancel = 3 };

struct TouchSlot {
    std::int32_t host_id { 0 };
    std::int32_t identifier { 0 };
    float x { 0 };
    float y { 0 };
    float force { 0 };
};

// One event for the game's listeners: "touchstart", "touchmove", "touchend" or "touchcancel",
// its payload ({touches, changedTouches}) and the host time stamp of the sample behind it.
struct TouchEvent {
    std::string name;
    JsonValue payload;
    std::uint64_t time { 0 };
};

class TouchInput {
public:
    static constexpr std::size_t kMaxSlots = 10;
    static constexpr std::size_t kMaxMovesPerFinger = 8;

    // Queues one host sample; dropped when the phase is unknown or the position not finite.
    void push(
        std::uint32_t phase, std::int32_t id, std::uint64_t time, float x, float y, float force);
    // Ends every active touch with one touchcancel at the next drain.
    void request_cancel_all(std::uint64_t time) { m_cancel_all = time; }
    // Every queued sample as events, in order; empties the queue.
    [[nodiscard]] std::vector<TouchEvent> drain();
    // Warnings for the game's log since the last call.
    [[nodiscard]] std::vector<std::string> take_warnings();

    [[nodiscard]] const std::vector<TouchSlot>& active() const { return m_slots; }

    [[nodiscard]] static JsonValue touch_json(const TouchSlot& slot);
    [[nodiscard]] static JsonValue payload(
        std::span<const TouchSlot> touches, std::span<const TouchSlot> changed);

private:
    struct Point {
        std::uint64_t time;
        TouchPhase phase;
        std::int32_t id;
        float x;
        float y;
        float force;
    };

    std::vector<Point> m_queue;
    std::vector<TouchSlot> m_slots;
    std::vector<std::int32_t> m_ignored;
    std::vector<std::string> m_warnings;
    std::optional<std::uint64_t> m_cancel_all;
};

} // namespace zrv::game
