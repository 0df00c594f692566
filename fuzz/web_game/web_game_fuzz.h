#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/utf8.h"
#include "engine/game/web/dev_server.h"
#include "engine/game/web/natives.h"
#include "engine/game/web/resource.h"

namespace zrv::fuzz {

// The readers of the web game's outside input. The first byte picks one: 0 the page's message
// format, 1 percent decoding with the package path rule, 2 the local server's request head.
// Each answers whether its promises held for the rest of the input.
inline bool web_game_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        auto m = game::web::natives::parse_message(text);
        return !m || utf8::is_valid(m->name);
    }
    case 1: {
        const std::string decoded = game::web::resource::percent_decode(text);
        if (!utf8::is_valid(decoded)) return false;
        std::string_view rel = decoded;
        while (!rel.empty() && rel.front() == '/')
            rel.remove_prefix(1);
        if (!game::web::resource::safe_rel(rel)) return true;
        // A path that passes stays inside any root, before links are looked at.
        const std::filesystem::path root = "/pkg/root";
        const std::string joined
            = (root / std::filesystem::path(std::string(rel))).lexically_normal().string();
        return joined.starts_with("/pkg/root/");
    }
    default: {
        // The head as a connection reads it, a few bytes at a time (the first byte after the
        // selector sets how many): its end found where a single scan finds it.
        using game::web::DevServer;
        const std::size_t step = text.empty() ? 1 : std::size_t(std::uint8_t(text[0]) % 16) + 1;
        const auto whole = DevServer::head_end(text, 0);
        std::optional<DevServer::HeadEnd> found;
        for (std::size_t have = 0, scanned = 0; !found && have < text.size(); scanned = have) {
            have = std::min(have + step, text.size());
            found = DevServer::head_end(text.substr(0, have), scanned);
        }
        if (found.has_value() != whole.has_value()) return false;
        if (found && (found->head != whole->head || found->body != whole->body)) return false;
        if (found && (found->head > found->body || found->body > text.size())) return false;
        const game::web::RequestHead head
            = DevServer::parse_head(found ? text.substr(0, found->head) : text);
        if (head.target.empty()) return false;
        return head.method.find_first_of(" \t") == std::string::npos
            && head.target.find_first_of(" \t") == std::string::npos;
    }
    }
}

} // namespace zrv::fuzz
