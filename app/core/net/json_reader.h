#pragma once

#include "app/core/net/api_error.h"

#include <string_view>

namespace zrv::cloud {

// Deeper JSON than this is refused wherever the IDE reads JSON from the network or from
// disk. Parsing itself would survive any depth, but copying or comparing a value recurses
// once per level, so a hostile answer could run the stack out long after it was read. No
// answer or file of ours comes anywhere near it.
inline constexpr int kMaxJsonDepth = 256;

// The deepest nesting of arrays and objects in a JSON text, counted without parsing (brackets
// inside strings do not count). Stops counting once it passes `stop_after`.
[[nodiscard]] int json_nesting_depth(std::string_view text, int stop_after = kMaxJsonDepth);

// Decodes JSON from outside the process: an empty text or one that is not JSON gives null;
// nesting deeper than kMaxJsonDepth is an ApiError (status 0) carrying `too_deep_message`.
[[nodiscard]] ApiResult<Json> read_json(std::string_view text, const QString& too_deep_message);

} // namespace zrv::cloud
