#pragma once

#include "engine/game/config.h"
#include "engine/game/pack_ignore.h"
#include "engine/game/platform/scan.h"
#include "engine/game/plugin.h"
#include "engine/game/remote.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::fuzz {

// The matcher without memory, as the rules read: the oracle for short inputs.
inline bool naive_glob(std::string_view p, std::string_view t)
{
    if (p.empty()) return t.empty();
    if (p.size() >= 2 && p[0] == '*' && p[1] == '*') {
        std::string_view rest = p.substr(2);
        if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
        for (std::size_t k = 0; k <= t.size(); ++k)
            if (naive_glob(rest, t.substr(k))) return true;
        return false;
    }
    if (p[0] == '*') {
        for (std::size_t k = 0; k <= t.size(); ++k) {
            if (naive_glob(p.substr(1), t.substr(k))) return true;
            if (k < t.size() && t[k] == '/') break;
        }
        return false;
    }
    if (t.empty()) return false;
    if (p[0] == '?') return t[0] != '/' && naive_glob(p.substr(1), t.substr(1));
    return p[0] == t[0] && naive_glob(p.substr(1), t.substr(1));
}

// The first byte picks the reader; the rest is its input. False when a reader breaks a rule it
// promises for every input.
inline bool game_readers_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: {
        auto config = game::GameConfig::parse(text);
        if (config.is_error()) return config.error().message.starts_with("game.json ");
        return static_cast<int>(config->orientation) <= 3
            && static_cast<int>(config->desktop_orientation) <= 3 && config->raw.is_object();
    }
    case 1: {
        // Pattern and text split at the first NUL.
        const auto cut = text.find('\0');
        const std::string_view pattern = text.substr(0, cut);
        const std::string_view path
            = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        const bool fast = game::pack_ignore::glob::m(pattern, path);
        if (pattern.size() + path.size() <= 14 && fast != naive_glob(pattern, path)) return false;
        const auto rules = game::PackIgnore::from_json_text(text);
        (void)rules.ignored(path);
        return true;
    }
    case 2: {
        const auto root = game::plugin::bundle_root(text);
        return !root || (root->starts_with("__plugin__/") && !root->ends_with(".js"));
    }
    case 3: {
        std::size_t dots = 0;
        for (std::size_t at = text.find("tt."); at != std::string_view::npos;
             at = text.find("tt.", at + 3))
            ++dots;
        return game::platform::scan::count_ns(text, "tt") <= dots;
    }
    default: {
        if (text.empty()) return true;
        const auto kind = static_cast<std::uint8_t>(text[0]);
        const std::span<const std::uint8_t> payload(data + 2, size - 2);
        const auto decoded = game::remote::decode(kind, payload);
        if (decoded.element == game::remote::Element::Bytes)
            return decoded.bytes.size() == payload.size();
        return decoded.values.size()
            == payload.size() / game::remote::element_size(decoded.element);
    }
    }
}

} // namespace zrv::fuzz
