#pragma once

#include "app/engine_client/web_bridge.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::client::fuzz {

// One message of a page's bridge, as the box receives it; true when the outcome keeps its
// promises (a reply only for a positive id, and then a script that names that id).
inline bool web_bridge_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto outcome = web_bridge::handle_message(text, "tok");
    if (!outcome) return true;
    if (outcome->reply_id <= 0) return outcome->reply_script.empty();
    return outcome->reply_script.find(
               "__miniBridgeReply(" + std::to_string(outcome->reply_id) + ",")
        != std::string::npos;
}

} // namespace zrv::client::fuzz
