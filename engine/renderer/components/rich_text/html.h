#pragma once

#include "engine/json/forward.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// A forgiving one-pass reader of the small HTML subset rich text carries, turning it into
// the node-array form (text nodes, elements with "name", "attrs", "children"), and the
// character-reference decoder applied to every text. Never fails. Pure; any thread.
namespace zrv::components::rich_text::html {

// The open elements are capped at this many; deeper start tags are dropped.
inline constexpr size_t kMaxOpenElements = 128;

[[nodiscard]] JsonValue parse(std::string_view html);

// Named, decimal and hexadecimal references decoded in one pass; invalid ones stay as
// written.
[[nodiscard]] std::string decode(std::string_view text);

// The run of name characters (ASCII letters, digits, "-", ":", "_") at `pos`, lower-cased,
// and the position after it.
[[nodiscard]] std::pair<std::string, size_t> read_name(std::string_view text, size_t pos);

} // namespace zrv::components::rich_text::html
