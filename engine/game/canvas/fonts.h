#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/result.h"
#include "engine/js/forward.h"

// The fonts a mini game loads itself (wx.loadFont) and the line height it asks for
// (wx.getTextLineHeight). Engine thread; registration is the text subsystem's.
namespace zrv::game::canvas::fonts {

// The family name in a TrueType/OpenType file or the first font of a collection: the Windows
// US-English record first, then the Macintosh English one, then the first other. None when
// the tables are cut short.
[[nodiscard]] std::optional<std::string> family_name(std::span<const uint8_t> bytes);

// Resolves, reads and names a font file; nothing is registered.
[[nodiscard]] Result<std::string> family_of(
    std::string_view path, const std::filesystem::path& root);
// The same, then registers the file under that family.
[[nodiscard]] Result<std::string> load_font(
    std::string_view path, const std::filesystem::path& root);

// The line height the engine uses for text of `size` pixels in `family`.
[[nodiscard]] double line_height(float size, std::string_view family, std::string_view text);

// "__game_load_font" and "__game_text_line_height".
Result<void> register_natives(js::JsRuntime& runtime, std::filesystem::path root);

} // namespace zrv::game::canvas::fonts
