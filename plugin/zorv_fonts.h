#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Chooses the engine's font variables once per process: the engine's own faces shipped beside
// the library, the system's colour-emoji and symbol fonts and the user-interface font, and the
// line-box mode. A variable already present in the environment is never chosen, so every
// choice can be forced from outside.
//
// The choices go through `set`, never setenv: the IDE's threads read the environment all the
// time, and setenv racing a getenv is undefined. The IDE hands them to the engine library
// (zrv_set_default) before its first engine is made. Later calls do nothing. Any thread.
namespace zrv::plugin::ZorvFonts {

using Setter = std::function<void(const char* name, const std::string& value)>;

void install(float dpr, const Setter& set);

// "<name>.ttf" in the fonts shipped with the library ("share/zorvane/fonts" beside it), then
// in "zorvane/fonts" of each folder of $XDG_DATA_DIRS; none when absent everywhere.
[[nodiscard]] std::optional<std::filesystem::path> find(std::string_view name);

// "ios@" and the ratio written like printf's %g.
[[nodiscard]] std::string line_box(float dpr);

} // namespace zrv::plugin::ZorvFonts
