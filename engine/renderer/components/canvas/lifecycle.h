#pragma once

#include <memory>

// The canvas registry's process-wide life, for the frame pipeline and the engine's suspend and
// reset: a light header that names no context type. Any thread.
namespace zrv::components::canvas {

class CanvasContextManager;

namespace manager {

// True once after any batch ran since the last call.
[[nodiscard]] bool take_changed();
// Takes the whole registry out (engine suspended) and puts it back (resumed); contexts made
// while parked are dropped.
[[nodiscard]] std::shared_ptr<CanvasContextManager> park();
void unpark(std::shared_ptr<CanvasContextManager> parked);
// Replaces the registry by an empty one.
void reset();

} // namespace manager

// Installs the canvas service of the logic runtime (batches and the canvas natives) unless a
// host or test installed one.
void install_canvas_service();

} // namespace zrv::components::canvas
