#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/renderer/components/rich_text/rich_text.h"
#include "engine/text/code_points.h"

namespace zrv::fuzz {

// One fuzz input for the splitting of flowed text into wrappable pieces: no piece is empty,
// a line feed is always a piece of its own, and the pieces put back together give the text
// (less the joiners and modifiers at its very start, which have nothing to join). Shared by
// the libFuzzer target and the corpus replay test.
inline bool split_wrappable_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string joined;
    for (const std::string& piece : components::rich_text::split_wrappable(text)) {
        if (piece.empty()) return false;
        if (piece.find('\n') != std::string::npos && piece != "\n") return false;
        joined += piece;
    }
    size_t start = 0;
    while (start < text.size()) {
        const auto d = text::decode_utf8(text, start);
        const char32_t c = d.ch;
        const bool joiner = c == 0x200D || c == 0x20E3 || c == 0xFE0F
            || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
        if (!joiner) break;
        start += d.length;
    }
    return joined == text.substr(start);
}

} // namespace zrv::fuzz
