#pragma once

#include <span>
#include <string>
#include <string_view>

// The front-end check every game shader passes before the driver compiles it: glslang parses
// it as GLSL ES 1.00 (with the loop and indexing limits WebGL 1 keeps) or 3.00, and WebGL's
// own rules on names, name lengths and #extension directives apply on top. A refused shader
// never reaches GL. Called on the game's engine thread; keeps no state between calls.

namespace zrv::game::webgl {

struct ShaderVerdict {
    bool ok { false };
    // The compile log a refused shader reports ("ERROR: ..." lines); warnings when ok.
    std::string log;
};

// `vertex` picks the stage; `version` is the WebGL version of the context (1 takes GLSL ES
// 1.00 only, 2 takes 1.00 and 3.00). `extensions` are the GLSL extension names the game
// enabled through getExtension; any other #extension directive is refused (require) or has
// no effect (enable, warn).
[[nodiscard]] ShaderVerdict check_shader(std::string_view source, bool vertex, int version,
    std::span<const std::string_view> extensions);

} // namespace zrv::game::webgl
