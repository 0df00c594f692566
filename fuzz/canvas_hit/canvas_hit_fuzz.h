#pragma once

#include "engine/renderer/components/canvas/commands.h"
#include "engine/renderer/components/canvas/state.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::fuzz {

// One fuzz input for hit queries (isPointInPath / isPointInStroke with a path object), whose
// JSON a script writes: answering never crashes, never draws on the canvas and leaves the
// current path as it was. Shared by the libFuzzer target and the corpus replay test.
inline bool canvas_hit_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    auto ctx = components::canvas::Canvas2DContext::new_with_dpr("2d#hit", 32, 32, 2);
    ctx.rect(4, 4, 10, 10);
    const auto path = ctx.path();
    (void)components::canvas::commands::hit_test_json(ctx, query);
    if (ctx.path().size() != path.size()) return false;
    for (uint32_t v : ctx.backing()->pixels.pixels())
        if (v != 0) return false;
    return true;
}

} // namespace zrv::fuzz
