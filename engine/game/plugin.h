#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/json.h"
#include "engine/runtime/forward.h"

// Game plugins found on disk (the IDE's plugin folder, a declared in-package path, or the
// package's __plugin__ folder), turned into modules of the module system under
// "__plugin__/<alias>/<script>", with the table alias → main module that requirePlugin reads.
// install() on the game's engine thread; the rest reads files and builds text on any thread.
namespace zrv::game {

struct GameConfig;

namespace plugin {

struct Resolved {
    std::string alias;
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::filesystem::path>> scripts;
    std::string source;
};

struct Resolution {
    std::vector<Resolved> found;
    // alias → main module id, or null for a declared plugin that was not found.
    JsonValue table = JsonValue::object();
    std::vector<std::string> warnings;
};

struct Installed {
    JsonValue table = JsonValue::object();
    std::vector<std::string> log;
};

struct ModuleScript {
    std::string text;
    std::size_t modules { 0 };
};

[[nodiscard]] Resolution resolve(const std::filesystem::path& root,
    const std::optional<std::filesystem::path>& plugin_dir, const GameConfig& config);
[[nodiscard]] Installed install(runtime::MiniApp& app, const std::filesystem::path& root,
    const std::optional<std::filesystem::path>& plugin_dir, const GameConfig& config);
[[nodiscard]] ModuleScript module_script(std::string_view alias, std::string_view name,
    std::string_view text, std::optional<std::string_view> globals = std::nullopt);
// The first module id of a bundle of developer-tools define calls, without a trailing ".js";
// none when the text is not such a bundle.
[[nodiscard]] std::optional<std::string> bundle_root(std::string_view text);

} // namespace plugin

} // namespace zrv::game
