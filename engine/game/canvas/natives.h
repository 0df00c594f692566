#pragma once

#include <memory>

#include "engine/base/result.h"
#include "engine/js/forward.h"

namespace zrv::game::image {
class ImageStore;
}

namespace zrv::game::canvas {

class GameCanvases;

// Which runtime the natives serve. The game's own runtime may draw into the open-data
// context's shared canvas but never read its pixels back.
enum class Domain { Main, OpenData };

// "__game_canvas_new", "__game_canvas_shared", "__game_canvas_size", "__game_canvas_resize",
// "__game_canvas_free", "__game_canvas_ctx", "__game_canvas_encode", "__game_canvas_save" and
// "__game_2d" over one canvas set and image store; stops at the first failure.
Result<void> register_natives(js::JsRuntime& runtime, std::shared_ptr<GameCanvases> canvases,
    std::shared_ptr<image::ImageStore> images, Domain domain);

} // namespace zrv::game::canvas
