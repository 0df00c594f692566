#pragma once

#include <optional>
#include <string_view>

#include "engine/json/json.h"

// What the package compiler learns by running a component's script ahead of time. Engine thread.
namespace zrv::compiler {

// The custom tab bar component's initial data: `app.js` and the component's script run in a
// throw-away logic runtime (its own realm, storage kept in memory, files in a private folder
// removed afterwards, under the watchdog), so nothing of the running program is touched. None
// when the scripts fail.
[[nodiscard]] std::optional<JsonValue> snapshot_component_data(
    std::string_view app_js, std::string_view component_js);

} // namespace zrv::compiler
