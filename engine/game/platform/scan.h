#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

// Counts how a game's own scripts use the two platforms' API objects (`tt.` and `wx.`), for
// the platform decision when nothing else names the platform. Reads files only; any thread.
namespace zrv::game::platform::scan {

struct Uses {
    std::uint64_t tt { 0 };
    std::uint64_t wx { 0 };
    bool operator==(const Uses&) const = default;
};

// game.js first, then every other script sorted by path; stops at the first script that uses
// `wx.` (which decides for wx).
[[nodiscard]] Uses scan_package(const std::filesystem::path& root);
// Appends every .js file under `folder` (the root's own __plugin__ folder left out).
void collect(const std::filesystem::path& root, const std::filesystem::path& folder,
    std::vector<std::filesystem::path>& out);
// Uses of `ns.` followed by a letter, not preceded by a letter, digit, "$", "_" or ".".
[[nodiscard]] std::uint64_t count_ns(std::string_view text, std::string_view ns);

} // namespace zrv::game::platform::scan
