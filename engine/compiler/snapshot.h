#pragma once

#include <chrono>
#include <filesystem>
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

// How long the scripts of one page may run while its data snapshot is taken.
inline constexpr std::chrono::milliseconds kPageSnapshotBudget { 2000 };

enum class SnapshotOutcome {
    Taken,
    Failed,
    // The scripts ran past the page's budget and were interrupted.
    Overran,
};

struct PageSnapshot {
    SnapshotOutcome outcome { SnapshotOutcome::Failed };
    // The page's data after onLoad, onShow and onReady; an empty object unless taken.
    JsonValue data = JsonValue::object();
};

// A page's initial data for the HTML export: the package's modules are registered, `app.js`
// and the page script load as modules as the engine loads them, the launch and the page's
// first hooks run, and the page data is read. A throw-away runtime as above, under a budget
// of kPageSnapshotBudget for the whole page.
[[nodiscard]] PageSnapshot snapshot_page_data(const std::filesystem::path& package_root,
    std::string_view app_js, std::string_view page_path, std::string_view page_js);

} // namespace zrv::compiler
