#pragma once

#include "engine/base/utf8.h"
#include "engine/game/canvas/fonts.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zrv::fuzz {

// Font files a game loads come from its package or from downloads. Reading the family name
// never reads outside the bytes (the sanitizers see to that), and a name it gives is valid
// UTF-8 without surrounding white space, the same on a second read.
inline bool font_names_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    auto first = game::canvas::fonts::family_name(bytes);
    if (first != game::canvas::fonts::family_name(bytes)) return false;
    if (!first) return true;
    if (first->empty() || !utf8::is_valid(*first)) return false;
    return first->front() != ' ' && first->back() != ' ';
}

} // namespace zrv::fuzz
