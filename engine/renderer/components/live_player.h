#pragma once

#include "engine/renderer/components/types.h"

namespace zrv {
class Canvas;
}

// A `live-player` the host plays: its latest pushed frame in the node's box (device px), black
// until the first frame. Engine thread.
namespace zrv::components::live_player {

void draw(const RenderNode& node, Canvas& canvas, float x, float y, float w, float h);

} // namespace zrv::components::live_player
