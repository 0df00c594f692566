#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/result.h"
#include "engine/json/json.h"

// A game package as files: subpackage folders and entries, sizes after the developer's ignore
// rules, the description of the subpackages the game's script loads them by, and the check of
// a start from an independent subpackage. Never fails on the file system: unreadable files
// count 0 bytes. Pure apart from reading the folder; any thread.
namespace zrv::game {

struct GameConfig;
struct Subpackage;
class PackIgnore;

namespace package {

inline constexpr std::uint64_t kMainLimit = 4194304;
inline constexpr std::uint64_t kTotalLimit = 31457280;

struct Entry {
    std::string module;
    std::optional<std::string> prefix;
    bool operator==(const Entry&) const = default;
};

struct Description {
    JsonValue subpackages = JsonValue::array();
    std::vector<std::string> warnings;
};

struct EntrySubpackage {
    std::string name;
    Entry entry;
};

// The subpackage's folder (or script file) under the root; none when its root would leave the
// package (a ".." part or a NUL).
[[nodiscard]] std::optional<std::filesystem::path> sub_dir(
    const std::filesystem::path& root, const Subpackage& sub);
[[nodiscard]] Entry entry_of(const Subpackage& sub);
[[nodiscard]] std::uint64_t main_bytes(const std::filesystem::path& root, const GameConfig& config);
// Bytes under `path` that count: ignored names, excluded paths and links leading out of the
// package are left out, and a folder reached twice through links is counted once.
[[nodiscard]] std::uint64_t packed_bytes(const std::filesystem::path& root,
    const std::filesystem::path& path, const PackIgnore& rules,
    const std::vector<std::filesystem::path>& excluded);
[[nodiscard]] Description describe(const std::filesystem::path& root, const GameConfig& config);
// The independent subpackage a game may start from, or the error text for the developer.
[[nodiscard]] Result<EntrySubpackage> entry_subpackage(
    const GameConfig& config, std::string_view name);

} // namespace package

} // namespace zrv::game
