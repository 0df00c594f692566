#pragma once

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// Presses that begin on a same-layer native view whose drag a gesture handler observes: while
// such a press lasts, the handlers may hold single moves back, and a scroll that takes over
// does not cancel the page's touch. The scope itself is kept with each engine's press.
// Engine thread.
namespace zrv::host::input::gesture_native {

// Whether a press at (x, y) (page coordinates, or the fixed layer's) opens the scope; an
// opened scope starts with the handlers' answers cleared.
[[nodiscard]] bool begin(
    runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer, float x, float y);
// Inside the scope: whether the handlers hold this move back. A failing evaluation does not.
[[nodiscard]] bool move_blocked(runtime::MiniApp& app, bool scope);

} // namespace zrv::host::input::gesture_native
