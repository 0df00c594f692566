#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The names of what the engine keeps under its data folder, and the pair of process-wide
// settings (data folder and app scope) as one value, so that an engine that is parked and
// later resumed gets its own back after another engine of the process changed them.
// Any thread.
namespace zrv::sys::data_folder {

// Folders under the data folder, each created when first asked for.
inline constexpr std::string_view kGpu = "gpu";
inline constexpr std::string_view kImageCache = "zorv-imgcache";
inline constexpr std::string_view kDebug = "zorv-debug";
inline constexpr std::string_view kFiles = "wxfile";
inline constexpr std::string_view kStorage = "zorv-storage";
inline constexpr std::string_view kGames = "game";
inline constexpr std::string_view kScriptCache = "jscache";

struct Settings {
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::string> app_scope;
    bool operator==(const Settings&) const = default;
};

// A copy of both settings as they are.
[[nodiscard]] Settings raw_settings();

// Writes both back as they were taken; the scope is not cleaned again.
void restore_settings(const Settings& settings);

} // namespace zrv::sys::data_folder
