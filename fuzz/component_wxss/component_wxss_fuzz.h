#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/package/using_components.h"

namespace zrv::fuzz {

// The text without its byte-order marks (EF BB BF), which scoping drops where a rule starts.
inline std::string without_byte_order_marks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with("\xEF\xBB\xBF")) {
            i += 3;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

// One fuzz input for the scoping of component style sheets: it never crashes, a sheet without
// a block comes back unchanged but for the byte-order marks scoping drops, and scoping only adds
// the tag to selectors and drops white space, so every brace and comma of the input is still
// there. Shared by the libFuzzer target and the corpus replay test.
inline bool component_wxss_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view sheet(reinterpret_cast<const char*>(data), size);
    const std::string out = package::using_components::scope_component_wxss(sheet, "x-tag");
    if (sheet.find('{') == std::string_view::npos
        && (out.size() > sheet.size()
            || without_byte_order_marks(out) != without_byte_order_marks(sheet)))
        return false;
    for (char c : { '{', '}', ',', ';' }) {
        if (std::count(sheet.begin(), sheet.end(), c) != std::count(out.begin(), out.end(), c))
            return false;
    }
    return true;
}

} // namespace zrv::fuzz
