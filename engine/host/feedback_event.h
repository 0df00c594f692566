#pragma once

#include "engine/host/overlay/states.h"
#include "engine/runtime/app.h"

namespace zrv::host {

// The logic runtime's feedback requests in the overlays' own terms. Pure; any thread.
[[nodiscard]] overlay::UiEvent to_overlay_event(const runtime::UiEvent& event);

} // namespace zrv::host
