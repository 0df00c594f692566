#pragma once

#include "engine/json/json.h"
#include "engine/renderer/components/canvas/manager.h"
#include "engine/renderer/components/canvas/state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::fuzz {

// One fuzz input for a page's draw batches, which scripts write freely: the batch runs on a
// fresh 64 x 64 context (2d and legacy) without crashing, and the backing keeps its size.
// Shared by the libFuzzer target and the corpus replay test.
inline bool canvas_commands_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view batch(reinterpret_cast<const char*>(data), size);
    components::canvas::CanvasContextManager manager;
    for (const char* key : { "2d#fuzz", "legacy" }) {
        manager.sync_backing(key, 64, 64, 1);
        manager.execute_commands(key, batch);
        auto* ctx = manager.context(key);
        if (!ctx) return false;
        const auto& pixels = ctx->backing()->pixels;
        if (pixels.width() != 64 || pixels.height() != 64) return false;
    }
    return true;
}

} // namespace zrv::fuzz
