#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"

// Queues a desktop host's keyboard, mouse and wheel input as ready-made game events, merging
// runs of mouse moves. Owned by the game engine; engine thread only. Positions arrive already
// in game coordinates.
namespace zrv::game {

// "keyDown", "keyUp", "mousedown", "mouseup", "mousemove" or "wheel" with its payload and the
// host's time stamp (0 when none).
struct PcEvent {
    std::string name;
    JsonValue payload;
    std::uint64_t time { 0 };

    // Key events go to the host-dispatch hook, the rest to the game's input listeners.
    [[nodiscard]] bool is_key() const { return name.starts_with("key"); }
};

enum class MouseKind : std::uint32_t { Press = 0, Move = 1, Release = 2 };

class PcInput {
public:
    static constexpr std::uint32_t kMaxButton = 4;

    void key(bool down, std::string_view key, std::string_view code, std::uint64_t time);
    void mouse(std::uint32_t kind, std::uint32_t button, std::uint64_t time, float x, float y);
    void wheel(std::uint64_t time, float dx, float dy, float dz, float x, float y);

    // The whole queue in the host's order; empties it.
    [[nodiscard]] std::vector<PcEvent> drain();

private:
    std::vector<PcEvent> m_queue;
    std::optional<std::pair<float, float>> m_last_mouse;
};

} // namespace zrv::game
