#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The web game's page, assembled on request: the boot page, the page scripts and framework
// modules served as segments, module wrappers and the package walk that finds module keys.
// Pure functions; any thread.
namespace zrv::game::web::boot {

// The 27 framework modules every page loads, then the 5 that plus mode adds.
[[nodiscard]] const std::vector<std::string_view>& framework_segments();
[[nodiscard]] const std::vector<std::string_view>& plus_segments();

[[nodiscard]] std::string boot_html(bool plus);
// The embedded page script of that name ("bridge", "worker-env", "wg-frame", …), or none.
[[nodiscard]] std::optional<std::string_view> page_script(std::string_view name);
[[nodiscard]] std::optional<std::string> segment_js(std::string_view name);
// A framework module's source; a name missing from the framework is a fault of ours.
[[nodiscard]] std::string_view segment_source(std::string_view name);
[[nodiscard]] std::string wrap(
    std::string_view function, std::string_view key, std::string_view source);
// Appends the module keys of the ".js" files under `folder` (relative to `root`).
void collect(const std::filesystem::path& root, const std::filesystem::path& folder,
    std::vector<std::string>& out);
// The key of a package-relative ".js" path: "/" separators, every trailing ".js" removed.
[[nodiscard]] std::string module_key(std::string_view relative);
// A module key the page may ask for: no empty piece, no "..".
[[nodiscard]] bool key_ok(std::string_view key);
[[nodiscard]] std::vector<std::string> gl_ops();

} // namespace zrv::game::web::boot
