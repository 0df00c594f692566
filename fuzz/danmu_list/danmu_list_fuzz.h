#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/renderer/components/video/extras.h"

namespace zrv::fuzz {

// One "danmu-list" attribute text: the list reads without failing, and every comment it keeps
// has a finite time (the painter places comments by it). Shared by the libFuzzer target and
// the corpus replay test.
inline bool danmu_list_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& d : components::video::extras::attr_danmu({ { "danmu-list", text } }))
        if (!std::isfinite(d.time)) return false;
    return true;
}

} // namespace zrv::fuzz
