#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/json/forward.h"

// Small services of the game engine: the remembered debug switch, the one-shot frame dump,
// overlay colours packed for the host, and log arguments as text.
namespace zrv::game {

namespace debug {

// Whether the debug console starts open: the creation option when given, else whether the
// app's marker file exists. `data_dir` is the app's data folder (none: false).
[[nodiscard]] bool initial(
    std::optional<bool> option, const std::optional<std::filesystem::path>& data_dir);
// Writes the marker ("1") when on, removes it when off; failures are ignored.
void persist(bool on, const std::optional<std::filesystem::path>& data_dir);

} // namespace debug

namespace frame {

// The pump number of ZORV_GAME_DUMP (read once per process), none when unset or malformed.
[[nodiscard]] std::optional<std::uint64_t> dump_at();
// An unsigned decimal with an optional leading "+"; anything else (or beyond 64 bits) none.
[[nodiscard]] std::optional<std::uint64_t> parse_dump_at(std::string_view text);
// Counts one pump of the process; true when it is the one to dump. Any thread.
[[nodiscard]] bool count_pump();
// Writes an RGBA frame as "zorv-game-dump.png" in `folder` (the system's temporary folder when
// none): through a fresh private file renamed over the name, so a link planted under that
// name in a shared folder is replaced, never followed. The path written.
[[nodiscard]] Result<std::filesystem::path> write_dump(std::span<const std::uint8_t> rgba,
    std::uint32_t width, std::uint32_t height,
    std::optional<std::filesystem::path> folder = std::nullopt);

} // namespace frame

namespace overlay {

// 0x00RRGGBB per whole group of R, G, B, A bytes; alpha and trailing bytes are dropped.
void rgba_to_u32(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& out);

} // namespace overlay

namespace logs {

// A string as it is, any other value as its compact JSON text.
[[nodiscard]] std::string arg_text(const JsonValue& value);

} // namespace logs

} // namespace zrv::game
