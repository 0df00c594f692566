#pragma once

#include "engine/json/forward.h"

#include <optional>
#include <string_view>

// A quick reader for the canvas command batches scripts send: plain JSON (objects, arrays,
// numbers, strings without \u escapes, literals) straight into the same JsonValue tree
// json::parse builds, without the general lexer's per-character token buffer. Pure; any
// thread.
namespace zrv::components::canvas::batch_json {

// The tree of `text`, or none where the text holds anything the quick reader leaves to
// json::parse (a \u escape, a byte outside ASCII, deep nesting, malformed text): the caller
// parses those with json::parse, which gives the same tree or the error.
[[nodiscard]] std::optional<JsonValue> read(std::string_view text);

} // namespace zrv::components::canvas::batch_json
