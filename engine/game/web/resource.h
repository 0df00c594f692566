#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game/web/web_game.h"

// The page's resources that need no game: the proxy for remote media, and the helpers every
// route uses (decoding, path checks, content types, confined reads). Any thread.
namespace zrv::game::web::resource {

// Whether the target is the proxy route; with it, the proxy's answer (or none).
struct Unlocked {
    bool handled { false };
    std::optional<Resource> answer;
};
[[nodiscard]] Unlocked unlocked(std::string_view target);
// Fetches "u" of the query (http or https only, at most 64 MiB, 30 s); loopback, link-local
// and private addresses are refused where the connection is made, redirects included.
[[nodiscard]] std::optional<Resource> proxy(std::string_view query);
// Tests only: lets the proxy reach loopback addresses (the test servers).
void set_proxy_allows_loopback_for_testing(bool allowed);

// "%XX" (either case) becomes the byte; other "%" stay; "+" stays; invalid UTF-8 becomes
// U+FFFD.
[[nodiscard]] std::string percent_decode(std::string_view text);
// Not empty, plain names only: no root, no "." or "..", no empty piece but repeated "/".
[[nodiscard]] bool safe_rel(std::string_view path);
[[nodiscard]] std::string_view mime_of(std::string_view path);

// The file at `rel` inside `root`, read whole, only when `rel` passes safe_rel and the file's
// real path (links resolved) stays inside the root's real path.
[[nodiscard]] std::optional<std::vector<uint8_t>> read_package_file(
    const std::filesystem::path& root, std::string_view rel);
// The file at `path` when its real path lies inside `root`'s.
[[nodiscard]] std::optional<std::vector<uint8_t>> read_confined(
    const std::filesystem::path& root, const std::filesystem::path& path);

// Brotli bytes decompressed, none when they are not Brotli or the output passes `cap`.
[[nodiscard]] std::optional<std::vector<uint8_t>> brotli_decode(
    const std::vector<uint8_t>& input, size_t cap);
inline constexpr size_t kBrotliCap = size_t(256) << 20;

} // namespace zrv::game::web::resource
