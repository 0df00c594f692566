#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/app/using_components.h"

namespace zrv::fuzz {

// One fuzz input for the scoping of component style sheets: it never crashes, a sheet without
// a block comes back unchanged, and scoping only adds the tag to selectors and drops white
// space, so every brace and comma of the input is still there. Shared by the libFuzzer target
// and the corpus replay test.
inline bool component_wxss_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view sheet(reinterpret_cast<const char*>(data), size);
    const std::string out = app::using_components::scope_component_wxss(sheet, "x-tag");
    if (sheet.find('{') == std::string_view::npos && out != sheet) return false;
    for (char c : { '{', '}', ',', ';' }) {
        if (std::count(sheet.begin(), sheet.end(), c) != std::count(out.begin(), out.end(), c))
            return false;
    }
    return true;
}

} // namespace zrv::fuzz
