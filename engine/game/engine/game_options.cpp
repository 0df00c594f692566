/*
 * Turns the host's options JSON into a GameOptions. The small readers treat a key of the wrong
 * type as if it were absent, so one bad value costs only that option; only text that does not
 * parse is an error. Unless the text is blank or "null", system_info leaves here with an
 * "envVersion".
 */
#include "engine/game/engine/game_options.h"

#include <cmath>
#include <fmt/format.h>

namespace zrv::game {

namespace {

// A key that is missing or not a string gives nullopt; an empty string is kept as a value.
std::optional<std::string> text_of(const JsonValue& obj, const char* key)
{
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Takes the JSON value true alone: 1 and "true" count as false.
bool is_true(const JsonValue& obj, const char* key)
{
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// A non-negative integer only: fractions, negatives and other types count as absent.
std::optional<uint64_t> whole_of(const JsonValue& obj, const char* key)
{
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    // A number held as a float is absent here even when whole, such as 5.0, while msaa_of accepts
    // it.
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    return std::nullopt;
}

// MSAA samples: integers clamp to 0..8 (negatives count as 0); a fraction is ignored.
std::optional<uint32_t> msaa_of(const JsonValue& obj)
{
    auto it = obj.find("webglMsaa");
    if (it == obj.end()) return std::nullopt;
    if (it->is_number_unsigned())
        return static_cast<uint32_t>(std::min<uint64_t>(it->get<uint64_t>(), 8));
    // Non-negative integers have returned above, so an integer that gets here is negative.
    if (it->is_number_integer()) return 0u;
    if (it->is_number_float()) {
        double v = it->get<double>();
        // 4.0 passes and gives 4; 2.5 is ignored.
        if (!std::isfinite(v) || std::floor(v) != v) return std::nullopt;
        if (v <= 0) return 0u;
        // Compared before the cast, since casting a double too large for uint32_t, such as 1e20,
        // is undefined.
        return v >= 8 ? 8u : static_cast<uint32_t>(v);
    }
    return std::nullopt;
}

std::string_view trim(std::string_view s)
{
    // The cast matters because isspace is undefined for negative char values, which bytes of UTF-8
    // text can be.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

} // namespace

Result<GameOptions> GameOptions::from_json(std::string_view text)
{
    GameOptions options;
    text = trim(text);
    // Leaves before "envVersion" is filled in, so system_info stays an empty object.
    if (text.empty() || text == "null") return options;
    auto parsed = json::parse(text);
    if (parsed.is_error())
        return Error::make(
            ErrorKind::Parse, fmt::format("创建选项不是合法 JSON：{}", parsed.error().message));
    const JsonValue& obj = parsed.value();
    if (obj.is_object()) {
        options.app_id = text_of(obj, "appId");
        options.platform = text_of(obj, "platform");
        if (auto it = obj.find("systemInfo"); it != obj.end() && it->is_object())
            options.system_info = *it;
        // Kept whatever its type, even null; so are launchOptions and capsuleButtons.
        if (auto it = obj.find("safeArea"); it != obj.end()) options.safe_area = *it;
        if (auto it = obj.find("launchOptions"); it != obj.end()) options.launch_options = *it;
        options.log_all = is_true(obj, "logAll");
        options.watchdog_ms = whole_of(obj, "watchdogMs");
        options.js_memory_limit_mb = whole_of(obj, "jsMemoryLimitMB");
        options.fault = text_of(obj, "fault");
        options.fixed_clock = is_true(obj, "fixedClock");
        options.entry_subpackage = text_of(obj, "entrySubpackage");
        options.rotate_in_engine = is_true(obj, "rotateInEngine");
        options.adaptive_fps = is_true(obj, "adaptiveFps");
        options.plugin_dir = text_of(obj, "pluginDir");
        options.webgl = text_of(obj, "webgl");
        options.remote = is_true(obj, "remote");
        options.canvas2d = text_of(obj, "canvas2d");
        // Left unset when absent, so that "not given" stays distinct from an explicit false.
        if (auto it = obj.find("debug"); it != obj.end() && it->is_boolean())
            options.debug = it->get<bool>();
        if (auto it = obj.find("debugAllowed"); it != obj.end() && it->is_boolean())
            options.debug_allowed = it->get<bool>();
        if (auto it = obj.find("capsuleButtons"); it != obj.end()) options.capsule_buttons = *it;
        options.webgl_msaa = msaa_of(obj);
        if (auto it = obj.find("hostApis"); it != obj.end() && it->is_array())
            for (const JsonValue& name : *it)
                if (name.is_string()) options.host_apis.push_back(name.get<std::string>());
    }
    // An "envVersion" inside systemInfo wins, whatever its value. Next comes the top-level key, if
    // it is one of the three known names; {"envVersion":"beta"} therefore gives "release".
    if (!options.system_info.contains("envVersion")) {
        std::string env = "release";
        if (obj.is_object())
            if (auto v = text_of(obj, "envVersion");
                v && (*v == "develop" || *v == "trial" || *v == "release"))
                env = *v;
        options.system_info["envVersion"] = env;
    }
    return options;
}

} // namespace zrv::game
