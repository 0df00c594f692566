#pragma once

#include "engine/base/result.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Resources written inline as "data:" URIs (pictures, fonts). Pure; any thread.
namespace zrv::data_uri {

// The most bytes a payload may decode to.
inline constexpr size_t kMaxBytes = 20 * 1024 * 1024;

// The bytes of a "data:" URI: the payload after the first comma, base64-decoded when the part
// before the comma ends in ";base64" (ASCII case ignored, white space in the payload skipped,
// padding optional), else with its percent escapes decoded. Malformed or oversized URIs fail
// with a message that says why.
[[nodiscard]] Result<std::vector<uint8_t>> decode(std::string_view uri);

} // namespace zrv::data_uri
