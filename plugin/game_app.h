#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zrv::plugin {

// What starting one mini game takes: its folder, the data folder, the logical size, the ratio
// and the game options as JSON text.
struct GameStart {
    std::string dir;
    std::string data_dir;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float dpr = 2;
    std::string options = "{}";
};

// One running mini game as the game host drives it: the mini-game C functions for one handle,
// behind a small interface so that tests can put another game behind the host. Destroying it
// destroys the game. Used only on the thread that created it (the host's engine thread).
class GameApp {
public:
    virtual ~GameApp() = default;

    virtual std::uint32_t pump(std::uint64_t host_us) = 0;
    [[nodiscard]] virtual bool poisoned() = 0;
    [[nodiscard]] virtual std::int64_t next_wake_us() = 0;
    virtual void frame_size(std::uint32_t& width, std::uint32_t& height) = 0;
    // BGRA rows into `dst`; the number of rows written, 0 on refusal.
    virtual std::int32_t pixels_into(std::uint8_t* dst, std::size_t len, std::size_t stride) = 0;
    [[nodiscard]] virtual std::array<float, 4> menu_button() = 0;
    virtual void touch(std::int32_t phase, std::int32_t id, float x, float y) = 0;
    virtual std::optional<std::string> eval(const std::string& code) = 0;
    [[nodiscard]] virtual std::string last_error() = 0;
    virtual void host_reply(std::uint32_t id, bool ok, const std::string& json) = 0;
    virtual std::int32_t dispatch_event(const std::string& name, const std::string& json) = 0;
    virtual std::optional<std::string> poll_event() = 0;
    virtual void set_background(bool hidden) = 0;
    virtual void set_debug_allowed(bool allowed) = 0;
};

// Makes the game for a start, or null when the engine refuses it.
using GameFactory = std::function<std::unique_ptr<GameApp>(const GameStart&)>;

// The real engine's mini-game functions, from the engine library loaded on first use.
[[nodiscard]] GameFactory c_api_game();

} // namespace zrv::plugin
