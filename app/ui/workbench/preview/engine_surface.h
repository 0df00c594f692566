#pragma once

#include "app/ui/workbench/preview/engine_view.h"

namespace zrv::toolkit {
class TextureRegistry;
}

namespace zrv::ui::preview {

// The engine view's surface: the engine client's mini-program view over the window's
// textures, with the IDE's native-view builder, at the phone's size and the pane's scale.
[[nodiscard]] EngineViewDeps::SurfaceFactory engine_surface_factory(
    toolkit::TextureRegistry& textures);

} // namespace zrv::ui::preview
