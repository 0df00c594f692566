#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/result.h"

namespace zrv::js::storage_file {

// The file in which a mini program's key-value storage survives between runs: one compact
// JSON object of strings. Written atomically (a private temporary file in the same folder,
// flushed, then renamed over the old one), so a crash or a full disk leaves the last table
// that was saved whole. Engine thread of the owning app; no lock of its own.

using Table = std::map<std::string, std::string, std::less<>>;

// Where the current app's storage lives: "storage.json" in the app scope folder when there is
// a scope; else, with a package root, "<folder>-<16 hex digits>.json" in the data folder's
// "zorv-storage", the digits being the 64-bit FNV-1a of the canonical root, so that two
// projects with the same folder name keep separate tables; else none (memory only).
[[nodiscard]] std::optional<std::filesystem::path> storage_path();

// The storage-path rule for an explicit package root (no scope consulted).
[[nodiscard]] std::filesystem::path path_for_root(const std::filesystem::path& root);

// The table in `path`: empty when there is no path or no file. A file that cannot be read as
// a JSON object of strings is renamed aside (with a warning) so that the next save does not
// destroy what may still be recovered by hand.
[[nodiscard]] Table load(const std::optional<std::filesystem::path>& path);

// Writes the whole table. No path: nothing. A failure prints its warning and leaves the
// previous file as it was.
Result<void> save(const std::optional<std::filesystem::path>& path, const Table& table);

// The file's text for a table, and a table from a file's text (none when malformed).
[[nodiscard]] std::string serialize(const Table& table);
[[nodiscard]] std::optional<Table> parse(std::string_view text);

} // namespace zrv::js::storage_file
