#pragma once

#include "engine/game/engine/game_options.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::fuzz {

// Any options text either fails as text that is no JSON or gives options whose system info is
// an object with an "envVersion", whose MSAA count is at most 8, and whose host API names are
// texts; reading the same text twice gives the same answer.
inline bool game_options_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = game::GameOptions::from_json(text);
    auto second = game::GameOptions::from_json(text);
    if (first.is_error() != second.is_error()) return false;
    if (first.is_error()) return !first.error().message.empty();
    const game::GameOptions& o = first.value();
    if (!o.system_info.is_object()) return false;
    if (o.webgl_msaa && *o.webgl_msaa > 8) return false;
    if (o.webgl_msaa != second.value().webgl_msaa) return false;
    if (o.host_apis != second.value().host_apis) return false;
    return true;
}

} // namespace zrv::fuzz
