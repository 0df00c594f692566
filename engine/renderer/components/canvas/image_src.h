#pragma once

#include "engine/base/data_uri.h"
#include "engine/base/result.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Picture sources written inline. Pure; any thread.
namespace zrv::components::image_src {

// The most bytes a "data:" payload may decode to.
inline constexpr size_t kMaxDataUriBytes = zrv::data_uri::kMaxBytes;

// The bytes of a "data:" URI, as zrv::data_uri::decode reads them.
[[nodiscard]] Result<std::vector<uint8_t>> data_uri(std::string_view uri);

} // namespace zrv::components::image_src
