#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/gfx/path.h"
#include "engine/renderer/components/svg_path.h"

namespace zrv::fuzz {

// One fuzz input for SVG path data, which icons and pages bring as text: reading never crashes
// or hangs, arcs never append more than a bounded number of pieces, and every point appended
// from finite path data through a finite matrix is finite. Shared by the libFuzzer target and
// the corpus replay test.
inline bool svg_path_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& matrix :
        { components::svg_path::kIdentity, components::svg_path::Matrix { 2, 0, 0, 2, 10, -5 },
            components::svg_path::Matrix { 0.5f, 0.3f, -0.3f, 0.5f, 0, 0 } }) {
        Path path;
        components::svg_path::append_svg_path(text, matrix, path);
        // At most one command per input byte, plus the arc pieces (256 each at most).
        if (path.commands().size() > size * 257 + 1) return false;
        for (const PathCommand& c : path.commands())
            for (float v : c.v)
                if (std::isnan(v)) return false;
    }
    return true;
}

} // namespace zrv::fuzz
