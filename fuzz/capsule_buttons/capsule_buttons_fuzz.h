#pragma once

#include "engine/host/chrome/capsule.h"
#include "engine/json/json.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

namespace zrv::fuzz {

// Any "capsuleButtons" JSON gives at most four buttons with distinct, non-empty ids.
inline bool capsule_buttons_input_holds(const std::uint8_t* data, std::size_t size)
{
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (value.is_error()) return true;
    std::vector<std::string> warnings;
    const auto specs = chrome::capsule_buttons::parse(&*value, &warnings);
    if (specs.size() > chrome::capsule::kMaxButtons) return false;
    std::set<std::string> ids;
    for (const auto& s : specs) {
        if (s.id.empty() || !ids.insert(s.id).second) return false;
        if (s.icon && s.icon->empty()) return false;
    }
    return true;
}

} // namespace zrv::fuzz
