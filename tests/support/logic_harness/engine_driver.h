#pragma once

#include <filesystem>

namespace zrv::harness {

// Drives a whole fixture package the way the engine core would, as a test driver only:
// launches the app, opens pages, mounts and reconciles their components, and runs the steps
// of harness.json ("steps"), printing per step the render data, the rendered page and the
// console lines. Returns the process status.
int run_engine_steps(const std::filesystem::path& fixture);

} // namespace zrv::harness
