#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "engine/base/result.h"
#include "engine/js/forward.h"

namespace zrv::game::canvas {
class GameCanvases;
}
namespace zrv::game::image {
class ImageStore;
}

namespace zrv::game::webgl {

class WebGl;

// The one numbering of WebGL operations that the natives and the game's script side share.
inline constexpr size_t kOpCount = 195;
[[nodiscard]] const std::array<std::string_view, kOpCount>& op_names();

// "__game_gl_ops", "__game_gl_create", "__game_gl_resize", "__game_gl_sync", "__game_gl_free",
// "__game_gl_lose", "__game_gl_restore" and "__game_gl" over one game's WebGL state, canvases
// and images (the texture sources); stops at the first failure.
Result<void> register_natives(js::JsRuntime& runtime, std::shared_ptr<WebGl> webgl,
    std::shared_ptr<canvas::GameCanvases>, std::shared_ptr<image::ImageStore>);

} // namespace zrv::game::webgl
