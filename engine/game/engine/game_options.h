#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/json/json.h"

namespace zrv::game {

// The host's creation options of one mini game, read once from the options JSON and read-only
// afterwards. Plain data; any thread.
struct GameOptions {
    std::optional<std::string> app_id;
    std::optional<std::string> platform;
    // Always an object; "envVersion" is filled in unless the options text was blank or "null".
    JsonValue system_info = JsonValue::object();
    // Raw "safeArea" value, read by the window chrome's own parser.
    std::optional<JsonValue> safe_area;
    std::optional<JsonValue> launch_options;
    bool log_all { false };
    std::optional<uint64_t> watchdog_ms;
    std::optional<uint64_t> js_memory_limit_mb;
    std::optional<std::string> fault;
    bool fixed_clock { false };
    std::optional<std::string> entry_subpackage;
    bool rotate_in_engine { false };
    bool adaptive_fps { false };
    std::optional<std::string> plugin_dir;
    std::optional<std::string> webgl;
    bool remote { false };
    std::optional<std::string> canvas2d;
    std::optional<bool> debug;
    bool debug_allowed { true };
    // Raw "capsuleButtons" value; its width is read by the window chrome.
    std::optional<JsonValue> capsule_buttons;
    std::optional<uint32_t> webgl_msaa;
    std::vector<std::string> host_apis;

    // Blank text and "null" give the defaults; text that is not JSON is an error with the
    // message the host shows; a JSON value that is not an object gives the defaults too.
    [[nodiscard]] static Result<GameOptions> from_json(std::string_view text);
};

} // namespace zrv::game
