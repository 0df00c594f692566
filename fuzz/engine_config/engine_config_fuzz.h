#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/host/app_config.h"
#include "engine/host/engine_options.h"
#include "engine/host/navigation.h"
#include "engine/json/json.h"

// The three readers of the engine's outside input (app.json, the host's options, navigation
// URLs) over one fuzz input. Shared by the libFuzzer target and the corpus replay test.
namespace zrv::fuzz {

// The strict reader accepts only what the generic reader accepts, with the same pages.
inline bool app_config_holds(std::string_view text)
{
    auto strict = host::config::read_app_config(text);
    if (strict.is_error()) return !strict.error().message.empty();
    auto generic = json::parse(text);
    if (generic.is_error() || !generic.value().is_object()) return false;
    const JsonValue& pages = generic.value()["pages"];
    if (!pages.is_array() || pages.size() != strict.value().pages.size()) return false;
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i] != strict.value().pages[i]) return false;
    return true;
}

inline bool options_hold(std::string_view text)
{
    auto parsed = host::EngineOptions::from_json(text);
    if (parsed.is_error()) return !parsed.error().message.empty();
    const auto& o = parsed.value();
    auto in = [](const std::vector<std::string>& list, const std::string& v) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    for (const auto& v : o.same_layer_views())
        if (!in(o.same_layer, v) || v == "video" || v == "live-player") return false;
    for (const auto& v : o.overlay_components())
        if (in(o.same_layer, v)) return false;
    if (o.safe_area
        && !(o.safe_area->top >= 0 && o.safe_area->right >= 0 && o.safe_area->bottom >= 0
            && o.safe_area->left >= 0))
        return false;
    return true;
}

// The route never starts with "/" nor holds "?"; each key=value piece is found in the URL.
inline bool url_holds(std::string_view url)
{
    const auto parsed = host::navigation::parse_url(url);
    if (parsed.route.starts_with('/') || parsed.route.find('?') != std::string::npos) return false;
    for (const auto& [key, value] : parsed.query) {
        if (key.find('&') != std::string::npos || value.find('&') != std::string::npos)
            return false;
        if (url.find(key + "=" + value) == std::string_view::npos) return false;
    }
    return true;
}

inline bool engine_config_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    return app_config_holds(text) && options_hold(text) && url_holds(text);
}

} // namespace zrv::fuzz
