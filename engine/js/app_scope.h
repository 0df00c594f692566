#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::js {

// The app scope: the mini game (or web game) whose files are in use, as a folder name made
// safe for the file system. Process-wide, behind a reader-writer lock; any thread.

// data_dir() / name, created with its parents (errors ignored; a later file operation in it
// fails on its own). Folders we create here are private to the user (0700).
[[nodiscard]] std::filesystem::path subdir(std::string_view name);

// Every character other than an ASCII letter, digit, "_" or "-" becomes one "_" (one per
// character, whatever its UTF-8 length); an empty result becomes "_". None clears the scope.
void set_app_scope(std::optional<std::string_view> app_id);

// data_dir() / "game" / scope, created; none without a scope.
[[nodiscard]] std::optional<std::filesystem::path> app_scope();

// The scope's folder name as stored, without touching the file system.
[[nodiscard]] std::optional<std::string> app_scope_name();

// Creates `path` and its missing parents with mode 0700. Errors are ignored.
void make_private_dirs(const std::filesystem::path& path);

} // namespace zrv::js
