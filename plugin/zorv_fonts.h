#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Fills the engine's font variables once per process: the engine's own faces shipped beside
// the library, the system's colour-emoji and symbol fonts and the user-interface font, and the
// line-box mode. A variable already present in the environment is never replaced, so every
// choice can be forced from outside.
//
// Call install() on the main thread before any engine thread starts: it sets environment
// variables, and setenv racing a getenv on another thread is undefined. Later calls do
// nothing.
namespace zrv::plugin::ZorvFonts {

void install(float dpr);

// "<name>.ttf" in the fonts shipped with the library ("share/zorvane/fonts" beside it), then
// in "zorvane/fonts" of each folder of $XDG_DATA_DIRS; none when absent everywhere.
[[nodiscard]] std::optional<std::filesystem::path> find(std::string_view name);

// "ios@" and the ratio written like printf's %g.
[[nodiscard]] std::string line_box(float dpr);

} // namespace zrv::plugin::ZorvFonts
