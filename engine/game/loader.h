#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/result.h"
#include "engine/runtime/forward.h"

// Makes a game package's scripts known to the module system before the game starts: every
// .js file is compiled on its own as a module factory's body and registered under its
// path-derived name, game.js runs as a module (a large one from the factory the cache holds),
// and the large bodies can be compiled into the bytecode cache ahead of time. Register
// and run on the game's engine thread; precompile on any thread.
namespace zrv::game::loader {

struct Module {
    std::string name;
    std::filesystem::path path;
};

struct ModuleError {
    std::string name;
    std::string text;
};

struct Report {
    std::size_t registered { 0 };
    std::size_t cache_hits { 0 };
    std::vector<ModuleError> errors;
};

struct PrecompileResult {
    std::size_t large { 0 };
    std::size_t compiled { 0 };
    std::uint64_t elapsed_ms { 0 };
};

// The module name of a file: its path under the root, "/"-separated, every trailing ".js"
// removed.
[[nodiscard]] std::string module_name(
    const std::filesystem::path& root, const std::filesystem::path& file);
// Appends the scripts under `folder` (the root's own __plugin__ folder left out).
void collect(const std::filesystem::path& root, const std::filesystem::path& folder,
    std::vector<Module>& out);
// collect() from the root, sorted by name then path.
[[nodiscard]] std::vector<Module> modules_of(const std::filesystem::path& root);

[[nodiscard]] Report register_modules(runtime::MiniApp& app, const std::filesystem::path& root);
[[nodiscard]] Result<void> run_module(
    runtime::MiniApp& app, std::string_view name, std::string_view source);
void guess_alias(runtime::MiniApp& app, std::string_view source);

// Compiles exactly the texts a start reads from the cache into `data_dir`/jscache.
[[nodiscard]] PrecompileResult precompile_package(
    const std::filesystem::path& root, const std::filesystem::path& data_dir);

} // namespace zrv::game::loader
