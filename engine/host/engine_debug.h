#pragma once

#include "engine/host/overlay/debug_console.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::host {

// The on-screen debug console: its lines, its badge and panel (module of the overlays).
using DebugConsole = overlay::debug_console::DebugConsole;

struct EngineOptions;

// Debug mode of one engine: the console, the marker file that carries the mode to the next
// engine of the same package, and whether the host allows it.
struct EngineDebug {
    DebugConsole console;
    std::optional<std::filesystem::path> marker;
    bool allowed { true };

    [[nodiscard]] static EngineDebug make(
        const EngineOptions& options, const std::filesystem::path& app_path);
};

namespace engine_debug {

// "zorv-debug/<folder>-<16 hex digits of FNV-1a of the canonical root>" in the data folder;
// none when the folder's name is not UTF-8. Naming the file after the whole root keeps "",
// "." or ".." from naming the folder itself and keeps two packages of one name apart.
[[nodiscard]] std::optional<std::filesystem::path> marker_path(const std::filesystem::path& app);
// Writes "1" (private file in a private folder) or removes it; errors are ignored.
void persist(const std::optional<std::filesystem::path>& marker, bool on);

} // namespace engine_debug

} // namespace zrv::host
