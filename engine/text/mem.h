#pragma once

#include <string>

namespace zrv::text::mem {

// One line about the shared renderer's font memory for the engine's memory reports.
[[nodiscard]] std::string report();

} // namespace zrv::text::mem
