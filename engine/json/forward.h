#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zrv {

// See engine/json/json.h.
using JsonValue = nlohmann::json;

} // namespace zrv
