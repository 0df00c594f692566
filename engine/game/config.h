#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/json/json.h"

// The one reader of a game's game.json: every other part of the game engine takes its settings
// from a GameConfig. Pure functions; any thread.
namespace zrv::game {

// Fixed one-byte codes; other modules store and compare them.
enum class GameOrientation : std::uint8_t {
    Portrait = 0,
    Landscape = 1,
    LandscapeLeft = 2,
    LandscapeRight = 3,
};

struct Subpackage {
    std::string name;
    // As written in game.json, not normalised.
    std::string root;
    bool independent { false };
    bool operator==(const Subpackage&) const = default;
};

struct Plugin {
    std::string alias;
    std::string provider;
    std::string version;
    std::optional<std::string> path;
    bool operator==(const Plugin&) const = default;
};

struct GameConfig {
    static constexpr std::uint64_t kDefaultTimeoutMs = 60000;

    GameOrientation orientation { GameOrientation::Portrait };
    GameOrientation desktop_orientation { GameOrientation::Portrait };
    bool show_status_bar { false };
    bool resizable { false };
    std::uint64_t request_timeout_ms { kDefaultTimeoutMs };
    std::uint64_t connect_socket_timeout_ms { kDefaultTimeoutMs };
    std::uint64_t upload_file_timeout_ms { kDefaultTimeoutMs };
    std::uint64_t download_file_timeout_ms { kDefaultTimeoutMs };
    std::optional<std::string> workers;
    bool workers_is_subpackage { false };
    std::vector<Subpackage> subpackages;
    std::vector<std::string> preload_subpackages;
    std::optional<std::string> open_data_context;
    std::vector<Plugin> plugins;
    std::vector<std::string> unknown_keys;
    std::vector<std::string> warnings;
    JsonValue raw = JsonValue::object();

    // The text of game.json to a config, or the one error text that stops the game's start
    // (kind Parse, message ready for the developer). Empty or blank text gives the defaults.
    [[nodiscard]] static Result<GameConfig> parse(std::string_view text);
};

namespace config {

// Multisample count of WebGL default framebuffers, 0 to 8: ZORV_WEBGL_MSAA when it holds a
// 32-bit decimal integer, else the creation option, else 4.
[[nodiscard]] std::uint32_t webgl_msaa_samples(std::optional<std::int32_t> option);

// A string in debug form: double quotes, backslash escapes for quotes, backslashes and
// control characters. Used wherever a message quotes a value from the package.
[[nodiscard]] std::string debug_quoted(std::string_view text);

} // namespace config

} // namespace zrv::game
