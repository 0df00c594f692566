#pragma once

#include "engine/renderer/components/canvas/text_font.h"

namespace zrv::game::canvas {

using components::canvas::FontSpec;

} // namespace zrv::game::canvas
