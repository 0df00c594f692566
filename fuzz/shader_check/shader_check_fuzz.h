#pragma once

#include "engine/game/webgl/shader_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::fuzz {

// One game shader: the first byte picks the stage and WebGL version, the rest is the source.
// The check never crashes, stays within its memory (run with -rss_limit_mb), and a refused
// shader always says why with an "ERROR: 0:<line>: " line. Shared by the libFuzzer target and
// the corpus replay test.
inline bool shader_check_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    const bool vertex = (data[0] & 1) != 0;
    const int version = (data[0] & 2) != 0 ? 2 : 1;
    const std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
    const game::webgl::ShaderVerdict verdict
        = game::webgl::check_shader(source, vertex, version, {});
    return verdict.ok || verdict.log.find("ERROR: 0:") != std::string::npos;
}

} // namespace zrv::fuzz
